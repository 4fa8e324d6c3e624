#!/usr/bin/env python3
"""Makes the pictures of the image-reader benchmark with PIL, and times PIL
decoding each of them into RGBA as orvex's readers do.

usage: image_make.py FOLDER WIDTH HEIGHT            make the files
       image_make.py FOLDER WIDTH HEIGHT --time N   also print "name ms" for each,
                                                    the best of five batches of N decodes

The picture is smooth gradients with a little noise, like a rendered scene:
the PNG and run-length files compress it as they would a real one.
"""
import os
import random
import struct
import sys
import timeit

from PIL import Image

FILES = ["picture_rgb.png", "picture_rgba.png", "picture.jpg", "picture_raw.sgi", "picture_rle.sgi"]


def picture(width, height):
    rnd = random.Random(7)
    data = bytearray(width * height * 4)
    for y in range(height):
        for x in range(width):
            i = (y * width + x) * 4
            band = (x // 40 + y // 40) % 2
            data[i] = (x * 255 // max(width - 1, 1)) & 0xFF
            data[i + 1] = (y * 255 // max(height - 1, 1)) & 0xFF
            data[i + 2] = 200 if band else 60
            data[i + 3] = 255 - (rnd.randrange(4) if band else 0)
    return Image.frombytes("RGBA", (width, height), bytes(data))


def rle_row(row):
    """SGI run-length: runs of repeats, literal stretches otherwise."""
    out = bytearray()
    i = 0
    while i < len(row):
        j = i
        while j < len(row) and j - i < 127 and row[j] == row[i]:
            j += 1
        if j - i >= 3:
            out += bytes((j - i, row[i]))
            i = j
            continue
        j = i
        while j < len(row) and j - i < 127 and not (j + 2 < len(row) and row[j] == row[j + 1] == row[j + 2]):
            j += 1
        out += bytes((0x80 | (j - i),)) + row[i:j]
        i = j
    return bytes(out + b"\x00")


def write_rle_sgi(image, path):
    width, height = image.size
    rgb = image.convert("RGB").transpose(Image.Transpose.FLIP_TOP_BOTTOM).tobytes()
    rows = []
    for channel in range(3):
        for y in range(height):
            rows.append(rle_row(rgb[y * width * 3 + channel:(y + 1) * width * 3:3]))
    header = struct.pack(">HBBHHHH", 474, 1, 1, 3, width, height, 3).ljust(512, b"\0")
    starts, lengths, offset = [], [], 512 + len(rows) * 8
    for row in rows:
        starts.append(offset)
        lengths.append(len(row))
        offset += len(row)
    with open(path, "wb") as f:
        f.write(header + struct.pack(">%dI" % len(rows), *starts) + struct.pack(">%dI" % len(rows), *lengths))
        f.write(b"".join(rows))


def main():
    folder, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(folder, exist_ok=True)
    image = picture(width, height)
    image.convert("RGB").save(os.path.join(folder, "picture_rgb.png"))
    image.save(os.path.join(folder, "picture_rgba.png"))
    image.convert("RGB").save(os.path.join(folder, "picture.jpg"), quality=90)
    image.convert("RGB").save(os.path.join(folder, "picture_raw.sgi"), format="SGI")
    write_rle_sgi(image, os.path.join(folder, "picture_rle.sgi"))
    if "--time" in sys.argv:
        n = int(sys.argv[sys.argv.index("--time") + 1])
        for name in FILES:
            path = os.path.join(folder, name)

            def decode():
                with Image.open(path) as im:
                    im.convert("RGBA").transpose(Image.Transpose.FLIP_TOP_BOTTOM)

            best = min(timeit.repeat(decode, number=n, repeat=5)) / n
            print(name, best * 1e3)


main()

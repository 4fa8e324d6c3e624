#!/usr/bin/env python3
"""Checks orvex's image readers and PNG writer against Python PIL.

PNG, JPEG and SGI files made by PIL are read by image_probe and must give
PIL's own decoding (RGBA, bottom row first); PNGs written by image_probe must
decode with PIL to the exact pixels given. Broken and hostile files must be
refused with a null, never a crash.

usage: image_pil_check.py PATH_TO_IMAGE_PROBE
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

from PIL import Image

from peer_check import check, finish

PROBE = sys.argv[1]


def probe_read(path, alpha=0):
    run = subprocess.run([PROBE, "read", path, str(alpha)], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        return ("crash", run.returncode, run.stderr)
    lines = run.stdout.split("\n")
    if lines[0] == "null":
        return None
    w, h, c = map(int, lines[0].split())
    return w, h, c, bytes.fromhex(lines[1])


def bottom_first_rgba(image):
    rgba = image.convert("RGBA")
    return rgba.transpose(Image.Transpose.FLIP_TOP_BOTTOM).tobytes()


def pattern(width, height, mode, seed):
    rnd = random.Random(seed)
    size = width * height * len(mode)
    return Image.frombytes(mode, (width, height), bytes(rnd.randrange(256) for _ in range(size)))


def expect_same(path, expected, width, height, what, alpha=0):
    got = probe_read(path, alpha)
    check(got is not None and not (isinstance(got, tuple) and got[0] == "crash"), what + ": read")
    if got and got[0] != "crash":
        check(got[:3] == (width, height, 4), "%s: size %r" % (what, got[:3]))
        check(got[3] == expected, what + ": pixels differ")


def main():
    tmp = tempfile.mkdtemp()
    name = lambda n: os.path.join(tmp, n)

    # ---- PNG read ----
    for mode, w, h, extra in [("RGB", 7, 5, {}), ("RGBA", 13, 4, {}), ("RGB", 9, 11, {"interlace": 1})]:
        image = pattern(w, h, mode, w * h)
        path = name("read_%s_%d.png" % (mode, w))
        image.save(path, **extra)
        expect_same(path, bottom_first_rgba(Image.open(path)), w, h, "png %s %r" % (mode, extra))
    palette = pattern(6, 6, "RGB", 3).quantize(16)
    palette.save(name("palette.png"))
    expect_same(name("palette.png"), bottom_first_rgba(Image.open(name("palette.png"))), 6, 6, "png palette")
    pattern(5, 5, "L", 1).save(name("grey.png"))
    check(probe_read(name("grey.png")) is None, "grey png refused")
    pattern(4, 3, "RGB", 2).save(name("upper.PNG"))
    expect_same(name("upper.PNG"), bottom_first_rgba(Image.open(name("upper.PNG"))), 4, 3, "png .PNG suffix")

    # ---- PNG write: RGBA and RGB, decoded by PIL to the exact pixels ----
    for has_alpha, w, h in [(1, 17, 9), (0, 10, 3), (1, 1, 1)]:
        rnd = random.Random(w)
        data = bytes(rnd.randrange(256) for _ in range(w * h * (4 if has_alpha else 3)))
        path = name("written_%d.png" % has_alpha)
        run = subprocess.run([PROBE, "write", path, str(w), str(h), str(has_alpha)],
                             input=data.hex(), capture_output=True, text=True, timeout=60)
        check(run.stdout.strip() == "0", "png write result %r" % run.stdout)
        decoded = Image.open(path)
        check(decoded.mode == ("RGBA" if has_alpha else "RGB"), "png write mode %s" % decoded.mode)
        check(decoded.size == (w, h), "png write size")
        check(decoded.tobytes() == data, "png write pixels (first row is top)")
    run = subprocess.run([PROBE, "write", name("nodir/x.png"), "2", "2", "1"], input="00" * 16,
                         capture_output=True, text=True, timeout=60)
    check(run.stdout.strip() == "-1", "png write to a missing folder fails")

    # ---- JPEG: our reader agrees with PIL's decoding; alpha is 255 - mean ----
    for w, h in [(16, 8), (33, 21)]:
        image = pattern(w, h, "RGB", w)
        path = name("pic_%d.jpg" % w)
        image.save(path, quality=90)
        rgb = Image.open(path).convert("RGB").transpose(Image.Transpose.FLIP_TOP_BOTTOM).tobytes()
        expected = bytearray()
        for i in range(0, len(rgb), 3):
            r, g, b = rgb[i:i + 3]
            expected += bytes((r, g, b, 255 - (r + g + b) // 3))
        expect_same(path, bytes(expected), w, h, "jpeg %dx%d" % (w, h))
    Image.new("RGB", (4, 4), (255, 255, 255)).save(name("white.JPG"), quality=100)
    got = probe_read(name("white.JPG"))
    check(got is not None and got[3][3] == 0, "white jpeg pixel has alpha 0")
    pattern(4, 4, "L", 5).save(name("grey.jpg"))
    check(probe_read(name("grey.jpg")) is None, "grey jpeg refused")

    # ---- SGI made by PIL (raw), and a run-length file PIL decodes ----
    for mode, w, h in [("RGB", 6, 4), ("RGBA", 5, 7), ("L", 3, 3)]:
        image = pattern(w, h, mode, w + 100)
        path = name("pic_%s.sgi" % mode)
        image.save(path, format="SGI")
        decoded = Image.open(path)
        if mode == "L":
            raw = decoded.transpose(Image.Transpose.FLIP_TOP_BOTTOM).tobytes()
            expected = bytes(v for v in raw for _ in range(4))
        else:
            expected = bottom_first_rgba(decoded)
        expect_same(path, expected, w, h, "sgi %s" % mode)
    # alphaFromColour on a 3-channel file
    rgb = Image.open(name("pic_RGB.sgi")).transpose(Image.Transpose.FLIP_TOP_BOTTOM).tobytes()
    expected = bytearray()
    for i in range(0, len(rgb), 3):
        r, g, b = rgb[i:i + 3]
        expected += bytes((r, g, b, 255 - (r + g + b) // 3))
    expect_same(name("pic_RGB.sgi"), bytes(expected), 6, 4, "sgi alpha from colour", alpha=1)

    w, h, z = 6, 3, 3
    rows = []
    rnd = random.Random(9)
    for c in range(z):
        for y in range(h):
            rows.append(bytes([rnd.randrange(256)] * 3 + [rnd.randrange(256) for _ in range(3)]))

    def encode(row):
        return bytes([3, row[0], 0x80 | 3]) + row[3:] + b"\x00"

    def rle_file(tamper=None):
        header = struct.pack(">HBBHHHH", 474, 1, 1, 3, w, h, z).ljust(512, b"\0")
        body = b""
        starts, lengths = [], []
        base = 512 + len(rows) * 8
        for row in rows:
            data = encode(row)
            starts.append(base + len(body))
            lengths.append(len(data))
            body += data
        if tamper:
            tamper(starts, lengths)
        return header + struct.pack(">%dI" % len(rows), *starts) + struct.pack(">%dI" % len(rows), *lengths) + body

    with open(name("rle.sgi"), "wb") as f:
        f.write(rle_file())
    decoded = Image.open(name("rle.sgi"))
    check(decoded.convert("RGB").transpose(Image.Transpose.FLIP_TOP_BOTTOM).tobytes() ==
          bytes(rows[c * h + y][x] for y in range(h) for x in range(w) for c in range(z)),
          "PIL decodes the hand-made run-length file")
    expect_same(name("rle.sgi"), bottom_first_rgba(decoded), w, h, "sgi run-length")

    # ---- hostile files: a message and a null, never a crash ----
    def out_of_file(starts, lengths):
        starts[2] = 0x7FFFFFF0

    def too_long(starts, lengths):
        lengths[0] = 0xFFFFFFFF

    hostile = {
        "row_table.sgi": rle_file(out_of_file),
        "row_length.sgi": rle_file(too_long),
        "huge.sgi": struct.pack(">HBBHHHH", 474, 1, 1, 3, 65535, 65535, 4).ljust(600, b"\0"),
        "short_raw.sgi": struct.pack(">HBBHHHH", 474, 0, 1, 3, 100, 100, 3).ljust(600, b"\0"),
        "tiny.sgi": b"\x01\xda",
        "empty.png": b"",
        "truncated.png": open(name("read_RGBA_13.png"), "rb").read()[:60],
        "truncated.jpg": open(name("pic_33.jpg"), "rb").read()[:200],
        "garbage.jpg": bytes(random.Random(4).randrange(256) for _ in range(300)),
        "picture.gif": b"GIF89a",
    }
    # A PNG header claiming 1000000 x 1000000 pixels (valid CRC).
    import zlib
    ihdr = struct.pack(">IIBBBBB", 1000000, 1000000, 8, 6, 0, 0, 0)
    chunk = struct.pack(">I", 13) + b"IHDR" + ihdr + struct.pack(">I", zlib.crc32(b"IHDR" + ihdr))
    hostile["huge.png"] = b"\x89PNG\r\n\x1a\n" + chunk
    # A JPEG whose frame header claims 65500 x 65500 pixels.
    jpeg = bytearray(open(name("pic_16.jpg"), "rb").read())
    sof = jpeg.find(b"\xff\xc0")
    jpeg[sof + 5:sof + 9] = struct.pack(">HH", 65500, 65500)
    hostile["huge.jpg"] = bytes(jpeg)
    for file_name, data in hostile.items():
        with open(name(file_name), "wb") as f:
            f.write(data)
        got = probe_read(name(file_name))
        check(got is None, "hostile %s gives null (got %r)" % (file_name, got if not got else got[:3]))
    check(probe_read(name("missing.png")) is None, "missing file gives null")

    finish("image")


main()

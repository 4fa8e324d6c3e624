#!/usr/bin/env python3
"""Checks orvex's MPEG-1 movies with ffprobe and ffmpeg (Debian's ffmpeg).

movie_probe writes movies of a synthetic picture; ffprobe must read each as
MPEG-1 video of the size, frame count and rate asked for, every file must end
with the sequence end code, and frames decoded by ffmpeg must match the
picture that went in within a tolerance.

usage: movie_ffprobe_check.py PATH_TO_MOVIE_PROBE
"""
import os
import subprocess
import sys
import tempfile

from ffmpeg_peer import decoded_frame, ffprobe_stream, mean_difference
from peer_check import check, finish

PROBE = sys.argv[1]


def write_movie(path, width, height, fps, frames):
    run = subprocess.run([PROBE, path, str(width), str(height), str(fps), str(frames)],
                         capture_output=True, text=True, timeout=60)
    check(run.returncode == 0, "%s: probe exit %d: %s" % (path, run.returncode, run.stderr))
    return run.stdout.split()


def expected_frame(k, w, h):
    """The picture movie_probe hands over as frame k, top row first."""
    side = h // 3
    left = (k * 4) % (w - side)
    out = bytearray()
    for y in range(h):
        for x in range(w):
            square = left <= x < left + side and h // 3 <= y < h // 3 + side
            out += bytes((x * 255 // (w - 1), y * 255 // (h - 1), 230 if square else 40))
    return bytes(out)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        # name, requested size, rate, frames, the size the movie must have
        cases = [
            ("moving", 160, 120, 30, 25, 160, 120),
            ("odd_size", 401, 301, 30, 3, 400, 300),  # rounded down to even
            ("one_frame", 64, 48, 30, 1, 64, 48),
            ("pal_rate", 96, 64, 25, 12, 96, 64),
        ]
        for name, w, h, fps, frames, want_w, want_h in cases:
            path = os.path.join(tmp, name + ".mpg")
            answers = write_movie(path, w, h, fps, frames)
            check(len(answers) == frames + 1 and answers[-1] == "0", "%s: answers %r" % (name, answers))
            # Frames held back answer -1 and still reach the file at the finish.
            check(set(answers[:-1]) <= {"0", "-1"}, "%s: add answers %r" % (name, answers))
            info = ffprobe_stream(path)
            check(info.get("codec_name") == "mpeg1video", "%s: codec %r" % (name, info.get("codec_name")))
            check((info.get("width"), info.get("height")) == (want_w, want_h),
                  "%s: size %r x %r" % (name, info.get("width"), info.get("height")))
            check(info.get("r_frame_rate") == "%d/1" % fps, "%s: rate %r" % (name, info.get("r_frame_rate")))
            check(info.get("nb_read_frames") == str(frames),
                  "%s: %r frames, %d added" % (name, info.get("nb_read_frames"), frames))
            with open(path, "rb") as f:
                data = f.read()
            check(data.endswith(b"\x00\x00\x01\xb7"), name + ": no sequence end code at the end")
            check(data.count(b"\x00\x00\x01\xb7") == 1, name + ": more than one sequence end code")
            check(data.startswith(b"\x00\x00\x01\xb3"), name + ": not an elementary stream (no sequence header)")

        # A middle frame, a B-frame of the first movie, and the last one
        # (held back by the encoder until the finish) look like what went in.
        path = os.path.join(tmp, "moving.mpg")
        for k in (12, 13, 24):
            got = decoded_frame(path, k, 160, 120)
            want = expected_frame(k, 160, 120)
            difference = mean_difference(got, want)
            check(difference < 6, "frame %d: mean difference %.2f" % (k, difference))
            # The square must be where frame k has it, not where a
            # neighbouring frame has it: the moving square's blue stands out.
            side, left = 40, (k * 4) % (160 - 40)
            row = 40 + side // 2
            centre = (row * 160 + left + side // 2) * 3
            check(got[centre + 2] > 170, "frame %d: square centre blue %d" % (k, got[centre + 2]))
            just_left = (row * 160 + max(left - 6, 0)) * 3
            if left >= 6:
                check(got[just_left + 2] < 100, "frame %d: blue %d left of the square" % (k, got[just_left + 2]))
        # The wrong frame is far from frame 12: the tolerance can tell frames apart.
        check(mean_difference(decoded_frame(path, 12, 160, 120), expected_frame(20, 160, 120)) > 6,
              "the tolerance does not tell frame 12 from frame 20")

        # Refused: sizes, a rate MPEG-1 has no code for, an unwritable file.
        for args, what in [((0, 120, 30), "zero width"), ((160, -2, 30), "negative height"),
                           ((160, 120, 0), "zero rate"), ((1, 120, 30), "width rounds to 0"),
                           ((160, 120, 7), "rate 7")]:
            path = os.path.join(tmp, "refused.mpg")
            check(write_movie(path, *args, 2) == ["null"], "refused %s" % what)
        check(write_movie(os.path.join(tmp, "no", "such", "dir.mpg"), 64, 48, 30, 2) == ["null"],
              "refused an unwritable path")

    finish("movie")


main()

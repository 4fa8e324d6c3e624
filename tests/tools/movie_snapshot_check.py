#!/usr/bin/env python3
"""Checks movies and snapshots of a drawn world with ffprobe, ffmpeg and PIL.

A simulation moves its camera past a red cube before a blue wall, adds a
movie frame every iteration and takes snapshots of two of them. ffprobe must
read the movie as MPEG-1 of the camera's size, every frame added and 30
frames a second; the decoded middle frame must match the snapshot of the same
frame within a tolerance, and be told apart from the snapshot of another. A
movie the simulation never closes is finished when the run ends. Without
drawing (ORVEX_GL=none) frames and snapshots answer -1 with a message.

usage: movie_snapshot_check.py PATH_TO_ORVEX
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

from ffmpeg_peer import decoded_frame, ffprobe_stream, mean_difference
from peer_check import check, finish

ORVEX = sys.argv[1]
FRAMES = 25
MIDDLE = 12

SIMULATION = """@define UNUSED 0.

Controller Film.

NULL : Film {
    + variables:
        movie, open (pointer).
        n, answer (int).

    + to init:
        setColor(addStationary(newCube((40, 40, 1), 1), (0, 0, -5)), (0, 0, 1)).
        setColor(addStationary(newCube((4, 4, 4), 1), (0, 0, 0)), (1, 0, 0)).
        aimCamera((0, 0, 0)).
        movie = movieCreate("film.mpg").
        open = movieCreate("unclosed.mpg").

    + to iterate:
        offsetCamera(((n - 12) * 1.5, 1, 20)).
        answer = movieAddGLFrame(movie).
        print "frame", n, answer.
        movieAddGLFrame(open).
        if n == 0: {
            answer = snapshot("first.png").
            print "snapshot", answer.
        }
        if n == 12: {
            answer = snapshot("middle.png").
            print "snapshot", answer.
        }
        n += 1.
        if n == %d: {
            print "close", movieClose(movie).
            endSimulation().
        }

    + to destroy:
}
""" % FRAMES


def run(folder, environment=None):
    with open(os.path.join(folder, "film.tz"), "w") as f:
        f.write(SIMULATION)
    env = dict(os.environ)
    env.update(environment or {})
    return subprocess.run([ORVEX, "film.tz"], cwd=folder, capture_output=True, text=True, timeout=120, env=env)


def red_changes(a, b):
    """Pixels whose red differs by more than 100: where cube and wall swap."""
    return sum(1 for i in range(0, len(a), 3) if abs(a[i] - b[i]) > 100)


def main():
    with tempfile.TemporaryDirectory() as folder:
        result = run(folder, {"ORVEX_GL": "osmesa"})
        check(result.returncode == 0, "run: exit %d: %s" % (result.returncode, result.stderr[-500:]))
        lines = result.stderr.splitlines()
        check("snapshot 0" in lines and lines.count("snapshot 0") == 2, "snapshots answered %r" % lines[:4])
        check("close 0" in lines, "movieClose answered: %r" % lines[-3:])
        snapshot = Image.open(os.path.join(folder, "middle.png"))
        check(snapshot.mode == "RGB", "snapshot mode %s" % snapshot.mode)
        size = snapshot.size
        for name in ("film.mpg", "unclosed.mpg"):
            path = os.path.join(folder, name)
            info = ffprobe_stream(path)
            check(info.get("codec_name") == "mpeg1video", "%s: codec %r" % (name, info.get("codec_name")))
            check((info.get("width"), info.get("height")) == size, "%s: size %r x %r, the camera's %r" %
                  (name, info.get("width"), info.get("height"), size))
            check(info.get("r_frame_rate") == "30/1", "%s: rate %r" % (name, info.get("r_frame_rate")))
            check(info.get("nb_read_frames") == str(FRAMES), "%s: %r frames" % (name, info.get("nb_read_frames")))
            with open(path, "rb") as f:
                check(f.read().endswith(b"\x00\x00\x01\xb7"), name + ": not finished with the end code")

        middle = snapshot.tobytes()
        first = Image.open(os.path.join(folder, "first.png")).convert("RGB").tobytes()
        decoded = decoded_frame(os.path.join(folder, "film.mpg"), MIDDLE, *size)
        same = mean_difference(decoded, middle)
        check(same < 4, "the middle frame differs from its snapshot by %.2f on average" % same)
        # Against the snapshot of another frame, the cube stands elsewhere.
        pixels = size[0] * size[1]
        same_moved, other_moved = red_changes(decoded, middle), red_changes(decoded, first)
        check(same_moved < pixels // 200, "%d pixels of the middle frame swap cube and wall" % same_moved)
        check(other_moved > 5 * same_moved + pixels // 100,
              "the middle frame is as close to the first snapshot (%d pixels) as to its own (%d)" %
              (other_moved, same_moved))
        # The picture is the scene, not a blank: red cube, blue wall.
        centre = snapshot.getpixel((size[0] // 2, size[1] // 2))
        check(centre[0] > 150 and centre[2] < 100, "the cube is not at the centre of the snapshot: %r" % (centre,))
        check(any(p[2] > 150 and p[0] < 100 for p in snapshot.getdata()), "no blue wall in the snapshot")

    with tempfile.TemporaryDirectory() as folder:
        result = run(folder, {"ORVEX_GL": "none"})
        lines = result.stderr.splitlines()
        check("frame 0 -1" in lines, "without drawing a frame answers -1: %r" % lines[:3])
        check("snapshot -1" in lines, "without drawing a snapshot answers -1")
        told = [l for l in lines if l.startswith("cannot add a movie frame")]
        check(len(told) == 2, "the missing drawing told %d times for two movies" % len(told))
        check(not os.path.exists(os.path.join(folder, "middle.png")), "a snapshot was written without drawing")
    finish("movie and snapshot")


main()

#!/usr/bin/env python3
"""Checks that the runner draws through the drawing module it loads on first
use, and draws nothing, with one warning saying why, when the module is
missing or does not load.

The runner must not be linked against Mesa (ldd). A simulation takes a
snapshot of a red cube: with the module beside the runner the snapshot is
written and shows the cube. A copy of the runner in a folder of its own,
without the module, or with a file there that is no library, answers -1 as
with ORVEX_GL=none, writes no picture and warns once, naming the module's
path; with ORVEX_GL=none it looks for no module at all.

usage: drawing_module_check.py PATH_TO_ORVEX
"""
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from peer_check import check, finish

ORVEX = sys.argv[1]
MODULE = "liborvex_gl.so"

SIMULATION = """@define UNUSED 0.

Controller Shot.

NULL : Shot {
    + variables:
        answer (int).

    + to init:
        setColor(addStationary(newCube((4, 4, 4), 1), (0, 0, 0)), (1, 0, 0)).
        aimCamera((0, 0, 0)).
        offsetCamera((0, 1, 20)).

    + to iterate:
        answer = snapshot("shot.png").
        print "snapshot", answer.
        answer = snapshot("again.png").
        print "snapshot", answer.
        endSimulation().

    + to destroy:
}
"""


def run(runner, folder, environment=None):
    with open(os.path.join(folder, "shot.tz"), "w") as f:
        f.write(SIMULATION)
    env = dict(os.environ)
    env["ORVEX_GL"] = "osmesa"
    env.update(environment or {})
    return subprocess.run([runner, "shot.tz"], cwd=folder, capture_output=True, text=True, timeout=120, env=env)


def warnings(result):
    return [line for line in result.stderr.splitlines() if "drawing module" in line]


def main():
    linked = subprocess.run(["ldd", ORVEX], capture_output=True, text=True).stdout
    check("libOSMesa" not in linked and "libLLVM" not in linked, "the runner links Mesa:\n" + linked)

    with tempfile.TemporaryDirectory() as folder:
        result = run(ORVEX, folder)
        check(result.returncode == 0, "run: exit %d: %s" % (result.returncode, result.stderr[-500:]))
        check(result.stderr.splitlines().count("snapshot 0") == 2, "snapshots answered %r" % result.stderr[-300:])
        check(not warnings(result), "warned with the module in place: %r" % warnings(result))
        shot = os.path.join(folder, "shot.png")
        if os.path.exists(shot):
            image = Image.open(shot).convert("RGB")
            centre = image.getpixel((image.size[0] // 2, image.size[1] // 2))
            check(centre[0] > 150 and centre[1] < 100 and centre[2] < 100, "no red cube at the centre: %r" % (centre,))
        else:
            check(False, "no snapshot written through the module")

    # (what lies beside the runner's copy, the start of the expected warning)
    cases = [
        (None, "warning: the drawing module was not found (looked for "),
        (b"not a library\n", "warning: could not load the drawing module "),
    ]
    for content, expected in cases:
        with tempfile.TemporaryDirectory() as folder:
            bindir = os.path.join(folder, "bin")
            os.mkdir(bindir)
            runner = shutil.copy(ORVEX, os.path.join(bindir, "orvex"))
            module = os.path.join(bindir, MODULE)
            if content is not None:
                with open(module, "wb") as f:
                    f.write(content)
            for environment, told in (({}, [expected]), ({"ORVEX_GL": "none"}, [])):
                what = "%s, ORVEX_GL=%s" % ("no module" if content is None else "a broken module",
                                            environment.get("ORVEX_GL", "osmesa"))
                result = run(runner, folder, environment)
                check(result.returncode == 0, "%s: exit %d: %s" % (what, result.returncode, result.stderr[-500:]))
                lines = result.stderr.splitlines()
                check(lines.count("snapshot -1") == 2, "%s: snapshots answered %r" % (what, lines[-4:]))
                check(not os.path.exists(os.path.join(folder, "shot.png")), what + ": a snapshot was written")
                got = warnings(result)
                check(len(got) == len(told) and all(g.startswith(t) and module in g for g, t in zip(got, told)),
                      "%s: warnings %r, expected one per run starting %r naming %s" % (what, got, told, module))
    finish("drawing module")


main()

#!/usr/bin/env python3
"""Checks the graph files the runner leaves behind, with Python and PIL.

A simulation with graphs runs in a fresh folder; at the end of the run (and
when it asks with writeGraph) every graph must be there as a PNG chart that
PIL decodes and a CSV holding exactly the values added, under names made
from the title that cannot leave the folder and never replace a file the
graph did not write.

usage: graph_files_check.py PATH_TO_ORVEX
"""
import csv
import os
import subprocess
import sys
import tempfile

from PIL import Image

from peer_check import check, finish

ORVEX = sys.argv[1]

SIMULATION = """@use Control.

Controller Plots.

Control : Plots {
    + variables:
        population, sizes, dup (pointer).
        red, green, only (int).
        n (int).

    + to init:
        population = newGraph("Population / size").
        setGraphXAxisName(population, "generation").
        setGraphYAxisName(population, "individuals").
        red = addLine(population, (1, 0, 0)).
        green = addLine(population, (0, 0.5, 0)).
        sizes = newGraph("../../escape").
        only = addLine(sizes, (0, 0, 1)).
        dup = newGraph("Population / size").
        addLine(dup, (0, 0, 0)).
        addLineValue(dup, 0, 7).
        addLineValue(dup, 3, 1).

    + to iterate:
        n += 1.
        addLineValue(population, red, n / 10.0).
        if n < 5: addLineValue(population, green, (n * n) - 7.5).
        addLineValue(sizes, only, 1.0 / n).
        if n == 3: print writeGraph(sizes).
        if n == 250: {
            %s
        }
        super iterate.
}
"""


def run(folder, ending="die \"stop\"."):
    with open(os.path.join(folder, "plots.tz"), "w") as f:
        f.write(SIMULATION % ending)
    return subprocess.run([ORVEX, "plots.tz"], cwd=folder, capture_output=True, text=True, timeout=60)


def read_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], [(int(a), float(b), float(c)) for a, b, c in rows[1:]]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp, "a", "b", "run")
        os.makedirs(folder)
        # A file of the first graph's name exists already: it must survive.
        with open(os.path.join(folder, "graph-Population_size.csv"), "w") as f:
            f.write("the user's own\n")
        result = run(folder, "self end-simulation.")
        check(result.returncode == 0, "run: exit %d: %s" % (result.returncode, result.stderr))
        check("graphs not available" not in result.stderr, "the runner warned that graphs are unavailable")
        check(result.stderr.splitlines()[:1] == ["graph-escape"],
              "writeGraph on request answers the name: %r" % result.stderr[:200])
        files = sorted(os.listdir(folder))
        want = sorted(["plots.tz", "graph-Population_size.csv", "graph-Population_size-2.png",
                       "graph-Population_size-2.csv", "graph-escape.png", "graph-escape.csv",
                       "graph-Population_size-3.png", "graph-Population_size-3.csv"])
        check(files == want, "files %r" % files)
        check(sorted(os.listdir(os.path.join(tmp, "a"))) == ["b"], "a file escaped the run folder")
        check(os.listdir(tmp) == ["a"], "a file escaped the run folder")
        with open(os.path.join(folder, "graph-Population_size.csv")) as f:
            check(f.read() == "the user's own\n", "a file the graph did not write was replaced")
        for name in ("graph-Population_size-2", "graph-escape", "graph-Population_size-3"):
            check(('"%s.png' % name) in result.stdout or ("%s.png" % name) in result.stdout,
                  "stdout names %s: %r" % (name, result.stdout))

        # Exactly the values added: every point of the run, beyond what a
        # scrolling window keeps, x counting from 1 on each line.
        header, rows = read_csv(os.path.join(folder, "graph-Population_size-2.csv"))
        check(header == ["line", "x", "y"], "header %r" % header)
        expected = [(0, float(n), n / 10.0) for n in range(1, 251)]
        expected += [(1, float(n), (n * n) - 7.5) for n in range(1, 5)]
        check(rows == expected, "population rows differ (first %r)" % rows[:3])
        _, rows = read_csv(os.path.join(folder, "graph-escape.csv"))
        check(rows == [(0, float(n), 1.0 / n) for n in range(1, 251)], "sizes rows differ")
        _, rows = read_csv(os.path.join(folder, "graph-Population_size-3.csv"))
        check(rows == [(0, 1.0, 7.0)], "a value for a line that does not exist was kept: %r" % rows)

        # The chart decodes: its size, the background, both line colours.
        image = Image.open(os.path.join(folder, "graph-Population_size-2.png"))
        image.load()
        check(image.size == (640, 480) and image.mode == "RGB", "chart %r %r" % (image.size, image.mode))
        pixels = image.getdata()
        colours = {}
        for p in pixels:
            colours[p] = colours.get(p, 0) + 1
        check(image.getpixel((2, 2)) == (204, 204, 255), "background %r" % (image.getpixel((2, 2)),))
        check(colours.get((255, 0, 0), 0) > 500, "red line: %d pixels" % colours.get((255, 0, 0), 0))
        check(colours.get((0, 128, 0), 0) > 20, "green line: %d pixels" % colours.get((0, 128, 0), 0))
        # The red line rises from left to right: its leftmost pixels lie
        # below its rightmost ones.
        red = [(x, y) for y in range(480) for x in range(640) if image.getpixel((x, y)) == (255, 0, 0)]
        plot = [p for p in red if p[0] < 500]  # leave out the key's swatch
        left, right = min(plot), max(plot)
        check(left[1] > right[1], "the rising line falls: %r %r" % (left, right))

        # A run that ends in an error still leaves its graphs behind.
        folder = os.path.join(tmp, "error")
        os.makedirs(folder)
        result = run(folder)
        check(result.returncode != 0, "the failing run exited 0")
        _, rows = read_csv(os.path.join(folder, "graph-Population_size.csv"))
        check(len(rows) == 254, "after an error: %d rows" % len(rows))
    finish("graph file")


main()

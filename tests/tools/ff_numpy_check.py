#!/usr/bin/env python3
"""Checks orvex's neural layers against the numpy reference of ff_reference.py.

A fixed 3-4-3-2 network (given weights, inputs and targets) is fed forward and
trained for a few steps by ff_probe; every output, error, weight and momentum
term it prints must match the reference to 1e-12.

usage: ff_numpy_check.py PATH_TO_FF_PROBE
"""
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ff_reference  # noqa: E402

TOLERANCE = 1e-12
SIZES = [3, 4, 3, 2]
# Weights of layers 1 to 3, row by row, each row's threshold last.
WEIGHTS = [
    [[0.5, -1.25, 0.75, 0.1], [-0.3, 0.8, 1.1, -0.2], [1.4, 0.05, -0.9, 0.3], [-1.0, -0.6, 0.45, -0.35]],
    [[0.2, -0.7, 1.3, 0.55, 0.15], [-1.1, 0.35, 0.6, -0.25, -0.4], [0.9, 1.2, -0.45, 0.8, 0.05]],
    [[1.05, -0.85, 0.4, -0.1], [-0.65, 0.95, 1.15, 0.25]],
]
# (inputs, targets) of each training step.
STEPS = [
    ([0.0, 1.0, 0.5], [1.0, 0.0]),
    ([1.0, 0.0, -0.5], [0.0, 1.0]),
    ([0.25, 0.75, 2.0], [0.9, 0.1]),
    ([-1.5, 0.3, 0.0], [0.2, 0.8]),
    ([0.0, 1.0, 0.5], [1.0, 0.0]),
    ([3.0, -2.0, 1.0], [0.5, 0.5]),
]


def probe_input():
    numbers = [len(SIZES)] + SIZES
    for layer in WEIGHTS:
        for row in layer:
            numbers += row
    numbers.append(len(STEPS))
    for inputs, targets in STEPS:
        numbers += inputs + targets
    return " ".join(repr(float(n)) if isinstance(n, float) else str(n) for n in numbers) + "\n"


def reference_lines():
    weights = [np.array(layer, dtype=np.float64) for layer in WEIGHTS]
    momentum = [np.zeros_like(w) for w in weights]
    lines = []
    for inputs, targets in STEPS:
        nets, outputs = ff_reference.forward(weights, inputs)
        for k, out in enumerate(outputs):
            lines.append(("outputs", k, list(out)))
        lines.append(("error", None, [ff_reference.backprop(weights, momentum, nets, outputs, targets)]))
    for k, (w, m) in enumerate(zip(weights, momentum), start=1):
        lines.append(("weights", k, list(w.ravel())))
        lines.append(("momentum", k, list(m.ravel())))
    return lines


def parse(text):
    lines = []
    for line in text.splitlines():
        words = line.split()
        if words[0] == "error":
            lines.append(("error", None, [float(words[1])]))
        else:
            lines.append((words[0], int(words[1]), [float(w) for w in words[2:]]))
    return lines


def main():
    run = subprocess.run([sys.argv[1]], input=probe_input(), capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        print(f"ff_probe failed with status {run.returncode}: {run.stderr}")
        return 1
    got, want = parse(run.stdout), reference_lines()
    if len(got) != len(want):
        print(f"ff_probe printed {len(got)} lines, the reference has {len(want)}")
        return 1
    worst = 0.0
    for (label, layer, values), (want_label, want_layer, want_values) in zip(got, want):
        if (label, layer) != (want_label, want_layer) or len(values) != len(want_values):
            print(f"line {label} {layer} ({len(values)} values) where the reference has "
                  f"{want_label} {want_layer} ({len(want_values)} values)")
            return 1
        for index, (v, w) in enumerate(zip(values, want_values)):
            difference = abs(v - w)
            worst = max(worst, difference)
            if not difference <= TOLERANCE:
                print(f"{label} {layer} value {index}: orvex {v!r}, numpy {w!r} (difference {difference:g})")
                return 1
    # The training must have moved the weights, or the comparison says little.
    if np.allclose(np.concatenate([np.ravel(l) for l in WEIGHTS]),
                   np.concatenate([v for label, _, v in got if label == "weights"])):
        print("the training steps left the weights as they were")
        return 1
    print(f"{len(got)} lines agree; largest difference {worst:g}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

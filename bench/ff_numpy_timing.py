#!/usr/bin/env python3
"""Times one forward and one backward pass of a 100-50-10 network in the numpy
reference of tests/tools/ff_reference.py; prints "forward_us backward_us".

usage: ff_numpy_timing.py [PASSES]   (the best of five batches of PASSES each)
"""
import os
import sys
import timeit

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools"))
import ff_reference  # noqa: E402

passes = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
rng = np.random.default_rng(3)
half = 0.5 / np.sqrt(8.0)
weights = []
for nodes, previous in ((50, 100), (10, 50)):
    w = np.full((nodes, previous + 1), 1.5)
    w[:, :-1] = rng.uniform(-half, half, (nodes, previous))
    weights.append(w)
momentum = [np.zeros_like(w) for w in weights]
inputs = np.array([(i % 7) / 7.0 for i in range(100)])
targets = np.array([i % 2 for i in range(10)], dtype=np.float64)
nets, outputs = ff_reference.forward(weights, inputs)

forward = min(timeit.repeat(lambda: ff_reference.forward(weights, inputs), number=passes, repeat=5))
backward = min(timeit.repeat(lambda: ff_reference.backprop(weights, momentum, nets, outputs, targets),
                             number=passes, repeat=5))
print(f"{forward / passes * 1e6:.3f} {backward / passes * 1e6:.3f}")

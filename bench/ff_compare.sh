#!/usr/bin/env bash
# Times a forward and a backward pass of a 100-50-10 neural network in orvex
# (the Google benchmarks of ff_bench.cpp) and in the numpy reference of the
# same equations, and prints both per pass with orvex's ratio to numpy.
# Usage: ff_compare.sh BUILD_DIR [--sample]   (--sample: a short run for CI)
set -euo pipefail
source "$(dirname "$0")/peer_setup.bash"
if [ "${2:-}" = "--sample" ]; then
    min_time=0.01; passes=200
else
    min_time=0.5; passes=20000
fi
orvex=$("$bench" --benchmark_filter='BM_FF(Forward|Backward)_100_50_10' --benchmark_min_time="$min_time" \
        --benchmark_format=json | "$python" -c '
import json, sys
times = {b["name"]: b["real_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
         for b in json.load(sys.stdin)["benchmarks"]}
print(times["BM_FFForward_100_50_10"], times["BM_FFBackward_100_50_10"])')
numpy=$("$python" "$here/ff_numpy_timing.py" "$passes")
"$python" - $orvex $numpy <<'PY'
import sys
of, ob, nf, nb = map(float, sys.argv[1:])
print(f"{'100-50-10 pass':<16} {'orvex us':>10} {'numpy us':>10} {'orvex/numpy':>12}")
print(f"{'forward':<16} {of:10.3f} {nf:10.3f} {of / nf:12.3f}")
print(f"{'backward':<16} {ob:10.3f} {nb:10.3f} {ob / nb:12.3f}")
PY

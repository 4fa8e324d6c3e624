#!/usr/bin/env bash
# Peak resident memory of a steady population of 1,000 instances over a
# growing number of births and deaths (bench/programs/steady_population.tz),
# with freed-instance protection on and off. Memory should stay flat: the
# last column is each run's peak over the 10,000-birth run's.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
orvex="$build/cli/orvex"
[ -x "$orvex" ] || { echo "steady_population: no orvex binary in $build" >&2; exit 1; }
counts=${STEADY_POPULATION_COUNTS:-"10000 100000 1000000"}

python3 - "$orvex" "$here/programs/steady_population.tz" $counts <<'PY'
import resource, subprocess, sys, time
orvex, script, counts = sys.argv[1], sys.argv[2], [int(c) for c in sys.argv[3:]]
print(f"{'births':>10} {'protection':>10} {'seconds':>8} {'peak MB':>8} {'vs first':>8}")
for protection in ("on", "off"):
    first = None
    for count in counts:
        start = time.perf_counter()
        # Each run in its own child, so ru_maxrss of the children is its peak.
        probe = ("import resource, subprocess, sys\n"
                 "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)\n"
                 "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
        out = subprocess.run([sys.executable, "-c", probe, orvex, script, str(count), protection],
                             capture_output=True, text=True, check=True).stdout
        seconds = time.perf_counter() - start
        peak = int(out) / 1024.0
        first = first or peak
        print(f"{count:>10} {protection:>10} {seconds:>8.2f} {peak:>8.1f} {peak / first:>8.2f}")
PY

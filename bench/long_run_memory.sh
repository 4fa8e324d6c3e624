#!/usr/bin/env bash
# Peak resident memory of long runs of the example (examples/evolve.tz with
# its early stop removed, so every run lasts its whole time limit): each
# generation frees half the population and breeds it again, twelve births
# and deaths a simulated second. Memory should stay flat as the run grows;
# the last column is each run's peak over the shortest run's.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
orvex="$build/cli/orvex"
[ -x "$orvex" ] || { echo "long_run_memory: no orvex binary in $build" >&2; exit 1; }
limits=${LONG_RUN_LIMITS:-"2000 20000 80000"}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The run ends at its limit only: the line after the perfect-genome report
# (its endSimulation) goes.
sed '/a perfect genome appeared/{n;d}' "$here/../examples/evolve.tz" > "$scratch/evolve_long.tz"
grep -q endSimulation "$scratch/evolve_long.tz" && { echo "long_run_memory: early stop still present" >&2; exit 1; }

python3 - "$orvex" "$scratch/evolve_long.tz" $limits <<'PY'
import subprocess, sys, time
orvex, script, limits = sys.argv[1], sys.argv[2], sys.argv[3:]
print(f"{'seconds simulated':>18} {'births':>9} {'wall s':>8} {'peak MB':>8} {'vs first':>8}")
first = None
for limit in limits:
    start = time.perf_counter()
    # Each run in its own child, so ru_maxrss of the children is its peak.
    probe = ("import resource, subprocess, sys\n"
             "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)\n"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    out = subprocess.run([sys.executable, "-c", probe, orvex, "-n", "0", "-t", limit, script],
                         capture_output=True, text=True, check=True).stdout
    seconds = time.perf_counter() - start
    peak = int(out) / 1024.0
    first = first or peak
    print(f"{limit:>18} {int(float(limit)) * 12:>9} {seconds:>8.2f} {peak:>8.1f} {peak / first:>8.2f}")
PY

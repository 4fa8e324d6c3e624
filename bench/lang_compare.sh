#!/usr/bin/env bash
# Runs the same small programs in orvex, Lua 5.4 and Python 3 and prints the
# wall-clock times side by side with orvex's ratio to each. The programs are
# the triples NAME.tz, NAME.lua and NAME.py of bench/programs (a recursive
# fib(28), 20 million keyword method calls, a call 31 deep, dispatch through
# super, an arithmetic loop, list, hash and string work, a sort with a
# comparison method, births and deaths in a population that iterates). Each
# time is the best of three runs, start-up included;
# Python is /usr/bin/python3.11 itself (PYTHON overrides it).
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
orvex="$build/cli/orvex"
# The interpreter itself, never a wrapper script in front of one.
python=${PYTHON:-/usr/bin/python3.11}
[ -x "$orvex" ] || { echo "lang_compare: no orvex binary in $build" >&2; exit 1; }

seconds() {  # best wall-clock seconds of three runs of the command
    python3 - "$@" <<'PY'
import subprocess, sys, time
best = None
for _ in range(3):
    start = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(f"{best:.5f}")
PY
}

printf '%-14s %10s %10s %10s %12s %12s\n' program orvex lua5.4 python3.11 orvex/lua orvex/python
for source in "$here"/programs/*.tz; do
    program=$(basename "$source" .tz)
    [ -f "$here/programs/$program.py" ] || continue
    o=$(seconds "$orvex" "$source")
    if command -v lua5.4 >/dev/null && [ -f "$here/programs/$program.lua" ]; then
        l=$(seconds lua5.4 "$here/programs/$program.lua")
    else
        l=nan
    fi
    p=$(seconds "$python" "$here/programs/$program.py")
    python3 -c "import sys; o,l,p=map(float,sys.argv[2:]); print(f'{sys.argv[1]:<14} {o:10.4f} {l:10.4f} {p:10.4f} {o/l:12.2f} {o/p:12.2f}')" \
        "$program" "$o" "$l" "$p"
done

#!/usr/bin/env bash
# Peak resident memory of the same programs in orvex, Lua 5.4 and Python 3
# (bench/memory: a list of 3,000,000 ints, a hash of 200,000 string keys),
# side by side with orvex's ratio to each. Each figure is the peak RSS of one
# run in KiB, start-up included; the "start-up" row is an empty program in
# each, to read the containers' own share. Python is /usr/bin/python3.11
# itself (PYTHON overrides it).
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
orvex="$build/cli/orvex"
python=${PYTHON:-/usr/bin/python3.11}
[ -x "$orvex" ] || { echo "lang_memory: no orvex binary in $build" >&2; exit 1; }

peak() {  # peak RSS in KiB of one run of the command (GNU time's %M)
    /usr/bin/time -f %M -o "$out" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$out"
}

empty=$(mktemp --suffix=.tz)
out=$(mktemp)
trap 'rm -f "$empty" "$out"' EXIT
printf '@define UNUSED 0.\nController Empty.\nNULL : Empty {\n    + to init:\n        endSimulation().\n\n    + to destroy:\n}\n' >"$empty"

row() {  # program orvex-KiB lua-KiB python-KiB
    python3 -c "import sys; n=sys.argv[1]; o,l,p=map(float,sys.argv[2:]); print(f'{n:<14} {o:10.0f} {l:10.0f} {p:10.0f} {o/l:12.2f} {o/p:12.2f}')" "$@"
}

printf '%-14s %10s %10s %10s %12s %12s\n' 'peak KiB' orvex lua5.4 python3.11 orvex/lua orvex/python
row start-up "$(peak "$orvex" "$empty")" "$(peak lua5.4 -e '')" "$(peak "$python" -c '')"
for source in "$here"/memory/*.tz; do
    program=$(basename "$source" .tz)
    row "$program" "$(peak "$orvex" "$source")" "$(peak lua5.4 "$here/memory/$program.lua")" \
        "$(peak "$python" "$here/memory/$program.py")"
done

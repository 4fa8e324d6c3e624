# Sourced by the scripts that time orvex beside a peer (bench/*_compare.sh):
# `build` (the first argument, default "build"), `here` (this folder),
# `bench` (that build's orvex_bench, which must exist) and `python` (the
# system's own python3, where the peers' Debian modules are installed).
# Not named *.sh, so bench/run.sh does not run it on its own.
build=${1:-build}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bench="$build/bench/orvex_bench"
[ -x "$bench" ] || { echo "$(basename "$0"): no orvex_bench in $build" >&2; exit 1; }
python=/usr/bin/python3
[ -x "$python" ] || python=python3

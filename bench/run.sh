#!/usr/bin/env bash
# Runs the benchmarks of a build folder.
set -euo pipefail
build=${1:-build}
if [ -x "$build/bench/orvex_bench" ]; then
  "$build/bench/orvex_bench"
fi
for script in "$(dirname "$0")"/*.sh; do
  [ "$(basename "$script")" = run.sh ] && continue
  bash "$script" "$build"
done

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while
# (FUZZ_SECONDS, default 20) from its seed corpus. The seeds and every kept
# crasher (fuzz/corpus/<target>/) are replayed first, so a regression fails
# at once. New inputs go to a scratch folder; the tree is not changed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
build=${FUZZ_BUILD:-build-fuzz}
cmake -S . -B "$build" -G Ninja -DORVEX_FUZZ=ON -DORVEX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target parse_fuzz run_fuzz statement_fuzz xml_fuzz object_fuzz network_fuzz png_fuzz jpeg_fuzz \
  sgi_fuzz sound_fuzz
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/fuzz-artifacts"
run() {  # target, its options (one word), then its seed folders
  local target=$1 options=$2
  shift 2
  mkdir -p "$scratch/$target"
  echo "fuzzing $target for $seconds s"
  # shellcheck disable=SC2086
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$target-" $options "$scratch/$target" "$@" 2>"$scratch/$target.log" || {
    tail -n 60 "$scratch/$target.log"
    echo "fuzz target $target failed; the input is in $build/fuzz-artifacts/ (keep it under fuzz/corpus/)" >&2
    exit 1
  }
  grep -E '^stat::number_of_executed_units' "$scratch/$target.log" || true
}
run parse_fuzz "" tests/scripts
run run_fuzz "" fuzz/corpus/run tests/scripts
run statement_fuzz "" fuzz/corpus/statement
run xml_fuzz -dict=fuzz/xml.dict fuzz/corpus/xml
run object_fuzz "" fuzz/corpus/object
run network_fuzz "" fuzz/corpus/network
run png_fuzz "" fuzz/corpus/png
run jpeg_fuzz "" fuzz/corpus/jpeg
run sgi_fuzz "" fuzz/corpus/sgi
run sound_fuzz "" fuzz/corpus/sound

#!/usr/bin/env bash
# Peak memory of archiving and restoring the 10,000 cells of
# bench/archive/cells.tz, each direction in its own run of the binary, beside
# the run that only makes the cells. The archive's own share is the peak
# above that baseline, compared with the size of the document (goal: within
# 3x). The in-process seconds of both directions are BM_ArchiveSimulation and
# BM_RestoreSimulation of orvex_bench.
set -euo pipefail
build=${1:-build}
orvex=$(cd "$build" && pwd)/cli/orvex
program=$(cd "$(dirname "$0")" && pwd)/archive/cells.tz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
peak() {  # peak resident kilobytes and wall seconds of one run
    /usr/bin/time -f "%M %e" -o "$work/time" "$orvex" -n 0 "$@" >/dev/null 2>"$work/log"
    cat "$work/time"
}
read -r make_kb make_s < <(peak "$program" make)
read -r write_kb write_s < <(peak "$program" write)
document_kb=$(( $(stat -c %s cells.xml) / 1024 ))
read -r restore_kb restore_s < <(peak -l cells.xml "$program")
grep -q . "$work/log" && { echo "restore reported:"; cat "$work/log"; }
printf 'archive of 10,000 cells: document %d KB\n' "$document_kb"
printf '  make only: peak %d KB (%.2f s with start-up and teardown)\n' "$make_kb" "$make_s"
printf '  archive:   peak %d KB, %d KB above making (%.2fx the document)\n' "$write_kb" \
    $((write_kb - make_kb)) "$(awk "BEGIN { print ($write_kb - $make_kb) / $document_kb }")"
printf '  restore:   peak %d KB, %d KB above making (%.2fx the document)\n' "$restore_kb" \
    $((restore_kb - make_kb)) "$(awk "BEGIN { print ($restore_kb - $make_kb) / $document_kb }")"

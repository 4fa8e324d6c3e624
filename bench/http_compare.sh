#!/usr/bin/env bash
# Requests per second and latency of the network server under wrk, beside
# Python's http.server (/usr/bin/python3.11 -m http.server) serving the same
# page: a file for a file, both closing the connection after each answer and
# both taking each connection on a thread of its own. Then a command on the
# controller (no peer has one) and the simulation's iteration rate idle and
# under that load. Everything runs on 127.0.0.1.
# Usage: http_compare.sh BUILD_DIR [--sample]   (--sample: a short run for CI)
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
orvex="$build/cli/orvex"
[ -x "$orvex" ] || { echo "http_compare: no orvex binary in $build" >&2; exit 1; }
command -v wrk >/dev/null || { echo "http_compare: wrk is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
exec python3 "$here/http_compare.py" "$(cd "$(dirname "$orvex")" && pwd)/orvex" "${2:-}"

#!/usr/bin/env bash
# Times orvex's image readers (the Google benchmarks of image_bench.cpp) and
# PIL decoding the same files into RGBA, bottom row first as orvex gives
# them, and prints both per file with orvex's ratio to PIL.
# Usage: image_compare.sh BUILD_DIR [--sample]   (--sample: a small picture, a short run, for CI)
set -euo pipefail
source "$(dirname "$0")/peer_setup.bash"
if [ "${2:-}" = "--sample" ]; then
    width=96; height=64; min_time=0.01; decodes=5
else
    width=1024; height=768; min_time=0.5; decodes=20
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
pil=$("$python" "$here/image_make.py" "$folder" "$width" "$height" --time "$decodes")
orvex=$(ORVEX_IMAGE_BENCH_DIR="$folder" "$bench" --benchmark_filter='readImage' --benchmark_min_time="$min_time" \
        --benchmark_format=json)
"$python" - "$width" "$height" "$pil" "$orvex" <<'PY'
import json, sys
width, height, pil, orvex = sys.argv[1:]
files = {"png_rgb": "picture_rgb.png", "png_rgba": "picture_rgba.png", "jpeg": "picture.jpg",
         "sgi_raw": "picture_raw.sgi", "sgi_rle": "picture_rle.sgi"}
pil_ms = dict((n, float(t)) for n, t in (line.split() for line in pil.splitlines()))
ours = {}
for b in json.loads(orvex)["benchmarks"]:
    if b.get("error_occurred"):
        sys.exit("image_compare: " + b.get("error_message", "benchmark failed"))
    ours[b["name"].split("/")[-1]] = b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[b["time_unit"]]
print(f"{width} x {height} picture, decoded to RGBA")
print(f"{'file':<18} {'orvex ms':>10} {'PIL ms':>10} {'orvex/PIL':>10}")
for key, name in files.items():
    o = ours[key]
    print(f"{name:<18} {o:10.3f} {pil_ms[name]:10.3f} {o / pil_ms[name]:10.3f}")
PY

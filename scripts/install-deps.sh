#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# As root it runs apt-get; otherwise it prints the exact command and stops.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3 clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libode-dev libexpat1-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev
  libccd-dev  # the runner links ODE's static archive, which calls libccd
  libavcodec-dev libavutil-dev
  bison
  freeglut3-dev  # the windowed viewer (orvex-view): its window, GLX and libGL come with it
  xvfb xdotool x11-apps  # test-only: the viewer's check runs it on a private X server, drives it and dumps its window (xwd)
  ffmpeg  # test-only: ffprobe and ffmpeg read back every movie the tests write
  libosmesa6-dev  # the drawing library: an offscreen OpenGL context (Mesa llvmpipe)
  portaudio19-dev libsndfile1-dev libasound2-dev libjack-jackd2-dev  # sound output and files
  sox  # test-only: measures and makes the sound files of the sound tests
  python3-pil  # test-only: the independent reader and maker of the image tests
  python3-numpy  # test-only: the numpy reference of the neural layers
  clang libclang-rt-14-dev  # CI-only: the fuzz targets (scripts/fuzz-smoke.sh)
  libxml2-utils  # test-only: xmllint checks every archive the tests write
  curl  # test-only: drives the network server's HTTP side
  chromium  # test-only: a real browser shows the network server's pages and follows a link
  wrk  # test-only: the network server under load (test and benchmark)
  libfcl-dev libbullet-dev  # test-only: collision peers of the collision tests and benchmarks
)
# Tools only the benchmarks compare against.
if [ "${1:-}" = "--bench" ]; then
  packages+=(lua5.4 time)  # time: peak memory of the archive benchmark
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Archives come from outside: expat must carry the fixes for the large-token
# and entity-amplification advisories (Debian 12: 2.5.0-1+deb12u5 or later).
expat_version=$(dpkg-query -W -f='${Version}' libexpat1 2>/dev/null || true)
if [ -n "$expat_version" ] && dpkg --compare-versions "$expat_version" lt 2.5.0-1+deb12u5; then
  missing+=(libexpat1 libexpat1-dev)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

cmd="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "orvex needs these Debian packages: ${missing[*]}" >&2
  echo "install them as root with:" >&2
  echo "  apt-get update && $cmd" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
$cmd

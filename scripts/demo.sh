#!/usr/bin/env bash
# Build the library and the example hosts in Release, then run the demo.
# The build in build-rel is the one "cmake --install build-rel" installs.
# Usage: scripts/demo.sh [JOBS]   (parallel compile jobs; default: the
# number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc 2>/dev/null || echo 2)}
case $jobs in
  '' | *[!0-9]* | 0) echo "usage: $0 [JOBS]  (JOBS a positive number)" >&2; exit 2 ;;
esac
cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DTALVEX_TESTS=OFF >/dev/null
cmake --build build-rel -j "$jobs"
./build-rel/examples/talvex_demo

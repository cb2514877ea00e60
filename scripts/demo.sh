#!/usr/bin/env bash
# Build the library and the demo host, then run the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DTALVEX_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target talvex_demo
./build/examples/talvex_demo

#!/usr/bin/env bash
# Build the library and every test with index checks, AddressSanitizer,
# UndefinedBehaviorSanitizer and -Werror, then run all tests with CTest.
# Usage: scripts/test.sh [JOBS]   (parallel jobs; default: the number of
# processors)
set -euo pipefail
cd "$(dirname "$0")/.."
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && apt-get install -y -qq "${need[@]}"
fi
jobs=${1:-$(nproc 2>/dev/null || echo 2)}
case $jobs in
  '' | *[!0-9]* | 0) echo "usage: $0 [JOBS]  (JOBS a positive number)" >&2; exit 2 ;;
esac
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DTALVEX_CHECKS=ON \
  -DTALVEX_SANITIZE=ON -DTALVEX_WERROR=ON
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-test --output-on-failure -j "$jobs"

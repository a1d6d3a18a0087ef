#!/usr/bin/env bash
# Installs what is missing, checks the format of the C and C++ sources (before the long builds),
# builds, and runs every test:
#   1. the normal build (library, window, command-line companion, benchmarks built, not run),
#      with its unit tests, window tests, process tests, install test and the Xvfb smoke test;
#   2. the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the fuzz targets (clang, libFuzzer), each for a bounded time.
# Set KELMO_FUZZ_SECONDS to change the time per fuzz target (default 60; 0 skips fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh all

echo "== Format check (clang-format) =="
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

export CTEST_OUTPUT_ON_FAILURE=1
jobs=$(nproc 2>/dev/null || echo 2)

echo "== Build and test =="
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest -j"$jobs" --timeout 900)

echo "== Sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer) and test =="
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DKELMO_SANITIZE=ON -DKELMO_BUILD_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -j"$jobs" --timeout 1800 -E 'smoke|install')

if [ "${KELMO_FUZZ_SECONDS:-60}" != 0 ]; then
  echo "== Fuzzing =="
  scripts/fuzz.sh "${KELMO_FUZZ_SECONDS:-60}"
fi

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the codec
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and a short run
# of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

scripts/build.sh
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "== sanitizer build (codec tests) =="
BUILD_DIR=build-asan scripts/build.sh -DPNG_SANITIZE=ON -DPNG_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L codec --timeout 1200

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing (short) =="
  FUZZ_SECONDS=${FUZZ_SECONDS:-60} scripts/fuzz.sh
fi
echo "All tests passed."

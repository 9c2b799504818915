#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build (warnings are
# errors), the codec tests again with the portable kernels and ISA-L inflating, and under
# AddressSanitizer and UndefinedBehaviorSanitizer, the Debian packages built and checked,
# and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

# With the shared test data beside the checkout, a test that would skip for want of it fails.
if [ -d ../shared ]; then export PNG_REQUIRE_SHARED_DATA=1; fi

scripts/build.sh -DPNG_WERROR=ON
# The engines' own parsers, from npm, read the sprite sheet maps (skipped without them).
scripts/npm-oracles.sh build/npm-oracles
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "== package =="
scripts/package.sh

# The other build choices: portable kernels instead of SSE2, and zlib instead of ISA-L
# inflating image data.
echo "== portable kernels and the zlib inflater (codec tests) =="
BUILD_DIR=build-portable BUILD_TARGETS=codec_tests scripts/build.sh -DPNG_SIMD=OFF -DPNG_INFLATE=zlib \
  -DPNG_BUILD_APP=OFF -DPNG_WERROR=ON
ctest --test-dir build-portable --output-on-failure -j "$jobs" -L codec --timeout 600

echo "== sanitizer build (codec tests) =="
BUILD_DIR=build-asan BUILD_TARGETS=codec_tests scripts/build.sh -DPNG_SANITIZE=ON -DPNG_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L codec --timeout 1200

echo "== fuzzing (short) =="
FUZZ_SECONDS=${FUZZ_SECONDS:-60} scripts/fuzz.sh
echo "All tests passed."

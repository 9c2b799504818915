#!/usr/bin/env bash
# Line coverage of the codec reached by a fuzz corpus: builds the fuzz targets with
# clang's coverage instrumentation (no sanitizers), replays every input once and
# prints llvm-cov's report for codec/ and platform/.
#
#   scripts/fuzz-coverage.sh CORPUS   (the FUZZ_CORPUS folder of scripts/fuzz.sh,
#                                      with its load/ and text/ subfolders)
#   FUZZ_COVERAGE_BUILD_DIR  build folder (default build-fuzz-coverage)
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:?usage: scripts/fuzz-coverage.sh CORPUS}
corpus=$(realpath "$corpus")
build_dir=${FUZZ_COVERAGE_BUILD_DIR:-build-fuzz-coverage}
scripts/setup.sh llvm  # llvm-profdata and llvm-cov

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPNG_BUILD_FUZZ=ON -DPNG_FUZZ_COVERAGE=ON -DPNG_BUILD_APP=OFF -DPNG_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build_dir" -j "$(nproc)" --target fuzz_load_draw_save fuzz_text_zlib >/dev/null

profiles="$build_dir/coverage"
rm -rf "$profiles"
mkdir -p "$profiles"
binaries=()
for target in fuzz_load_draw_save fuzz_text_zlib; do
  kind=load
  [ "$target" = fuzz_text_zlib ] && kind=text
  [ -d "$corpus/$kind" ] || continue
  inputs=$(find "$corpus/$kind" -type f | wc -l)
  echo "== $target: replaying $inputs inputs from $corpus/$kind =="
  LLVM_PROFILE_FILE="$profiles/$target-%p.profraw" \
    "$build_dir/fuzz/$target" -runs=0 -rss_limit_mb=4096 "$corpus/$kind" >"$profiles/$target.log" 2>&1
  binaries+=("$build_dir/fuzz/$target")
done
[ ${#binaries[@]} -gt 0 ] || { echo "fuzz-coverage.sh: no load/ or text/ folder in $corpus" >&2; exit 1; }

llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/merged.profdata"
objects=("${binaries[0]}")
for b in "${binaries[@]:1}"; do objects+=(-object "$b"); done
llvm-cov report "${objects[@]}" -instr-profile="$profiles/merged.profdata" \
  "$(pwd)/codec" "$(pwd)/platform"

#!/usr/bin/env bash
# Installs the benchmark's peers if missing, builds in Release, generates the corpus,
# runs the codec, join and pack benchmarks and prints the table (also kept in
# $BUILD_DIR/bench-results/table.txt).
# Settings: BUILD_DIR (build-bench), BENCH_REPS (codec repetitions, 7), BENCH_RUNS
# (timed runs of each join, 5), PNG_INFLATE (zlib or isal: the codec's inflater; unset,
# the project's default). Extra arguments go to codec_bench (for example
# --benchmark_filter=decode).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh libbenchmark-dev libspng-dev libstb-dev imagemagick libvips-tools optipng python3-pil time
build_dir=${BUILD_DIR:-build-bench}
results="$build_dir/bench-results"
python=/usr/bin/python3  # Debian's, which has Pillow

# Unset, the cached choice is dropped so that the build follows the project's default.
if [ -n "${PNG_INFLATE:-}" ]; then inflate=(-DPNG_INFLATE="$PNG_INFLATE"); else inflate=(-UPNG_INFLATE); fi
cmake -S . -B "$build_dir" -G Ninja -DPNG_BUILD_BENCH=ON -DPNG_BUILD_APP=OFF \
  -DCMAKE_BUILD_TYPE=Release "${inflate[@]}" >/dev/null
targets=(bench_corpus codec_bench join_floor)
[ -f cli/CMakeLists.txt ] && targets+=(pngtool)
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"

corpus="$build_dir/corpus"
if [ ! -f "$corpus/.complete" ] || [ "$build_dir/bench/bench_corpus" -nt "$corpus/.complete" ]; then
  echo "== generating the corpus in $corpus =="
  rm -rf "$corpus"
  "$build_dir/bench/bench_corpus" "$corpus"
  touch "$corpus/.complete"
fi
mkdir -p "$results"

echo "== codec: decode and encode =="
"$build_dir/bench/codec_bench" "$corpus" \
  --benchmark_repetitions="${BENCH_REPS:-7}" --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.3 \
  --benchmark_out="$results/codec.json" --benchmark_out_format=json "$@" >/dev/null

echo "== join and pack =="
"$python" bench/join_bench.py --corpus "$corpus" --runs "${BENCH_RUNS:-5}" \
  --pngtool "$build_dir/cli/pngtool" --floor "$build_dir/bench/join_floor" \
  --work "$results/work" --out "$results/join.json"

echo
{
  if command -v git >/dev/null && git rev-parse --git-dir >/dev/null 2>&1; then
    echo "source: commit $(git log -1 --format=%h), $(git status --porcelain -- codec platform app cli | wc -l) changed files in codec/ platform/ app/ cli/"
  fi
  "$python" bench/report.py "$results/codec.json" "$results/join.json"
} | tee "$results/table.txt"

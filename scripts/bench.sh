#!/usr/bin/env bash
# Installs the benchmark's peers if missing, builds in Release, generates the corpus,
# runs the codec, join, pack and animation benchmarks and prints the table (also kept in
# $BUILD_DIR/bench-results/table.txt).
# Settings: BUILD_DIR (build-bench), BENCH_REPS (codec repetitions, 7), BENCH_STRIP_REPS
# (repetitions of the saves of the strips, 3), BENCH_RUNS
# (timed runs of each join, 5), PNG_INFLATE (zlib or isal: the codec's inflater; unset,
# the project's default). Extra arguments go to codec_bench (for example
# --benchmark_filter=decode).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh libbenchmark-dev libspng-dev libstb-dev imagemagick libvips-tools optipng python3-pil time zopfli apngasm
build_dir=${BUILD_DIR:-build-bench}
results="$build_dir/bench-results"
python=/usr/bin/python3  # Debian's, which has Pillow

# Unset, the cached choice is dropped so that the build follows the project's default.
if [ -n "${PNG_INFLATE:-}" ]; then inflate=(-DPNG_INFLATE="$PNG_INFLATE"); else inflate=(-UPNG_INFLATE); fi
cmake -S . -B "$build_dir" -G Ninja -DPNG_BUILD_BENCH=ON -DPNG_BUILD_APP=OFF \
  -DCMAKE_BUILD_TYPE=Release "${inflate[@]}" >/dev/null
targets=(bench_corpus codec_bench join_floor read_memory)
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

# The saves measured on whole strips too, as the join writes them: each set's first 12
# images side by side, saved by pngtool join's default.
if [ -x "$build_dir/cli/pngtool" ]; then
  strips="$build_dir/strips"
  if [ ! -f "$strips/.complete" ] || [ "$corpus/.complete" -nt "$strips/.complete" ] ||
     [ ! -f "$strips/ui/stacked.png" ]; then
    rm -rf "$strips"
    mkdir -p "$strips/photo" "$strips/screen" "$strips/ui"
    for set in photo screen; do
      mapfile -t inputs < <(find "$corpus/$set" -name '*.png' | sort | head -n 12)
      "$build_dir/cli/pngtool" join -o "$strips/$set/strip.png" "${inputs[@]}"
    done
    # Flat UI content: ten screenshots stacked, 1920x10800.
    mapfile -t inputs < <(find "$corpus/screen" -name '*.png' | sort | head -n 10)
    "$build_dir/cli/pngtool" join --vertical -o "$strips/ui/stacked.png" "${inputs[@]}"
    touch "$strips/.complete"
  fi
  # Pinned to two cores where taskset is there: the fast save's 2 threads get one core
  # each, its 1 thread one core.
  pin=()
  if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
    pin=(taskset -c "$(($(nproc) - 2)),$(($(nproc) - 1))")
  fi
  echo "== codec: encode of the strips =="
  "${pin[@]}" "$build_dir/bench/codec_bench" "$strips" --benchmark_filter='^encode/' \
    --benchmark_repetitions="${BENCH_STRIP_REPS:-3}" --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$results/strips.json" --benchmark_out_format=json >/dev/null
  strip_report=(--strips "$results/strips.json")
else
  strip_report=()
fi

small_report=()
if [ -x "$build_dir/cli/pngtool" ]; then
  echo "== small save against zopflipng =="
  "$python" bench/small_bench.py --pngtool "$build_dir/cli/pngtool" --out "$results/small.json" \
    --strips "$strips" "$corpus/small"
  small_report=(--small "$results/small.json")
fi

# Memory of a whole read: a 1920x32400 RGB strip (the corpus's screenshots, top to
# bottom), read as RGB and RGBA by Image::Read and by libspng, one read a process.
read_report=()
if [ -x "$build_dir/cli/pngtool" ]; then
  tall="$build_dir/read/tall.png"
  mkdir -p "$build_dir/read"
  if [ ! -f "$tall" ] || [ "$corpus/.complete" -nt "$tall" ]; then
    mapfile -t screens < <(find "$corpus/screen" -name '*.png' | sort)
    inputs=()
    for i in $(seq 0 29); do inputs+=("${screens[$((i % ${#screens[@]}))]}"); done
    "$build_dir/cli/pngtool" join --vertical -o "$tall" "${inputs[@]}"
  fi
  echo "== codec: memory of a whole read =="
  {
    echo "["
    first=1
    for reader in ours spng; do
      for format in rgb8 rgba8; do
        [ $first -eq 1 ] || echo ","
        first=0
        "$build_dir/bench/read_memory" "$reader" "$format" "$tall"
      done
    done
    echo "]"
  } > "$results/read.json"
  read_report=(--read "$results/read.json")
fi

echo "== join and pack =="
"$python" bench/join_bench.py --corpus "$corpus" --runs "${BENCH_RUNS:-5}" \
  --pngtool "$build_dir/cli/pngtool" --floor "$build_dir/bench/join_floor" \
  --work "$results/work" --out "$results/join.json"

anim_report=()
if [ -x "$build_dir/cli/pngtool" ]; then
  echo "== animations against apngasm =="
  "$python" bench/anim_bench.py --pngtool "$build_dir/cli/pngtool" --work "$results/anim" \
    --out "$results/anim.json" >/dev/null
  anim_report=("$python" bench/anim_bench.py --report "$results/anim.json")
fi

echo
{
  if command -v git >/dev/null && git rev-parse --git-dir >/dev/null 2>&1; then
    echo "source: commit $(git log -1 --format=%h), $(git status --porcelain -- codec platform app cli | wc -l) changed files in codec/ platform/ app/ cli/"
  fi
  "$python" bench/report.py "$results/codec.json" "$results/join.json" "${strip_report[@]}" "${small_report[@]}" \
    "${read_report[@]}"
  if [ ${#anim_report[@]} -gt 0 ]; then
    echo
    "${anim_report[@]}"
  fi
} | tee "$results/table.txt"

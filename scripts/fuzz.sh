#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for FUZZ_SECONDS seconds (default 60) on a fresh seed corpus. With two
# or more cores the targets run side by side.
#
#   FUZZ_SECONDS   seconds per target (default 60)
#   FUZZ_TARGETS   targets to run (default: fuzz_load_draw_save fuzz_text_zlib
#                  fuzz_inflate_differential fuzz_image_read_write fuzz_push_reader
#                  fuzz_join_differential fuzz_animation)
#   FUZZ_CORPUS    a folder that keeps the corpus between runs (default: a temporary
#                  folder, removed at the end); it gets load/ and text/ subfolders
#   FUZZ_JOBS      fuzzing processes per target (default 1)
#   FUZZ_BUILD_DIR build folder (default build-fuzz)
# Exits non-zero when a target finds a crash, a leak, undefined behaviour, a timeout
# or a broken invariant; the input that did it is kept in <build folder>/fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-"fuzz_load_draw_save fuzz_text_zlib fuzz_inflate_differential fuzz_image_read_write fuzz_push_reader fuzz_join_differential fuzz_animation"}
jobs=${FUZZ_JOBS:-1}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pngfuzz.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPNG_BUILD_FUZZ=ON -DPNG_BUILD_APP=OFF -DPNG_BUILD_TESTS=OFF >"$tmp/configure.log" 2>&1 ||
    { cat "$tmp/configure.log" >&2; exit 1; }
fi
cmake --build "$build_dir" -j "${FUZZ_BUILD_JOBS:-$(nproc)}" \
  --target fuzz_seed_corpus $targets >"$tmp/build.log" 2>&1 ||
  { tail -n 40 "$tmp/build.log" >&2; exit 1; }

corpus=${FUZZ_CORPUS:-$tmp/corpus}
seeds=$tmp/seeds
scripts/fuzz-corpus.sh "$seeds" "$build_dir"
mkdir -p "$corpus/load" "$corpus/text"
artifacts=$(realpath -m "$build_dir/fuzz-artifacts")
mkdir -p "$artifacts"

run_target() {
  local target=$1 kind=load
  [ "$target" = fuzz_text_zlib ] && kind=text
  local fork=()
  [ "$jobs" -gt 1 ] && fork=(-fork="$jobs" -ignore_crashes=0)
  # The first folder collects new inputs; the seeds are read but never written.
  "$build_dir/fuzz/$target" "$corpus/$kind" "$seeds/$kind" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "${fork[@]}" \
    >"$tmp/$target.log" 2>&1
}

report() {
  local target=$1 rc=$2 log=$tmp/$1.log
  echo "== $target: ${seconds}s =="
  grep -E '^#[0-9]+.*(INITED|DONE)' "$log" | tail -n 2 || true
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
  if [ "$rc" -ne 0 ]; then
    echo "$target FAILED (exit $rc); last lines of its log:" >&2
    tail -n 60 "$log" >&2
    ls -1 "$artifacts/$target"-* 2>/dev/null | sed 's/^/  input: /' >&2 || true
  fi
}

status=0
if [ "$(nproc)" -ge 2 ]; then
  names=()
  for target in $targets; do
    run_target "$target" &
    pids+=($!)
    names+=("$target")
  done
  for i in "${!pids[@]}"; do
    rc=0
    wait "${pids[$i]}" || rc=$?
    report "${names[$i]}" "$rc"
    [ "$rc" -eq 0 ] || status=1
  done
  pids=()
else
  for target in $targets; do
    rc=0
    run_target "$target" || rc=$?
    report "$target" "$rc"
    [ "$rc" -eq 0 ] || status=1
  done
fi
exit $status

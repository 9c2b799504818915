#!/usr/bin/env bash
# Where our time goes: records perf call graphs of our decode, encode or join on the
# benchmark corpus and prints the share of each function below the timed code.
# Usage: bench/profile.sh decode|encode|join [SET]   (SET: photo, screen, sprite, mixed;
# run scripts/bench.sh once first: it builds the programs and the corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:?decode, encode or join}
set=${2:-photo}
build_dir=${BUILD_DIR:-build-bench}
corpus="$build_dir/corpus"
out="$build_dir/bench-results"
mkdir -p "$out"
data="$out/perf-$kind-$set.data"
record=(perf record -q -F 499 --call-graph dwarf,16384 -o "$data")

case "$kind" in
  decode|encode)
    root=$([ "$kind" = decode ] && echo DecodeOurs || echo EncodeOurs)
    "${record[@]}" "$build_dir/bench/codec_bench" "$corpus" --skip-verify \
      --benchmark_filter="^$kind/$set/ours" --benchmark_min_time=3 >/dev/null 2>&1
    ;;
  join)
    root='^main$'
    mapfile -t inputs < <(ls "$corpus/$set"/*.png | head -12)
    "${record[@]}" "$build_dir/cli/pngtool" join --quiet -o "$out/profile-strip.png" "${inputs[@]}"
    rm -f "$out/profile-strip.png"
    ;;
  *) echo "usage: bench/profile.sh decode|encode|join [SET]" >&2; exit 2 ;;
esac
perf script -i "$data" -F comm,tid,period,ip,sym,dso 2>/dev/null | /usr/bin/python3 bench/perf_top.py "$root" 30

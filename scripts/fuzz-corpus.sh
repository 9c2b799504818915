#!/usr/bin/env bash
# Writes the fuzz seed corpora into <folder>/load and <folder>/text: generated images
# in every format, PngSuite when ../shared/pngsuite is present, and the files of
# tests/data/fuzz-regressions. Needs the fuzz build (scripts/fuzz.sh makes it).
# Usage: scripts/fuzz-corpus.sh <folder> [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: scripts/fuzz-corpus.sh <folder> [build folder]}
build_dir=${2:-${FUZZ_BUILD_DIR:-build-fuzz}}

"$build_dir/fuzz/fuzz_seed_corpus" "$out"
suite=../shared/pngsuite
if [ -d "$suite" ]; then
  n=0
  for f in "$suite"/*.png; do
    [ -e "$f" ] || continue
    cp "$f" "$out/load/suite_$(basename "$f")"
    n=$((n + 1))
  done
  echo "seed corpus: $n PngSuite files"
fi
for f in tests/data/fuzz-regressions/*; do
  [ -f "$f" ] || continue
  case "$f" in
    *.txt|*.md) ;;
    */text-*) cp "$f" "$out/text/" ;;
    *) cp "$f" "$out/load/" ;;
  esac
done

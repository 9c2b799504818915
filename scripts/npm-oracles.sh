#!/usr/bin/env bash
# Installs the npm packages the sheet tests use as independent readers of the maps
# (the Spine runtime's atlas parser, PixiJS's sprite sheet, an XML DOM, a CSS parser
# and jsdom's selectors, a PNG decoder) into FOLDER/node_modules. Optional: without
# node, npm or the registry the tests that need them skip.
# Usage: scripts/npm-oracles.sh FOLDER
set -euo pipefail
folder=${1:?usage: scripts/npm-oracles.sh FOLDER}
if ! command -v npm >/dev/null; then
  echo "npm-oracles: no npm; the engine parser tests will skip" >&2
  exit 0
fi
mkdir -p "$folder"
cd "$folder"
[ -f package.json ] || echo '{"name": "pngstrip-oracles", "private": true}' > package.json
npm install --no-audit --no-fund --loglevel=error \
  @esotericsoftware/spine-core@4.2 pixi.js@7 @xmldom/xmldom@0.9 jsdom@29 css-tree@3 pngjs@7 ||
  echo "npm-oracles: the install failed; the engine parser tests will skip" >&2

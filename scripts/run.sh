#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
if [ -x build/app/pngstrip ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset), so the window cannot open." >&2
    echo "The same join runs from the command line: build/cli/pngtool join -o strip.png a.png b.png" >&2
    exit 1
  fi
  exec build/app/pngstrip "$@"
fi
exec build/cli/pngtool --help

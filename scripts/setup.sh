#!/usr/bin/env bash
# Installs the Debian packages the build and tests need, only those missing.
# Usage: scripts/setup.sh [extra package ...]
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config zlib1g-dev libisal-dev libdeflate-dev libzopfli-dev libgtest-dev libpng-dev
          qt6-base-dev qt6-translations-l10n fonts-liberation
          nlohmann-json3-dev libstb-dev clang libclang-rt-14-dev python3-pil ffmpeg pngcheck apngasm bash-completion "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then sudo=sudo; else
    echo "Please run as root (or install sudo) to install: ${missing[*]}" >&2
    exit 1
  fi
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Builds the Debian packages in $BUILD_DIR (default build-package, a Release build) and
# checks them: the contents that are promised, and the programs extracted from the
# package answering --version without a display.
#   pngstrip_<version>_<arch>.deb, libpngcodec-dev_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh dpkg-dev desktop-file-utils
build_dir=${BUILD_DIR:-build-package}

BUILD_DIR=$build_dir BUILD_TARGETS="pngtool pngstrip icon manuals" scripts/build.sh \
  -DCMAKE_BUILD_TYPE=Release -DPNG_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr
rm -f "$build_dir"/*.deb
(cd "$build_dir" && cpack -G DEB)

version=$(sed -n 's/^project(pngstrip VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
libdir=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)  # GNUInstallDirs' choice for /usr
app="$build_dir/pngstrip_${version}_${arch}.deb"
dev="$build_dir/libpngcodec-dev_${version}_${arch}.deb"

fail() { echo "package.sh: $*" >&2; exit 1; }
expect_contents() {
  local deb=$1; shift
  local listing
  listing=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  for path in "$@"; do
    grep -qx "\./$path" <<<"$listing" || fail "$(basename "$deb") lacks $path"
  done
}

[ -f "$app" ] || fail "no $app"
[ -f "$dev" ] || fail "no $dev"
expect_contents "$app" usr/bin/pngtool usr/bin/pngstrip usr/share/doc/pngstrip/copyright \
  usr/share/man/man1/pngtool.1.gz usr/share/man/man1/pngstrip.1.gz \
  usr/share/bash-completion/completions/pngtool usr/share/zsh/vendor-completions/_pngtool \
  usr/share/applications/pngstrip.desktop usr/share/icons/hicolor/scalable/apps/pngstrip.svg \
  usr/share/icons/hicolor/48x48/apps/pngstrip.png usr/share/icons/hicolor/256x256/apps/pngstrip.png
expect_contents "$dev" usr/share/doc/libpngcodec-dev/copyright usr/include/pngcodec/codec/pngimage.h \
  "$libdir/libpngcodec.a" \
  "$libdir/libpngplatform.a" "$libdir/pkgconfig/pngcodec.pc" \
  "$libdir/cmake/pngcodec/pngcodecConfig.cmake" "$libdir/cmake/pngcodec/pngcodecConfigVersion.cmake"
dpkg-deb --field "$app" Depends | grep -q libqt6widgets6 || fail "pngstrip's dependencies were not computed"
# Each package has its own summary; pngstrip's names the layouts.
app_summary=$(dpkg-deb --field "$app" Description | sed -n 1p)
dev_summary=$(dpkg-deb --field "$dev" Description | sed -n 1p)
[ "$app_summary" != "$dev_summary" ] || fail "both packages have the summary '$app_summary'"
grep -q "column or a grid" <<<"$app_summary" || fail "pngstrip's summary does not name the layouts: '$app_summary'"
grep -qi "static libraries" <<<"$dev_summary" || fail "libpngcodec-dev's summary is '$dev_summary'"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$app" "$scratch"
desktop-file-validate "$scratch/usr/share/applications/pngstrip.desktop"
for program in pngtool pngstrip; do
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$scratch/usr/bin/$program" --version)
  [ "$said" = "$program $version" ] || fail "$program --version said '$said'"
done
# The description tells every command the packaged pngtool has.
description=$(dpkg-deb --field "$app" Description)
commands=$("$scratch/usr/bin/pngtool" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p')
[ -n "$commands" ] || fail "no commands in pngtool --help"
for command in $commands; do
  grep -qw "$command" <<<"$description" || fail "pngstrip's description does not mention pngtool $command"
done
gzip -dc "$scratch/usr/share/man/man1/pngtool.1.gz" | groff -man -ww -z
gzip -dc "$scratch/usr/share/man/man1/pngstrip.1.gz" | groff -man -ww -z
# The pkg-config file finds its prefix from where it lies.
dpkg-deb -x "$dev" "$scratch"
include=$(PKG_CONFIG_PATH="$scratch/$libdir/pkgconfig" pkg-config --cflags-only-I pngcodec)
include=${include#-I}
include=${include%% *}
[ -f "$include/codec/pngimage.h" ] || fail "pngcodec.pc points to '$include' for the headers"
echo "Packages checked: $app $dev"

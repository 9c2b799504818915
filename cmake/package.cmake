# Manual pages, completion and the icon (packaging/), and the Debian packages made by
# "cpack -G DEB" in the build folder (or scripts/package.sh):
#   pngstrip_<version>_<arch>.deb         both programs and what a desktop needs
#   libpngcodec-dev_<version>_<arch>.deb  the static libraries, headers, CMake and
#                                         pkg-config files (the component "dev")
add_subdirectory(packaging)

set(CPACK_PACKAGE_NAME pngstrip)
set(CPACK_PACKAGE_VENDOR "pngstrip")
set(CPACK_PACKAGE_CONTACT "pngstrip maintainers <pngstrip@localhost>")
# Each package's description begins with its own summary line; a package-wide
# summary would be put before both.
set(CPACK_COMPONENT_UNSPECIFIED_DESCRIPTION "joins PNG images into a strip, a column or a grid, packs sprite sheets
pngstrip is a small window that draws PNG images of equal size side by side
and saves the strip as a new PNG file, on its own PNG codec; the sources can
be moved to the trash once the strip was saved and read back.

pngtool is its command line: the same join, also as a column or a grid of
N columns, with gaps, a background colour or transparency, images of mixed
sizes aligned in their cells, a JSON sprite map, and a choice of filters,
deflate level and interlacing; pack, which packs sprites onto as few pages
as it finds with a map that game engines load, anim, which makes an animated
PNG from frames or a sheet, and split, which cuts a sheet or an animation
back into its frames; plus info, which lists the chunks of PNG files of any
size, copy, which copies a PNG file without loss with other encoding
settings, and pixels, which writes an image's samples to standard output.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEB_COMPONENT_INSTALL ON)
# Programs and desktop files carry no component of their own.
set(CPACK_COMPONENTS_ALL Unspecified dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME pngstrip)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libpngcodec-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "zlib1g-dev, libisal-dev, libdeflate-dev, libzopfli-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "PNG codec of pngstrip (static libraries and headers)
The PNG codec pngstrip is built on: every colour type and bit depth, Adam7,
palettes, transparency, gamma, text and time chunks, loading and saving with
a choice of filters and deflate level.

This package holds the static libraries pngcodec and pngplatform, their
headers, a CMake package (find_package(pngcodec 0.1)) and a pkg-config file
(pngcodec).")
include(CPack)

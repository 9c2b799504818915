// The seed images of the fuzz targets that load PNG files: every colour type and bit
// depth, plain and interlaced, with palette, transparency, gamma, text, time and unknown
// chunks, image data split over several IDAT chunks, palettes that lack entries, and
// animations in several formats, sound and broken; each followed by four settings
// bytes after its end. Built by hand with zlib, so that a
// fault in the codec cannot shape them.
#pragma once

#include <string>
#include <vector>

#include "support/png_builder.h"

namespace testpng {

struct SeedFile {
    std::string name;
    Bytes bytes;
};

std::vector<SeedFile> LoadSeedFiles();

}  // namespace testpng

// Images as 8-bit RGBA samples, rows top-down: what the sheet maker reads, crops and
// places.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/join/atlas_map.h"

namespace sheet {

using join::Box;

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes

    // A transparent image (every byte 0); EPNGOutMemory when it cannot be had.
    static RgbaImage Blank(uint32_t width, uint32_t height);
    uint8_t* Pixel(uint32_t x, uint32_t y) { return rgba.data() + (size_t{y} * width + x) * 4; }
    const uint8_t* Pixel(uint32_t x, uint32_t y) const { return rgba.data() + (size_t{y} * width + x) * 4; }
};

// The file's samples as stored, as RGBA 8-bit: palette and transparency expanded,
// 16-bit samples by their high byte, an opaque alpha where the file has none. Raises
// the codec's exceptions, naming path.
RgbaImage LoadRgba(const std::string& path);

}  // namespace sheet

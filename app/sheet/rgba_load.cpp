#include <new>

#include "app/join/tile_rows.h"
#include "app/sheet/rgba_image.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

using namespace pngcodec;

namespace sheet {

RgbaImage RgbaImage::Blank(uint32_t width, uint32_t height) {
    RgbaImage image;
    try {
        image.rgba.assign(uint64_t{width} * height * 4, 0);
    } catch (const std::bad_alloc&) {
        throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    } catch (const std::length_error&) {
        throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    }
    image.width = width;
    image.height = height;
    return image;
}

// Through the join's row reader for now: colours as the bitmap holds them, which is
// gamma applied for files with a gAMA chunk.
RgbaImage LoadRgba(const std::string& path) {
    try {
        TPNGObject png;
        png.LoadFromFile(path);
        join::TileRowReader rows(png);
        RgbaImage image = RgbaImage::Blank(static_cast<uint32_t>(rows.Width()), static_cast<uint32_t>(rows.Height()));
        std::vector<uint8_t> bgr(image.width * size_t{3}), alpha(image.width);
        for (uint32_t y = 0; y < image.height; ++y) {
            rows.Read(static_cast<int32_t>(y), bgr.data(), alpha.data());
            uint8_t* out = image.Pixel(0, y);
            for (uint32_t x = 0; x < image.width; ++x, out += 4) {
                out[0] = bgr[x * 3 + 2];
                out[1] = bgr[x * 3 + 1];
                out[2] = bgr[x * 3];
                out[3] = alpha[x];
            }
        }
        return image;
    } catch (Exception& error) {
        if (error.File().empty()) error.SetFile(path);
        throw;
    } catch (const std::bad_alloc&) {
        EPNGOutMemory error(pnglang::EPNGOutMemoryText);
        error.SetFile(path);
        throw error;
    }
}

}  // namespace sheet

#include <new>

#include "app/sheet/rgba_image.h"
#include "codec/pngimage.h"

using namespace pngcodec;

namespace sheet {

RgbaImage RgbaImage::Blank(uint32_t width, uint32_t height) {
    RgbaImage image;
    try {
        image.rgba.assign(uint64_t{width} * height * 4, 0);
    } catch (const std::bad_alloc&) {
        RaiseOutOfResources();
    } catch (const std::length_error&) {
        RaiseOutOfResources();
    }
    image.width = width;
    image.height = height;
    return image;
}

// Through the codec's decoded rows for now: colours as the bitmap holds them, which is
// gamma applied for files with a gAMA chunk.
RgbaImage LoadRgba(const std::string& path) {
    try {
        TPNGObject png;
        png.LoadFromFile(path);
        TDecodedRowReader rows(png);
        RgbaImage image = RgbaImage::Blank(static_cast<uint32_t>(rows.Width()), static_cast<uint32_t>(rows.Height()));
        for (uint32_t y = 0; y < image.height; ++y)
            rows.ReadRow(static_cast<int32_t>(y), TDecodedRowReader::TLayout::Rgba, image.Pixel(0, y));
        return image;
    } catch (Exception& error) {
        if (error.File().empty()) error.SetFile(path);
        throw;
    } catch (const std::bad_alloc&) {
        RaiseOutOfResources({}, path);
    }
}

}  // namespace sheet

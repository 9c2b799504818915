/*
 * Allocates zeroed RGBA images and fills them from image files: LoadRgba has the codec convert to
 * 8-bit RGBA, then copies row by row into an image from Blank. Allocation failures are turned into
 * the codec's own error.
 */
#include <algorithm>
#include <new>
#include <span>

#include "app/sheet/rgba_image.h"
#include "codec/image.h"

using namespace pngcodec;

namespace sheet {

RgbaImage RgbaImage::Blank(uint32_t width, uint32_t height) {
    RgbaImage image;
    try {
        // Multiplied in 64 bits: in 32 bits, 32768 x 32768 x 4 would wrap to 0.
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

// The samples as the file stores them: no gamma, 16-bit samples by their high byte,
// palette and transparency expanded.
RgbaImage LoadRgba(const std::string& path) {
    try {
        const Image file = Image::Read(path, SampleFormat::Rgba8);
        RgbaImage image = RgbaImage::Blank(file.Width(), file.Height());
        for (uint32_t y = 0; y < image.height; ++y) {
            const std::span<const uint8_t> row = file.Row(y);
            std::copy(row.begin(), row.end(), image.Pixel(0, y));
        }
        return image;
    } catch (Exception& error) {
        // A file name already set is kept, and the bare throw preserves the exception's type.
        if (error.File().empty()) error.SetFile(path);
        throw;
    } catch (const std::bad_alloc&) {
        RaiseOutOfResources({}, path);
    }
}

}  // namespace sheet

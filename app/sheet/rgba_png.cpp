/*
 * Builds a PNG object in memory from an RGBA image and saves it to a stream. The settings and a
 * header, data and end chunk are set up first; the pixels then go into the header's store, and
 * SaveToStream writes the result.
 */
#include "app/sheet/rgba_png.h"

#include <memory>
#include <new>

#include "codec/pngimage.h"

using namespace pngcodec;

namespace sheet {

// The store of an 8-bit RGBA image holds blue, green, red per pixel with the alpha
// in a plane of its own.
void WriteRgbaPng(const RgbaImage& image, TStream& stream, const join::SaveSettings& settings) {
    TPNGObject png;
    png.DeflateLevel = settings.DeflateLevel;
    png.FilterSet = settings.FilterSet;
    png.InterlaceSetting = settings.Interlace;
    png.FastDeflate = settings.Fast;
    png.SmallFile = settings.Small;
    try {
        auto header = std::make_unique<TChunkIHDR>(&png);
        header->Width = image.width;
        header->Height = image.height;
        header->BitDepth = 8;
        header->ColorType = 6;
        header->PreparePixelStore();
        auto data = std::make_unique<TChunkIDAT>(&png);
        auto end = std::make_unique<TChunkIEND>(&png);
        // Resized while the unique_ptrs still own the chunks, so a failed allocation here frees
        // them.
        png.ChunkList.Resize(3);
        png.ChunkList.PutItemAt(0, header.release());
        png.ChunkList.PutItemAt(1, data.release());
        png.ChunkList.PutItemAt(2, end.release());
    } catch (const std::bad_alloc&) {
        RaiseOutOfResources();
    }
    const TChunkIHDR& header = *png.Header();
    for (uint32_t y = 0; y < image.height; ++y) {
        uint8_t* bgr = png.RowAddress(static_cast<int32_t>(y));
        uint8_t* alpha = header.AlphaPlane + size_t{y} * image.width;
        const uint8_t* rgba = image.Pixel(0, y);
        for (uint32_t x = 0; x < image.width; ++x, rgba += 4, bgr += 3) {
            // Red and blue change places: 10, 20, 30, 255 is stored as 30, 20, 10 with 255 in the
            // alpha plane.
            bgr[0] = rgba[2];
            bgr[1] = rgba[1];
            bgr[2] = rgba[0];
            alpha[x] = rgba[3];
        }
    }
    png.SaveToStream(stream);
}

}  // namespace sheet

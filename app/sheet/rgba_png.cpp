#include "app/sheet/rgba_png.h"

#include "codec/image.h"

using namespace pngcodec;

namespace sheet {

// The page made from its RGBA rows through the codec's image, and written with the
// join's encoding settings.
void WriteRgbaPng(const RgbaImage& image, TStream& stream, const join::SaveSettings& settings) {
    const Image png = Image::FromPixels(image.width, image.height, SampleFormat::Rgba8, image.rgba);
    WriteOptions options;
    options.level = settings.DeflateLevel;
    // No filter in the set writes every row unfiltered, as None alone does.
    options.filters = settings.FilterSet != 0 ? settings.FilterSet : FilterBit(pfNone);
    options.interlace = settings.Interlace == 1;
    options.fast = settings.Fast;
    options.small = settings.Small;
    png.Write(stream, options);
}

}  // namespace sheet

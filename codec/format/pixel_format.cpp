// The colour types, their samples and the store each one gets.
#include "codec/format/pixel_format.h"

#include <algorithm>
#include <iterator>


namespace pngcodec {

namespace {

struct ColorTypeRules {
    uint8_t ColorType;
    int Samples;
    bool ColorTable;  // else a 24-bit store
    bool Alpha;
    bool Palette;
    int KeySamples;
    uint32_t Depths;  // bit d set: depth d is PNG
};

constexpr uint32_t Depth(int d) { return 1u << d; }
constexpr uint32_t AllGrayDepths = Depth(1) | Depth(2) | Depth(4) | Depth(8) | Depth(16);
constexpr uint32_t PaletteDepths = Depth(1) | Depth(2) | Depth(4) | Depth(8);
constexpr uint32_t WholeByteDepths = Depth(8) | Depth(16);

constexpr ColorTypeRules Rules[] = {
    {ctGray, 1, true, false, false, 1, AllGrayDepths},
    {ctRgb, 3, false, false, false, 3, WholeByteDepths},
    {ctPalette, 1, true, false, true, 0, PaletteDepths},
    {ctGrayAlpha, 2, true, true, false, 0, WholeByteDepths},
    {ctRgba, 4, false, true, false, 0, WholeByteDepths},
};

// An indexed store packs 1-bit pixels as they are, 2- and 4-bit ones in 4 bits, and
// keeps the high byte of 16-bit samples.
uint16_t IndexedStoreBits(uint8_t bitDepth) {
    switch (bitDepth) {
        case 1: return 1;
        case 2: case 4: return 4;
        case 8: case 16: return 8;
        default: return 0;
    }
}

}  // namespace

int64_t PixelFormat::RowBytes(int64_t width) const {
    return (width * BitsPerPixel + 7) / 8;
}

PixelFormat DescribePixelFormat(uint8_t colorType, uint8_t bitDepth) {
    PixelFormat f;
    f.ColorType = colorType;
    f.BitDepth = bitDepth;
    const auto* rules = std::find_if(std::begin(Rules), std::end(Rules),
                                     [&](const ColorTypeRules& r) { return r.ColorType == colorType; });
    if (rules == std::end(Rules)) return f;
    f.KnownColorType = true;
    f.Supported = bitDepth < 32 && (rules->Depths & Depth(bitDepth)) != 0;
    f.Samples = rules->Samples;
    f.BitsPerPixel = rules->Samples * bitDepth;
    f.FilterDistance = std::max(1, f.BitsPerPixel / 8);
    f.HasColorTable = rules->ColorTable;
    f.StoreBitCount = rules->ColorTable ? IndexedStoreBits(bitDepth) : 24;
    f.HasAlpha = rules->Alpha;
    f.IsPalette = rules->Palette;
    f.IsGray = rules->ColorTable && !rules->Palette;
    f.KeySamples = rules->KeySamples;
    return f;
}

}  // namespace pngcodec

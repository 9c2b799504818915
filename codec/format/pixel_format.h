// What a colour type and bit depth mean for the codec: the PNG row layout and the
// store that holds the pixels. Every colour-type rule lives in this unit; the rest of
// the codec asks a PixelFormat. Private to the codec.
#pragma once

#include <cstdint>

namespace pngcodec {

// The colour types of the header, by name.
enum PngColorType : uint8_t {
    ctGray = 0,
    ctRgb = 2,
    ctPalette = 3,
    ctGrayAlpha = 4,
    ctRgba = 6,
};

struct PixelFormat {
    uint8_t ColorType = 0;
    uint8_t BitDepth = 0;
    bool KnownColorType = false;  // one of the five above
    bool Supported = false;       // a pair the codec decodes and encodes
    int Samples = 0;              // per pixel; 0 for an unknown colour type
    int BitsPerPixel = 0;         // in a packed PNG row
    int FilterDistance = 0;       // bytes back to the same byte of the pixel before
    uint16_t StoreBitCount = 0;   // bits per store pixel: 1, 4, 8 or 24; 0 for none
    bool HasColorTable = false;   // store pixels index the colour table (gray and palette)
    bool HasAlpha = false;        // an alpha plane beside the store
    bool IsPalette = false;       // colours come from the PLTE chunk
    bool IsGray = false;          // the colour table is the gray ramp
    int KeySamples = 0;           // samples of a tRNS key colour; 0 where tRNS is no key

    // Bytes of a packed row of width pixels, without the filter-type byte.
    int64_t RowBytes(int64_t width) const;
    // The store's colours index a logical palette: gray and palette images.
    bool HasLogicalPalette() const { return HasColorTable && !HasAlpha; }
};

PixelFormat DescribePixelFormat(uint8_t colorType, uint8_t bitDepth);

}  // namespace pngcodec

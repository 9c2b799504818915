// Pixel-level pieces behind the block transfers and DIB conversions: a view of any
// pixel layout, colour tables, and one transfer routine that all blits go through.
#pragma once

#include <cstdint>

#include "platform/gdi.h"

namespace pngcodec {

namespace gdi::detail {

// Colours inside the transfers are "quads": blue | green << 8 | red << 16, the byte
// order of a colour-table entry and of a 24/32-bit pixel. The high byte is always 0.
constexpr uint32_t QuadOf(const TRGBQuad& q) {
    return uint32_t{q.rgbBlue} | (uint32_t{q.rgbGreen} << 8) | (uint32_t{q.rgbRed} << 16);
}
constexpr uint32_t QuadOfColorRef(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr uint32_t White = 0xFFFFFF;

// Any pixel memory in one of the supported layouts; owns nothing.
struct TPixelView {
    int32_t Width = 0;
    int32_t Height = 0;
    uint16_t BitCount = 0;
    bool TopDown = false;
    int64_t Stride = 0;
    uint8_t* Bits = nullptr;
    const TRGBQuad* Colors = nullptr;  // 2^BitCount entries for 1, 4 and 8 bits

    bool Valid() const { return Bits != nullptr && Width > 0 && Height > 0; }
    // Start of image row y counted from the top.
    uint8_t* Row(int32_t y) const { return Bits + (TopDown ? y : Height - 1 - y) * Stride; }
};

TPixelView ViewOf(const TGdiBitmap& bitmap);
// A view of caller memory described by a DIB header; false when the header is not a
// supported uncompressed layout.
bool ViewOfDib(const TBitmapInfo& info, const void* bits, TPixelView& view);
bool IsSupportedBitCount(uint32_t bitCount);

// The colour table a new indexed bitmap gets, and that a conversion to another bit
// count uses: black and white; the 16 VGA colours; a 6x6x6 cube with 40 grays.
void DefaultColors(uint16_t bitCount, TRGBQuad* table /* 256 entries */);
// Smallest squared distance over red, green and blue; the lowest index wins ties.
uint32_t NearestIndex(const TRGBQuad* table, uint32_t count, uint32_t quad);

enum class TRop { Copy, NotCopy, And, Paint };
bool RopOf(uint32_t rop, TRop& out);

struct TTransferMode {
    TRop Rop = TRop::Copy;
    // Colour to 1 bit: true maps the background colour to 1 and all else to 0 (the
    // block transfers); false takes the nearest table colour (DIB conversions).
    bool MonoByBkColor = true;
    uint32_t BkQuad = White;
    // Source pixels of this colour leave the destination unchanged.
    bool Keyed = false;
    uint32_t KeyQuad = 0;
};

// Copies the source rectangle into the destination rectangle, scaled by nearest
// neighbour and clipped to both bitmaps. Empty or inverted rectangles do nothing.
// Returns false when nothing could be done (no pixels, or out of memory).
bool Transfer(const TPixelView& dst, int32_t x, int32_t y, int32_t w, int32_t h,
              const TPixelView& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
              const TTransferMode& mode);

// The colour of one pixel inside the view.
uint32_t PixelQuad(const TPixelView& view, int32_t x, int32_t y);

// Paints a rectangle, clipped to the view, with one colour (the nearest table entry
// for indexed layouts).
void FillPixels(const TPixelView& view, int32_t x, int32_t y, int32_t w, int32_t h,
                uint32_t quad);

}  // namespace gdi::detail

}  // namespace pngcodec

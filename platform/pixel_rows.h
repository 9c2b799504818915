// Reading pixels in the row layouts of bitmaps and DIBs, a run of a row at a time.
// Indexed rows (1, 4, 8 bits) hold colour-table indices, the leftmost pixel in the high
// bits of its byte; 24- and 32-bit rows hold blue, green, red, and a fourth byte for 32
// that is not a colour. Colours read here are "quads": blue | green << 8 | red << 16,
// the high byte 0.
#pragma once

#include <cstdint>

#include "platform/gdi.h"

namespace pngcodec {

namespace gdi {

// Indices of pixels [x, x + n) of an indexed row.
void ReadIndices(const uint8_t* row, uint16_t bitCount, int64_t x, int64_t n, uint32_t* out);
// Indices of the pixels at columns xs[0], ..., xs[n - 1] of an indexed row.
void GatherIndices(const uint8_t* row, uint16_t bitCount, const int32_t* xs, int64_t n,
                   uint32_t* out);
// Stores indices (taken modulo the bit count) into pixels [x, x + n) of an indexed
// row; the other pixels sharing their bytes keep theirs.
void WriteIndices(uint8_t* row, uint16_t bitCount, int64_t x, int64_t n, const uint32_t* in);

// Colours of pixels [x, x + n) of a row of any bit count; indexed rows look them up in
// table, the colour table as quads (2^bitCount entries).
void ReadColors(const uint8_t* row, uint16_t bitCount, const uint32_t* table, int64_t x,
                int64_t n, uint32_t* out);
// Colours of the pixels at columns xs[0], ..., xs[n - 1].
void GatherColors(const uint8_t* row, uint16_t bitCount, const uint32_t* table,
                  const int32_t* xs, int64_t n, uint32_t* out);

// The colour table of a bitmap as quads (2^bitCount entries; none above 8 bits).
void QuadTableOf(const TRGBQuad* colors, uint16_t bitCount, uint32_t* out /* 256 entries */);

// Reads a bitmap's pixels as colours a row at a time, its colour table looked up once.
// Reading does not unshare a shared pixel block.
class TPixelReader {
public:
    // Not Valid() for a bitmap without pixels, of a bit count other than 1, 4, 8, 24
    // and 32, or whose size and stride put rows outside its pixel block.
    explicit TPixelReader(const TGdiBitmap& bitmap);
    bool Valid() const { return valid_; }
    int32_t Width() const { return bitmap_.Width; }
    int32_t Height() const { return bitmap_.Height; }
    // Colours of pixels [x, x + n) of row y counted from the top; the run lies inside
    // the bitmap.
    void ReadColors(int32_t y, int32_t x, int32_t n, uint32_t* out) const;

private:
    const TGdiBitmap& bitmap_;
    bool valid_ = false;
    uint32_t table_[256] = {};
};

}  // namespace gdi

}  // namespace pngcodec

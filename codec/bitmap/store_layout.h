// Where the pixel store keeps a row, and the format its header names. Private to the
// bitmap image.
#pragma once

#include <cstdint>

#include "codec/format/pixel_format.h"
#include "codec/pngimage.h"

namespace pngcodec {

// The store is a bottom-up bitmap: image row 0 is its last row.
inline uint8_t* StoreRowAddress(const TChunkIHDR& header, int64_t y) {
    return header.PixelBits + int64_t{header.RowStride} * (int64_t{header.Height} - 1 - y);
}

// The store holds 2-bit samples as 4-bit pixels, and writes them as such.
inline uint8_t WrittenBitDepth(uint8_t bitDepth) { return bitDepth == 2 ? 4 : bitDepth; }

PixelFormat FormatOf(const TChunkIHDR& header);

}  // namespace pngcodec

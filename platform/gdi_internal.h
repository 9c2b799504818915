// Pieces shared by the GDI implementation files.
#pragma once

#include "platform/gdi.h"

namespace pngcodec {

namespace gdi::detail {

// A new zero-filled bitmap, or nullptr when the size is not positive, the format is
// not one of 1, 4, 8, 24, 32 bits, or the memory cannot be had.
TGdiBitmap* NewBitmap(int64_t width, int64_t height, uint16_t bitCount, bool topDown);

// The bitmap a context draws on (its default 1 x 1 monochrome bitmap when nothing
// else is selected).
inline TGdiBitmap& Target(HDC dc) { return dc->Selected ? *dc->Selected : dc->DefaultBitmap; }

}  // namespace gdi::detail

}  // namespace pngcodec

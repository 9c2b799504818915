// Bitmaps that show the same pixels without a copy, until one of them writes.
#include "platform/gdi.h"

namespace pngcodec {

namespace gdi {

bool SharePixels(const TGdiBitmap& from, TGdiBitmap& to) {
    if (!from.Pixels || from.BitCount != 24 || to.BitCount != 24 || from.TopDown != to.TopDown ||
        from.Width != to.Width || from.Height != to.Height || from.Stride != to.Stride)
        return false;
    to.Pixels = from.Pixels;
    return true;
}

bool UnsharePixels(TGdiBitmap& bitmap) {
    if (!bitmap.Pixels || bitmap.Pixels.use_count() <= 1) return false;
    UnshareBlock(bitmap.Pixels);
    return true;
}

}  // namespace gdi

}  // namespace pngcodec

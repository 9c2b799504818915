// Block transfers between contexts and DIB copies, all through one transfer routine.
#include <algorithm>
#include <cstring>

#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/gdi_pixels.h"

namespace pngcodec {

namespace gdi {

using detail::TPixelView;
using detail::TTransferMode;

bool StretchBlt(HDC dst, int32_t x, int32_t y, int32_t w, int32_t h, HDC src, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, uint32_t rop) {
    TTransferMode mode;
    if (!dst || !src || !detail::RopOf(rop, mode.Rop)) return false;
    mode.BkQuad = detail::QuadOfColorRef(src->BkColor);
    return detail::Transfer(detail::ViewOf(detail::Target(dst)), x, y, w, h,
                            detail::ViewOf(detail::Target(src)), sx, sy, sw, sh, mode);
}

bool BitBlt(HDC dst, int32_t x, int32_t y, int32_t w, int32_t h, HDC src, int32_t sx, int32_t sy,
            uint32_t rop) {
    return StretchBlt(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

bool TransparentBlt(HDC dst, int32_t x, int32_t y, int32_t w, int32_t h, HDC src, int32_t sx,
                    int32_t sy, int32_t sw, int32_t sh, COLORREF key) {
    if (!dst || !src) return false;
    TTransferMode mode;
    mode.BkQuad = detail::QuadOfColorRef(src->BkColor);
    mode.Keyed = true;
    mode.KeyQuad = detail::QuadOfColorRef(key);
    return detail::Transfer(detail::ViewOf(detail::Target(dst)), x, y, w, h,
                            detail::ViewOf(detail::Target(src)), sx, sy, sw, sh, mode);
}

// The source rectangle is given from the DIB's top row, whichever way its rows lie.
int32_t StretchDIBits(HDC dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                      int32_t sw, int32_t sh, const void* bits, const TBitmapInfo* info,
                      uint32_t /*usage*/, uint32_t rop) {
    TTransferMode mode;
    TPixelView src;
    if (!dst || !info || !detail::RopOf(rop, mode.Rop) || !detail::ViewOfDib(*info, bits, src))
        return 0;
    mode.BkQuad = detail::QuadOfColorRef(dst->BkColor);
    return detail::Transfer(detail::ViewOf(detail::Target(dst)), x, y, w, h, src, sx, sy, sw, sh, mode)
               ? h
               : 0;
}

// The bitmap keeps the DIB's own format and colour table, so nothing is lost on the
// way in; rows are bottom-up.
HBITMAP CreateDIBitmap(HDC /*dc*/, const TBitmapInfoHeader* header, uint32_t init,
                       const void* bits, const TBitmapInfo* info, uint32_t /*usage*/) {
    if (!header || header->biCompression != BI_RGB) return nullptr;
    int64_t height = header->biHeight;
    if (height < 0) height = -height;
    TGdiBitmap* bitmap = detail::NewBitmap(header->biWidth, height, header->biBitCount, false);
    if (!bitmap) return nullptr;
    if (bitmap->BitCount <= 8 && info)
        std::memcpy(bitmap->Colors, info->bmiColors, (size_t{1} << bitmap->BitCount) * sizeof(TRGBQuad));
    if (init & CBM_INIT) {
        TPixelView src;
        TTransferMode mode;
        mode.MonoByBkColor = false;
        if (!info || !detail::ViewOfDib(*info, bits, src) ||
            !detail::Transfer(detail::ViewOf(*bitmap), 0, 0, bitmap->Width, bitmap->Height, src, 0,
                              0, bitmap->Width, bitmap->Height, mode)) {
            DeleteObject(bitmap);
            return nullptr;
        }
    }
    return bitmap;
}

// Scan lines are counted the DIB's way: from the bottom for a bottom-up layout, from
// the top for a top-down one. Without bits, a header of bit count 0 receives the
// bitmap's own format.
int32_t GetDIBits(HDC /*dc*/, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits,
                  TBitmapInfo* info, uint32_t /*usage*/) {
    if (!bitmap || !info || !bitmap->Bits()) return 0;
    TBitmapInfoHeader& h = info->bmiHeader;
    if (!bits) {
        if (h.biBitCount != 0) return 0;
        h.biSize = sizeof(TBitmapInfoHeader);
        h.biWidth = bitmap->Width;
        h.biHeight = bitmap->TopDown ? -bitmap->Height : bitmap->Height;
        h.biPlanes = 1;
        h.biBitCount = bitmap->BitCount;
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<uint32_t>(bitmap->Stride * bitmap->Height);
        return bitmap->Height;
    }
    if (!detail::IsSupportedBitCount(h.biBitCount)) return 0;
    if (h.biBitCount <= 8) {
        if (h.biBitCount == bitmap->BitCount)
            std::memcpy(info->bmiColors, bitmap->Colors, sizeof info->bmiColors);
        else
            detail::DefaultColors(h.biBitCount, info->bmiColors);
    }
    TPixelView target;
    if (!detail::ViewOfDib(*info, bits, target)) return 0;
    if (start >= static_cast<uint32_t>(bitmap->Height)) return 0;
    int32_t rows = static_cast<int32_t>(
        std::min<int64_t>(lines, int64_t{bitmap->Height} - start));
    if (rows <= 0) return 0;
    target.Height = rows;  // the caller's memory holds this many rows
    int32_t sy = target.TopDown ? static_cast<int32_t>(start)
                                : static_cast<int32_t>(bitmap->Height - start - rows);
    TTransferMode mode;
    mode.MonoByBkColor = false;
    return detail::Transfer(target, 0, 0, target.Width, rows, detail::ViewOf(*bitmap), 0, sy,
                            target.Width, rows, mode)
               ? rows
               : 0;
}

}  // namespace gdi

}  // namespace pngcodec

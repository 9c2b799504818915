// Life cycle of contexts, bitmaps and palettes.
#include <cstring>
#include <new>

#include "platform/gdi.h"
#include "platform/gdi_internal.h"

namespace pngcodec {

namespace gdi {

namespace detail {

TGdiBitmap* NewBitmap(int64_t width, int64_t height, uint16_t bitCount, bool topDown) {
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return nullptr;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return nullptr;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, rounded up to 128, so the
    // stride is 16. The stride must fit 32 bits because GetObject reports it in an int32_t field.
    int64_t stride = DibRowStride(bitCount, width);
    if (stride > INT32_MAX || height > INT64_MAX / stride) return nullptr;
    try {
        auto* bitmap = new TGdiBitmap;
        bitmap->Width = static_cast<int32_t>(width);
        bitmap->Height = static_cast<int32_t>(height);
        bitmap->BitCount = bitCount;
        bitmap->TopDown = topDown;
        bitmap->Stride = stride;
        // The inner handler frees the half-built bitmap when its pixel block fails, then rethrows
        // so that the outer one turns std::bad_alloc into nullptr.
        try {
            bitmap->Pixels = std::make_shared<TPixelBlock>(static_cast<size_t>(stride * height));
        } catch (...) {
            delete bitmap;
            throw;
        }
        return bitmap;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace detail

namespace {
// Makes the context's 1 x 1 bitmap by hand: its one-bit row takes 4 bytes, and entry 0 stays black
// while entry 1 becomes white. Stock makes DeleteObject refuse it, since it is a member of the
// context and not a heap object of its own.
void InitDefaultBitmap(TDeviceContext& dc) {
    dc.DefaultBitmap.Width = 1;
    dc.DefaultBitmap.Height = 1;
    dc.DefaultBitmap.BitCount = 1;
    dc.DefaultBitmap.Stride = 4;
    dc.DefaultBitmap.Pixels = std::make_shared<TPixelBlock>(4);
    dc.DefaultBitmap.Colors[1] = {255, 255, 255, 0};
    dc.DefaultBitmap.Stock = true;
}
}  // namespace

HDC CreateCompatibleDC(HDC /*dc*/) {
    try {
        auto* dc = new TDeviceContext;
        InitDefaultBitmap(*dc);
        dc->Created = true;
        return dc;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool DeleteDC(HDC dc) {
    if (!dc || !dc->Created) return false;
    // The context does not own the selected bitmap; lowering its count lets DeleteObject accept it
    // afterwards.
    if (dc->Selected) --dc->Selected->SelectCount;
    delete dc;
    return true;
}

HBITMAP CreateDIBSection(HDC /*dc*/, const TBitmapInfo* info, uint32_t /*usage*/, void** bits) {
    if (bits) *bits = nullptr;
    if (!info) return nullptr;
    const TBitmapInfoHeader& h = info->bmiHeader;
    if (h.biSize < 40 || h.biPlanes != 1 || h.biCompression != BI_RGB) return nullptr;
    // Widened before negation because -INT32_MIN does not fit 32 bits; as 2147483648 it is then
    // turned down by NewBitmap's size check.
    int64_t height = h.biHeight;
    bool topDown = height < 0;
    if (topDown) height = -height;
    TGdiBitmap* bitmap = detail::NewBitmap(h.biWidth, height, h.biBitCount, topDown);
    if (!bitmap) return nullptr;
    // Copies all 256 entries whatever the depth, so even a 1-bit caller must pass a full
    // TBitmapInfo.
    if (h.biBitCount <= 8) std::memcpy(bitmap->Colors, info->bmiColors, sizeof(bitmap->Colors));
    if (bits) *bits = bitmap->Bits();
    return bitmap;
}

HBITMAP CreateBitmap(int32_t width, int32_t height, uint32_t /*planes*/, uint32_t bitCount,
                     const void* bits) {
    TGdiBitmap* bitmap = detail::NewBitmap(width, height, static_cast<uint16_t>(bitCount), false);
    if (!bitmap) return nullptr;
    if (bitCount == 1) bitmap->Colors[1] = {255, 255, 255, 0};
    if (bits) {
        // Rows given top-down, each padded to 2 bytes.
        int64_t srcStride = ((int64_t{width} * bitCount + 15) / 16) * 2;
        const auto* src = static_cast<const uint8_t*>(bits);
        // Source row 0 is the top row, and Row() places it last in this bottom-up block. At 1 bit
        // and width 9 a source row has 2 bytes and a stored row 4; the other 2 stay zero.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(bitmap->Row(y), src + y * srcStride, static_cast<size_t>(srcStride));
    }
    return bitmap;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height) {
    // A context holding only its default bitmap makes monochrome bitmaps; the screen and
    // contexts with a colour bitmap make 32-bit ones.
    uint16_t bits = 32;
    if (dc && !dc->Screen && !dc->Selected) bits = 1;
    if (dc && dc->Selected && dc->Selected->BitCount == 1) bits = 1;
    TGdiBitmap* bitmap = detail::NewBitmap(width, height, bits, false);
    if (bitmap && bits == 1) bitmap->Colors[1] = {255, 255, 255, 0};
    return bitmap;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc) return nullptr;
    auto* bitmap = dynamic_cast<TGdiBitmap*>(object);
    if (!bitmap) return nullptr;
    // The default bitmap is returned by address, though Selected is null for it. Handing that
    // pointer back later restores the null state, and the stock bitmap is never counted.
    HGDIOBJ previous = dc->Selected ? static_cast<HGDIOBJ>(dc->Selected) : &dc->DefaultBitmap;
    // Lowering the old count before raising the new one leaves the count unchanged when the same
    // bitmap is selected again.
    if (dc->Selected) --dc->Selected->SelectCount;
    dc->Selected = bitmap == &dc->DefaultBitmap ? nullptr : bitmap;
    if (dc->Selected) ++dc->Selected->SelectCount;
    return previous;
}

bool DeleteObject(HGDIOBJ object) {
    if (!object) return false;
    if (auto* bitmap = dynamic_cast<TGdiBitmap*>(object); bitmap && (bitmap->SelectCount > 0 || bitmap->Stock))
        return false;
    // The virtual destructor lets palettes be deleted here too. A bitmap drops only its reference
    // to the pixel block, which lives on while another bitmap shares it.
    delete object;
    return true;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    if (!dc) return 0;
    COLORREF previous = dc->BkColor;
    dc->BkColor = color;
    return previous;
}

int32_t GetObject(HGDIOBJ object, int32_t size, void* out) {
    auto* bitmap = dynamic_cast<TGdiBitmap*>(object);
    if (!bitmap || !out || size < static_cast<int32_t>(sizeof(TBitmapRecord))) return 0;
    TBitmapRecord record{};
    record.bmType = 0;
    record.bmWidth = bitmap->Width;
    // A negative height tells the caller that row 0 comes first in memory, as in a DIB header.
    record.bmHeight = bitmap->TopDown ? -bitmap->Height : bitmap->Height;
    record.bmWidthBytes = static_cast<int32_t>(bitmap->Stride);
    record.bmPlanes = 1;
    record.bmBitsPixel = bitmap->BitCount;
    record.bmBits = bitmap->Bits();
    std::memcpy(out, &record, sizeof record);
    return static_cast<int32_t>(sizeof record);
}

HDC GetDC(void* /*window*/) {
    // Created on the first call and shared by all later ones, so a background colour set on it
    // persists. Created stays false, which makes DeleteDC refuse it, and ReleaseDC frees nothing.
    static TDeviceContext* screen = [] {
        auto* dc = new TDeviceContext;
        InitDefaultBitmap(*dc);
        dc->Screen = true;
        return dc;
    }();
    return screen;
}

int32_t ReleaseDC(void* /*window*/, HDC dc) { return dc && dc->Screen ? 1 : 0; }

}  // namespace gdi

}  // namespace pngcodec

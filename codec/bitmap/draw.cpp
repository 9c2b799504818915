// Drawing an image onto a canvas: plainly, with a colour key, or blended by its alpha.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "codec/bitmap/palette_entries.h"
#include "codec/bitmap/store_layout.h"
#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "platform/pixel_rows.h"

namespace pngcodec {

namespace {

// Right - Left without overflow; a negative extent draws nothing.
int32_t Extent(int32_t from, int32_t to) {
    int64_t e = int64_t{to} - from;
    return static_cast<int32_t>(std::clamp<int64_t>(e, INT32_MIN, INT32_MAX));
}

// out = (S * A + D * (255 - A) + 255) >> 8 for each channel; stays in 0..255, A = 255
// gives S and A = 0 gives D exactly.
inline uint8_t Blend(uint32_t s, uint32_t d, uint32_t a) {
    return static_cast<uint8_t>((s * a + d * (255 - a) + 255) >> 8);
}

// GCC vectorizes only cheap loops at -O2; this one pays (16-bit lanes hold every
// intermediate value, at most 65280).
#if defined(__GNUC__) && !defined(__clang__)
#define PNG_VECTORIZE __attribute__((optimize("tree-loop-vectorize", "vect-cost-model=dynamic")))
#else
#define PNG_VECTORIZE
#endif

// Channel by channel over contiguous bytes: a 24-bit destination row against the
// source channels and their alpha, both laid out blue, green, red per pixel.
PNG_VECTORIZE void BlendChannels(uint8_t* __restrict out, const uint8_t* __restrict s,
                                 const uint8_t* __restrict a, int64_t count) {
    for (int64_t i = 0; i < count; ++i) out[i] = Blend(s[i], out[i], a[i]);
}

// The same for 32-bit destination pixels, whose fourth byte is left alone.
void BlendChannelsInto32(uint8_t* out, const uint8_t* s, const uint8_t* a, int64_t pixels) {
    for (int64_t x = 0; x < pixels; ++x)
        for (int c = 0; c < 3; ++c) out[4 * x + c] = Blend(s[3 * x + c], out[4 * x + c], a[3 * x + c]);
}

// The largest index in a store row of 1, 4 or 8 bits per pixel, unpacked into out on
// the way. Padding bits past the width are not visited.
uint32_t LargestIndex(const uint8_t* row, uint16_t bitCount, int32_t width, uint32_t* out) {
    gdi::ReadIndices(row, bitCount, 0, width, out);
    uint32_t largest = 0;
    for (int32_t x = 0; x < width; ++x) largest = std::max(largest, out[x]);
    return largest;
}

enum class TBlendKind { Bgr, Gray, Indexed };

// What one blend reads from the image, and its row buffers (made once per call).
struct TBlendSource {
    TBlendKind Kind = TBlendKind::Bgr;
    const TChunkIHDR* Header = nullptr;
    uint16_t BitCount = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    TEntryTable Entries;
    std::vector<uint8_t> Opaque;    // an alpha row of 255 when there is no alpha plane
    std::vector<uint32_t> Indexes;  // one unpacked row
    std::vector<uint8_t> Channels;  // source channels of one row, blue, green, red
    std::vector<uint8_t> Alphas;    // their alpha, once per channel

    void Allocate() {
        if (Kind == TBlendKind::Indexed) Indexes.resize(static_cast<size_t>(Width));
        else if (!Header->AlphaPlane) Opaque.assign(static_cast<size_t>(Width), 255);
        if (Kind != TBlendKind::Bgr) Channels.resize(static_cast<size_t>(Width) * 3);
        Alphas.resize(static_cast<size_t>(Width) * 3);
    }

    const uint8_t* StoreRow(int32_t y) const {
        return StoreRowAddress(*Header, y);
    }

    // Blends columns [x0, x1) of image row y onto out, the destination pixel of x0.
    template <int Bpp>
    void BlendRow(int32_t y, int32_t x0, int32_t x1, uint8_t* out) {
        const int32_t n = x1 - x0;
        const uint8_t* store = StoreRow(y);
        const uint8_t* alpha = (Header->AlphaPlane ? Header->AlphaPlane + int64_t{y} * Width : Opaque.data()) + x0;
        const uint8_t* channels = Channels.data();
        uint8_t* c = Channels.data();
        uint8_t* a = Alphas.data();
        switch (Kind) {
            case TBlendKind::Bgr:
                channels = store + 3 * int64_t{x0};
                for (int32_t x = 0; x < n; ++x) a[3 * x] = a[3 * x + 1] = a[3 * x + 2] = alpha[x];
                break;
            case TBlendKind::Gray:
                for (int32_t x = 0; x < n; ++x) {
                    c[3 * x] = c[3 * x + 1] = c[3 * x + 2] = store[x0 + x];
                    a[3 * x] = a[3 * x + 1] = a[3 * x + 2] = alpha[x];
                }
                break;
            case TBlendKind::Indexed:
                gdi::ReadIndices(store, BitCount, x0, n, Indexes.data());
                for (int32_t x = 0; x < n; ++x) {
                    const uint32_t i = Indexes[x];
                    std::memcpy(c + 3 * x, Entries.Bgr[i], 3);
                    a[3 * x] = a[3 * x + 1] = a[3 * x + 2] = Entries.Alpha[i];
                }
                break;
        }
        if constexpr (Bpp == 3) BlendChannels(out, channels, a, int64_t{n} * 3);
        else BlendChannelsInto32(out, channels, a, n);
    }
};

// Releases what a drawing call made, also when it raises.
struct TDrawResources {
    gdi::HDC Context = nullptr;
    gdi::HBITMAP Bitmap = nullptr;
    gdi::HGDIOBJ Previous = nullptr;
    ~TDrawResources() {
        if (Context && Previous) gdi::SelectObject(Context, Previous);
        if (Bitmap) gdi::DeleteObject(Bitmap);
        if (Context) gdi::DeleteDC(Context);
    }
};

// An opaque image drawn over the whole of a bitmap of its own size and layout: the
// bitmap takes the image's pixel block in place of a copy. Writers on either side copy
// the shared block first (TBitmap::UnsharePixels, UnsharePixelStore).
bool LendPixels(TCanvas& canvas, const TChunkIHDR& header, const TRect& rect) {
    gdi::HBITMAP target = canvas.Bitmap().Handle();
    const gdi::TGdiBitmap* store = header.DibHandle;
    if (!target || !store || store->Bits() != header.PixelBits) return false;
    if (int64_t{store->Width} != header.Width || int64_t{store->Height} != header.Height) return false;
    if (rect.Left != 0 || rect.Top != 0 || rect.Right != store->Width || rect.Bottom != store->Height)
        return false;
    return gdi::SharePixels(*store, *target);
}

}  // namespace

void TPNGObject::Draw(TCanvas& canvas, const TRect& rect) {
    if (!HasHeader()) return;
    TChunkIHDR& header = *Header();
    switch (TransparencyKind()) {
        case BitTransparency:
            DrawWithColorKey(canvas.Handle(), header, ColorToRGB(static_cast<TColor>(TransparentKeyColor())),
                             rect);
            break;
        case PartialTransparency:
            DrawBlended(canvas.Handle(), rect);
            break;
        default:
            if (LendPixels(canvas, header, rect)) break;
            // Scaled to the rectangle; the colour table applies to indexed stores.
            gdi::StretchDIBits(canvas.Handle(), rect.Left, rect.Top, Extent(rect.Left, rect.Right),
                               Extent(rect.Top, rect.Bottom), 0, 0, static_cast<int32_t>(header.Width),
                               static_cast<int32_t>(header.Height), header.PixelBits, &header.DibInfo,
                               gdi::DIB_RGB_COLORS, gdi::SRCCOPY);
            break;
    }
}

// The net effect of the mask blits: each destination pixel of the rectangle takes the
// scaled image pixel unless that pixel's colour is the key, which leaves it unchanged.
void TPNGObject::DrawWithColorKey(gdi::HDC dc, TChunkIHDR& header, gdi::COLORREF keyColor,
                                  const TRect& rect) {
    if (!header.PixelBits) return;
    const TBitmapInfoHeader& info = header.DibInfo.bmiHeader;
    TDrawResources image;
    image.Context = gdi::CreateCompatibleDC(dc);
    if (image.Context)
        image.Bitmap = gdi::CreateDIBitmap(dc, &info, gdi::CBM_INIT, header.PixelBits,
                                           &header.DibInfo, gdi::DIB_RGB_COLORS);
    if (!image.Context || !image.Bitmap) RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    image.Previous = gdi::SelectObject(image.Context, image.Bitmap);
    gdi::TransparentBlt(dc, rect.Left, rect.Top, Extent(rect.Left, rect.Right),
                        Extent(rect.Top, rect.Bottom), image.Context, 0, 0, std::abs(info.biWidth),
                        std::abs(info.biHeight), keyColor);
}

// The image blends at its own size with its top-left corner at the rectangle's. A
// 24- or 32-bit destination is blended in place; any other goes through a 32-bit
// buffer and comes back blended. Both give the same pixels.
void TPNGObject::DrawBlended(gdi::HDC dc, const TRect& rect) {
    TChunkIHDR& header = *Header();
    TBlendSource source;
    source.Header = &header;
    source.BitCount = header.DibInfo.bmiHeader.biBitCount;
    source.Width = static_cast<int32_t>(header.Width);
    source.Height = static_cast<int32_t>(header.Height);
    if (!header.PixelBits || source.Width <= 0 || source.Height <= 0) return;
    const PixelFormat format = FormatOf(header);
    if (source.BitCount == 24) source.Kind = TBlendKind::Bgr;
    else if (format.HasAlpha && source.BitCount == 8) source.Kind = TBlendKind::Gray;
    else if (!format.HasAlpha && (source.BitCount == 1 || source.BitCount == 4 || source.BitCount == 8))
        source.Kind = TBlendKind::Indexed;
    else return;  // no layout to blend: gray with alpha below 8 bits

    // A palette image without a palette chunk has no entries, so any pixel raises the
    // missing-entry error.
    if (source.Kind == TBlendKind::Indexed) FillEntryTable(*this, header, source.Entries);
    try {
        source.Allocate();
    } catch (const std::bad_alloc&) {
        RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
    // A missing entry raises before any pixel changes.
    if (source.Kind == TBlendKind::Indexed)
        for (int32_t y = 0; y < source.Height; ++y)
            if (LargestIndex(source.StoreRow(y), source.BitCount, source.Width, source.Indexes.data()) >=
                static_cast<uint32_t>(source.Entries.Count))
                RaiseError<EPngError>(pnglang::EPNGUnknownPalEntryText);

    const gdi::TGdiBitmap* target = dc ? dc->Selected : nullptr;
    if (target && target->Bits() && (target->BitCount == 24 || target->BitCount == 32)) {
        const int64_t x0 = std::max<int64_t>(0, -int64_t{rect.Left});
        const int64_t x1 = std::min<int64_t>(source.Width, int64_t{target->Width} - rect.Left);
        const int64_t y0 = std::max<int64_t>(0, -int64_t{rect.Top});
        const int64_t y1 = std::min<int64_t>(source.Height, int64_t{target->Height} - rect.Top);
        const int bpp = target->BitCount / 8;
        for (int64_t y = y0; x0 < x1 && y < y1; ++y) {
            uint8_t* out = target->Row(static_cast<int32_t>(rect.Top + y)) + (rect.Left + x0) * bpp;
            if (bpp == 3) source.BlendRow<3>(static_cast<int32_t>(y), static_cast<int32_t>(x0), static_cast<int32_t>(x1), out);
            else source.BlendRow<4>(static_cast<int32_t>(y), static_cast<int32_t>(x0), static_cast<int32_t>(x1), out);
        }
        return;
    }

    TDrawResources buffer;
    buffer.Context = gdi::CreateCompatibleDC(nullptr);
    if (!buffer.Context) RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    TBitmapInfo info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = source.Width;
    info.bmiHeader.biHeight = -source.Height;  // row 0 first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    buffer.Bitmap = gdi::CreateDIBSection(buffer.Context, &info, gdi::DIB_RGB_COLORS, &bits);
    if (!buffer.Bitmap || !bits) RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    buffer.Previous = gdi::SelectObject(buffer.Context, buffer.Bitmap);

    gdi::StretchBlt(buffer.Context, 0, 0, source.Width, source.Height, dc, rect.Left, rect.Top,
                    source.Width, source.Height, gdi::SRCCOPY);
    auto* pixels = static_cast<uint8_t*>(bits);
    for (int32_t y = 0; y < source.Height; ++y)
        source.BlendRow<4>(y, 0, source.Width, pixels + int64_t{y} * source.Width * 4);
    gdi::StretchBlt(dc, rect.Left, rect.Top, source.Width, source.Height, buffer.Context, 0, 0,
                    source.Width, source.Height, gdi::SRCCOPY);
}

}  // namespace pngcodec

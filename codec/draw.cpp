// Drawing an image onto a canvas: plainly, with a colour key, or blended by its alpha.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "codec/pngimage.h"
#include "codec/pnglang.h"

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

// Buffer pixels are blue, green, red and a fourth byte that is left alone.
void BlendRowBgr(uint8_t* buffer, const uint8_t* store, const uint8_t* alpha, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        uint32_t a = alpha[x];
        buffer[4 * x + 2] = Blend(store[3 * x + 2], buffer[4 * x + 2], a);
        buffer[4 * x + 1] = Blend(store[3 * x + 1], buffer[4 * x + 1], a);
        buffer[4 * x] = Blend(store[3 * x], buffer[4 * x], a);
    }
}

void BlendRowGray(uint8_t* buffer, const uint8_t* store, const uint8_t* alpha, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        uint32_t a = alpha[x], s = store[x];
        buffer[4 * x + 2] = Blend(s, buffer[4 * x + 2], a);
        buffer[4 * x + 1] = Blend(s, buffer[4 * x + 1], a);
        buffer[4 * x] = Blend(s, buffer[4 * x], a);
    }
}

// Per-entry colour (blue, green, red, alpha) of an indexed image.
struct TEntryTable {
    uint8_t Blue[256] = {}, Green[256] = {}, Red[256] = {}, Alpha[256] = {};
    int32_t Count = 0;  // indexes from Count on have no entry
};

void BlendRowIndexed(uint8_t* buffer, const uint8_t* indexes, const TEntryTable& t, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        uint8_t i = indexes[x];
        uint32_t a = t.Alpha[i];
        buffer[4 * x + 2] = Blend(t.Red[i], buffer[4 * x + 2], a);
        buffer[4 * x + 1] = Blend(t.Green[i], buffer[4 * x + 1], a);
        buffer[4 * x] = Blend(t.Blue[i], buffer[4 * x], a);
    }
}

// Unpacks one store row of 1, 4 or 8 bits per pixel into one byte per pixel, and
// returns the largest index seen. Padding bits past the width are not visited.
uint8_t UnpackIndexes(const uint8_t* row, uint16_t bitCount, int32_t width, uint8_t* out) {
    switch (bitCount) {
        case 1:
            for (int32_t x = 0; x < width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 4:
            for (int32_t x = 0; x < width; ++x) out[x] = (row[x >> 1] >> ((~x & 1) << 2)) & 0xF;
            break;
        default:
            std::memcpy(out, row, static_cast<size_t>(width));
            break;
    }
    uint8_t largest = 0;
    for (int32_t x = 0; x < width; ++x) largest = std::max(largest, out[x]);
    return largest;
}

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

// The image blends at its own size with its top-left corner at the rectangle's; the
// destination under it goes through a 32-bit buffer and comes back blended.
void TPNGObject::DrawBlended(gdi::HDC dc, const TRect& rect) {
    TChunkIHDR& header = *Header();
    const uint16_t bitCount = header.DibInfo.bmiHeader.biBitCount;
    const int32_t width = static_cast<int32_t>(header.Width);
    const int32_t height = static_cast<int32_t>(header.Height);
    if (!header.PixelBits || width <= 0 || height <= 0) return;

    enum { Bgr, Gray, Indexed } kind;
    if (bitCount == 24) kind = Bgr;
    else if (header.ColorType == 4 && bitCount == 8) kind = Gray;
    else if (header.ColorType != 4 && (bitCount == 1 || bitCount == 4 || bitCount == 8)) kind = Indexed;
    else return;  // no layout to blend: gray with alpha below 8 bits

    // Indexed images: palette entries with their tRNS alpha (entries past the tRNS
    // data, or without tRNS, are opaque). A palette image without a palette chunk has
    // no entries, so any pixel raises the missing-entry error. Gray images take the
    // colour table and are opaque.
    TEntryTable entries;
    if (kind == Indexed) {
        const auto* trns = static_cast<TChunktRNS*>(ChunkList.FirstOfClass(TChunktRNS::Class));
        if (header.ColorType == 3) {
            const auto* plte = static_cast<TChunkPLTE*>(ChunkList.FirstOfClass(TChunkPLTE::Class));
            entries.Count = plte ? std::clamp(plte->EntryCount, 0, 256) : 0;
        } else {
            entries.Count = 1 << bitCount;
            trns = nullptr;
        }
        for (int32_t i = 0; i < entries.Count; ++i) {
            const TRGBQuad& c = header.DibInfo.bmiColors[i];
            entries.Blue[i] = c.rgbBlue;
            entries.Green[i] = c.rgbGreen;
            entries.Red[i] = c.rgbRed;
            entries.Alpha[i] = trns ? trns->TransparencyData[i] : 255;
        }
    }

    std::vector<uint8_t> rowBytes;  // unpacked indexes, or an opaque alpha row
    try {
        if (kind == Indexed) rowBytes.resize(static_cast<size_t>(width));
        else if (!header.AlphaPlane) rowBytes.assign(static_cast<size_t>(width), 255);
    } catch (const std::bad_alloc&) {
        RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }

    TDrawResources buffer;
    buffer.Context = gdi::CreateCompatibleDC(nullptr);
    if (!buffer.Context) RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    TBitmapInfo info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // row 0 first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    buffer.Bitmap = gdi::CreateDIBSection(buffer.Context, &info, gdi::DIB_RGB_COLORS, &bits);
    if (!buffer.Bitmap || !bits) RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    buffer.Previous = gdi::SelectObject(buffer.Context, buffer.Bitmap);

    gdi::StretchBlt(buffer.Context, 0, 0, width, height, dc, rect.Left, rect.Top, width, height,
                    gdi::SRCCOPY);
    auto* pixels = static_cast<uint8_t*>(bits);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* out = pixels + int64_t{y} * width * 4;
        const uint8_t* store = header.PixelBits + (int64_t{height} - 1 - y) * header.RowStride;
        const uint8_t* alpha =
            header.AlphaPlane ? header.AlphaPlane + int64_t{y} * width : rowBytes.data();
        switch (kind) {
            case Bgr: BlendRowBgr(out, store, alpha, width); break;
            case Gray: BlendRowGray(out, store, alpha, width); break;
            case Indexed:
                if (UnpackIndexes(store, bitCount, width, rowBytes.data()) >= entries.Count)
                    RaiseError<EPngError>(pnglang::EPNGUnknownPalEntryText);
                BlendRowIndexed(out, rowBytes.data(), entries, width);
                break;
        }
    }
    gdi::StretchBlt(dc, rect.Left, rect.Top, width, height, buffer.Context, 0, 0, width, height,
                    gdi::SRCCOPY);
}

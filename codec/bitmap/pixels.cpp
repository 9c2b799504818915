// Single-pixel access, the logical palette handle and the clipboard.
//
// Choices where the format leaves room:
//  - Gray with alpha keeps one gray byte per pixel in an 8-bit store: it reads as 8-bit
//    gray, and a write stores the gray ramp entry nearest the colour (the mean of red,
//    green and blue with the identity gamma table); the pixel's alpha is kept.
//  - A palette image without a palette chunk reads the colour table entry of the index
//    (black unless something wrote it); writes search that table.
//  - A write to an indexed store picks the nearest of the entries the pixel can hold
//    and the palette defines, so it never stores an index that reads back as another
//    colour or that no palette entry exists for.
//  - System-colour constants are resolved in every store, truecolour included.
#include <cstring>
#include <memory>
#include <new>

#include "codec/bitmap/store_layout.h"
#include "codec/format/pixel_format.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "platform/pixel_rows.h"

namespace pngcodec {

namespace {

using gdi::COLORREF;

// The header of an image whose store holds pixel (x, y); nullptr when the pixel is
// outside the image or there is no store that matches the header.
TChunkIHDR* StoreFor(const TPNGObject& image, int32_t x, int32_t y) {
    if (!image.HasHeader()) return nullptr;
    TChunkIHDR* h = image.Header();
    const TBitmapInfoHeader& dib = h->DibInfo.bmiHeader;
    if (!h->PixelBits || int64_t{h->Width} != dib.biWidth || int64_t{h->Height} != dib.biHeight)
        return nullptr;
    if (x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight()) return nullptr;
    return h;
}

bool IsIndexedStore(uint16_t bits) { return bits == 1 || bits == 4 || bits == 8; }

const TChunkPLTE* PaletteChunk(const TPNGObject& image) {
    return static_cast<const TChunkPLTE*>(image.ChunkList.FirstOfClass(TChunkPLTE::Class));
}

// Index of the entry nearest to color among the first count entries: smallest squared
// distance over red, green and blue, the lowest index winning ties.
template <class RgbOf>
uint32_t NearestOf(uint32_t count, COLORREF color, RgbOf rgbOf) {
    const int r = gdi::GetRValue(color), g = gdi::GetGValue(color), b = gdi::GetBValue(color);
    uint32_t best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (uint32_t i = 0; i < count; ++i) {
        COLORREF e = rgbOf(i);
        int dr = gdi::GetRValue(e) - r, dg = gdi::GetGValue(e) - g, db = gdi::GetBValue(e) - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

COLORREF ReadIndexedPixel(TPNGObject& image, TChunkIHDR& h, int32_t x, int32_t y) {
    uint16_t b = h.DibInfo.bmiHeader.biBitCount;
    if (!IsIndexedStore(b)) return 0;
    uint32_t v = 0;
    gdi::ReadIndices(image.RowAddress(y), b, x, 1, &v);
    if (FormatOf(h).IsPalette) {
        if (const TChunkPLTE* plte = PaletteChunk(image)) {
            uint32_t e = plte->PaletteEntry(static_cast<int32_t>(v));  // raises past EntryCount
            return gdi::RGB(e >> 16, e >> 8, e);
        }
        const TRGBQuad& q = h.DibInfo.bmiColors[v];
        return gdi::RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    // Gray (and gray with alpha): the level the gray ramp holds for this index.
    uint8_t gray = image.DecodeGammaTable[v * 255u / ((1u << b) - 1u)];
    return gdi::RGB(gray, gray, gray);
}

void WriteIndexedPixel(TPNGObject& image, TChunkIHDR& h, int32_t x, int32_t y, TColor color) {
    uint16_t b = h.DibInfo.bmiHeader.biBitCount;
    if (!IsIndexedStore(b)) return;
    COLORREF rgb = ColorToRGB(color);
    uint32_t count = 1u << b;
    uint32_t index;
    const PixelFormat format = FormatOf(h);
    if (format.HasLogicalPalette()) {
        if (format.IsPalette) {
            const TChunkPLTE* plte = PaletteChunk(image);
            if (plte && plte->EntryCount > 0 && static_cast<uint32_t>(plte->EntryCount) < count)
                count = static_cast<uint32_t>(plte->EntryCount);
        }
        gdi::HPALETTE palette = image.GetPalette();
        const auto& entries = palette->Entries;
        if (entries.size() < count) count = static_cast<uint32_t>(entries.size());
        index = NearestOf(count, rgb, [&](uint32_t i) {
            return gdi::RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
        });
    } else {
        // Gray with alpha has no logical palette; its colour table is the gray ramp.
        const TRGBQuad* table = h.DibInfo.bmiColors;
        index = NearestOf(count, rgb, [&](uint32_t i) {
            return gdi::RGB(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue);
        });
    }
    gdi::WriteIndices(image.RowAddress(y), b, x, 1, &index);
}

COLORREF ReadTruecolorPixel(TPNGObject& image, TChunkIHDR& h, int32_t x, int32_t y) {
    if (h.DibInfo.bmiHeader.biBitCount != 24) return 0;
    const uint8_t* p = image.RowAddress(y) + 3 * int64_t{x};
    return gdi::RGB(p[2], p[1], p[0]);
}

void WriteTruecolorPixel(TPNGObject& image, TChunkIHDR& h, int32_t x, int32_t y, TColor color) {
    if (h.DibInfo.bmiHeader.biBitCount != 24) return;
    COLORREF rgb = ColorToRGB(color);
    uint8_t* p = image.RowAddress(y) + 3 * int64_t{x};
    p[2] = gdi::GetRValue(rgb);
    p[1] = gdi::GetGValue(rgb);
    p[0] = gdi::GetBValue(rgb);
}

// Pixels that index the colour table, whatever their bit count.
bool IsIndexedColorType(const TChunkIHDR& h) { return FormatOf(h).HasColorTable; }

}  // namespace

gdi::COLORREF TPNGObject::GetPixelColor(int32_t x, int32_t y) {
    TChunkIHDR* h = StoreFor(*this, x, y);
    if (!h) return 0;
    return IsIndexedColorType(*h) ? ReadIndexedPixel(*this, *h, x, y)
                                            : ReadTruecolorPixel(*this, *h, x, y);
}

void TPNGObject::SetPixelColor(int32_t x, int32_t y, TColor color) {
    TChunkIHDR* h = StoreFor(*this, x, y);
    if (!h) return;
    h->UnsharePixelStore();
    try {
        if (IsIndexedColorType(*h)) WriteIndexedPixel(*this, *h, x, y, color);
        else WriteTruecolorPixel(*this, *h, x, y, color);
    } catch (const std::bad_alloc&) {
        RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
}

void TChunkIHDR::UnsharePixelStore() {
    if (!DibHandle) return;
    try {
        if (!gdi::UnsharePixels(*DibHandle)) return;
    } catch (const std::bad_alloc&) {
        if (Owner) Owner->RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
        throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    }
    PixelBits = DibHandle->Bits();
}

gdi::HPALETTE TPNGObject::GetPalette() {
    TChunkIHDR* h = Header();
    if (FormatOf(*h).HasLogicalPalette() && !PaletteHandle) {
        try {
            gdi::TLogPalette palette;
            palette.Version = 0x300;
            palette.Entries.resize(256);
            for (int i = 0; i < 256; ++i) {
                const TRGBQuad& q = h->DibInfo.bmiColors[i];
                palette.Entries[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
            }
            PaletteHandle = gdi::CreatePalette(palette);
        } catch (const std::bad_alloc&) {
            RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
        }
        if (!PaletteHandle) RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
    return PaletteHandle;
}

void TPNGObject::SaveToClipboardFormat(uint16_t& format, gdi::HGDIOBJ& data,
                                       gdi::HPALETTE& palette) {
    try {
        TBitmap bitmap;
        // A new bitmap is white, so transparent parts end up blended over white.
        bitmap.SetWidth(GetWidth());
        bitmap.SetHeight(GetHeight());
        Draw(bitmap.Canvas(), TRect{0, 0, bitmap.GetWidth(), bitmap.GetHeight()});
        bitmap.SaveToClipboardFormat(format, data, palette);
    } catch (const std::bad_alloc&) {
        RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
}

void TPNGObject::LoadFromClipboardFormat(uint16_t format, gdi::HGDIOBJ data,
                                         gdi::HPALETTE palette) {
    try {
        TBitmap bitmap;
        // Raises for anything but a bitmap, before this image is touched.
        bitmap.LoadFromClipboardFormat(format, data, palette);
        AssignFromBitmapHandle(bitmap.Handle(), false, 0);
    } catch (const std::bad_alloc&) {
        RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
}

}  // namespace pngcodec

// A small graphics device interface on in-memory bitmaps: memory device contexts,
// DIB sections, device bitmaps, block transfers and logical palettes. Only what the
// codec and the tool rely on, with the net effect of each call done on buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dib.h"

namespace pngcodec {

namespace gdi {

using COLORREF = uint32_t;  // red in the low byte, then green, then blue

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t{r} | (uint32_t{g} << 8) | (uint32_t{b} << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return c & 0xFF; }
constexpr uint8_t GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr uint8_t GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

struct TGdiObject {
    virtual ~TGdiObject() = default;
};

// A bitmap: a DIB section, a device bitmap or a monochrome bitmap. Rows are kept
// 4-byte aligned; the pixel block may be shared with another bitmap.
struct TGdiBitmap : TGdiObject {
    int32_t Width = 0;
    int32_t Height = 0;        // always positive
    uint16_t BitCount = 0;     // 1, 4, 8, 24 or 32
    bool TopDown = false;      // row 0 first in memory
    int64_t Stride = 0;
    TPixelBlockRef Pixels;
    TRGBQuad Colors[256] = {}; // for 1, 4 and 8 bits per pixel
    int32_t SelectCount = 0;   // contexts it is selected into through SelectObject
    bool Stock = false;        // a context's built-in bitmap: never deleted

    uint8_t* Bits() const { return Pixels ? Pixels->Data() : nullptr; }
    // Start of image row y counted from the top.
    uint8_t* Row(int32_t y) const {
        return Bits() + (TopDown ? y : Height - 1 - y) * Stride;
    }
};

struct TLogPaletteEntry {
    uint8_t peRed;
    uint8_t peGreen;
    uint8_t peBlue;
    uint8_t peFlags;
};

struct TLogPalette : TGdiObject {
    uint16_t Version = 0x300;
    std::vector<TLogPaletteEntry> Entries;
};

// A memory device context: the bitmap selected into it is where drawing goes.
struct TDeviceContext {
    TGdiBitmap* Selected = nullptr;
    TGdiBitmap DefaultBitmap;  // 1 x 1 monochrome, selected when nothing else is
    COLORREF BkColor = RGB(255, 255, 255);
    bool Screen = false;
    bool Created = false;  // made by CreateCompatibleDC, so DeleteDC may free it
};

using HGDIOBJ = TGdiObject*;
using HBITMAP = TGdiBitmap*;
using HPALETTE = TLogPalette*;
using HDC = TDeviceContext*;

// The 24-byte description GetObject gives of a bitmap.
struct TBitmapRecord {
    int32_t bmType;
    int32_t bmWidth;
    int32_t bmHeight;
    int32_t bmWidthBytes;
    uint16_t bmPlanes;
    uint16_t bmBitsPixel;
    void* bmBits;
};

constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr uint32_t CBM_INIT = 4;

// Raster operations used by the codec.
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t NOTSRCCOPY = 0x00330008;
constexpr uint32_t SRCAND = 0x008800C6;
constexpr uint32_t SRCPAINT = 0x00EE0086;

HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
// A zero-filled bitmap laid out as the header says; bits receives its pixel memory.
// Returns nullptr when the format is not supported or the memory cannot be had.
HBITMAP CreateDIBSection(HDC dc, const TBitmapInfo* info, uint32_t usage, void** bits);
// A device bitmap initialised (with CBM_INIT) from a DIB and its colour table.
HBITMAP CreateDIBitmap(HDC dc, const TBitmapInfoHeader* header, uint32_t init, const void* bits,
                       const TBitmapInfo* info, uint32_t usage);
HBITMAP CreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitCount,
                     const void* bits);
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Refuses (false) a bitmap still selected into a context and a context's own bitmap.
bool DeleteObject(HGDIOBJ object);
COLORREF SetBkColor(HDC dc, COLORREF color);

// Block transfers. Scaling is nearest neighbour. Colour to monochrome: pixels equal to
// the source context's background colour become 1, others 0. Monochrome to colour:
// 1 becomes white, 0 black.
bool BitBlt(HDC dst, int32_t x, int32_t y, int32_t w, int32_t h, HDC src, int32_t sx, int32_t sy,
            uint32_t rop);
bool StretchBlt(HDC dst, int32_t x, int32_t y, int32_t w, int32_t h, HDC src, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, uint32_t rop);
// A block transfer in which source pixels of the colour key leave the destination
// unchanged.
bool TransparentBlt(HDC dst, int32_t x, int32_t y, int32_t w, int32_t h, HDC src, int32_t sx,
                    int32_t sy, int32_t sw, int32_t sh, COLORREF key);
// Copies a DIB with its colour table applied into a destination rectangle, scaled.
int32_t StretchDIBits(HDC dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                      int32_t sw, int32_t sh, const void* bits, const TBitmapInfo* info,
                      uint32_t usage, uint32_t rop);

// Copy-on-write pixels. `to` takes the pixel block of `from` in place of its own when
// their layouts match: both 24 bits, with the same width, height, row order and stride
// (indexed pixels would also need the same colour table, which nothing here shares).
// Returns false and leaves `to` alone otherwise. Either side calls UnsharePixels
// before it writes.
bool SharePixels(const TGdiBitmap& from, TGdiBitmap& to);
// Gives the bitmap a copy of its pixel block when others share it, so that writes stay
// here; returns whether it copied. Throws std::bad_alloc when the copy cannot be had,
// the bitmap unchanged then.
bool UnsharePixels(TGdiBitmap& bitmap);

int32_t GetObject(HGDIOBJ object, int32_t size, void* out);
// Writes rows of the bitmap in the format the header describes, converting from the
// bitmap's own format; for 1-, 4- and 8-bit formats also fills the colour table.
int32_t GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits,
                  TBitmapInfo* info, uint32_t usage);

HDC GetDC(void* window);
int32_t ReleaseDC(void* window, HDC dc);

HPALETTE CreatePalette(const TLogPalette& palette);
// Smallest squared distance over red, green and blue; the lowest index wins ties.
uint32_t GetNearestPaletteIndex(HPALETTE palette, COLORREF color);

}  // namespace gdi

}  // namespace pngcodec

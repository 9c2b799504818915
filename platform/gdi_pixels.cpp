// The one transfer routine behind every blit and DIB conversion, and colour tables.
#include "platform/gdi_pixels.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/pixel_rows.h"

namespace pngcodec {

namespace gdi::detail {

// Moves pixels between bitmaps and DIB memory of 1, 4, 8, 24 or 32 bits per pixel. Callers wrap
// each side in a TPixelView, which only points at pixels and colour table, so both must outlive
// it. Transfer clips the rectangles, picks the cheapest domain that gives the right result, then
// handles each row in turn: gather the source, read the destination if needed, combine, write
// back. Where colours must become indices again, NearestIndex decides, behind a cache that lives
// for one transfer.
TPixelView ViewOf(const TGdiBitmap& bitmap) {
    TPixelView view;
    view.Width = bitmap.Width;
    view.Height = bitmap.Height;
    view.BitCount = bitmap.BitCount;
    view.TopDown = bitmap.TopDown;
    view.Stride = bitmap.Stride;
    view.Bits = bitmap.Bits();
    view.Colors = bitmap.Colors;
    return view;
}

bool IsSupportedBitCount(uint32_t bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 || bitCount == 32;
}

bool ViewOfDib(const TBitmapInfo& info, const void* bits, TPixelView& view) {
    const TBitmapInfoHeader& h = info.bmiHeader;
    if (!bits || h.biCompression != BI_RGB || !IsSupportedBitCount(h.biBitCount)) return false;
    // A negative height marks a top-down image: -20 gives Height 20 with TopDown set. INT32_MIN is
    // refused because its negation does not fit in int32_t.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
    view.Width = h.biWidth;
    view.Height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    view.BitCount = h.biBitCount;
    view.TopDown = h.biHeight < 0;
    view.Stride = DibRowStride(h.biBitCount, h.biWidth);
    // Sources and destinations share one view type, so const is dropped here. A view over
    // read-only memory may only serve as a source.
    view.Bits = static_cast<uint8_t*>(const_cast<void*>(bits));
    view.Colors = info.bmiColors;
    return true;
}

// The table needs room for 256 entries whatever the bit count, since all of it is cleared first.
// That clearing also supplies black as entry 0 for 1 bit, and leaves an all-black table for 24 and
// 32 bits.
void DefaultColors(uint16_t bitCount, TRGBQuad* table) {
    std::memset(table, 0, 256 * sizeof(TRGBQuad));
    auto set = [&](int i, uint8_t r, uint8_t g, uint8_t b) { table[i] = {b, g, r, 0}; };
    switch (bitCount) {
        case 1:
            set(1, 255, 255, 255);
            break;
        case 4: {
            static constexpr uint8_t vga[16][3] = {
                {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
            for (int i = 0; i < 16; ++i) set(i, vga[i][0], vga[i][1], vga[i][2]);
            break;
        }
        case 8:
            // Red changes slowest and blue fastest, in steps of 51. Index 100 gives 100 / 36 = 2,
            // 16 % 6 = 4 and 100 % 6 = 4, so the colour is (102, 204, 204).
            for (int i = 0; i < 216; ++i)
                set(i, static_cast<uint8_t>(i / 36 * 51), static_cast<uint8_t>(i / 6 % 6 * 51),
                    static_cast<uint8_t>(i % 6 * 51));
            // Grays between the cube's levels.
            for (int i = 0; i < 40; ++i) {
                // Runs from 6 at i = 0 to 255 at i = 39. The last gray repeats the cube's white at
                // 215, and a search settles on 215 because the lower index wins.
                auto v = static_cast<uint8_t>(6 + i * 249 / 39);
                set(216 + i, v, v, v);
            }
            break;
        default:
            break;
    }
}

// The largest possible distance is 3 * 255 * 255 = 195075, so int is wide enough. An empty table
// gives 0.
uint32_t NearestIndex(const TRGBQuad* table, uint32_t count, uint32_t quad) {
    int b = quad & 0xFF, g = (quad >> 8) & 0xFF, r = (quad >> 16) & 0xFF;
    uint32_t best = 0;
    int bestDistance = INT32_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        int db = table[i].rgbBlue - b, dg = table[i].rgbGreen - g, dr = table[i].rgbRed - r;
        int d = db * db + dg * dg + dr * dr;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

// On false, out keeps its old value, so the result must be tested before out is used.
bool RopOf(uint32_t rop, TRop& out) {
    switch (rop) {
        case SRCCOPY: out = TRop::Copy; return true;
        case NOTSRCCOPY: out = TRop::NotCopy; return true;
        case SRCAND: out = TRop::And; return true;
        case SRCPAINT: out = TRop::Paint; return true;
        default: return false;
    }
}

namespace {

// Rounds up only for a >= 0 and b > 0, because C++ division truncates towards zero; ClipSpan calls
// it with such values only.
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Destination coordinates [lo, hi) of the span (origin, extent) that lie inside
// [0, limit) and whose nearest-neighbour source coordinate
// srcOrigin + (d - origin) * srcExtent / extent lies inside [0, srcLimit).
void ClipSpan(int64_t origin, int64_t extent, int64_t limit, int64_t srcOrigin,
              int64_t srcExtent, int64_t srcLimit, int64_t& lo, int64_t& hi) {
    lo = std::max<int64_t>(origin, 0);
    hi = std::min<int64_t>(origin + extent, limit);
    // Skips destination pixels whose source lies before 0. With origin 0, extent 10, srcOrigin -2
    // and srcExtent 5, lo becomes 20 / 5 = 4: pixel 4 reads source 0, while pixel 3 would read -1.
    if (srcOrigin < 0) lo = std::max(lo, origin + CeilDiv(-srcOrigin * extent, srcExtent));
    int64_t inside = std::min(srcLimit - srcOrigin, srcExtent);  // source offsets < inside
    if (inside <= 0) {
        hi = lo;
        return;
    }
    // The first destination pixel past the usable source ends the span. With 3 usable of 4 source
    // pixels stretched over 10, hi is 30 / 4 rounded up, 8: pixel 7 reads offset 2, pixel 8 would
    // read 3.
    hi = std::min(hi, origin + CeilDiv(inside * extent, srcExtent));
    if (hi < lo) hi = lo;
}

void WriteQuads(uint8_t* row, uint16_t bitCount, int64_t x0, int64_t n, const uint32_t* in) {
    if (bitCount == 24) {
        uint8_t* p = row + x0 * 3;
        for (int64_t i = 0; i < n; ++i, p += 3) {
            p[0] = static_cast<uint8_t>(in[i]);
            p[1] = static_cast<uint8_t>(in[i] >> 8);
            p[2] = static_cast<uint8_t>(in[i] >> 16);
        }
    } else {
        // The fourth byte of a 32-bit pixel is not a colour; blits leave it 0.
        uint8_t* p = row + x0 * 4;
        for (int64_t i = 0; i < n; ++i, p += 4) {
            uint32_t v = in[i] & 0xFFFFFF;
            std::memcpy(p, &v, 4);
        }
    }
}

// d := d op s, per element.
void ApplyRop(TRop rop, uint32_t* d, const uint32_t* s, int64_t n, uint32_t mask) {
    // Only NotCopy can set bits outside the value range, so only it needs the mask. Unmasked,
    // inverted black would be 0xFFFFFFFF, which equals the cache's free key and would return index
    // 0 without a search.
    switch (rop) {
        case TRop::Copy: std::memcpy(d, s, static_cast<size_t>(n) * 4); break;
        case TRop::NotCopy: for (int64_t i = 0; i < n; ++i) d[i] = ~s[i] & mask; break;
        case TRop::And: for (int64_t i = 0; i < n; ++i) d[i] &= s[i]; break;
        case TRop::Paint: for (int64_t i = 0; i < n; ++i) d[i] |= s[i]; break;
    }
}

// Nearest table entries of recently seen colours; a direct-mapped cache, because a
// full search costs up to 256 distance computations.
class TNearestCache {
public:
    // Keeps the pointer, not the entries: the table must outlive the cache and stay unchanged.
    // With at most 256 entries, an index fits the uint8_t values.
    TNearestCache(const TRGBQuad* table, uint32_t count)
        : table_(table), count_(count), keys_(Size, 0xFFFFFFFFu), values_(Size, 0) {}
    uint32_t Index(uint32_t quad) {
        // Multiplicative hashing: the top 12 bits of the product choose the slot. Colours that
        // collide evict each other, which costs another search but never gives a wrong index, as
        // the whole quad is compared.
        uint32_t slot = (quad * 2654435761u) >> (32 - Bits);
        if (keys_[slot] != quad) {
            keys_[slot] = quad;
            values_[slot] = static_cast<uint8_t>(NearestIndex(table_, count_, quad));
        }
        return values_[slot];
    }

private:
    static constexpr int Bits = 12;
    static constexpr uint32_t Size = 1u << Bits;
    const TRGBQuad* table_;
    uint32_t count_;
    std::vector<uint32_t> keys_;  // quads never have the high byte set: 0xFFFFFFFF is free
    std::vector<uint8_t> values_;
};

// The form in which pixels are combined: whole bytes copied by row, raw table indices, 0 or 1 from
// the background-colour test, or full colours.
enum class TDomain { Bytes, Indices, Mono, Quads };

}  // namespace

bool Transfer(const TPixelView& dstIn, int32_t x, int32_t y, int32_t w, int32_t h,
              const TPixelView& srcIn, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
              const TTransferMode& mode) {
    if (!dstIn.Valid() || !srcIn.Valid() || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return false;
    if (!IsSupportedBitCount(dstIn.BitCount) || !IsSupportedBitCount(srcIn.BitCount)) return false;
    const TPixelView& dst = dstIn;
    int64_t x0, x1, y0, y1;
    ClipSpan(x, w, dst.Width, sx, sw, srcIn.Width, x0, x1);
    ClipSpan(y, h, dst.Height, sy, sh, srcIn.Height, y0, y1);
    // A rectangle clipped away entirely counts as success, unlike the bad arguments above.
    if (x0 >= x1 || y0 >= y1) return true;
    const int64_t n = x1 - x0;

    try {
        // A bitmap drawn onto itself: read from a snapshot, since rows may overlap.
        TPixelView src = srcIn;
        std::vector<uint8_t> snapshot;
        if (src.Bits == dst.Bits) {
            snapshot.assign(src.Bits, src.Bits + src.Stride * src.Height);
            src.Bits = snapshot.data();
        }

        const bool dstIndexed = dst.BitCount <= 8;
        // The bit-count tests come first so that Colors is not read for 24 and 32 bits. With equal
        // tables an index means the same colour on both sides, so indices can be copied without a
        // search.
        const bool sameTables =
            dstIndexed && src.BitCount == dst.BitCount &&
            std::memcmp(src.Colors, dst.Colors, (size_t{1} << dst.BitCount) * sizeof(TRGBQuad)) == 0;
        TDomain domain = TDomain::Quads;
        // Bytes needs equal widths but not equal heights, since each row picks its own source row.
        // Keyed transfers stay out of Bytes and Indices because the key is compared with source
        // colours, which those paths do not produce.
        if (!mode.Keyed && mode.Rop == TRop::Copy && sw == w && src.BitCount == dst.BitCount &&
            dst.BitCount >= 8 && (!dstIndexed || sameTables))
            domain = TDomain::Bytes;
        else if (!mode.Keyed && src.BitCount == dst.BitCount &&
                 ((dst.BitCount == 1 && mode.MonoByBkColor) || (mode.Rop == TRop::Copy && sameTables)))
            domain = TDomain::Indices;
        else if (dst.BitCount == 1 && mode.MonoByBkColor)
            domain = TDomain::Mono;

        if (domain == TDomain::Bytes) {
            const int64_t bpp = dst.BitCount / 8;
            const int64_t srcX = sx + (x0 - x);
            for (int64_t r = y0; r < y1; ++r) {
                // Truncation gives the nearest-neighbour row: 2 source rows over 4 are read as 0,
                // 0, 1, 1.
                int64_t sr = sy + (r - y) * sh / h;
                std::memcpy(dst.Row(static_cast<int32_t>(r)) + x0 * bpp,
                            src.Row(static_cast<int32_t>(sr)) + srcX * bpp,
                            static_cast<size_t>(n * bpp));
            }
            return true;
        }

        // Source columns are the same for each row, so they are worked out once. They are already
        // inside the source, because ClipSpan used the same formula.
        std::vector<int32_t> xs(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i)
            xs[i] = static_cast<int32_t>(sx + (x0 + i - x) * sw / w);
        std::vector<uint32_t> buffers(static_cast<size_t>(n) * 4);
        uint32_t* sbuf = buffers.data();  // source in the domain's values
        uint32_t* qbuf = sbuf + n;        // source colours, for the key
        uint32_t* dbuf = qbuf + n;        // destination, then the result
        uint32_t* rbuf = dbuf + n;        // keyed: the result before the key test
        uint32_t srcTable[256], dstTable[256];
        QuadTableOf(src.Colors, src.BitCount, srcTable);
        QuadTableOf(dst.Colors, dst.BitCount, dstTable);
        std::unique_ptr<TNearestCache> nearest;
        if (domain == TDomain::Quads && dstIndexed)
            nearest = std::make_unique<TNearestCache>(dst.Colors, 1u << dst.BitCount);
        // And and Paint combine with the old pixels, and a keyed transfer puts them back where the
        // key matches. A plain Copy overwrites all n values, so dbuf need not be loaded.
        const bool readDst = mode.Rop != TRop::Copy || mode.Keyed;
        // Indices is chosen only for 1, 4 or 8 bits, so the shift stays in range; 4 bits give 15.
        const uint32_t mask = domain == TDomain::Quads ? 0xFFFFFFu
                              : domain == TDomain::Mono ? 1u
                                                        : (1u << dst.BitCount) - 1;

        for (int64_t r = y0; r < y1; ++r) {
            const uint8_t* srow = src.Row(static_cast<int32_t>(sy + (r - y) * sh / h));
            uint8_t* drow = dst.Row(static_cast<int32_t>(r));
            if (domain == TDomain::Indices) {
                GatherIndices(srow, src.BitCount, xs.data(), n, sbuf);
            } else {
                GatherColors(srow, src.BitCount, srcTable, xs.data(), n, qbuf);
                if (domain == TDomain::Mono)
                    for (int64_t i = 0; i < n; ++i) sbuf[i] = qbuf[i] == mode.BkQuad ? 1 : 0;
                else
                    std::memcpy(sbuf, qbuf, static_cast<size_t>(n) * 4);
            }
            if (readDst) {
                if (domain == TDomain::Quads) ReadColors(drow, dst.BitCount, dstTable, x0, n, dbuf);
                else ReadIndices(drow, dst.BitCount, x0, n, dbuf);
            }
            if (mode.Keyed) {
                std::memcpy(rbuf, dbuf, static_cast<size_t>(n) * 4);
                ApplyRop(mode.Rop, rbuf, sbuf, n, mask);
                for (int64_t i = 0; i < n; ++i) {
                    // All ones where the source equals the key, else 0, so the next line selects
                    // the old or the new value without a branch.
                    uint32_t unchanged = 0u - static_cast<uint32_t>(qbuf[i] == mode.KeyQuad);
                    dbuf[i] = (dbuf[i] & unchanged) | (rbuf[i] & ~unchanged);
                }
            } else {
                ApplyRop(mode.Rop, dbuf, sbuf, n, mask);
            }
            if (domain == TDomain::Quads && !dstIndexed) {
                WriteQuads(drow, dst.BitCount, x0, n, dbuf);
            } else {
                if (nearest)
                    for (int64_t i = 0; i < n; ++i) dbuf[i] = nearest->Index(dbuf[i]);
                WriteIndices(drow, dst.BitCount, x0, n, dbuf);
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        // The snapshot, buffers and cache are built before the first row is written, so failing to
        // allocate them leaves the destination untouched.
        return false;
    }
}

// Does no bounds check: x and y must lie inside a valid view. The colour table is converted on
// each call, which makes this costly for reading many pixels.
uint32_t PixelQuad(const TPixelView& view, int32_t x, int32_t y) {
    uint32_t table[256];
    QuadTableOf(view.Colors, view.BitCount, table);
    uint32_t quad = 0;
    ReadColors(view.Row(y), view.BitCount, table, x, 1, &quad);
    return quad;
}

void FillPixels(const TPixelView& view, int32_t x, int32_t y, int32_t w, int32_t h,
                uint32_t quad) {
    if (!view.Valid() || w <= 0 || h <= 0) return;
    // Widened before adding, since x + w can exceed int32_t.
    int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t{x} + w, view.Width);
    int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(int64_t{y} + h, view.Height);
    if (x0 >= x1 || y0 >= y1) return;
    const int64_t n = x1 - x0;
    quad &= 0xFFFFFF;
    if (view.BitCount < 8) {
        // Pixels of 1 and 4 bits share bytes with their neighbours, so they are written one by one
        // through WriteIndices instead of copied as bytes.
        uint32_t index = NearestIndex(view.Colors, 1u << view.BitCount, quad);
        for (int64_t r = y0; r < y1; ++r)
            for (int64_t i = x0; i < x1; ++i) WriteIndices(view.Row(static_cast<int32_t>(r)), view.BitCount, i, 1, &index);
        return;
    }
    // Byte-aligned layouts: paint the first row, copy it to the others.
    const int64_t bpp = view.BitCount / 8;
    uint8_t* first = view.Row(static_cast<int32_t>(y0)) + x0 * bpp;
    if (view.BitCount == 8) {
        std::memset(first, static_cast<int>(NearestIndex(view.Colors, 256, quad)), static_cast<size_t>(n));
    } else if (bpp == 3 && quad == White) {
        // White has three equal bytes, so memset can paint it. At 32 bits it would also set the
        // fourth byte, which WriteQuads leaves 0.
        std::memset(first, 0xFF, static_cast<size_t>(n * 3));
    } else {
        // first already includes x0, so columns count from 0 here.
        for (int64_t i = 0; i < n; ++i) WriteQuads(first, view.BitCount, i, 1, &quad);
    }
    for (int64_t r = y0 + 1; r < y1; ++r)
        std::memcpy(view.Row(static_cast<int32_t>(r)) + x0 * bpp, first, static_cast<size_t>(n * bpp));
}

}  // namespace gdi::detail

}  // namespace pngcodec

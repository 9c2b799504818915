// Row readers for every bit count; the one place that unpacks indexed pixels.
#include "platform/pixel_rows.h"

#include <cstring>

#include "platform/gdi_pixels.h"

namespace pngcodec {

namespace gdi {

// Pixels are numbered from the left, so column c of a 1-bit row sits in byte c / 8 and column 0 is
// that byte's top bit. Nothing checks the run against the row; n of 0 or less leaves out alone.
void ReadIndices(const uint8_t* row, uint16_t bitCount, int64_t x, int64_t n, uint32_t* out) {
    switch (bitCount) {
        case 1:
            // Column 10 gives byte 1 and shift 7 - 2 = 5.
            for (int64_t i = 0, c = x; i < n; ++i, ++c) out[i] = (row[c >> 3] >> (7 - (c & 7))) & 1;
            break;
        case 4:
            // The shift is 4 for even columns and 0 for odd ones, so the left pixel of a pair
            // comes from the high half.
            for (int64_t i = 0, c = x; i < n; ++i, ++c) out[i] = (row[c >> 1] >> ((~c & 1) << 2)) & 0xF;
            break;
        default:
            for (int64_t i = 0; i < n; ++i) out[i] = row[x + i];
            break;
    }
}

// Each column is located on its own, so xs may repeat, skip or run backwards.
void GatherIndices(const uint8_t* row, uint16_t bitCount, const int32_t* xs, int64_t n,
                   uint32_t* out) {
    switch (bitCount) {
        case 1:
            for (int64_t i = 0; i < n; ++i) out[i] = (row[xs[i] >> 3] >> (7 - (xs[i] & 7))) & 1;
            break;
        case 4:
            for (int64_t i = 0; i < n; ++i)
                out[i] = (row[xs[i] >> 1] >> ((~xs[i] & 1) << 2)) & 0xF;
            break;
        default:
            for (int64_t i = 0; i < n; ++i) out[i] = row[xs[i]];
            break;
    }
}

void WriteIndices(uint8_t* row, uint16_t bitCount, int64_t x, int64_t n, const uint32_t* in) {
    switch (bitCount) {
        case 1:
            for (int64_t i = 0, c = x; i < n; ++i, ++c) {
                int shift = 7 - static_cast<int>(c & 7);
                // Clears the pixel's bit before setting it, so an old 1 does not survive a new 0
                // and the byte's seven other pixels stay as they were.
                row[c >> 3] = static_cast<uint8_t>((row[c >> 3] & ~(1 << shift)) | ((in[i] & 1) << shift));
            }
            break;
        case 4:
            for (int64_t i = 0, c = x; i < n; ++i, ++c) {
                int shift = static_cast<int>((~c & 1) << 2);
                // Writing 0x15 to column 3 of a row whose byte 1 is 0xAB uses shift 0 and keeps
                // only the 5, leaving 0xA5.
                row[c >> 1] = static_cast<uint8_t>((row[c >> 1] & ~(0xF << shift)) | ((in[i] & 0xF) << shift));
            }
            break;
        default:
            for (int64_t i = 0; i < n; ++i) row[x + i] = static_cast<uint8_t>(in[i]);
            break;
    }
}

namespace {

// Takes three bytes only, so the fourth byte of a 32-bit pixel never reaches the quad's high byte.
inline uint32_t QuadAt(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
}

}  // namespace

void ReadColors(const uint8_t* row, uint16_t bitCount, const uint32_t* table, int64_t x,
                int64_t n, uint32_t* out) {
    switch (bitCount) {
        case 24:
            for (int64_t i = 0; i < n; ++i) out[i] = QuadAt(row + (x + i) * 3);
            break;
        case 32:
            for (int64_t i = 0; i < n; ++i) out[i] = QuadAt(row + (x + i) * 4);
            break;
        default:
            // out first holds the indices and is then overwritten in place by their colours, so no
            // second buffer is needed.
            ReadIndices(row, bitCount, x, n, out);
            for (int64_t i = 0; i < n; ++i) out[i] = table[out[i]];
            break;
    }
}

void GatherColors(const uint8_t* row, uint16_t bitCount, const uint32_t* table,
                  const int32_t* xs, int64_t n, uint32_t* out) {
    switch (bitCount) {
        case 24:
            // The column is widened before the multiplication, which could otherwise overflow 32
            // bits.
            for (int64_t i = 0; i < n; ++i) out[i] = QuadAt(row + int64_t{xs[i]} * 3);
            break;
        case 32:
            for (int64_t i = 0; i < n; ++i) out[i] = QuadAt(row + int64_t{xs[i]} * 4);
            break;
        default:
            GatherIndices(row, bitCount, xs, n, out);
            for (int64_t i = 0; i < n; ++i) out[i] = table[out[i]];
            break;
    }
}

void QuadTableOf(const TRGBQuad* colors, uint16_t bitCount, uint32_t* out) {
    // Above 8 bits the count is 0 and colors is not touched; 4 bits give 16 entries.
    uint32_t count = bitCount <= 8 ? 1u << bitCount : 0;
    for (uint32_t i = 0; i < count; ++i) out[i] = detail::QuadOf(colors[i]);
}

// Keeps a reference to the bitmap, which must outlive the reader, while the colour table is a copy
// that misses later changes.
TPixelReader::TPixelReader(const TGdiBitmap& bitmap) : bitmap_(bitmap) {
    const int64_t bits = bitmap.BitCount;
    // The order matters: Pixels is tested before its Size() is asked for, and Height before it
    // divides. A 1-bit row 10 pixels wide needs (10 + 7) / 8 = 2 bytes. Dividing the block size by
    // Height avoids a Stride * Height product that might overflow.
    valid_ = detail::IsSupportedBitCount(bitmap.BitCount) && bitmap.Pixels && bitmap.Width > 0 &&
             bitmap.Height > 0 && bitmap.Stride >= (int64_t{bitmap.Width} * bits + 7) / 8 &&
             bitmap.Stride <= static_cast<int64_t>(bitmap.Pixels->Size()) / bitmap.Height;
    if (valid_) QuadTableOf(bitmap.Colors, bitmap.BitCount, table_);
}

void TPixelReader::ReadColors(int32_t y, int32_t x, int32_t n, uint32_t* out) const {
    gdi::ReadColors(bitmap_.Row(y), bitmap_.BitCount, table_, x, n, out);
}

}  // namespace gdi

}  // namespace pngcodec

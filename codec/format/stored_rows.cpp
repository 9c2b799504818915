// Stored rows: Adam7 scatter and gather, and conversion to RGB(A).
#include "codec/format/stored_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/format/layout.h"

namespace pngcodec {

namespace {

// Sample x of a row of samples of bits (1, 2, 4, 8 or 16) each.
inline uint32_t SampleAt(const uint8_t* row, int64_t x, int bits) {
    switch (bits) {
        case 8: return row[x];
        // Stored 16-bit samples have their high byte first, whatever the byte order of the host.
        case 16: return uint32_t{row[2 * x]} << 8 | row[2 * x + 1];
        default: {
            const int64_t bit = x * bits;
            // The leftmost sample sits in the highest bits. With 2-bit samples, x = 5 starts at
            // bit 10: byte 1, shift 8 - 2 - 2 = 4.
            const int shift = 8 - bits - static_cast<int>(bit & 7);
            return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
        }
    }
}

// Pixel i of a row of pixels of bitsPerPixel, copied to pixel j of another.
inline void CopyPixel(const uint8_t* from, int64_t i, uint8_t* to, int64_t j, int bitsPerPixel) {
    // Pixels of whole bytes are copied as they stand; smaller ones share a byte with neighbours
    // and have to be merged into it.
    if (bitsPerPixel >= 8) {
        const int bytes = bitsPerPixel / 8;
        std::memcpy(to + j * bytes, from + i * bytes, static_cast<size_t>(bytes));
        return;
    }
    const uint32_t v = SampleAt(from, i, bitsPerPixel);
    const int64_t bit = j * bitsPerPixel;
    const int shift = 8 - bitsPerPixel - static_cast<int>(bit & 7);
    const auto mask = static_cast<uint8_t>(((1u << bitsPerPixel) - 1) << shift);
    uint8_t& byte = to[bit >> 3];
    // Only the bits under the mask change, so pixels that earlier passes put in the same byte
    // survive.
    byte = static_cast<uint8_t>((byte & ~mask) | (v << shift));
}

// A sample of bits widened to 8 or 16 bits by repeating its bits, as libpng does.
inline uint32_t Widen(uint32_t v, int bits, int to) {
    if (bits == to) return v;
    if (bits == 16) return v >> 8;  // the high byte
    const uint32_t top = (1u << bits) - 1;
    // The ratio of the two maxima is whole, so this multiplication repeats the bits: 4-bit 10
    // becomes 10 * 255 / 15 = 170, which is 0xAA.
    return v * ((1u << to) - 1) / top;
}

}  // namespace

// Here i counts pixels in the pass row and x is their column in the whole row. At width 10, pass 3
// has (10 - 2 + 3) / 4 = 2 pixels, for columns 2 and 6. Other columns stay untouched, so a row can
// be filled pass by pass. Choosing the image row is up to the caller.
void ScatterAdam7Row(const uint8_t* passRow, int pass, uint32_t width, int bitsPerPixel, uint8_t* row) {
    const int64_t count = Adam7PassWidth(width, pass);
    for (int64_t i = 0, x = Adam7ColumnStart[pass]; i < count; ++i, x += Adam7ColumnStep[pass])
        CopyPixel(passRow, i, row, x, bitsPerPixel);
}

// Walks the same columns as ScatterAdam7Row in the other direction. Only the last byte needs
// clearing first, because the pixels overwrite every bit of the bytes before it. A pass without
// pixels at this width leaves passRow as it was.
void GatherAdam7Row(const uint8_t* row, int pass, uint32_t width, int bitsPerPixel, uint8_t* passRow) {
    const int64_t count = Adam7PassWidth(width, pass);
    // Bits past the last pixel of a packed row are zero.
    if (bitsPerPixel < 8 && count > 0) passRow[(count * bitsPerPixel - 1) >> 3] = 0;
    for (int64_t i = 0, x = Adam7ColumnStart[pass]; i < count; ++i, x += Adam7ColumnStep[pass])
        CopyPixel(row, x, passRow, i, bitsPerPixel);
}

std::shared_ptr<uint8_t> AllocateRows(int64_t bytes, bool zeroed) {
    // At least one byte is requested, since malloc may answer a request for zero bytes with null,
    // which would be taken for a lack of memory below.
    const auto size = static_cast<size_t>(std::max<int64_t>(bytes, 1));
    void* memory = zeroed ? std::calloc(size, 1) : std::malloc(size);
    if (!memory) throw std::bad_alloc();
    // The memory comes from malloc or calloc, so the deleter has to be free. Should shared_ptr
    // fail to allocate its own bookkeeping, it runs the deleter before throwing.
    return std::shared_ptr<uint8_t>(static_cast<uint8_t*>(memory), [](uint8_t* p) { std::free(p); });
}

int64_t FormatRowBytes(const ImageInfo& info, SampleFormat format, int64_t width) {
    switch (format) {
        case SampleFormat::Rgb8: return width * 3;
        case SampleFormat::Rgba8: return width * 4;
        case SampleFormat::Rgba16: return width * 8;
        // Rows kept as stored are packed, so their size follows from the colour type and depth.
        default: return StoredRowBytes(info, width);
    }
}

RowConverter::RowConverter(const ImageInfo& info, SampleFormat format, const std::vector<uint8_t>& palette,
                           const std::vector<uint8_t>& transparency)
    : info_(info), format_(format) {
    // Filling with 255 first leaves entries past the end of a short tRNS opaque. Both copies below
    // are clipped to the 256 entries the tables hold.
    alphas_.fill(255);
    if (info.colorType == ctPalette) {
        std::copy_n(palette.begin(), std::min(palette.size(), colors_.size()), colors_.begin());
        std::copy_n(transparency.begin(), std::min(transparency.size(), alphas_.size()), alphas_.begin());
    }
    // A key is one 16-bit value per colour channel; a short tRNS keys nothing.
    const size_t keyBytes = 2 * static_cast<size_t>(DescribePixelFormat(info.colorType, info.bitDepth).KeySamples);
    // Palette images and those with an alpha channel have no key samples, so they stay unkeyed.
    // Gray needs 2 bytes here and RGB needs 6.
    if (keyBytes > 0 && transparency.size() >= keyBytes) {
        keyed_ = true;
        for (size_t k = 0; k < keyBytes / 2; ++k)
            key_[k] = static_cast<uint16_t>(transparency[2 * k] << 8 | transparency[2 * k + 1]);
    }
}

// Reads each sample at its stored depth, widens it to the depth of the output and hands whole
// pixels to put. The output buffer must hold FormatRowBytes for the image width. An unknown colour
// type writes nothing.
void RowConverter::Convert(const uint8_t* stored, uint8_t* out) const {
    const int bits = info_.bitDepth;
    const int to = format_ == SampleFormat::Rgba16 ? 16 : 8;
    const bool alpha = format_ != SampleFormat::Rgb8;
    const uint32_t opaque = (1u << to) - 1;
    // Written through only for Rgba16, where out must be aligned for uint16_t.
    auto* out16 = reinterpret_cast<uint16_t*>(out);
    // Counts samples written, not bytes, so it indexes out and out16 alike.
    int64_t o = 0;
    // One pixel out; 16-bit samples in host order.
    auto put = [&](uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        if (to == 16) {
            out16[o++] = static_cast<uint16_t>(r);
            out16[o++] = static_cast<uint16_t>(g);
            out16[o++] = static_cast<uint16_t>(b);
            out16[o++] = static_cast<uint16_t>(a);
            return;
        }
        out[o++] = static_cast<uint8_t>(r);
        out[o++] = static_cast<uint8_t>(g);
        out[o++] = static_cast<uint8_t>(b);
        if (alpha) out[o++] = static_cast<uint8_t>(a);
    };
    const int64_t width = info_.width;
    switch (info_.colorType) {
        case ctGray:
            for (int64_t x = 0; x < width; ++x) {
                const uint32_t s = SampleAt(stored, x, bits);
                const uint32_t v = Widen(s, bits, to);
                // The key is compared with the stored sample, before widening. In an 8-bit format
                // 0x1234 and 0x12FF both become 0x12, yet only the one equal to the key may turn
                // clear.
                put(v, v, v, keyed_ && s == key_[0] ? 0 : opaque);
            }
            break;
        case ctRgb:
            for (int64_t x = 0; x < width; ++x) {
                const uint32_t r = SampleAt(stored, 3 * x, bits), g = SampleAt(stored, 3 * x + 1, bits),
                               b = SampleAt(stored, 3 * x + 2, bits);
                const bool clear = keyed_ && r == key_[0] && g == key_[1] && b == key_[2];
                put(Widen(r, bits, to), Widen(g, bits, to), Widen(b, bits, to), clear ? 0 : opaque);
            }
            break;
        case ctPalette:
            for (int64_t x = 0; x < width; ++x) {
                // An index of up to 8 bits stays below 256 and so inside both tables, even when
                // the palette is shorter.
                const uint32_t i = SampleAt(stored, x, bits);
                const uint8_t* c = &colors_[3 * i];
                // Palette colours and alphas have 8 bits whatever the depth of the indices, so
                // widening starts from 8.
                put(Widen(c[0], 8, to), Widen(c[1], 8, to), Widen(c[2], 8, to), Widen(alphas_[i], 8, to));
            }
            break;
        case ctGrayAlpha:
            for (int64_t x = 0; x < width; ++x) {
                const uint32_t v = Widen(SampleAt(stored, 2 * x, bits), bits, to);
                put(v, v, v, Widen(SampleAt(stored, 2 * x + 1, bits), bits, to));
            }
            break;
        case ctRgba:
            for (int64_t x = 0; x < width; ++x)
                put(Widen(SampleAt(stored, 4 * x, bits), bits, to), Widen(SampleAt(stored, 4 * x + 1, bits), bits, to),
                    Widen(SampleAt(stored, 4 * x + 2, bits), bits, to), Widen(SampleAt(stored, 4 * x + 3, bits), bits, to));
            break;
        default:
            break;
    }
}

// An 8-bit gray row survives Rgb8, as three equal channels give the gray back; a 16-bit one does
// not survive Rgba8. A tRNS key plays no part, because its alpha is derived from samples that are
// themselves kept.
bool FormatKeepsStoredRows(const ImageInfo& info, SampleFormat format) {
    if (format == SampleFormat::AsStored) return true;
    const PixelFormat pixels = DescribePixelFormat(info.colorType, info.bitDepth);
    // Two palette entries may share a colour and alpha, and then the pixel no longer tells which
    // index it came from.
    if (pixels.IsPalette) return false;
    if (info.bitDepth == 16 && format != SampleFormat::Rgba16) return false;
    return !(pixels.HasAlpha && format == SampleFormat::Rgb8);
}

namespace {

// Sample x of a packed row set to v, of bits (1, 2, 4, 8 or 16) each.
inline void PutSample(uint8_t* row, int64_t x, int bits, uint32_t v) {
    // Counterpart of SampleAt. In the packed case v must fit in bits, since it is not masked and a
    // larger value would spill into the neighbouring samples.
    switch (bits) {
        case 8: row[x] = static_cast<uint8_t>(v); return;
        case 16:
            row[2 * x] = static_cast<uint8_t>(v >> 8);
            row[2 * x + 1] = static_cast<uint8_t>(v);
            return;
        default: {
            const int64_t bit = x * bits;
            const int shift = 8 - bits - static_cast<int>(bit & 7);
            const auto mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
            uint8_t& byte = row[bit >> 3];
            byte = static_cast<uint8_t>((byte & ~mask) | (v << shift));
        }
    }
}

// A sample of from bits (8 or 16) to to bits, rounded to nearest: exact for a sample
// that Widen made.
inline uint32_t Narrow(uint32_t v, int from, int to) {
    if (from == to) return v;
    // Adding half of fromTop turns the truncating division into rounding: 8-bit 200 to 2 bits is
    // (600 + 127) / 255 = 2. From 8 to 16 bits the same formula multiplies by 257.
    const uint32_t top = (1u << to) - 1, fromTop = (1u << from) - 1;
    return (v * top + fromTop / 2) / fromTop;
}

// BT.709 luminance weights in 15 bits; they add up to 1, so a gray gives itself.
inline uint32_t Luminance(uint32_t r, uint32_t g, uint32_t b) { return (r * 6968 + g * 23434 + b * 2366 + 16384) >> 15; }

}  // namespace

StoredRowMaker::StoredRowMaker(const ImageInfo& info, SampleFormat format, const std::vector<uint8_t>& palette,
                               const std::vector<uint8_t>& transparency)
    : info_(info), format_(format) {
    if (info.colorType != ctPalette) return;
    // Takes whole triples only, so 7 bytes give two entries, and stops at 256 so that an index
    // fits a byte. The size before each push is the index of the new entry, which picks its alpha;
    // entries past the end of tRNS are opaque.
    for (size_t i = 0; i + 2 < palette.size() && entries_.size() < 256; i += 3)
        entries_.push_back({palette[i], palette[i + 1], palette[i + 2],
                            entries_.size() < transparency.size() ? transparency[entries_.size()] : uint8_t{255}});
}

// Searches all entries for the smallest squared distance over colour and alpha. Only a strictly
// smaller distance replaces the best, so the lowest index wins a tie. Without entries the result
// is 0.
uint8_t StoredRowMaker::NearestEntry(uint32_t r, uint32_t g, uint32_t b, uint32_t a) const {
    const uint32_t color = r << 24 | g << 16 | b << 8 | a;
    // Runs of one colour skip the search. The remembered lookup is written from const methods, so
    // two threads must not convert with the same object at once.
    if (haveLast_ && color == lastColor_) return lastEntry_;
    uint32_t best = UINT32_MAX;
    uint8_t entry = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        // The unsigned difference may wrap, but its square comes out right: 3 - 5 wraps to 2^32 -
        // 2, whose square modulo 2^32 is 4.
        const auto d = [](uint32_t x, uint32_t y) { return (x - y) * (x - y); };
        const std::array<uint8_t, 4>& e = entries_[i];
        const uint32_t distance = d(r, e[0]) + d(g, e[1]) + d(b, e[2]) + d(a, e[3]);
        if (distance < best) {
            best = distance;
            entry = static_cast<uint8_t>(i);
            if (distance == 0) break;
        }
    }
    lastColor_ = color;
    lastEntry_ = entry;
    haveLast_ = true;
    return entry;
}

void StoredRowMaker::Convert(const uint8_t* row, uint8_t* stored) const {
    const int64_t width = info_.width;
    const int bits = info_.bitDepth;
    if (format_ == SampleFormat::AsStored) {
        std::memcpy(stored, row, static_cast<size_t>(StoredRowBytes(info_, width)));
        return;
    }
    const int from = format_ == SampleFormat::Rgba16 ? 16 : 8;
    const int channels = format_ == SampleFormat::Rgb8 ? 3 : 4;
    const auto* row16 = reinterpret_cast<const uint16_t*>(row);
    auto sample = [&](int64_t i) -> uint32_t { return from == 16 ? row16[i] : row[i]; };
    // Packed samples are or-ed in place: start from zero.
    if (bits < 8) std::memset(stored, 0, static_cast<size_t>(StoredRowBytes(info_, width)));
    // Palette entries are matched at 8 bits per channel, whatever the index depth; other images
    // take samples at their own depth.
    const int to = info_.colorType == ctPalette ? 8 : bits;
    for (int64_t x = 0; x < width; ++x) {
        const int64_t p = x * channels;
        const uint32_t r = Narrow(sample(p), from, to), g = Narrow(sample(p + 1), from, to),
                       b = Narrow(sample(p + 2), from, to);
        // Rgb8 rows have no fourth sample, so alpha becomes the largest value, meaning opaque.
        const uint32_t a = channels == 4 ? Narrow(sample(p + 3), from, to) : (1u << to) - 1;
        switch (info_.colorType) {
            // Channels are already rounded to the image depth here. At 1 bit, pure green gives
            // (23434 + 16384) >> 15 = 1, while pure red gives 0.
            case ctGray: PutSample(stored, x, bits, Luminance(r, g, b)); break;
            case ctGrayAlpha:
                PutSample(stored, 2 * x, bits, Luminance(r, g, b));
                PutSample(stored, 2 * x + 1, bits, a);
                break;
            case ctRgb:
                PutSample(stored, 3 * x, bits, r);
                PutSample(stored, 3 * x + 1, bits, g);
                PutSample(stored, 3 * x + 2, bits, b);
                break;
            case ctRgba:
                PutSample(stored, 4 * x, bits, r);
                PutSample(stored, 4 * x + 1, bits, g);
                PutSample(stored, 4 * x + 2, bits, b);
                PutSample(stored, 4 * x + 3, bits, a);
                break;
            // The index must fit the image depth, so the palette may not have more than 2^bits
            // entries.
            case ctPalette: PutSample(stored, x, bits, NearestEntry(r, g, b, a)); break;
            default: break;
        }
    }
}

int64_t PixelByteLimit(const ReadOptions& options) {
    if (options.maxPixelBytes == 0) return ProcessPixelStoreLimit();
    // Clipping to INT64_MAX first keeps a huge unsigned limit from turning negative in the signed
    // result.
    return static_cast<int64_t>(std::min<uint64_t>(options.maxPixelBytes, INT64_MAX));
}

}  // namespace pngcodec

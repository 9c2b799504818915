// Sample conversion on decoding: one row decoder per colour type and bit depth, in a
// full-row form and an Adam7 form, and the gray ramp of grayscale colour tables.
#include "codec/bitmap/row_decoders.h"
#include "codec/bitmap/store_layout.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "codec/format/pixel_format.h"
#include "codec/format/simd.h"
#include "codec/pngimage.h"

namespace pngcodec {

namespace {

// Both forms from one pixel kernel. Put(context, row, j, store, x, alpha) converts row
// pixel j into store pixel x; every x handed to it lies inside the image, and every j
// inside the row (the pass row holds exactly the pass's pixels).
template <class Pixel>
void FullRow(const RowDecodeContext& c, const uint8_t* row, uint8_t* store, uint8_t* alpha) {
    for (int32_t x = 0; x < c.Width; ++x) Pixel::Put(c, row, x, store, x, alpha);
}

template <class Pixel>
void Adam7Row(const RowDecodeContext& c, int pass, const uint8_t* row, uint8_t* store,
              uint8_t* alpha) {
    const int32_t step = Adam7ColumnStep[pass];
    for (int32_t j = 0, x = Adam7ColumnStart[pass]; x < c.Width; ++j, x += step)
        Pixel::Put(c, row, j, store, x, alpha);
}

// Truecolour, with or without alpha; SampleBytes 2 keeps the high byte of 16-bit samples.
template <int SampleBytes, bool HasAlpha>
struct TrueColorPixel {
    static constexpr int Channels = HasAlpha ? 4 : 3;
    static void Put(const RowDecodeContext& c, const uint8_t* row, int32_t j, uint8_t* store,
                    int32_t x, uint8_t* alpha) {
        const uint8_t* p = row + static_cast<size_t>(j) * Channels * SampleBytes;
        uint8_t* s = store + static_cast<size_t>(x) * 3;
        s[0] = c.Gamma[p[2 * SampleBytes]];
        s[1] = c.Gamma[p[SampleBytes]];
        s[2] = c.Gamma[p[0]];
        if constexpr (HasAlpha) alpha[x] = p[3 * SampleBytes];  // alpha takes no gamma
    }
};

#if PNG_SSE2
// Four RGBA pixels at a time: alpha packed down to bytes, blue and red swapped in each
// 32-bit lane, then the four BGR triples closed up into 12 bytes. The second 8-byte
// store writes two bytes of the pixel after the four, so that pixel must exist: returns
// the pixels converted, at most width - 1.
int32_t RgbaToBgrAlpha4(int32_t width, const uint8_t* __restrict row, uint8_t* __restrict store,
                        uint8_t* __restrict alpha) {
    const __m128i low = _mm_set1_epi32(0xFF), middle = _mm_set1_epi32(0xFF00);
    const __m128i first = _mm_set1_epi64x(0xFFFFFF), second = _mm_set1_epi64x(0xFFFFFF000000);
    int32_t x = 0;
    for (; x < width - 4; x += 4, row += 16, store += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
        __m128i a = _mm_srli_epi32(v, 24);
        a = _mm_packs_epi32(a, a);
        a = _mm_packus_epi16(a, a);
        const uint32_t a4 = static_cast<uint32_t>(_mm_cvtsi128_si32(a));
        std::memcpy(alpha + x, &a4, 4);
        const __m128i bgr = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(v, middle), _mm_slli_epi32(_mm_and_si128(v, low), 16)),
            _mm_and_si128(_mm_srli_epi32(v, 16), low));
        const __m128i packed = _mm_or_si128(_mm_and_si128(bgr, first),
                                            _mm_and_si128(_mm_srli_epi64(bgr, 8), second));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(store), packed);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(store + 6), _mm_srli_si128(packed, 8));
    }
    return x;
}
#endif

// Full 8-bit truecolour rows: colour bytes reversed into the store, alpha split off.
// Without gamma each pixel is one word: R G B x in memory, byte-swapped and shifted,
// is B G R 0, stored whole so that the 0 lands where the next pixel goes. The last
// pixel of the row is stored byte by byte (the store row may end right after it), and
// the word of an RGB pixel reaches into the next one, so the last is read by bytes too.
template <bool HasAlpha>
void TrueColor8Row(const RowDecodeContext& c, const uint8_t* __restrict row,
                   uint8_t* __restrict store, uint8_t* __restrict alpha) {
    constexpr int Channels = HasAlpha ? 4 : 3;
    const int32_t width = c.Width;
    if (width <= 0) return;
    int32_t x = 0;
    if (c.LinearGamma) {
#if PNG_SSE2
        if constexpr (HasAlpha) {
            x = RgbaToBgrAlpha4(width, row, store, alpha);
        } else {
            x = static_cast<int32_t>(SwapOuterBytesByFives(row, store, width));
        }
        row += int64_t{x} * Channels;
        store += int64_t{x} * 3;
#endif
        for (; x < width - 1; ++x, row += Channels, store += 3) {
            uint32_t v;
            std::memcpy(&v, row, 4);
            if constexpr (HasAlpha) alpha[x] = static_cast<uint8_t>(v >> 24);
            v = __builtin_bswap32(v) >> 8;
            std::memcpy(store, &v, 4);
        }
    }
    const uint8_t* __restrict gamma = c.Gamma;
    for (; x < width; ++x, row += Channels, store += 3) {
        store[0] = gamma[row[2]];
        store[1] = gamma[row[1]];
        store[2] = gamma[row[0]];
        if constexpr (HasAlpha) alpha[x] = row[3];  // alpha takes no gamma
    }
}

// Gray with alpha: the gray sample is the colour-table index.
template <int SampleBytes>
struct GrayAlphaPixel {
    static void Put(const RowDecodeContext&, const uint8_t* row, int32_t j, uint8_t* store,
                    int32_t x, uint8_t* alpha) {
        const uint8_t* p = row + static_cast<size_t>(j) * 2 * SampleBytes;
        store[x] = p[0];
        alpha[x] = p[SampleBytes];
    }
};

// 16-bit gray in an 8-bit store.
struct Gray16Pixel {
    static void Put(const RowDecodeContext&, const uint8_t* row, int32_t j, uint8_t* store,
                    int32_t x, uint8_t*) {
        store[x] = row[static_cast<size_t>(j) * 2];
    }
};

// Packed samples of Depth bits into a store of the same bit count (Adam7 only: full
// rows are a block copy).
template <int Depth>
struct PackedPixel {
    static constexpr int Mask = (1 << Depth) - 1;
    static void Put(const RowDecodeContext&, const uint8_t* row, int32_t j, uint8_t* store,
                    int32_t x, uint8_t*) {
        if constexpr (Depth == 8) {
            store[x] = row[j];
        } else {
            const int64_t bit = int64_t{j} * Depth;
            const int sample = (row[bit / 8] >> (8 - Depth - bit % 8)) & Mask;
            const int64_t at = int64_t{x} * Depth;
            store[at / 8] |= static_cast<uint8_t>(sample << (8 - Depth - at % 8));
        }
    }
};

// 2-bit samples into a 4-bit store; gray samples become index 5s (both bit pairs s),
// which the 16-entry ramp shows as gray 85s.
template <bool Gray>
struct TwoBitPixel {
    static void Put(const RowDecodeContext&, const uint8_t* row, int32_t j, uint8_t* store,
                    int32_t x, uint8_t*) {
        int s = (row[j / 4] >> (6 - 2 * (j % 4))) & 3;
        if constexpr (Gray) s *= 5;
        store[x / 2] |= static_cast<uint8_t>(s << ((x & 1) ? 0 : 4));
    }
};

void CopyRow(const RowDecodeContext& c, const uint8_t* row, uint8_t* store, uint8_t*) {
    std::memcpy(store, row, static_cast<size_t>(std::min(c.RowLength, c.RowStride)));
}

// One row byte of four 2-bit samples -> two store bytes of two 4-bit indexes.
template <bool Gray>
constexpr std::array<std::array<uint8_t, 2>, 256> MakeTwoBitTable() {
    std::array<std::array<uint8_t, 2>, 256> t{};
    for (int b = 0; b < 256; ++b) {
        int s[4] = {(b >> 6) & 3, (b >> 4) & 3, (b >> 2) & 3, b & 3};
        for (int& v : s) v = Gray ? v * 5 : v;
        t[b][0] = static_cast<uint8_t>(s[0] << 4 | s[1]);
        t[b][1] = static_cast<uint8_t>(s[2] << 4 | s[3]);
    }
    return t;
}

template <bool Gray>
void TwoBitRow(const RowDecodeContext& c, const uint8_t* row, uint8_t* store, uint8_t*) {
    static constexpr auto table = MakeTwoBitTable<Gray>();
    // Every row byte is expanded, padding included; the store row always has room for
    // two bytes per row byte, and the bound keeps it so whatever the caller passes.
    const int32_t n = std::min(c.RowLength, c.RowStride / 2);
    for (int32_t i = 0; i < n; ++i) {
        store[2 * i] = table[row[i]][0];
        store[2 * i + 1] = table[row[i]][1];
    }
}

template <class Pixel>
constexpr RowDecoderPair Pair() {
    return {&FullRow<Pixel>, &Adam7Row<Pixel>};
}

struct DecoderEntry {
    uint8_t ColorType;
    uint8_t BitDepth;
    RowDecoderPair Decoders;
};

constexpr DecoderEntry DecoderTable[] = {
    {ctRgb, 8, {&TrueColor8Row<false>, &Adam7Row<TrueColorPixel<1, false>>}},
    {ctRgb, 16, Pair<TrueColorPixel<2, false>>()},
    {ctRgba, 8, {&TrueColor8Row<true>, &Adam7Row<TrueColorPixel<1, true>>}},
    {ctRgba, 16, Pair<TrueColorPixel<2, true>>()},
    {ctGrayAlpha, 8, Pair<GrayAlphaPixel<1>>()},
    {ctGrayAlpha, 16, Pair<GrayAlphaPixel<2>>()},
    {ctGray, 16, Pair<Gray16Pixel>()},
    {ctPalette, 16, Pair<Gray16Pixel>()},  // not PNG; the header reader refuses it
    {ctGray, 1, {&CopyRow, &Adam7Row<PackedPixel<1>>}},
    {ctGray, 4, {&CopyRow, &Adam7Row<PackedPixel<4>>}},
    {ctGray, 8, {&CopyRow, &Adam7Row<PackedPixel<8>>}},
    {ctPalette, 1, {&CopyRow, &Adam7Row<PackedPixel<1>>}},
    {ctPalette, 4, {&CopyRow, &Adam7Row<PackedPixel<4>>}},
    {ctPalette, 8, {&CopyRow, &Adam7Row<PackedPixel<8>>}},
    {ctPalette, 2, {&TwoBitRow<false>, &Adam7Row<TwoBitPixel<false>>}},
    {ctGray, 2, {&TwoBitRow<true>, &Adam7Row<TwoBitPixel<true>>}},
};

}  // namespace

const RowDecoderPair* FindRowDecoder(uint8_t colorType, uint8_t bitDepth) {
    for (const DecoderEntry& e : DecoderTable)
        if (e.ColorType == colorType && e.BitDepth == bitDepth) return &e.Decoders;
    return nullptr;
}

void BuildGrayColorTable(TChunkIHDR& header, const uint8_t* gamma) {
    if (!FormatOf(header).IsGray) return;
    const int bits = header.DibInfo.bmiHeader.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8) return;
    const int n = 1 << bits;
    for (int i = 0; i < n; ++i) {
        const uint8_t v = gamma[i * 255 / (n - 1)];
        header.DibInfo.bmiColors[i] = {v, v, v, 0};
    }
}

}  // namespace pngcodec

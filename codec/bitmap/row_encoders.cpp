// The row encoder table: pixel-store rows to PNG rows for every format written.
#include "codec/bitmap/row_encoders.h"

#include <cstring>

#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/format/simd.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(PNG_NO_SIMD)
#include <immintrin.h>
#endif
#include "codec/pngimage.h"

namespace pngcodec {

namespace {

// One pixel of each per-pixel format. The store holds at most 8 bits per sample, so
// a 16-bit sample is the stored byte followed by 0. Red, green and blue are store
// bytes 3x + 2, 3x + 1 and 3x; only they go through the gamma table.
struct Gray16 {
    static constexpr int Bytes = 2;
    static void Put(const uint8_t*, const uint8_t* s, const uint8_t*, int32_t x, uint8_t* d) {
        d[0] = s[x];
        d[1] = 0;
    }
};

struct Rgb8 {
    static constexpr int Bytes = 3;
    static void Put(const uint8_t* g, const uint8_t* s, const uint8_t*, int32_t x, uint8_t* d) {
        const uint8_t* p = s + 3 * x;
        d[0] = g[p[2]];
        d[1] = g[p[1]];
        d[2] = g[p[0]];
    }
};

struct Rgb16 {
    static constexpr int Bytes = 6;
    static void Put(const uint8_t* g, const uint8_t* s, const uint8_t*, int32_t x, uint8_t* d) {
        const uint8_t* p = s + 3 * x;
        d[0] = g[p[2]];
        d[1] = 0;
        d[2] = g[p[1]];
        d[3] = 0;
        d[4] = g[p[0]];
        d[5] = 0;
    }
};

struct GrayAlpha8 {
    static constexpr int Bytes = 2;
    static void Put(const uint8_t*, const uint8_t* s, const uint8_t* a, int32_t x, uint8_t* d) {
        d[0] = s[x];
        d[1] = a[x];
    }
};

struct GrayAlpha16 {
    static constexpr int Bytes = 4;
    static void Put(const uint8_t*, const uint8_t* s, const uint8_t* a, int32_t x, uint8_t* d) {
        d[0] = s[x];
        d[1] = 0;
        d[2] = a[x];
        d[3] = 0;
    }
};

struct Rgba8 {
    static constexpr int Bytes = 4;
    static void Put(const uint8_t* g, const uint8_t* s, const uint8_t* a, int32_t x, uint8_t* d) {
        const uint8_t* p = s + 3 * x;
        d[0] = g[p[2]];
        d[1] = g[p[1]];
        d[2] = g[p[0]];
        d[3] = a[x];
    }
};

struct Rgba16 {
    static constexpr int Bytes = 8;
    static void Put(const uint8_t* g, const uint8_t* s, const uint8_t* a, int32_t x, uint8_t* d) {
        Rgb16::Put(g, s, a, x, d);
        d[6] = a[x];
        d[7] = 0;
    }
};

template <class Px>
inline void EncodePixels(const TRowEncodeParams& p, int32_t start, int32_t step,
                         const uint8_t* __restrict source, const uint8_t* __restrict alpha,
                         uint8_t* __restrict dest) {
    for (int32_t x = start; x < p.Width; x += step, dest += Px::Bytes)
        Px::Put(p.Gamma, source, alpha, x, dest);
}

template <class Px>
void PlainRow(const TRowEncodeParams& p, const uint8_t* source, const uint8_t* alpha,
              uint8_t* dest) {
    EncodePixels<Px>(p, 0, 1, source, alpha, dest);
}

template <class Px>
void Adam7Row(const TRowEncodeParams& p, int pass, const uint8_t* source, const uint8_t* alpha,
              uint8_t* dest) {
    EncodePixels<Px>(p, Adam7ColumnStart[pass], Adam7ColumnStep[pass], source, alpha, dest);
}

#if PNG_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PNG_SWAP_AVX2 1
// As SwapOuterBytesByFives, ten pixels a step on processors with AVX2: each half of a
// vector holds five pixels and one byte more, which the next store writes over.
__attribute__((target("avx2"))) int64_t SwapOuterBytesByTens(const uint8_t* from, uint8_t* to, int64_t width) {
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15, 2, 1, 0, 5, 4, 3, 8,
                                           7, 6, 11, 10, 9, 14, 13, 12, 15);
    int64_t x = 0;
    // The second half reads up to the pixel after the ten, which must exist.
    for (; x + 11 <= width; x += 10) {
        const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(from + 3 * x + 15),
                                              reinterpret_cast<const __m128i*>(from + 3 * x));
        const __m256i swapped = _mm256_shuffle_epi8(v, order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * x), _mm256_castsi256_si128(swapped));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * x + 15), _mm256_extracti128_si256(swapped, 1));
    }
    return x;
}
#else
#define PNG_SWAP_AVX2 0
#endif

// Full 8-bit truecolour rows: blue and red trade places. Without gamma, five pixels
// go at a time (ten with AVX2): a 16-byte block whose bytes move two places either way
// under masks. The block's last byte is read from and written over the pixel after the
// five, so that pixel must exist and is done next, the last ones byte by byte.
void PlainRowRgb8(const TRowEncodeParams& p, const uint8_t* __restrict source, const uint8_t*,
                  uint8_t* __restrict dest) {
    int32_t x = 0;
    if (p.LinearGamma) {
#if PNG_SWAP_AVX2
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2) x = static_cast<int32_t>(SwapOuterBytesByTens(source, dest, p.Width));
#endif
        x += static_cast<int32_t>(SwapOuterBytesByFives(source + 3 * int64_t{x}, dest + 3 * int64_t{x}, p.Width - x));
    }
    for (; x < p.Width; ++x) Rgb8::Put(p.Gamma, source, nullptr, x, dest + 3 * int64_t{x});
}

// Packed gray and palette rows: the store row already has the PNG layout, spare low
// bits of the last byte included.
void CopyRow(const TRowEncodeParams& p, const uint8_t* source, const uint8_t*, uint8_t* dest) {
    std::memcpy(dest, source, static_cast<size_t>(p.RowLength));
}

void PackAdam7Row(const TRowEncodeParams& p, int pass, const uint8_t* source, const uint8_t*,
                  uint8_t* dest) {
    const int32_t b = p.BitCount;
    const int32_t start = Adam7ColumnStart[pass];
    const int32_t step = Adam7ColumnStep[pass];
    const int64_t passWidth = Adam7PassWidth(p.Width, pass);
    if (passWidth == 0) return;
    std::memset(dest, 0, static_cast<size_t>((passWidth * b + 7) / 8));
    const unsigned mask = (1u << b) - 1;
    int shift = 8 - b;
    uint8_t* out = dest;
    for (int64_t x = start; x < p.Width; x += step) {
        int64_t bit = b * x;
        unsigned value = (source[bit >> 3] >> ((8 - b) - (bit & 7))) & mask;
        *out = static_cast<uint8_t>(*out | (value << shift));
        shift -= b;
        if (shift < 0) {
            ++out;
            shift = 8 - b;
        }
    }
}

struct TRowEncoderCell {
    uint8_t ColorType;
    uint8_t BitDepth;
    TRowEncoderEntry Entry;
};

// Palette images have no 16-bit form in PNG, so none is written.
constexpr TRowEncoderCell RowEncoders[] = {
    {ctGray, 1, {CopyRow, PackAdam7Row}},
    {ctGray, 4, {CopyRow, PackAdam7Row}},
    {ctGray, 8, {CopyRow, PackAdam7Row}},
    {ctGray, 16, {PlainRow<Gray16>, Adam7Row<Gray16>}},
    {ctPalette, 1, {CopyRow, PackAdam7Row}},
    {ctPalette, 4, {CopyRow, PackAdam7Row}},
    {ctPalette, 8, {CopyRow, PackAdam7Row}},
    {ctRgb, 8, {PlainRowRgb8, Adam7Row<Rgb8>}},
    {ctRgb, 16, {PlainRow<Rgb16>, Adam7Row<Rgb16>}},
    {ctGrayAlpha, 8, {PlainRow<GrayAlpha8>, Adam7Row<GrayAlpha8>}},
    {ctGrayAlpha, 16, {PlainRow<GrayAlpha16>, Adam7Row<GrayAlpha16>}},
    {ctRgba, 8, {PlainRow<Rgba8>, Adam7Row<Rgba8>}},
    {ctRgba, 16, {PlainRow<Rgba16>, Adam7Row<Rgba16>}},
};

}  // namespace

const TRowEncoderEntry* FindRowEncoder(uint8_t colorType, uint8_t bitDepth) {
    for (const TRowEncoderCell& cell : RowEncoders)
        if (cell.ColorType == colorType && cell.BitDepth == bitDepth) return &cell.Entry;
    return nullptr;
}

}  // namespace pngcodec

// The Paeth unfiltering kernel for pixels of 3 to 8 bytes, written once over the way a
// lane is picked by a mask. Each file that includes this builds its own private copy for
// the instruction set it is compiled for (unfilter.cpp: SSE2; unfilter_sse41.cpp:
// SSE4.1, chosen at run time), so no copy built for one set reaches a processor
// without it. Private to the codec.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/format/simd.h"

#if PNG_SSE2 && defined(__x86_64__)
namespace pngcodec {

#ifdef PNG_SSE41_KERNELS
void UnfilterPaeth3Sse41(uint8_t* row, const uint8_t* prior, int32_t n);
void UnfilterPaeth4Sse41(uint8_t* row, const uint8_t* prior, int32_t n);
#endif

namespace {

// Pixel-at-a-time kernels for pixels of 3 to 8 bytes: the left pixel stays in a
// register, so the chain from pixel to pixel is a few instructions long. Loads and
// stores take exactly D bytes, never a byte of the next pixel or past the row.
// The pixel is put together in a general register: going through memory in pieces
// would stall the vector load that reads them back.
template <int D>
__m128i LoadPixel(const uint8_t* p) {
    uint64_t v = 0;
    if constexpr (D == 3 || D == 6) {
        uint32_t head = 0;
        uint16_t tail = 0;
        std::memcpy(&head, p, D - 2);
        std::memcpy(&tail, p + D - 2, 2);
        v = head | uint64_t{tail} << (8 * (D - 2));
    } else {
        std::memcpy(&v, p, D);
    }
    return _mm_cvtsi64_si128(static_cast<long long>(v));
}

template <int D>
void StorePixel(uint8_t* p, __m128i v) {
    const uint64_t x = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
    std::memcpy(p, &x, D);
}

// A lane of ifSet where mask is set, of ifClear elsewhere, in three SSE2 instructions.
struct MaskSelect {
    static __m128i Pick(__m128i mask, __m128i ifSet, __m128i ifClear) {
        return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
    }
};

// The predictor in an equivalent form with a short chain through the left pixel a, on
// which each pixel waits: with t = 3c - (a + b), it is max(a, b) when t <= min(a, b),
// else min(a, b) when max(a, b) <= t, else c (ties settled as the usual form settles
// them). Samples in 16-bit lanes, where the sums fit; returns the unfiltered pixel.
template <class Select>
inline __m128i PaethPixel(__m128i a, __m128i b, __m128i c, __m128i raw) {
    const __m128i threeCMinusB = _mm_sub_epi16(_mm_add_epi16(c, _mm_add_epi16(c, c)), b);
    const __m128i t = _mm_sub_epi16(threeCMinusB, a);
    const __m128i lo = _mm_min_epi16(a, b), hi = _mm_max_epi16(a, b);
    const __m128i hiAbove = _mm_cmpgt_epi16(hi, t);
    const __m128i t0 = Select::Pick(hiAbove, c, lo);
    const __m128i loBelow = _mm_cmpgt_epi16(t, lo);
    const __m128i pick = Select::Pick(loBelow, t0, hi);
    return _mm_and_si128(_mm_add_epi16(pick, raw), _mm_set1_epi16(0xFF));
}

// Pixel K of a group of four read in one load: its bytes shifted down into 16-bit lanes;
// its result shifted up into place in out.
template <class Select, int D, int K>
void PaethInGroup(__m128i above, __m128i raws, __m128i keep, __m128i& a, __m128i& c, __m128i& out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_unpacklo_epi8(_mm_srli_si128(above, D * K), zero);
    a = PaethPixel<Select>(a, b, c, _mm_unpacklo_epi8(_mm_srli_si128(raws, D * K), zero));
    c = b;
    out = _mm_or_si128(out, _mm_slli_si128(_mm_and_si128(_mm_packus_epi16(a, a), keep), D * K));
}

template <class Select, int D>
void UnfilterPaethPixels(uint8_t* row, const uint8_t* prior, int32_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;
    int32_t i = 0;
    if constexpr (D == 3 || D == 4) {
        // Four pixels a round from one 16-byte load of each row, stored in one go: the
        // loads and stores stay off the chain and take few instructions.
        const __m128i keep = _mm_srli_si128(_mm_set1_epi8(-1), 16 - D);
        for (; i + 16 <= n; i += 4 * D) {
            const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
            const __m128i raws = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            __m128i out = zero;
            PaethInGroup<Select, D, 0>(above, raws, keep, a, c, out);
            PaethInGroup<Select, D, 1>(above, raws, keep, a, c, out);
            PaethInGroup<Select, D, 2>(above, raws, keep, a, c, out);
            PaethInGroup<Select, D, 3>(above, raws, keep, a, c, out);
            if constexpr (D == 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), out);
            } else {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), out);
                const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(out, 8)));
                std::memcpy(row + i + 8, &last, 4);
            }
        }
    }
    for (; i <= n - D; i += D) {
        const __m128i b = _mm_unpacklo_epi8(LoadPixel<D>(prior + i), zero);
        a = PaethPixel<Select>(a, b, c, _mm_unpacklo_epi8(LoadPixel<D>(row + i), zero));
        StorePixel<D>(row + i, _mm_packus_epi16(a, a));
        c = b;
    }
}

}  // namespace
}  // namespace pngcodec
#endif

// Whether the codec's SSE2 kernels are built: where the compiler targets SSE2, unless
// the build asks for the portable ones alone (PNG_NO_SIMD), so that those are
// compiled and tested too. Private to the codec.
#pragma once

#if defined(__SSE2__) && !defined(PNG_NO_SIMD)
#define PNG_SSE2 1
#include <emmintrin.h>
#else
#define PNG_SSE2 0
#endif

#if PNG_SSE2
namespace pngcodec {

// Five 3-byte pixels and one byte of a sixth: the first and third byte of each of the
// five trade places (RGB <-> BGR), under masks; the sixth pixel's byte stays put.
inline __m128i SwapOuterBytesOfFivePixels(__m128i v) {
    const __m128i middle = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, -1);
    const __m128i first = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
    const __m128i third = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    return _mm_or_si128(_mm_and_si128(v, middle),
                        _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), first),
                                     _mm_and_si128(_mm_slli_si128(v, 2), third)));
}

}  // namespace pngcodec
#endif

#include <cstdint>

namespace pngcodec {

// Swaps the outer bytes of 3-byte pixels (RGB <-> BGR) from one row into another, five
// pixels a load while a whole 16-byte load stays inside the row; returns the pixels
// done, the rest left to the caller. None without SSE2.
inline int64_t SwapOuterBytesByFives(const uint8_t* from, uint8_t* to, int64_t width) {
    int64_t x = 0;
#if PNG_SSE2
    for (; x + 5 < width; x += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * x), SwapOuterBytesOfFivePixels(v));
    }
#else
    (void)from;
    (void)to;
    (void)width;
#endif
    return x;
}

}  // namespace pngcodec

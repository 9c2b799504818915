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

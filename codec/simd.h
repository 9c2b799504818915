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

// The fast encoder's kernels for processors with AVX-512 (with byte permutes, VBMI):
// the AVX2 kernels, literals coded 64 at a time; this file alone is compiled for it.
#ifdef PNG_FAST_SIMD_KERNELS
// GCC 12's AVX-512 intrinsics start vectors from an undefined value that its warning
// takes for an uninitialised one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#define PNG_FAST_KERNEL_SET avx512
#include "codec/encode/fast_kernels.h"
#endif

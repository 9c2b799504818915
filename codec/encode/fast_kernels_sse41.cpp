// The fast encoder's kernels for processors with SSE4.1; this file alone is compiled for it.
#ifdef PNG_FAST_SIMD_KERNELS
#define PNG_FAST_KERNEL_SET sse41
#include "codec/encode/fast_kernels.h"
#endif

// The Paeth kernels again for processors with SSE4.1, chosen at run time; this file
// alone is compiled for it. A blend picks a lane in one instruction where SSE2 needs
// three, and two picks lie on the chain from pixel to pixel.
#include "codec/decode/paeth_kernel.h"

#ifdef PNG_SSE41_KERNELS
#include <smmintrin.h>

namespace pngcodec {

namespace {

struct BlendSelect {
    static __m128i Pick(__m128i mask, __m128i ifSet, __m128i ifClear) {
        return _mm_blendv_epi8(ifClear, ifSet, mask);
    }
};

}  // namespace

void UnfilterPaeth3Sse41(uint8_t* row, const uint8_t* prior, int32_t n) {
    UnfilterPaethPixels<BlendSelect, 3>(row, prior, n);
}

void UnfilterPaeth4Sse41(uint8_t* row, const uint8_t* prior, int32_t n) {
    UnfilterPaethPixels<BlendSelect, 4>(row, prior, n);
}

}  // namespace pngcodec
#endif

// Reversing the row filters: byte-wise kernels for every filter distance, and SSE2
// kernels that keep a whole pixel in a register where the build has them.
#include <algorithm>
#include <cstring>

#include "codec/decode/paeth_kernel.h"
#include "codec/errors.h"
#include "codec/format/filters.h"
#include "codec/format/png_format.h"
#include "codec/format/simd.h"
#include "platform/streams.h"

namespace pngcodec {

namespace {

// Branch-free: the picks become conditional moves.
inline int Paeth(int a, int b, int c) {
    // pa, pb, pc are |p - a|, |p - b|, |p - c| for p = a + b - c.
    int pa = b - c, pb = a - c, pc = pa + pb;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    // Ties go to left, then above.
    const int bc = pb <= pc ? b : c;
    return pa <= pb && pa <= pc ? a : bc;
}

}  // namespace

uint8_t PaethPredictor(uint8_t left, uint8_t above, uint8_t upperLeft) {
    return static_cast<uint8_t>(Paeth(left, above, upperLeft));
}

namespace {

// One set of kernels per filter distance D.

void UnfilterNone(uint8_t*, const uint8_t*, int32_t) {}

void UnfilterUp(uint8_t* row, const uint8_t* prior, int32_t n) {
    for (int32_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
}

// Byte-wise kernels: for one- and two-byte distances, and where there is no SSE2.
template <int D>
void UnfilterSub(uint8_t* row, const uint8_t*, int32_t n) {
    for (int32_t i = D; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - D]);
}

template <int D>
void UnfilterAverage(uint8_t* row, const uint8_t* prior, int32_t n) {
    const int32_t head = std::min<int32_t>(D, n);
    for (int32_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
    // The sum is taken in 9 bits before halving.
    for (int32_t i = head; i < n; ++i)
        row[i] = static_cast<uint8_t>(row[i] + ((prior[i] + row[i - D]) >> 1));
}

template <int D>
void UnfilterPaeth(uint8_t* row, const uint8_t* prior, int32_t n) {
    // With left and upper left 0 the predictor is the above byte.
    const int32_t head = std::min<int32_t>(D, n);
    for (int32_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
    for (int32_t i = head; i < n; ++i)
        row[i] = static_cast<uint8_t>(row[i] + Paeth(row[i - D], prior[i], prior[i - D]));
}

#if PNG_SSE2 && defined(__x86_64__)
// Pixel-at-a-time kernels for pixels of 3 to 8 bytes (LoadPixel and StorePixel are in
// paeth_kernel.h, with the Paeth kernel).

template <int D>
void UnfilterSubPixels(uint8_t* row, const uint8_t*, int32_t n) {
    __m128i a = _mm_setzero_si128();
    for (int32_t i = 0; i <= n - D; i += D) {
        a = _mm_add_epi8(a, LoadPixel<D>(row + i));
        StorePixel<D>(row + i, a);
    }
}

template <int D>
void UnfilterAveragePixels(uint8_t* row, const uint8_t* prior, int32_t n) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (int32_t i = 0; i <= n - D; i += D) {
        const __m128i b = LoadPixel<D>(prior + i);
        // (a + b) >> 1 in 9 bits: the rounded-up mean less the odd bit.
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(mean, LoadPixel<D>(row + i));
        StorePixel<D>(row + i, a);
    }
}


template <int D>
constexpr UnfilterKernel SubFor() { return D >= 3 ? &UnfilterSubPixels<D> : &UnfilterSub<D>; }
template <int D>
constexpr UnfilterKernel AverageFor() { return D >= 3 ? &UnfilterAveragePixels<D> : &UnfilterAverage<D>; }
template <int D>
constexpr UnfilterKernel PaethFor() { return D >= 3 ? &UnfilterPaethPixels<MaskSelect, D> : &UnfilterPaeth<D>; }
#else
template <int D>
constexpr UnfilterKernel SubFor() { return &UnfilterSub<D>; }
template <int D>
constexpr UnfilterKernel AverageFor() { return &UnfilterAverage<D>; }
template <int D>
constexpr UnfilterKernel PaethFor() { return &UnfilterPaeth<D>; }
#endif

template <int D>
constexpr UnfilterKernels KernelsFor() {
    return {{&UnfilterNone, SubFor<D>(), &UnfilterUp, AverageFor<D>(), PaethFor<D>()}};
}

constexpr UnfilterKernels Kernels1 = KernelsFor<1>(), Kernels2 = KernelsFor<2>(),
                        Kernels3 = KernelsFor<3>(), Kernels4 = KernelsFor<4>(),
                        Kernels6 = KernelsFor<6>(), Kernels8 = KernelsFor<8>();


#ifdef PNG_SSE41_KERNELS
// With SSE4.1 the Paeth kernel of 3- and 4-byte pixels picks lanes by blending.
template <int D>
UnfilterKernels WithFastestPaeth(UnfilterKernel sse41) {
    UnfilterKernels kernels = KernelsFor<D>();
    if (__builtin_cpu_supports("sse4.1")) kernels.ByType[pfPaeth] = sse41;
    return kernels;
}
#endif

}  // namespace

// Filter distances of the PNG formats: 1, 2, 3, 4, 6 or 8 bytes.
const UnfilterKernels* UnfilterKernelsFor(int32_t distance) {
    switch (distance) {
        case 1: return &Kernels1;
        case 2: return &Kernels2;
#ifdef PNG_SSE41_KERNELS
        case 3: {
            static const UnfilterKernels fastest = WithFastestPaeth<3>(&UnfilterPaeth3Sse41);
            return &fastest;
        }
        case 4: {
            static const UnfilterKernels fastest = WithFastestPaeth<4>(&UnfilterPaeth4Sse41);
            return &fastest;
        }
#else
        case 3: return &Kernels3;
        case 4: return &Kernels4;
#endif
        case 6: return &Kernels6;
        case 8: return &Kernels8;
        default: return nullptr;
    }
}

}  // namespace pngcodec

// Reversing the row filters: byte-wise kernels for every filter distance, and SSE2
// kernels that keep a whole pixel in a register where the build has them.
#include <algorithm>
#include <cstring>

#include "codec/filters.h"
#include "codec/pngimage.h"
#include "codec/simd.h"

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

// The predictor in an equivalent form with a short chain through the left pixel a, on
// which each pixel waits: with t = 3c - (a + b), it is max(a, b) when t <= min(a, b),
// else min(a, b) when max(a, b) <= t, else c (ties settled as the usual form settles
// them). Samples in 16-bit lanes, where the sums fit; returns the unfiltered pixel.
inline __m128i PaethPixel(__m128i a, __m128i b, __m128i c, __m128i raw) {
    const __m128i threeCMinusB = _mm_sub_epi16(_mm_add_epi16(c, _mm_add_epi16(c, c)), b);
    const __m128i t = _mm_sub_epi16(threeCMinusB, a);
    const __m128i lo = _mm_min_epi16(a, b), hi = _mm_max_epi16(a, b);
    const __m128i hiAbove = _mm_cmpgt_epi16(hi, t);
    const __m128i t0 = _mm_or_si128(_mm_and_si128(hiAbove, c), _mm_andnot_si128(hiAbove, lo));
    const __m128i loBelow = _mm_cmpgt_epi16(t, lo);
    const __m128i pick = _mm_or_si128(_mm_and_si128(loBelow, t0), _mm_andnot_si128(loBelow, hi));
    return _mm_and_si128(_mm_add_epi16(pick, raw), _mm_set1_epi16(0xFF));
}

// Pixel K of a group of four read in one load: its bytes shifted down into 16-bit lanes;
// its result shifted up into place in out.
template <int D, int K>
void PaethInGroup(__m128i above, __m128i raws, __m128i keep, __m128i& a, __m128i& c, __m128i& out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_unpacklo_epi8(_mm_srli_si128(above, D * K), zero);
    a = PaethPixel(a, b, c, _mm_unpacklo_epi8(_mm_srli_si128(raws, D * K), zero));
    c = b;
    out = _mm_or_si128(out, _mm_slli_si128(_mm_and_si128(_mm_packus_epi16(a, a), keep), D * K));
}

template <int D>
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
            PaethInGroup<D, 0>(above, raws, keep, a, c, out);
            PaethInGroup<D, 1>(above, raws, keep, a, c, out);
            PaethInGroup<D, 2>(above, raws, keep, a, c, out);
            PaethInGroup<D, 3>(above, raws, keep, a, c, out);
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
        a = PaethPixel(a, b, c, _mm_unpacklo_epi8(LoadPixel<D>(row + i), zero));
        StorePixel<D>(row + i, _mm_packus_epi16(a, a));
        c = b;
    }
}

template <int D>
constexpr UnfilterKernel SubFor() { return D >= 3 ? &UnfilterSubPixels<D> : &UnfilterSub<D>; }
template <int D>
constexpr UnfilterKernel AverageFor() { return D >= 3 ? &UnfilterAveragePixels<D> : &UnfilterAverage<D>; }
template <int D>
constexpr UnfilterKernel PaethFor() { return D >= 3 ? &UnfilterPaethPixels<D> : &UnfilterPaeth<D>; }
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

}  // namespace

// Filter distances of the PNG formats: 1, 2, 3, 4, 6 or 8 bytes.
const UnfilterKernels* UnfilterKernelsFor(int32_t distance) {
    switch (distance) {
        case 1: return &Kernels1;
        case 2: return &Kernels2;
        case 3: return &Kernels3;
        case 4: return &Kernels4;
        case 6: return &Kernels6;
        case 8: return &Kernels8;
        default: return nullptr;
    }
}

}  // namespace pngcodec

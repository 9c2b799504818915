// The fast encoder's kernels: the cost of each row filter, the chosen filter applied
// with the Adler-32 of its output, the search for runs, repeats of the row above and
// other earlier copies, and the symbols' bits. Written once; each file that includes
// this builds its own copy for the instruction set it is compiled for
// (fast_kernels.cpp: the baseline, plain loops; fast_kernels_sse41.cpp,
// fast_kernels_avx2.cpp and fast_kernels_avx512.cpp, chosen at run time, with vectors
// of 16, 32 and 64 bytes, the last also coding literals through byte permutes), so no
// copy built for one set reaches a processor without it. Every copy gives the same
// results. Private to the codec.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/encode/fast_deflate.h"

#ifndef PNG_FAST_KERNEL_SET
#error "define PNG_FAST_KERNEL_SET before including this header"
#endif

#if defined(__AVX2__) && !defined(PNG_FAST_PORTABLE)
#include <immintrin.h>
#define PNG_FAST_VECTOR 32
// Literals are coded 64 at a time where table look-ups of bytes are one instruction.
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VBMI__)
#define PNG_FAST_VBMI 1
#endif
#elif defined(__SSE4_1__) && !defined(PNG_FAST_PORTABLE)
#include <smmintrin.h>
#define PNG_FAST_VECTOR 16
#else
#define PNG_FAST_VECTOR 0
#endif

namespace pngcodec {
namespace PNG_FAST_KERNEL_SET {
namespace {

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A residual's cost: its distance from zero, as a signed byte.
inline uint32_t Magnitude(uint8_t r) {
    const int32_t s = static_cast<int8_t>(r);
    return static_cast<uint32_t>(s < 0 ? -s : s);
}

inline uint8_t PaethPredict(int16_t a, int16_t b, int16_t c) {
    const int16_t pa = static_cast<int16_t>(b > c ? b - c : c - b);
    const int16_t pb = static_cast<int16_t>(a > c ? a - c : c - a);
    const int16_t sum = static_cast<int16_t>(a + b - 2 * c);
    const int16_t pc = static_cast<int16_t>(sum < 0 ? -sum : sum);
    return static_cast<uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// The residual of filter type at byte i, a, b and c being the bytes left, above and
// above-left (0 outside the row).
inline uint8_t Residual(int type, uint8_t x, uint8_t a, uint8_t b, uint8_t c) {
    switch (type) {
        case 0: return x;
        case 1: return static_cast<uint8_t>(x - a);
        case 2: return static_cast<uint8_t>(x - b);
        case 3: return static_cast<uint8_t>(x - ((a + b) >> 1));
        default: return static_cast<uint8_t>(x - PaethPredict(a, b, c));
    }
}

// Bytes [from, to) one at a time: costs of all five, and the chosen one's residuals
// into out (nullptr: none).
inline void ScalarPart(const uint8_t* cur, const uint8_t* prior, int32_t from, int32_t to, int32_t d,
                       uint64_t* costs, int type, uint8_t* out) {
    for (int32_t i = from; i < to; ++i) {
        const uint8_t a = i >= d ? cur[i - d] : 0, b = prior[i], c = i >= d ? prior[i - d] : 0;
        if (costs) {
            for (int t = 0; t < 5; ++t) costs[t] += Magnitude(Residual(t, cur[i], a, b, c));
        } else {
            out[i] = Residual(type, cur[i], a, b, c);
        }
    }
}

// Adler-32's sums carried over bytes (a and b below 65521 on entry and return).
inline void AdlerBytes(uint32_t& a, uint32_t& b, const uint8_t* p, size_t count) {
    while (count > 0) {
        // 5552 bytes at most between reductions keep b within 32 bits.
        const size_t piece = count < 5552 ? count : 5552;
        for (size_t k = 0; k < piece; ++k) {
            a += p[k];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        p += piece;
        count -= piece;
    }
}

// The bytes a row's filter choice looks at: from the second pixel on, the first 64 of every 256.
constexpr int32_t SampleEvery = 256;
constexpr int32_t SampleRun = 64;

#if PNG_FAST_VECTOR
// The few vector operations the kernels need, at the width of the set.
#if PNG_FAST_VECTOR == 32
using V = __m256i;
inline V Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline V Zero() { return _mm256_setzero_si256(); }
inline V Ones() { return _mm256_set1_epi8(1); }
inline V Sub(V a, V b) { return _mm256_sub_epi8(a, b); }
inline V And(V a, V b) { return _mm256_and_si256(a, b); }
inline V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
inline V AvgUp(V a, V b) { return _mm256_avg_epu8(a, b); }
inline V Min(V a, V b) { return _mm256_min_epu8(a, b); }
inline V Max(V a, V b) { return _mm256_max_epu8(a, b); }
inline V Equal(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
inline V AddSaturated(V a, V b) { return _mm256_adds_epu8(a, b); }
inline V Select(V mask, V yes, V no) { return _mm256_blendv_epi8(no, yes, mask); }
inline V AddCost(V sums, V r) {
    return _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_abs_epi8(r), _mm256_setzero_si256()));
}
inline uint64_t Total(V sums) {
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
// Bit k set where a[k] == b[k], k < 64.
inline uint64_t EqualMask64(const uint8_t* a, const uint8_t* b) {
#ifdef PNG_FAST_VBMI
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(a), _mm512_loadu_si512(b));
#else
    const uint32_t low = static_cast<uint32_t>(_mm256_movemask_epi8(Equal(Load(a), Load(b))));
    const uint32_t high = static_cast<uint32_t>(_mm256_movemask_epi8(Equal(Load(a + 32), Load(b + 32))));
    return uint64_t{high} << 32 | low;
#endif
}
#else
using V = __m128i;
inline V Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline V Zero() { return _mm_setzero_si128(); }
inline V Ones() { return _mm_set1_epi8(1); }
inline V Sub(V a, V b) { return _mm_sub_epi8(a, b); }
inline V And(V a, V b) { return _mm_and_si128(a, b); }
inline V Xor(V a, V b) { return _mm_xor_si128(a, b); }
inline V AvgUp(V a, V b) { return _mm_avg_epu8(a, b); }
inline V Min(V a, V b) { return _mm_min_epu8(a, b); }
inline V Max(V a, V b) { return _mm_max_epu8(a, b); }
inline V Equal(V a, V b) { return _mm_cmpeq_epi8(a, b); }
inline V AddSaturated(V a, V b) { return _mm_adds_epu8(a, b); }
inline V Select(V mask, V yes, V no) { return _mm_blendv_epi8(no, yes, mask); }
inline V AddCost(V sums, V r) { return _mm_add_epi64(sums, _mm_sad_epu8(_mm_abs_epi8(r), _mm_setzero_si128())); }
inline uint64_t Total(V sums) {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) + static_cast<uint64_t>(_mm_extract_epi64(sums, 1));
}
inline uint64_t EqualMask64(const uint8_t* a, const uint8_t* b) {
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k)
        mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(Equal(Load(a + 16 * k), Load(b + 16 * k))))}
                << (16 * k);
    return mask;
}
#endif

// floor((a + b) / 2): the rounded-up average less the bit the rounding added.
inline V AvgDown(V a, V b) { return Sub(AvgUp(a, b), And(Xor(a, b), Ones())); }

// Unsigned x <= y in every byte.
inline V NotAbove(V x, V y) { return Equal(Min(x, y), x); }

// |p - a|, |p - b| and |p - c| of the Paeth predictor, p = a + b - c, in bytes: the
// third is the sum of the other two where a - c and b - c have the same sign, else
// their difference; saturating keeps it no smaller than either, which is all the
// comparisons ask.
inline V PaethVector(V a, V b, V c) {
    const V pa = Sub(Max(b, c), Min(b, c));
    const V pb = Sub(Max(a, c), Min(a, c));
    const V sameSign = Equal(Equal(Max(a, c), a), Equal(Max(b, c), b));
    const V pc = Select(sameSign, AddSaturated(pa, pb), Sub(Max(pa, pb), Min(pa, pb)));
    const V useA = And(NotAbove(pa, pb), NotAbove(pa, pc));
    return Select(useA, a, Select(NotAbove(pb, pc), b, c));
}

// The Adler-32 sums of whole vectors as they are made: per lane, the bytes' sum (s1),
// the sum of s1 before each vector (prefix) and the bytes weighted by their distance
// from the vector's end (s2), folded into the scalar sums now and then.
struct TAdlerLanes {
    V s1 = Zero(), prefix = Zero(), s2 = Zero();
    uint32_t vectors = 0;
#if PNG_FAST_VECTOR == 32
    static V Weights() {
        return _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12,
                                11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    }
    void Add(V bytes) {
        prefix = _mm256_add_epi64(prefix, s1);
        s1 = _mm256_add_epi64(s1, _mm256_sad_epu8(bytes, Zero()));
        s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, Weights()), _mm256_set1_epi16(1)));
        ++vectors;
    }
    static uint64_t Sum32(V v) {
        alignas(32) uint32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
        return uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7];
    }
#else
    static V Weights() { return _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1); }
    void Add(V bytes) {
        prefix = _mm_add_epi64(prefix, s1);
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(bytes, Zero()));
        s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_maddubs_epi16(bytes, Weights()), _mm_set1_epi16(1)));
        ++vectors;
    }
    static uint64_t Sum32(V v) {
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
        return uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    }
#endif
    // s2's lanes grow by at most 2 * 255 * 32 a vector: folded well before 2^32.
    bool Full() const { return vectors == 32768; }
    void Fold(uint32_t& a, uint32_t& b) {
        const uint64_t bytes = Total(s1), before = Total(prefix), weighted = Sum32(s2);
        b = static_cast<uint32_t>((b + uint64_t{vectors} * PNG_FAST_VECTOR * a + PNG_FAST_VECTOR * before + weighted) %
                                  65521);
        a = static_cast<uint32_t>((a + bytes) % 65521);
        *this = TAdlerLanes();
    }
};
#endif

#ifdef PNG_FAST_VBMI
// The Paeth predictor of 64 bytes under masks, as PaethVector.
inline __m512i Paeth64(__m512i a, __m512i b, __m512i c) {
    const __m512i pa = _mm512_sub_epi8(_mm512_max_epu8(b, c), _mm512_min_epu8(b, c));
    const __m512i pb = _mm512_sub_epi8(_mm512_max_epu8(a, c), _mm512_min_epu8(a, c));
    const __mmask64 sameSign = ~(_mm512_cmpge_epu8_mask(a, c) ^ _mm512_cmpge_epu8_mask(b, c));
    const __m512i pc = _mm512_mask_blend_epi8(sameSign, _mm512_sub_epi8(_mm512_max_epu8(pa, pb), _mm512_min_epu8(pa, pb)),
                                              _mm512_adds_epu8(pa, pb));
    const __mmask64 useA = _mm512_cmple_epu8_mask(pa, pb) & _mm512_cmple_epu8_mask(pa, pc);
    const __mmask64 useB = _mm512_cmple_epu8_mask(pb, pc);
    return _mm512_mask_blend_epi8(useA, _mm512_mask_blend_epi8(useB, c, b), a);
}

// TAdlerLanes for 64-byte vectors: weights 64 down to 1 keep maddubs's pairs below 2^15.
struct TAdlerLanes64 {
    __m512i s1 = _mm512_setzero_si512(), prefix = _mm512_setzero_si512(), s2 = _mm512_setzero_si512();
    uint32_t vectors = 0;
    void Add(__m512i bytes) {
        const __m512i weights = _mm512_set_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,
                                                39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
                                                57, 58, 59, 60, 61, 62, 63, 64);
        prefix = _mm512_add_epi64(prefix, s1);
        s1 = _mm512_add_epi64(s1, _mm512_sad_epu8(bytes, _mm512_setzero_si512()));
        s2 = _mm512_add_epi32(s2, _mm512_madd_epi16(_mm512_maddubs_epi16(bytes, weights), _mm512_set1_epi16(1)));
        ++vectors;
    }
    bool Full() const { return vectors == 32768; }
    void Fold(uint32_t& a, uint32_t& b) {
        const uint64_t bytes = static_cast<uint64_t>(_mm512_reduce_add_epi64(s1));
        const uint64_t before = static_cast<uint64_t>(_mm512_reduce_add_epi64(prefix));
        // s2's lanes stay below 2^31; their sum is taken in 64 bits.
        const __m512i lanes = _mm512_add_epi64(_mm512_cvtepu32_epi64(_mm512_castsi512_si256(s2)),
                                               _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(s2, 1)));
        const uint64_t weighted = static_cast<uint64_t>(_mm512_reduce_add_epi64(lanes));
        b = static_cast<uint32_t>((b + uint64_t{vectors} * 64 * a + 64 * before + weighted) % 65521);
        a = static_cast<uint32_t>((a + bytes) % 65521);
        *this = TAdlerLanes64();
    }
};
#endif

#if PNG_FAST_VECTOR
// The five filters' costs, a sum a filter, over the vectors a run of bytes.
struct TFilterCostLanes {
    V none = Zero(), sub = Zero(), up = Zero(), average = Zero(), paeth = Zero();
    // The bytes of cur from i on, one vector.
    void Add(const uint8_t* cur, const uint8_t* prior, int32_t i, int32_t d) {
        const V x = Load(cur + i), a = Load(cur + i - d), b = Load(prior + i), c = Load(prior + i - d);
        none = AddCost(none, x);
        sub = AddCost(sub, Sub(x, a));
        up = AddCost(up, Sub(x, b));
        average = AddCost(average, Sub(x, AvgDown(a, b)));
        paeth = AddCost(paeth, Sub(x, PaethVector(a, b, c)));
    }
    void AddTo(uint64_t costs[5]) const {
        costs[0] += Total(none);
        costs[1] += Total(sub);
        costs[2] += Total(up);
        costs[3] += Total(average);
        costs[4] += Total(paeth);
    }
};
#endif

}  // namespace

// The cost of each of the five filters on cur (n bytes; d bytes per pixel).
void FilterCosts(const uint8_t* cur, const uint8_t* prior, int32_t n, int32_t d, uint64_t costs[5]) {
    for (int t = 0; t < 5; ++t) costs[t] = 0;
    const int32_t head = d < n ? d : n;
    ScalarPart(cur, prior, 0, head, d, costs, 0, nullptr);
    int32_t i = head;
#if PNG_FAST_VECTOR
    TFilterCostLanes lanes;
    for (; i + PNG_FAST_VECTOR <= n; i += PNG_FAST_VECTOR) lanes.Add(cur, prior, i, d);
    lanes.AddTo(costs);
#endif
    ScalarPart(cur, prior, i, n, d, costs, 0, nullptr);
}

// Filter type 0 to 4 applied to cur (n bytes) into out.
void FilterRow(int type, const uint8_t* cur, const uint8_t* prior, uint8_t* out, int32_t n, int32_t d) {
    const int32_t head = d < n ? d : n;
    ScalarPart(cur, prior, 0, head, d, nullptr, type, out);
    int32_t i = head;
#if PNG_FAST_VECTOR
    switch (type) {
        case 0: std::memcpy(out + i, cur + i, static_cast<size_t>(n - i)); return;
        case 1:
            for (; i + PNG_FAST_VECTOR <= n; i += PNG_FAST_VECTOR) Store(out + i, Sub(Load(cur + i), Load(cur + i - d)));
            break;
        case 2:
            for (; i + PNG_FAST_VECTOR <= n; i += PNG_FAST_VECTOR) Store(out + i, Sub(Load(cur + i), Load(prior + i)));
            break;
        case 3:
            for (; i + PNG_FAST_VECTOR <= n; i += PNG_FAST_VECTOR)
                Store(out + i, Sub(Load(cur + i), AvgDown(Load(cur + i - d), Load(prior + i))));
            break;
        default:
            for (; i + PNG_FAST_VECTOR <= n; i += PNG_FAST_VECTOR)
                Store(out + i,
                      Sub(Load(cur + i), PaethVector(Load(cur + i - d), Load(prior + i), Load(prior + i - d))));
    }
#endif
    ScalarPart(cur, prior, i, n, d, nullptr, type, out);
}

// The cost of each filter over the bytes a choice looks at: from the second pixel on,
// the first 64 of every 256 (all of a short row), which choose about as well as the
// whole row at a quarter of the work.
void SampledFilterCosts(const uint8_t* cur, const uint8_t* prior, int32_t n, int32_t d, uint64_t costs[5]) {
    for (int t = 0; t < 5; ++t) costs[t] = 0;
    int32_t base = d;
#ifdef PNG_FAST_VBMI
    {
        __m512i none = _mm512_setzero_si512(), sub = none, up = none, average = none, paeth = none;
        auto add = [](__m512i& sums, __m512i r) {
            sums = _mm512_add_epi64(sums, _mm512_sad_epu8(_mm512_abs_epi8(r), _mm512_setzero_si512()));
        };
        for (; base + SampleRun <= n; base += SampleEvery) {
            const __m512i x = _mm512_loadu_si512(cur + base), a = _mm512_loadu_si512(cur + base - d);
            const __m512i b = _mm512_loadu_si512(prior + base), c = _mm512_loadu_si512(prior + base - d);
            add(none, x);
            add(sub, _mm512_sub_epi8(x, a));
            add(up, _mm512_sub_epi8(x, b));
            const __m512i down = _mm512_sub_epi8(_mm512_avg_epu8(a, b),
                                                 _mm512_and_si512(_mm512_xor_si512(a, b), _mm512_set1_epi8(1)));
            add(average, _mm512_sub_epi8(x, down));
            add(paeth, _mm512_sub_epi8(x, Paeth64(a, b, c)));
        }
        costs[0] += static_cast<uint64_t>(_mm512_reduce_add_epi64(none));
        costs[1] += static_cast<uint64_t>(_mm512_reduce_add_epi64(sub));
        costs[2] += static_cast<uint64_t>(_mm512_reduce_add_epi64(up));
        costs[3] += static_cast<uint64_t>(_mm512_reduce_add_epi64(average));
        costs[4] += static_cast<uint64_t>(_mm512_reduce_add_epi64(paeth));
    }
#endif
#if PNG_FAST_VECTOR
    TFilterCostLanes lanes;
    for (; base + SampleRun <= n; base += SampleEvery)
        for (int32_t i = base; i < base + SampleRun; i += PNG_FAST_VECTOR) lanes.Add(cur, prior, i, d);
    lanes.AddTo(costs);
#endif
    for (; base < n; base += SampleEvery)
        ScalarPart(cur, prior, base, n - base < SampleRun ? n : base + SampleRun, d, costs, 0, nullptr);
}

// Filter type 0 to 4 applied to cur: out[0] the type, out[1, n] the residuals; returns
// adler carried on over those n + 1 bytes.
uint32_t FilterRowAdler(int type, const uint8_t* cur, const uint8_t* prior, uint8_t* out, int32_t n, int32_t d,
                        uint32_t adler) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    out[0] = static_cast<uint8_t>(type);
    uint8_t* residuals = out + 1;
    const int32_t head = d < n ? d : n;
    ScalarPart(cur, prior, 0, head, d, nullptr, type, residuals);
    AdlerBytes(a, b, out, static_cast<size_t>(head) + 1);
    int32_t i = head;
#ifdef PNG_FAST_VBMI
    {
        TAdlerLanes64 wide;
        auto run = [&](auto residual) {
            for (; i + 64 <= n; i += 64) {
                const __m512i r = residual(i);
                _mm512_storeu_si512(residuals + i, r);
                wide.Add(r);
                if (wide.Full()) wide.Fold(a, b);
            }
        };
        auto at = [](const uint8_t* p) { return _mm512_loadu_si512(p); };
        switch (type) {
            case 0: run([&](int32_t k) { return at(cur + k); }); break;
            case 1: run([&](int32_t k) { return _mm512_sub_epi8(at(cur + k), at(cur + k - d)); }); break;
            case 2: run([&](int32_t k) { return _mm512_sub_epi8(at(cur + k), at(prior + k)); }); break;
            case 3:
                run([&](int32_t k) {
                    const __m512i left = at(cur + k - d), above = at(prior + k);
                    const __m512i down = _mm512_sub_epi8(_mm512_avg_epu8(left, above),
                                                         _mm512_and_si512(_mm512_xor_si512(left, above),
                                                                          _mm512_set1_epi8(1)));
                    return _mm512_sub_epi8(at(cur + k), down);
                });
                break;
            default:
                run([&](int32_t k) {
                    return _mm512_sub_epi8(at(cur + k), Paeth64(at(cur + k - d), at(prior + k), at(prior + k - d)));
                });
        }
        wide.Fold(a, b);
    }
#endif
#if PNG_FAST_VECTOR
    TAdlerLanes lanes;
    auto run = [&](auto residual) {
        for (; i + PNG_FAST_VECTOR <= n; i += PNG_FAST_VECTOR) {
            const V r = residual(i);
            Store(residuals + i, r);
            lanes.Add(r);
            if (lanes.Full()) lanes.Fold(a, b);
        }
    };
    switch (type) {
        case 0: run([&](int32_t k) { return Load(cur + k); }); break;
        case 1: run([&](int32_t k) { return Sub(Load(cur + k), Load(cur + k - d)); }); break;
        case 2: run([&](int32_t k) { return Sub(Load(cur + k), Load(prior + k)); }); break;
        case 3: run([&](int32_t k) { return Sub(Load(cur + k), AvgDown(Load(cur + k - d), Load(prior + k))); }); break;
        default:
            run([&](int32_t k) {
                return Sub(Load(cur + k), PaethVector(Load(cur + k - d), Load(prior + k), Load(prior + k - d)));
            });
    }
    lanes.Fold(a, b);
#endif
    ScalarPart(cur, prior, i, n, d, nullptr, type, residuals);
    AdlerBytes(a, b, residuals + i, static_cast<size_t>(n - i));
    return b << 16 | a;
}

namespace {

#if !PNG_FAST_VECTOR
// Bytes of x that are zero get their high bit set, exactly (no borrow between lanes).
inline uint64_t ZeroBytes(uint64_t x) {
    constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((x & Low7) + Low7) | x | Low7);
}

inline uint64_t EqualMask64(const uint8_t* a, const uint8_t* b) {
    uint64_t mask = 0;
    for (int k = 0; k < 8; ++k) {
        // The high bit of each byte gathered into the byte's bit of an 8-bit mask.
        const uint64_t z = ZeroBytes(Load64(a + 8 * k) ^ Load64(b + 8 * k)) >> 7;
        mask |= ((z * 0x0102040810204080ull) >> 56) << (8 * k);
    }
    return mask;
}
#endif

inline uint32_t Hash4(uint32_t bytes) { return (bytes * 0x9E3779B1u) >> (32 - RecentHashBits); }
constexpr size_t MaxDistance = 32768;
// Positions between look-ups of earlier copies (every one goes in the table): two
// pixels of three bytes find more of a screen's copies than five bytes did, with fewer
// look-ups; where pixels of four bytes or more are looked at too (alpha images), five.
// And the most bytes a copy found is taken back over the literals before it.
constexpr uint32_t RecentStep = 6;
constexpr uint32_t RecentPixelStep = 5;
constexpr uint32_t RecentBack = 6;
// Bytes copied per look-up for the look-ups to have paid.
constexpr uint32_t RecentWorthBytes = 1;
// Literals may be counted in the first quarter of every 64 KiB alone: the codes fit
// the block's statistics about as well, for a quarter of the counting.
constexpr size_t SamplePeriod = 64 * 1024;
constexpr size_t SampleLength = SamplePeriod / 8;

// Length of the common prefix of a and b, at most limit.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
#ifdef PNG_FAST_VBMI
    while (n + 64 <= limit) {
        const uint64_t equal = EqualMask64(a + n, b + n);
        if (~equal) return n + static_cast<uint32_t>(__builtin_ctzll(~equal));
        n += 64;
    }
#endif
#if PNG_FAST_VECTOR
    // Long runs and repeated rows are common: a vector at a time.
    while (n + PNG_FAST_VECTOR <= limit) {
        const auto equal = static_cast<uint32_t>(
#if PNG_FAST_VECTOR == 32
            _mm256_movemask_epi8(Equal(Load(a + n), Load(b + n))));
        if (equal != 0xFFFFFFFFu) return n + static_cast<uint32_t>(__builtin_ctz(~equal));
#else
            _mm_movemask_epi8(Equal(Load(a + n), Load(b + n))));
        if (equal != 0xFFFFu) return n + static_cast<uint32_t>(__builtin_ctz(~equal));
#endif
        n += PNG_FAST_VECTOR;
    }
#endif
    while (n + 8 <= limit) {
        const uint64_t x = Load64(a + n) ^ Load64(b + n);
        if (x) return n + static_cast<uint32_t>(__builtin_ctzll(x) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Whether a[0, 258) == b[0, 258), without a branch on where they part.
inline bool Repeats258(const uint8_t* a, const uint8_t* b) {
    uint64_t all = ~uint64_t{0};
    for (int k = 0; k < 4; ++k) all &= EqualMask64(a + 64 * k, b + 64 * k);
    uint16_t lastA, lastB;
    std::memcpy(&lastA, a + 256, 2);
    std::memcpy(&lastB, b + 256, 2);
    return (all == ~uint64_t{0}) & (lastA == lastB);
}

// Literal counts in four tables, so that equal bytes in a row do not wait on each
// other's increments.
struct TLiteralCounts {
    uint32_t Table[4][256];
    // count bytes from p; up to 3 past them may be read.
    void Add(const uint8_t* p, size_t count) {
        size_t k = 0;
        for (; k + 4 <= count; k += 4) {
            ++Table[0][p[k]];
            ++Table[1][p[k + 1]];
            ++Table[2][p[k + 2]];
            ++Table[3][p[k + 3]];
        }
        // The last few counted or not by their place, not by a guess at how many.
        const size_t left = count - k;
        Table[0][p[k]] += left > 0;
        Table[1][p[k + 1]] += left > 1;
        Table[2][p[k + 2]] += left > 2;
    }
};

}  // namespace

namespace {

// The finder looks at positions a chunk at a time through bitmaps of equal bytes, one
// bit a position, made only for the chunks it looks through (not those a long match
// leaps over) and kept in the first level of cache.
constexpr size_t ChunkWords = 16;
constexpr size_t ChunkPositions = 64 * ChunkWords;

// Word w of bits: positions from + 64w on, bit k set where data[p] == data[p - distance]
// (never for p < distance or p >= end); words words.
void EqualBits(const uint8_t* data, size_t from, size_t end, size_t distance, uint64_t* bits, size_t words) {
    // The words whose 64 bytes and their sources are all in the data go by vectors.
    const size_t first = from >= distance ? 0 : (distance - from + 63) / 64;
    const size_t last = end >= from + 64 ? std::min(words, (end - from - 64) / 64 + 1) : 0;
    for (size_t w = 0; w < words; ++w) {
        if (w >= first && w < last) {
            const size_t stop = last;
            for (; w < stop; ++w) bits[w] = EqualMask64(data + from + 64 * w, data + from + 64 * w - distance);
            if (w == words) break;
        }
        const size_t p = from + 64 * w;
        uint64_t word = 0;
        for (size_t k = 0; k < 64 && p + k < end; ++k)
            if (p + k >= distance && data[p + k] == data[p + k - distance]) word |= uint64_t{1} << k;
        bits[w] = word;
    }
}

// A run, a repeated pixel or a repeat of the row above is looked for where it is eight
// bytes at least: shorter ones cost about what their literals would, and break up the
// longer copies the look-ups find.
constexpr int ShortestKnownMatch = 8;

// Where n equal pairs start: bit k of the result where bits k to k + n - 1 (on into the
// next word) are all set.
template <int N>
inline uint64_t InARow(uint64_t e, uint64_t next) {
    uint64_t all = e;
    for (int k = 1; k < N; ++k) all &= e >> k | next << (64 - k);
    return all;
}

// The bitmaps of one chunk: per kind of match (a run, the pixel before, the row
// above), where the bytes equal those the kind's distance back (a word more, for the
// starts at the chunk's end); any: where one kind starts with ShortestKnownMatch bytes
// at least.
struct TChunkBits {
    uint64_t Run[ChunkWords + 1], Pixel[ChunkWords + 1], Above[ChunkWords + 1];
    uint64_t Any[ChunkWords];
};

template <bool LookAtPixel>
size_t FindMatchesOf(const uint8_t* data, size_t begin, size_t end, uint32_t stride, uint32_t pixel,
                     TMatchRecord* records, size_t maxRecords, TSymbolCounts& counts, TFinderState& state,
                     size_t& stop) {
    // recent holds 0 for none: position 0 is never a match's source worth having.
    uint32_t* const recent = state.Recent;
    TLiteralCounts literalCounts;
    std::memset(&literalCounts, 0, sizeof literalCounts);
    uint64_t allLiterals = 0;
    bool sampled = false;
    // Only where literals make up most of the first sample, as in a photo, are they
    // counted in a sample: where they are few, their statistics vary too much from
    // place to place. A copy found later that reaches back over a few counted literals
    // leaves them counted (the counts only fit the codes; every literal written has one).
    bool decided = false, sampling = false;
    auto addLiterals = [&](size_t at, size_t n) {
        if (decided && !sampling) {
            allLiterals += n;
            literalCounts.Add(data + at, n);
            return;
        }
        while (n > 0) {
            const size_t offset = at - begin;
            const size_t piece = std::min(n, SampleLength - (offset & (SampleLength - 1)));
            if (!decided && offset >= SampleLength) {
                decided = true;
                sampling = allLiterals * 8 >= offset * 7;
            }
            allLiterals += piece;
            if (!sampling || (offset & (SamplePeriod - 1)) < SampleLength) literalCounts.Add(data + at, piece);
            else sampled = true;
            at += piece;
            n -= piece;
        }
    };
    bool useRecent = true;
    constexpr uint32_t step = LookAtPixel ? RecentPixelStep : RecentStep;
    uint32_t probes = 0, copied = 0;
    size_t count = 0;
    size_t i = begin;
    uint32_t literals = 0;
    auto addMatch = [&](uint32_t length, uint32_t distance) {
        TMatchRecord& r = records[count++];
        r.Literals = literals;
        literals = 0;
        r.Length = static_cast<uint16_t>(length);
        r.Distance = static_cast<uint16_t>(distance);
        CountMatch(counts, length, distance);
        i += length;
    };

    TChunkBits bits;
    size_t chunk = SIZE_MAX;  // the first position of the chunk in bits
    const bool lookAbove = stride != 0;
    auto load = [&](size_t at) {
        chunk = begin + ((at - begin) & ~(ChunkPositions - 1));
        constexpr size_t words = ChunkWords + 1;
        EqualBits(data, chunk, end, 1, bits.Run, words);
        if (LookAtPixel) EqualBits(data, chunk, end, pixel, bits.Pixel, words);
        if (lookAbove) EqualBits(data, chunk, end, stride, bits.Above, words);
        for (size_t w = 0; w < ChunkWords; ++w) {
            uint64_t any = InARow<ShortestKnownMatch>(bits.Run[w], bits.Run[w + 1]);
            if (LookAtPixel) any |= InARow<ShortestKnownMatch>(bits.Pixel[w], bits.Pixel[w + 1]);
            if (lookAbove) any |= InARow<ShortestKnownMatch>(bits.Above[w], bits.Above[w + 1]);
            bits.Any[w] = any;
        }
    };
    // The first position from at on where a run, a repeated pixel or the row above
    // starts, or end.
    auto nextStart = [&](size_t at) -> size_t {
        while (at < end) {
            if (at < chunk || at - chunk >= ChunkPositions) load(at);
            size_t w = (at - chunk) >> 6;
            uint64_t m = bits.Any[w] & (~uint64_t{0} << ((at - chunk) & 63));
            for (;;) {
                if (m) return std::min(end, chunk + 64 * w + static_cast<size_t>(__builtin_ctzll(m)));
                if (++w == ChunkWords) break;
                m = bits.Any[w];
            }
            at = chunk + ChunkPositions;
        }
        return end;
    };

    // The longest a match from position at can be.
    auto reach = [&](size_t at) { return static_cast<uint32_t>(end - at < 258 ? end - at : 258); };
    // The start found last: the next from any position up to it (a copy found on the
    // way there leaves it the next).
    size_t start = 0;
    bool started = false;
    while (i < end && count + 2 < maxRecords) {
        if (!started || i > start) {
            start = nextStart(i);
            started = true;
        }
        size_t span = start - i;
        if (useRecent && span >= step) {
            // Neither a run, a pixel nor the row above: an earlier copy of these bytes
            // within the window, as on a screen where the same glyph or border comes back
            // along a row too long for the row above to be in reach. Every position goes
            // in the table but one in step is looked up: a copy of step + 3 bytes or more
            // is still found, and its start by going back over the literals before it.
            bool found = false;
            size_t k = 0;
            for (; k + step <= span && i + k + 8 <= end; k += step) {
                size_t at = i + k;
                const uint32_t bytes = Load32(data + at);
                size_t candidate = recent[Hash4(bytes)];
                // With alpha, where the copies are short and many (the soft edges of
                // sprites), a second look two bytes on: the longer copy is taken.
                const uint32_t later = LookAtPixel ? Load32(data + at + 2) : 0;
                const size_t laterCandidate = LookAtPixel ? recent[Hash4(later)] : 0;
                for (uint32_t j = 0; j < step; ++j) recent[Hash4(Load32(data + at + j))] = static_cast<uint32_t>(at + j);
                // Where the copies found cover little of what was looked through, as in a
                // photo's noise, the rest of the block goes without the look-ups.
                if (++probes == state.Trial && copied < probes * RecentWorthBytes) useRecent = false;
                const bool here = candidate && candidate < at && at - candidate <= MaxDistance &&
                                  Load32(data + candidate) == bytes;
                const bool on = LookAtPixel && laterCandidate && laterCandidate < at + 2 &&
                                at + 2 - laterCandidate <= MaxDistance && Load32(data + laterCandidate) == later;
                if (!here && !on) continue;
                uint32_t length = here ? CommonLength(data + at, data + candidate, reach(at)) : 0;
                if (on) {
                    const uint32_t laterLength = CommonLength(data + at + 2, data + laterCandidate, reach(at + 2));
                    if (!here || laterLength > length + 2) {
                        length = laterLength;
                        at += 2;
                        k += 2;
                        candidate = laterCandidate;
                    }
                }
                const uint32_t distance = static_cast<uint32_t>(at - candidate);
                uint32_t back = 0;
                while (back < literals + k && back < RecentBack && candidate > back &&
                       data[at - back - 1] == data[candidate - back - 1] && length + back < 258)
                    ++back;
                // A short copy costs about what its literals would, more so far back, and
                // breaks up what the literals' codes and the copies after it could take.
                if (length + back < (distance > 256 ? 8u : 6u)) continue;
                copied += length + back;
                addLiterals(i, k);
                literals += static_cast<uint32_t>(k);
                literals -= back;
                i = at - back;
                addMatch(length + back, distance);
                found = true;
                break;
            }
            if (found) continue;
        }
        if (span) {
            addLiterals(i, span);
            literals += static_cast<uint32_t>(span);
            i = start;
        }
        if (i >= end) break;
        // One kind of match at least starts here; the longest is taken, of equals the
        // nearest, whose distance costs fewest bits.
        const size_t w = (i - chunk) >> 6, bit = (i - chunk) & 63;
        const uint32_t limit = static_cast<uint32_t>(end - i < 258 ? end - i : 258);
        uint32_t length = (bits.Run[w] >> bit) & 1 ? CommonLength(data + i, data + i - 1, limit) : 0, distance = 1;
        if (LookAtPixel && length < limit && (bits.Pixel[w] >> bit) & 1) {
            const uint32_t pixelLength = CommonLength(data + i, data + i - pixel, limit);
            if (pixelLength > length) {
                length = pixelLength;
                distance = pixel;
            }
        }
        if (lookAbove && length < limit && (bits.Above[w] >> bit) & 1) {
            const uint32_t aboveLength = CommonLength(data + i, data + i - stride, limit);
            if (aboveLength > length) {
                length = aboveLength;
                distance = stride;
            }
        }
        addMatch(length, distance);
        // A whole match is often followed by another as long, in a flat area or a row
        // repeated: a run, or else the same distance again, tried first without the
        // bitmaps. Short of 258 the bitmaps decide, as anywhere.
        while (length == 258 && end - i >= 258 && count + 2 < maxRecords) {
            if (distance != 1 && Repeats258(data + i, data + i - 1)) distance = 1;
            else if (!Repeats258(data + i, data + i - distance)) break;
            addMatch(258, distance);
        }
    }
    // The literals left over ride on a record of length 0.
    if (literals) {
        TMatchRecord& r = records[count++];
        r.Literals = literals;
        r.Length = 0;
        r.Distance = 0;
    }
    uint32_t seen[256];
    uint64_t seenTotal = 0;
    for (int s = 0; s < 256; ++s) {
        seen[s] = literalCounts.Table[0][s] + literalCounts.Table[1][s] + literalCounts.Table[2][s] +
                  literalCounts.Table[3][s];
        seenTotal += seen[s];
    }
    // Counts from a sample scaled to all the literals, and one more for each byte
    // value, since any may come up where nothing was counted.
    for (int s = 0; s < 256; ++s)
        counts.LitLen[s] += sampled ? static_cast<uint32_t>(seenTotal ? seen[s] * allLiterals / seenTotal + 1 : 1)
                                    : seen[s];
    state.Failed = useRecent ? 0 : state.Failed + 1;
    state.Trial = state.Failed < 2 ? RecentTrial : std::max(RecentTrial >> (state.Failed - 1), ShortestRecentTrial);
    stop = i;
    return count;
}

}  // namespace

// The search without the pixel's look where there is no pixel to look at, so that it
// costs nothing there.
size_t FindMatches(const uint8_t* data, size_t begin, size_t end, uint32_t stride, uint32_t pixel, TMatchRecord* records,
                   size_t maxRecords, TSymbolCounts& counts, TFinderState& state, size_t& stop) {
    return pixel ? FindMatchesOf<true>(data, begin, end, stride, pixel, records, maxRecords, counts, state, stop)
                 : FindMatchesOf<false>(data, begin, end, stride, 0, records, maxRecords, counts, state, stop);
}

namespace {

#ifdef PNG_FAST_VBMI
// The literal codes as byte tables for look-ups of 64 bytes at a time: each table's
// 256 entries in four vectors.
struct TVectorLiteralCodes {
    __m512i Bits[4], Low[4], High[4];
    explicit TVectorLiteralCodes(const TBlockCodes& codes) {
        alignas(64) uint8_t low[256], high[256];
        for (int c = 0; c < 256; ++c) {
            low[c] = static_cast<uint8_t>(codes.LiteralCode[c]);
            high[c] = static_cast<uint8_t>(codes.LiteralCode[c] >> 8);
        }
        for (int k = 0; k < 4; ++k) {
            Bits[k] = _mm512_loadu_si512(codes.LiteralBits + 64 * k);
            Low[k] = _mm512_load_si512(low + 64 * k);
            High[k] = _mm512_load_si512(high + 64 * k);
        }
    }
};

// Entry x of a 256-byte table for each byte x; high: the bytes from 128 on.
inline __m512i Look(const __m512i table[4], __m512i x, __mmask64 high) {
    return _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(table[0], x, table[1]),
                                  _mm512_permutex2var_epi8(table[2], x, table[3]));
}

// Two neighbours' codes made one: in each lane of twice their width, the second's
// code after the first's bits, and the sum of their lengths.
inline void PairUp32(__m512i& code, __m512i& length) {
    const __m512i low = _mm512_set1_epi32(0xFFFF);
    const __m512i first = _mm512_and_si512(length, low);
    code = _mm512_or_si512(_mm512_and_si512(code, low), _mm512_sllv_epi32(_mm512_srli_epi32(code, 16), first));
    length = _mm512_add_epi32(first, _mm512_srli_epi32(length, 16));
}
inline void PairUp64(__m512i& code, __m512i& length) {
    const __m512i low = _mm512_set1_epi64(0xFFFFFFFF);
    const __m512i first = _mm512_and_si512(length, low);
    code = _mm512_or_si512(_mm512_and_si512(code, low), _mm512_sllv_epi64(_mm512_srli_epi64(code, 32), first));
    length = _mm512_add_epi64(first, _mm512_srli_epi64(length, 32));
}

// The codes of 64 literals from q, four to each of 16 words (at most 60 bits), and
// each word's length; whether every word has 56 bits at most (always so with codes of
// up to 14 bits, and nearly always with longer ones, which are rare by their making).
inline bool LiteralWords(const TVectorLiteralCodes& t, const uint8_t* q, uint64_t words[16], uint64_t lengths[16]) {
    const __m512i x = _mm512_loadu_si512(q);
    const __mmask64 high = _mm512_movepi8_mask(x);
    const __m512i bits = Look(t.Bits, x, high);
    const __m512i low = Look(t.Low, x, high), highByte = Look(t.High, x, high);
    // Bytes k and 64 + k side by side: the 16-bit codes of literals 0 to 31, then 32 to 63.
    alignas(64) static constexpr uint8_t Interleave[2][64] = {
        {0,  64, 1,  65, 2,  66, 3,  67, 4,  68, 5,  69, 6,  70, 7,  71, 8,  72, 9,  73, 10, 74,
         11, 75, 12, 76, 13, 77, 14, 78, 15, 79, 16, 80, 17, 81, 18, 82, 19, 83, 20, 84, 21, 85,
         22, 86, 23, 87, 24, 88, 25, 89, 26, 90, 27, 91, 28, 92, 29, 93, 30, 94, 31, 95},
        {32, 96,  33, 97,  34, 98,  35, 99,  36, 100, 37, 101, 38, 102, 39, 103, 40, 104, 41, 105, 42, 106,
         43, 107, 44, 108, 45, 109, 46, 110, 47, 111, 48, 112, 49, 113, 50, 114, 51, 115, 52, 116, 53, 117,
         54, 118, 55, 119, 56, 120, 57, 121, 58, 122, 59, 123, 60, 124, 61, 125, 62, 126, 63, 127}};
    __mmask8 longer = 0;
    for (int half = 0; half < 2; ++half) {
        __m512i code = _mm512_permutex2var_epi8(low, _mm512_load_si512(Interleave[half]), highByte);
        __m512i length = _mm512_cvtepu8_epi16(half ? _mm512_extracti64x4_epi64(bits, 1) : _mm512_castsi512_si256(bits));
        PairUp32(code, length);
        PairUp64(code, length);
        _mm512_storeu_si512(words + 8 * half, code);
        _mm512_storeu_si512(lengths + 8 * half, length);
        longer = static_cast<__mmask8>(longer | _mm512_cmpgt_epu64_mask(length, _mm512_set1_epi64(56)));
    }
    return longer == 0;
}
#endif

// The records' symbols through a 64-bit buffer kept in registers; after each flush
// fewer than 8 bits wait, so Group literals (three, or four of up to 14 bits) or one
// match (up to 48 bits) fit before the next. A record's last Group literals or fewer
// go as a group whose missing members have no bits, so that how many there are is not
// guessed at again; they read up to Group - 1 bytes past the last literal.
template <int Group>
void WriteSymbolsOf(TBitState& bits, const uint8_t* data, const TMatchRecord* records, size_t count,
                    const TBlockCodes& codes) {
    uint8_t* out = bits.Out;
    uint64_t pending = bits.Pending;
    uint64_t filled = static_cast<uint64_t>(bits.Count);
    auto put = [&](uint32_t entry) {
        pending |= uint64_t{entry & 0xFFFFFF} << filled;
        filled += entry >> 24;
    };
    auto flush = [&] {
        std::memcpy(out, &pending, 8);
        const uint64_t bytes = filled >> 3;
        out += bytes;
        pending >>= 8 * bytes;  // bytes < 8
        filled &= 7;
    };
    const uint32_t* literalCode = codes.LiteralCode;
    const uint8_t* literalBits = codes.LiteralBits;
    // Literals made into one word apart from the buffer, so that only the word's append
    // waits on the bits before; members from n on count for nothing.
    auto group = [&](const uint8_t* q, uint32_t n) {
        uint64_t word = 0, length = 0;
        for (int j = 0; j < Group; ++j) {
            const uint64_t keep = uint64_t{0} - static_cast<uint64_t>(static_cast<uint32_t>(j) < n);
            word |= (uint64_t{literalCode[q[j]]} & keep) << length;
            length += literalBits[q[j]] & keep;
        }
        pending |= word << filled;
        filled += length;
        flush();
    };
#ifdef PNG_FAST_VBMI
    const TVectorLiteralCodes vectorCodes(codes);
    // A word of four literals (up to 60 bits) after up to 7 waiting: bits that do not
    // fit the buffer go to the next.
    auto append = [&](uint64_t word, uint64_t length) {
        const uint64_t spill = (word >> 1) >> (63 - filled);
        pending |= word << filled;
        std::memcpy(out, &pending, 8);
        const uint64_t total = filled + length;
        out += total >> 3;
        pending = total >= 64 ? spill : pending >> (total & 56);
        filled = total & 7;
    };
#endif
    const uint8_t* p = data;
    for (size_t r = 0; r < count; ++r) {
        const TMatchRecord& m = records[r];
        if (uint32_t n = m.Literals) {
#ifdef PNG_FAST_VBMI
            for (; n >= 64; n -= 64, p += 64) {
                uint64_t words[16], lengths[16];
                // Words that fit beside the bits waiting go the short way.
                if (LiteralWords(vectorCodes, p, words, lengths)) {
                    for (int k = 0; k < 16; ++k) {
                        pending |= words[k] << filled;
                        filled += lengths[k];
                        flush();
                    }
                } else {
                    for (int k = 0; k < 16; ++k) append(words[k], lengths[k]);
                }
            }
#endif
            for (; n > Group; n -= Group, p += Group) group(p, Group);
            group(p, n);
            p += n;
        }
        if (m.Length == 0) continue;
        put(codes.Length[m.Length]);
        const uint8_t dc = DistanceCode(m.Distance);
        put(codes.Distance[dc]);
        pending |= static_cast<uint64_t>(m.Distance - DistanceBase[dc]) << filled;
        filled += DistanceExtra[dc];
        flush();
        p += m.Length;
    }
    put(codes.EndOfBlock);
    flush();
    bits = {out, pending, static_cast<int>(filled)};
}

}  // namespace

void WriteSymbols(TBitState& bits, const uint8_t* data, const TMatchRecord* records, size_t count,
                  const TBlockCodes& codes) {
    if (codes.LongestLiteral <= 14) WriteSymbolsOf<4>(bits, data, records, count, codes);
    else WriteSymbolsOf<3>(bits, data, records, count, codes);
}

}  // namespace PNG_FAST_KERNEL_SET
}  // namespace pngcodec

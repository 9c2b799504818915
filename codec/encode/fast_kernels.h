// The fast encoder's kernels: the cost of each row filter, the chosen filter applied,
// and the search for runs, repeats of the row above and other earlier copies. Written
// once; each file that includes this builds its own copy for the instruction set it is
// compiled for (fast_kernels.cpp: the baseline, plain loops; fast_kernels_sse41.cpp and
// fast_kernels_avx2.cpp, chosen at run time, with vectors of 16 and 32 bytes), so no
// copy built for one set reaches a processor without it. Every copy gives the same
// results. Private to the codec.
#pragma once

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

// Whether byte i is among those a row's filter choice looks at: the first 32 of every 128.
constexpr int32_t SampleEvery = 128;
constexpr int32_t SampleRun = 32;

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
    const uint32_t low = static_cast<uint32_t>(_mm256_movemask_epi8(Equal(Load(a), Load(b))));
    const uint32_t high = static_cast<uint32_t>(_mm256_movemask_epi8(Equal(Load(a + 32), Load(b + 32))));
    return uint64_t{high} << 32 | low;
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

}  // namespace

// The cost of each of the five filters on cur (n bytes; d bytes per pixel).
void FilterCosts(const uint8_t* cur, const uint8_t* prior, int32_t n, int32_t d, uint64_t costs[5]) {
    for (int t = 0; t < 5; ++t) costs[t] = 0;
    const int32_t head = d < n ? d : n;
    ScalarPart(cur, prior, 0, head, d, costs, 0, nullptr);
    int32_t i = head;
#if PNG_FAST_VECTOR
    V none = Zero(), sub = Zero(), up = Zero(), average = Zero(), paeth = Zero();
    for (; i + PNG_FAST_VECTOR <= n; i += PNG_FAST_VECTOR) {
        const V x = Load(cur + i), a = Load(cur + i - d), b = Load(prior + i), c = Load(prior + i - d);
        none = AddCost(none, x);
        sub = AddCost(sub, Sub(x, a));
        up = AddCost(up, Sub(x, b));
        average = AddCost(average, Sub(x, AvgDown(a, b)));
        paeth = AddCost(paeth, Sub(x, PaethVector(a, b, c)));
    }
    costs[0] += Total(none);
    costs[1] += Total(sub);
    costs[2] += Total(up);
    costs[3] += Total(average);
    costs[4] += Total(paeth);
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

// The cost of each filter over the bytes a choice looks at: the first 32 of every 128
// (all of a short row), which choose about as well as the whole row at a quarter of the work.
void SampledFilterCosts(const uint8_t* cur, const uint8_t* prior, int32_t n, int32_t d, uint64_t costs[5]) {
    for (int t = 0; t < 5; ++t) costs[t] = 0;
#if PNG_FAST_VECTOR
    V none = Zero(), sub = Zero(), up = Zero(), average = Zero(), paeth = Zero();
#endif
    for (int32_t base = 0; base < n; base += SampleEvery) {
        const int32_t to = n - base < SampleRun ? n : base + SampleRun;
#if PNG_FAST_VECTOR
        // Whole runs with the pixel to the left in the row go by vectors.
        if (base >= d && to == base + SampleRun) {
            for (int32_t i = base; i < to; i += PNG_FAST_VECTOR) {
                const V x = Load(cur + i), a = Load(cur + i - d), b = Load(prior + i), c = Load(prior + i - d);
                none = AddCost(none, x);
                sub = AddCost(sub, Sub(x, a));
                up = AddCost(up, Sub(x, b));
                average = AddCost(average, Sub(x, AvgDown(a, b)));
                paeth = AddCost(paeth, Sub(x, PaethVector(a, b, c)));
            }
            continue;
        }
#endif
        ScalarPart(cur, prior, base, to, d, costs, 0, nullptr);
    }
#if PNG_FAST_VECTOR
    costs[0] += Total(none);
    costs[1] += Total(sub);
    costs[2] += Total(up);
    costs[3] += Total(average);
    costs[4] += Total(paeth);
#endif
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

// Positions k < 32 where four equal pairs start: a[k..k+3] == b[k..k+3].
inline uint32_t FourEqualStarts(const uint8_t* a, const uint8_t* b) {
    const uint64_t e = EqualMask64(a, b);
    return static_cast<uint32_t>(e & (e >> 1) & (e >> 2) & (e >> 3));
}

inline uint32_t Hash4(uint32_t bytes) { return (bytes * 0x9E3779B1u) >> (32 - RecentHashBits); }
constexpr size_t MaxDistance = 32768;
// Look-ups tried in a block before they must have paid: bytes copied per look-up.
constexpr uint32_t RecentTrial = 1024;
constexpr uint32_t RecentWorthBytes = 1;
// Literals may be counted in the first quarter of every 64 KiB alone: the codes fit
// the block's statistics about as well, for a quarter of the counting.
constexpr size_t SamplePeriod = 64 * 1024;
constexpr size_t SampleLength = SamplePeriod / 4;

// Length of the common prefix of a and b, at most limit.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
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

// Literal counts in four tables, so that equal bytes in a row do not wait on each
// other's increments.
struct TLiteralCounts {
    uint32_t Table[4][256];
    void Add(const uint8_t* p, size_t count) {
        size_t k = 0;
        for (; k + 4 <= count; k += 4) {
            ++Table[0][p[k]];
            ++Table[1][p[k + 1]];
            ++Table[2][p[k + 2]];
            ++Table[3][p[k + 3]];
        }
        for (; k < count; ++k) ++Table[0][p[k]];
    }
};

}  // namespace

// Splits data[begin, end) into literals and matches of distance 1, stride (the row
// above, 0 for none) or, where neither is found, an earlier copy within the window,
// counting symbols into the block's histograms as it goes.
namespace {

template <bool LookAtPixel>
size_t FindMatchesOf(const uint8_t* data, size_t begin, size_t end, uint32_t stride, uint32_t pixel,
                     TMatchRecord* records, size_t maxRecords, TSymbolCounts& counts, uint32_t* recent, size_t& stop) {
    // recent holds 0 for none: position 0 is never a match's source worth having.
    TLiteralCounts literalCounts;
    std::memset(&literalCounts, 0, sizeof literalCounts);
    uint64_t allLiterals = 0;
    bool sampled = false;
    // A span's literals counted where it starts in a sample; a copy found later that
    // reaches back over a few of them leaves them counted (the counts only fit the
    // codes; every literal written has one).
    // Only where literals make up most of the first sample, as in a photo: where they
    // are few, their statistics vary too much from place to place.
    bool decided = false, sampling = false;
    auto addLiterals = [&](size_t at, size_t n) {
        if (!decided && at - begin >= SampleLength) {
            decided = true;
            sampling = allLiterals * 8 >= (at - begin) * 7;
        }
        allLiterals += n;
        if (!sampling || ((at - begin) & (SamplePeriod - 1)) < SampleLength) literalCounts.Add(data + at, n);
        else sampled = true;
    };
    bool useRecent = true;
    uint32_t probes = 0, copied = 0;
    size_t count = 0;
    size_t i = begin;
    uint32_t literals = 0;
    // The first byte of the data is never a match.
    if (i == 0 && i < end) {
        addLiterals(0, 1);
        literals = 1;
        i = 1;
    }
    auto addMatch = [&](uint32_t length, uint32_t distance) {
        TMatchRecord& r = records[count++];
        r.Literals = literals;
        literals = 0;
        r.Length = static_cast<uint16_t>(length);
        r.Distance = static_cast<uint16_t>(distance);
        CountMatch(counts, length, distance);
        i += length;
    };
    // Each pass looks at the 32 positions from i; 64 bytes are read ahead.
    while (i + 64 <= end && count + 1 < maxRecords) {
        const uint32_t run = FourEqualStarts(data + i, data + i - 1);
        const uint32_t above = stride && i >= stride ? FourEqualStarts(data + i, data + i - stride) : 0;
        // A pixel repeated, as the residuals of a gradient or of a flat colour are.
        const uint32_t same = LookAtPixel && i >= pixel ? FourEqualStarts(data + i, data + i - pixel) & ~run : 0;
        const uint32_t any = run | above | same;
        uint32_t span = any ? static_cast<uint32_t>(__builtin_ctz(any)) : 32;
        if (useRecent && span >= 5) {
            // Neither a run nor the row above: an earlier copy of these bytes within the
            // window, as on a screen where the same glyph or border comes back along a
            // row too long for the row above to be in reach. Every position goes in the
            // table but one in five is looked up: a copy of eight bytes or more is still
            // found, and its start by going back over the literals before it.
            bool found = false;
            uint32_t k = 0;
            for (; k + 5 <= span; k += 5) {
                const size_t at = i + k;
                const uint32_t bytes = Load32(data + at);
                const size_t candidate = recent[Hash4(bytes)];
                for (uint32_t j = 0; j < 5; ++j) recent[Hash4(Load32(data + at + j))] = static_cast<uint32_t>(at + j);
                // Where the copies found cover little of what was looked through, as in a
                // photo's noise, the rest of the block goes without the look-ups.
                if (++probes == RecentTrial && copied < probes * RecentWorthBytes) useRecent = false;
                if (!candidate || candidate >= at || at - candidate > MaxDistance || Load32(data + candidate) != bytes)
                    continue;
                const uint32_t distance = static_cast<uint32_t>(at - candidate);
                const uint32_t limit = static_cast<uint32_t>(end - at < 258 ? end - at : 258);
                const uint32_t length = CommonLength(data + at, data + candidate, limit);
                uint32_t back = 0;
                while (back < literals + k && back < 4 && candidate > back &&
                       data[at - back - 1] == data[candidate - back - 1] && length + back < 258)
                    ++back;
                // A short match far back costs about what its literals would.
                if (length + back < (distance > 256 ? 6u : 4u)) continue;
                copied += length + back;
                addLiterals(i, k);
                literals += k;
                literals -= back;
                i = at - back;
                addMatch(length + back, distance);
                found = true;
                break;
            }
            if (found) continue;
            if (!any) span = k;  // the look-ups end on a position of their own
        }
        addLiterals(i, span);
        literals += span;
        i += span;
        if (span == 32 || !((any >> span) & 1)) continue;
        const uint32_t limit = static_cast<uint32_t>(end - i < 258 ? end - i : 258);
        const uint32_t runLength = (run >> span) & 1 ? CommonLength(data + i, data + i - 1, limit) : 0;
        const uint32_t pixelLength =
            LookAtPixel && (same >> span) & 1 ? CommonLength(data + i, data + i - pixel, limit) : 0;
        const uint32_t aboveLength = (above >> span) & 1 ? CommonLength(data + i, data + i - stride, limit) : 0;
        // The longest; of equals, the nearest, whose distance costs fewest bits.
        if (runLength >= pixelLength && runLength >= aboveLength) addMatch(runLength, 1);
        else if (pixelLength >= aboveLength) addMatch(pixelLength, pixel);
        else addMatch(aboveLength, stride);
    }
    if (i + 64 > end) {
        addLiterals(i, end - i);
        literals += static_cast<uint32_t>(end - i);
        i = end;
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
    stop = i;
    return count;
}

}  // namespace

// The search without the pixel's look where there is no pixel to look at, so that it
// costs nothing there.
size_t FindMatches(const uint8_t* data, size_t begin, size_t end, uint32_t stride, uint32_t pixel, TMatchRecord* records,
                   size_t maxRecords, TSymbolCounts& counts, uint32_t* recent, size_t& stop) {
    return pixel ? FindMatchesOf<true>(data, begin, end, stride, pixel, records, maxRecords, counts, recent, stop)
                 : FindMatchesOf<false>(data, begin, end, stride, 0, records, maxRecords, counts, recent, stop);
}

// The records' symbols through a 64-bit buffer kept in registers; after each flush
// fewer than 8 bits wait, so three literals (up to 45 bits; four of up to 14) or one
// match (up to 48) fit before the next.
void WriteSymbols(TBitState& bits, const uint8_t* data, const TMatchRecord* records, size_t count,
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
    auto putLiteral = [&](uint64_t byte) {
        pending |= uint64_t{literalCode[byte]} << filled;
        filled += literalBits[byte];
    };
    const bool fourToAFlush = codes.LongestLiteral <= 14;
    const uint8_t* p = data;
    for (size_t r = 0; r < count; ++r) {
        const TMatchRecord& m = records[r];
        uint32_t n = m.Literals;
        // Eight at a time from one load, so that the stores of the output need not be
        // waited on before reading the input; four to a flush where no code is longer
        // than 14 bits.
        if (fourToAFlush) {
            for (; n >= 8; n -= 8, p += 8) {
                const uint64_t v = Load64(p);
                putLiteral(v & 0xFF);
                putLiteral((v >> 8) & 0xFF);
                putLiteral((v >> 16) & 0xFF);
                putLiteral((v >> 24) & 0xFF);
                flush();
                putLiteral((v >> 32) & 0xFF);
                putLiteral((v >> 40) & 0xFF);
                putLiteral((v >> 48) & 0xFF);
                putLiteral(v >> 56);
                flush();
            }
        }
        for (; n >= 8; n -= 8, p += 8) {
            const uint64_t v = Load64(p);
            putLiteral(v & 0xFF);
            putLiteral((v >> 8) & 0xFF);
            putLiteral((v >> 16) & 0xFF);
            flush();
            putLiteral((v >> 24) & 0xFF);
            putLiteral((v >> 32) & 0xFF);
            putLiteral((v >> 40) & 0xFF);
            flush();
            putLiteral((v >> 48) & 0xFF);
            putLiteral(v >> 56);
            flush();
        }
        for (; n >= 3; n -= 3, p += 3) {
            putLiteral(p[0]);
            putLiteral(p[1]);
            putLiteral(p[2]);
            flush();
        }
        for (; n > 0; --n, ++p) putLiteral(*p);
        flush();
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

}  // namespace PNG_FAST_KERNEL_SET
}  // namespace pngcodec

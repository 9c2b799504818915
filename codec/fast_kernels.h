// The fast encoder's kernels: the row filters with the cost of each result, and the
// search for runs, repeats of the row above and other earlier copies. Written once as plain loops; each file
// that includes this builds its own copy for the instruction set it is compiled for
// (fast_kernels.cpp: the baseline; fast_kernels_sse41.cpp and fast_kernels_avx2.cpp,
// chosen at run time), so no copy built for one set reaches a processor without it.
// Private to the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/fast_deflate.h"

#ifndef PNG_FAST_KERNEL_SET
#error "define PNG_FAST_KERNEL_SET before including this header"
#endif

namespace pngcodec {
namespace PNG_FAST_KERNEL_SET {
namespace {

// A residual's cost: its distance from zero, as a signed byte.
inline uint32_t Magnitude(uint8_t r) {
    const int32_t s = static_cast<int8_t>(r);
    return static_cast<uint32_t>(s < 0 ? -s : s);
}

uint32_t FilterNone(const uint8_t* __restrict cur, uint8_t* __restrict out, int32_t n) {
    uint32_t cost = 0;
    for (int32_t i = 0; i < n; ++i) {
        out[i] = cur[i];
        cost += Magnitude(cur[i]);
    }
    return cost;
}

uint32_t FilterSub(const uint8_t* __restrict cur, uint8_t* __restrict out, int32_t n, int32_t d) {
    uint32_t cost = 0;
    const int32_t head = d < n ? d : n;
    for (int32_t i = 0; i < head; ++i) {
        out[i] = cur[i];
        cost += Magnitude(cur[i]);
    }
    for (int32_t i = head; i < n; ++i) {
        const uint8_t r = static_cast<uint8_t>(cur[i] - cur[i - d]);
        out[i] = r;
        cost += Magnitude(r);
    }
    return cost;
}

uint32_t FilterUp(const uint8_t* __restrict cur, const uint8_t* __restrict prior, uint8_t* __restrict out,
                  int32_t n) {
    uint32_t cost = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t r = static_cast<uint8_t>(cur[i] - prior[i]);
        out[i] = r;
        cost += Magnitude(r);
    }
    return cost;
}

uint32_t FilterAverage(const uint8_t* __restrict cur, const uint8_t* __restrict prior,
                       uint8_t* __restrict out, int32_t n, int32_t d) {
    uint32_t cost = 0;
    const int32_t head = d < n ? d : n;
    for (int32_t i = 0; i < head; ++i) {
        const uint8_t r = static_cast<uint8_t>(cur[i] - (prior[i] >> 1));
        out[i] = r;
        cost += Magnitude(r);
    }
    for (int32_t i = head; i < n; ++i) {
        const uint8_t r = static_cast<uint8_t>(cur[i] - ((cur[i - d] + prior[i]) >> 1));
        out[i] = r;
        cost += Magnitude(r);
    }
    return cost;
}

uint32_t FilterPaeth(const uint8_t* __restrict cur, const uint8_t* __restrict prior,
                     uint8_t* __restrict out, int32_t n, int32_t d) {
    uint32_t cost = 0;
    const int32_t head = d < n ? d : n;
    for (int32_t i = 0; i < head; ++i) {
        const uint8_t r = static_cast<uint8_t>(cur[i] - prior[i]);
        out[i] = r;
        cost += Magnitude(r);
    }
    for (int32_t i = head; i < n; ++i) {
        const int16_t a = cur[i - d], b = prior[i], c = prior[i - d];
        const int16_t pa = static_cast<int16_t>(b > c ? b - c : c - b);
        const int16_t pb = static_cast<int16_t>(a > c ? a - c : c - a);
        const int16_t sum = static_cast<int16_t>(a + b - 2 * c);
        const int16_t pc = static_cast<int16_t>(sum < 0 ? -sum : sum);
        const int16_t pick = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        const uint8_t r = static_cast<uint8_t>(cur[i] - pick);
        out[i] = r;
        cost += Magnitude(r);
    }
    return cost;
}

// Bytes 0 of x that are zero get their high bit set, exactly (no borrow between lanes).
inline uint64_t ZeroBytes(uint64_t x) {
    constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((x & Low7) + Low7) | x | Low7);
}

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

constexpr int RecentBits = 14;

inline uint32_t Hash4(uint32_t bytes) { return (bytes * 0x9E3779B1u) >> (32 - RecentBits); }
constexpr size_t MaxDistance = 32768;
// Look-ups tried in a block before they must have paid: bytes copied per look-up.
constexpr uint32_t RecentTrial = 4096;
constexpr uint32_t RecentWorthBytes = 1;

// Length of the common prefix of a and b, at most limit.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    while (n + 8 <= limit) {
        const uint64_t x = Load64(a + n) ^ Load64(b + n);
        if (x) return n + static_cast<uint32_t>(__builtin_ctzll(x) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Where a run of four equal bytes of a and b starts among the first five positions:
// bit 7 of byte k set when a[k..k+3] == b[k..k+3].
inline uint64_t FourFrom(const uint8_t* a, const uint8_t* b) {
    const uint64_t z = ZeroBytes(Load64(a) ^ Load64(b));
    return z & (z >> 8) & (z >> 16) & (z >> 24) & 0x0000008080808080ull;
}

}  // namespace

// Splits data[begin, end) into literals and matches of distance 1, stride (the row
// above, 0 for none) or, where neither is found, an earlier copy within the window,
// counting symbols into the block's histograms as it goes.
size_t FindMatches(const uint8_t* data, size_t begin, size_t end, uint32_t stride, TMatchRecord* records,
                   size_t maxRecords, TSymbolCounts& counts, size_t& stop) {
    // The last position seen for each hash of four bytes; 0: none (position 0 is never
    // a match's source worth having).
    uint32_t recent[size_t{1} << RecentBits];
    std::memset(recent, 0, sizeof recent);
    bool useRecent = true;
    uint32_t probes = 0, copied = 0;
    size_t count = 0;
    size_t i = begin;
    uint32_t literals = 0;
    uint32_t* lit = counts.LitLen;
    const size_t runFrom = begin == 0 ? 1 : begin;
    // Literals up to the first position where the matchers may look.
    while (i < end && i < runFrom) {
        ++lit[data[i++]];
        ++literals;
    }
    while (i + 8 <= end && count + 1 < maxRecords) {
        const uint64_t run = FourFrom(data + i, data + i - 1);
        const uint64_t above = i >= stride && stride ? FourFrom(data + i, data + i - stride) : 0;
        const uint64_t any = run | above;
        if (!any && !useRecent) {
            ++lit[data[i]];
            ++lit[data[i + 1]];
            ++lit[data[i + 2]];
            ++lit[data[i + 3]];
            ++lit[data[i + 4]];
            literals += 5;
            i += 5;
            continue;
        }
        if (!any) {
            // Neither a run nor the row above: an earlier copy of these bytes within the
            // window, as on a screen where the same glyph or border comes back along a
            // row too long for the row above to be in reach. Every position goes in the
            // table but one in five is looked up: a copy of eight bytes or more is still
            // found, and its start by going back over the literals before it.
            uint32_t distance = 0, length = 0, back = 0;
            const uint32_t bytes = Load32(data + i);
            const size_t candidate = recent[Hash4(bytes)];
            for (uint32_t k = 0; k < 5; ++k) recent[Hash4(Load32(data + i + k))] = static_cast<uint32_t>(i + k);
            // Where the copies found cover little of what was looked through, as in a
            // photo's noise, the rest of the block goes without the look-ups.
            if (++probes == RecentTrial && copied < probes * RecentWorthBytes) useRecent = false;
            if (candidate && candidate < i && i - candidate <= MaxDistance && Load32(data + candidate) == bytes) {
                distance = static_cast<uint32_t>(i - candidate);
                const uint32_t limit = static_cast<uint32_t>(end - i < 258 ? end - i : 258);
                length = CommonLength(data + i, data + candidate, limit);
                while (back < literals && back < 4 && candidate > back &&
                       data[i - back - 1] == data[candidate - back - 1] && length + back < 258)
                    ++back;
            }
            // A short match far back costs about what its literals would.
            if (length + back < (distance > 256 ? 6u : 4u)) {
                ++lit[data[i]];
                ++lit[data[i + 1]];
                ++lit[data[i + 2]];
                ++lit[data[i + 3]];
                ++lit[data[i + 4]];
                literals += 5;
                i += 5;
                continue;
            }
            copied += length + back;
            for (uint32_t j = 1; j <= back; ++j) --lit[data[i - j]];
            TMatchRecord& r = records[count++];
            r.Literals = literals - back;
            literals = 0;
            r.Length = static_cast<uint16_t>(length + back);
            r.Distance = static_cast<uint16_t>(distance);
            CountMatch(counts, r.Length, distance);
            i += length;
            continue;
        }
        const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(any) >> 3);
        for (uint32_t j = 0; j < k; ++j) ++lit[data[i + j]];
        literals += k;
        i += k;
        const uint32_t limit = static_cast<uint32_t>(end - i < 258 ? end - i : 258);
        const uint32_t runLength = (run >> (8 * k)) & 0x80 ? CommonLength(data + i, data + i - 1, limit) : 0;
        const uint32_t aboveLength =
            (above >> (8 * k)) & 0x80 ? CommonLength(data + i, data + i - stride, limit) : 0;
        TMatchRecord& r = records[count++];
        r.Literals = literals;
        literals = 0;
        if (runLength >= aboveLength) {
            r.Length = static_cast<uint16_t>(runLength);
            r.Distance = 1;
        } else {
            r.Length = static_cast<uint16_t>(aboveLength);
            r.Distance = static_cast<uint16_t>(stride);
        }
        CountMatch(counts, r.Length, r.Distance);
        i += r.Length;
    }
    if (i + 8 > end) {
        while (i < end) {
            ++lit[data[i++]];
            ++literals;
        }
    }
    // The literals left over ride on a record of length 0.
    if (literals) {
        TMatchRecord& r = records[count++];
        r.Literals = literals;
        r.Length = 0;
        r.Distance = 0;
    }
    stop = i;
    return count;
}

uint32_t FilterRow(int type, const uint8_t* cur, const uint8_t* prior, uint8_t* out, int32_t n, int32_t d) {
    switch (type) {
        case 0: return FilterNone(cur, out, n);
        case 1: return FilterSub(cur, out, n, d);
        case 2: return FilterUp(cur, prior, out, n);
        case 3: return FilterAverage(cur, prior, out, n, d);
        default: return FilterPaeth(cur, prior, out, n, d);
    }
}

}  // namespace PNG_FAST_KERNEL_SET
}  // namespace pngcodec

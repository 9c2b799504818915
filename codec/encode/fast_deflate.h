// The fast encoder's deflate: blocks of literals and matches of distance 1 (runs), one
// pixel, one row (the row above) or the last place the same four bytes were seen, with Huffman
// codes fitted to each block's counts (sampled where the block is mostly literals). A
// band of filtered rows becomes complete blocks ending on a byte boundary, so that
// bands compressed apart join into one stream. Private to the codec.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pngcodec {

// Literals copied from the input, then one match (Length 0: none).
struct TMatchRecord {
    uint32_t Literals;
    uint16_t Length;
    uint16_t Distance;
};

struct TSymbolCounts {
    uint32_t LitLen[286];
    uint32_t Dist[30];
};

// The length code (0 to 28: symbol 257 on) of each match length, 3 to 258.
struct TLengthCodes {
    uint8_t Code[259] = {};
    constexpr TLengthCodes() {
        constexpr uint16_t firstLength[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        for (int c = 0; c < 29; ++c)
            for (int l = firstLength[c]; l < (c == 28 ? 259 : firstLength[c + 1]); ++l) Code[l] = static_cast<uint8_t>(c);
    }
};
inline constexpr TLengthCodes LengthCodes;

// The length symbol (257 to 285) and distance code of a match.
inline uint16_t LengthSymbol(uint32_t length) { return static_cast<uint16_t>(257 + LengthCodes.Code[length]); }
// The distance code of distances 1 to 256 by distance less one, then of distances
// from 257 on by (distance - 1) / 128, codes 16 and up.
struct TDistanceCodes {
    uint8_t Code[512] = {};
    constexpr TDistanceCodes() {
        for (uint32_t v = 0; v < 32768; ++v) {
            uint8_t code = static_cast<uint8_t>(v);
            if (v >= 4) {
                int top = 31;
                while (!(v >> top)) --top;
                code = static_cast<uint8_t>(2 * top + ((v >> (top - 1)) & 1));
            }
            Code[v < 256 ? v : 256 + (v >> 7)] = code;
        }
    }
};
inline constexpr TDistanceCodes DistanceCodes;

inline uint8_t DistanceCode(uint32_t distance) {
    // The index is chosen without a branch: which half comes up is not predictable.
    const uint32_t v = distance - 1;
    return DistanceCodes.Code[v < 256 ? v : 256 + (v >> 7)];
}

inline void CountMatch(TSymbolCounts& counts, uint32_t length, uint32_t distance) {
    ++counts.LitLen[LengthSymbol(length)];
    ++counts.Dist[DistanceCode(distance)];
}

// The bit writer's state between calls: bits not yet whole bytes wait in Pending,
// written from the low bit; fewer than 8 of them between calls.
struct TBitState {
    uint8_t* Out;
    uint64_t Pending;
    int Count;
};

// A block's codes as the symbol writer takes them: each entry the bit-reversed code
// in the low 24 bits (a length's extra bits after its code), the bit count above,
// but for the literals.
struct TBlockCodes {
    // Literals apart, codes and bit counts in tables of their own: the most frequent
    // symbols need no unpacking.
    uint32_t LiteralCode[256];
    uint8_t LiteralBits[256];
    uint8_t LongestLiteral;  // bits of the longest literal code
    uint32_t Length[259];  // by match length, 3 to 258
    uint32_t EndOfBlock;
    uint32_t Distance[30];  // by distance code, without the extra bits
};

// The extra bits of each distance code and the distance each starts at.
inline constexpr uint16_t DistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                              33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                              1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The last place of each hash of four bytes: a table that stays in the first level of
// cache finds almost all that one four times as large does.
constexpr int RecentHashBits = 12;
constexpr size_t RecentHashes = size_t{1} << RecentHashBits;
// Look-ups of earlier copies tried at the start of a block before they must have paid
// (a byte copied per look-up), and the fewest tried after blocks where they did not.
constexpr uint32_t RecentTrial = 1024;
constexpr uint32_t ShortestRecentTrial = 256;

// What the search for matches carries from block to block of a band.
struct TFinderState {
    uint32_t Recent[RecentHashes];  // the last position of each hash of four bytes (0: none)
    // Look-ups tried in the next block before they must have paid: after two blocks in a
    // row where they did not (as in a photo), half as many each block, down to the
    // shortest.
    uint32_t Trial;
    uint32_t Failed;  // blocks in a row where they did not pay
};

// The kernels of one instruction set.
struct TFastKernels {
    const char* Name;
    // Splits data[begin, end) into records (at most maxRecords) and counts their
    // symbols; stop is where it ended. Matches reach back to data[0], no further.
    // stride: the distance to the row above (0: none); pixel: to the pixel before
    // (below 2: none). state: carried from block to block of a band.
    size_t (*FindMatches)(const uint8_t* data, size_t begin, size_t end, uint32_t stride, uint32_t pixel,
                          TMatchRecord* records, size_t maxRecords, TSymbolCounts& counts, TFinderState& state,
                          size_t& stop);
    // The cost of each filter type on cur (n bytes, d per pixel): the sum of its
    // residuals' distances from zero.
    void (*FilterCosts)(const uint8_t* cur, const uint8_t* prior, int32_t n, int32_t d, uint64_t costs[5]);
    // Filter type 0 to 4 applied to cur into out.
    void (*FilterRow)(int type, const uint8_t* cur, const uint8_t* prior, uint8_t* out, int32_t n, int32_t d);
    // FilterCosts over the bytes a filter choice looks at: from the second pixel (d) on,
    // the first 64 of every 256.
    void (*SampledFilterCosts)(const uint8_t* cur, const uint8_t* prior, int32_t n, int32_t d, uint64_t costs[5]);
    // out[0] = type, then FilterRow's residuals; returns adler (an Adler-32) carried on
    // over those n + 1 bytes.
    uint32_t (*FilterRowAdler)(int type, const uint8_t* cur, const uint8_t* prior, uint8_t* out, int32_t n, int32_t d,
                               uint32_t adler);
    // The records' literals (read from data on, with DeflateSlack bytes readable past
    // the last) and matches, then the end of the block.
    void (*WriteSymbols)(TBitState& bits, const uint8_t* data, const TMatchRecord* records, size_t count,
                         const TBlockCodes& codes);
};

// The best kernels this processor runs; the others by name ("avx512", "avx2", "sse4.1",
// "portable"), nullptr when this build or processor lacks them.
const TFastKernels& BestFastKernels();
const TFastKernels* FastKernelsNamed(const char* name);

// The most bytes DeflateBand writes for count input bytes.
size_t DeflateBandBound(size_t count);

// Bytes DeflateBand may read past its data (never using them).
constexpr size_t DeflateSlack = 16;

// The records DeflateBand needs room for.
constexpr size_t BandRecords = 64 * 1024;

// Compresses data[0, count) as deflate blocks without a final one, ending with an
// empty stored block (so the output ends on a byte boundary) into out; returns the
// bytes written. DeflateSlack bytes after data[count - 1] must be readable. stride is the distance to the row above (0 or above 32768: none),
// pixel the bytes of a pixel (a repeat of the pixel before is looked for from 4);
// records is scratch room for BandRecords.
size_t DeflateBand(const TFastKernels& kernels, const uint8_t* data, size_t count, uint32_t stride, uint32_t pixel,
                   TMatchRecord* records, uint8_t* out);

// The last block of a stream: empty and final, two bytes.
constexpr uint8_t FinalEmptyBlock[2] = {0x03, 0x00};

}  // namespace pngcodec

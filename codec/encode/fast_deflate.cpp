// The fast encoder's deflate blocks: code lengths fitted to the block's counts,
// the block header, the symbols, and a stored block where that is smaller.
#include "codec/encode/fast_deflate.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pngcodec {

namespace {

constexpr int MaxCodeLength = 15;
constexpr int MaxCodeLengthCodeLength = 7;
// Input per block: the codes follow the statistics of a few rows of a wide image.
constexpr size_t BlockInput = 256 * 1024;

constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Huffman code lengths for counts[0, n), none longer than limit; symbols with no
// count get none. Counts are halved until the tree fits the limit.
void BuildLengths(const uint32_t* counts, int n, int limit, uint8_t* lengths) {
    // Symbols in rising count, ties by symbol: the count above the symbol's 9 bits.
    uint64_t sorted[320];
    uint64_t weight[2 * 320];
    int32_t parent[2 * 320];
    int depth[2 * 320];
    int used = 0;
    for (int s = 0; s < n; ++s)
        if (counts[s]) sorted[used++] = uint64_t{counts[s]} << 9 | static_cast<uint64_t>(s);
    std::fill(lengths, lengths + n, uint8_t{0});
    if (used == 0) return;
    if (used == 1) {
        lengths[sorted[0] & 511] = 1;
        return;
    }
    std::sort(sorted, sorted + used);
    for (int k = 0; k < used; ++k) weight[k] = sorted[k] >> 9;
    for (;;) {
        // Two queues: the sorted leaves and the inner nodes, made in rising weight.
        int leaf = 0, inner = used, made = used;
        auto take = [&]() {
            if (leaf < used && (inner >= made || weight[leaf] <= weight[inner])) return leaf++;
            return inner++;
        };
        while (made < 2 * used - 1) {
            const int a = take();
            const int b = take();
            weight[made] = weight[a] + weight[b];
            parent[a] = made;
            parent[b] = made;
            ++made;
        }
        // Depths from the root down: parents come after their children.
        depth[made - 1] = 0;
        int longest = 0;
        for (int k = made - 2; k >= 0; --k) {
            depth[k] = depth[parent[k]] + 1;
            if (k < used) longest = std::max(longest, depth[k]);
        }
        if (longest <= limit) {
            for (int k = 0; k < used; ++k) lengths[sorted[k] & 511] = static_cast<uint8_t>(depth[k]);
            return;
        }
        // Halving keeps the leaves in rising order.
        for (int k = 0; k < used; ++k) weight[k] = ((sorted[k] >> 9) + 1) / 2;
        for (int k = 0; k < used; ++k) sorted[k] = weight[k] << 9 | (sorted[k] & 511);
    }
}

// Each byte with its bits in reverse order.
struct TReversedBytes {
    uint8_t Byte[256] = {};
    constexpr TReversedBytes() {
        for (int v = 0; v < 256; ++v)
            for (int b = 0; b < 8; ++b)
                if (v >> b & 1) Byte[v] = static_cast<uint8_t>(Byte[v] | 1 << (7 - b));
    }
};
constexpr TReversedBytes ReversedBytes;

// Canonical codes, bit-reversed for writing from the low bit.
void BuildCodes(const uint8_t* lengths, int n, uint16_t* codes) {
    uint16_t countOf[MaxCodeLength + 1] = {};
    for (int s = 0; s < n; ++s) ++countOf[lengths[s]];
    countOf[0] = 0;
    uint16_t next[MaxCodeLength + 2] = {};
    uint32_t code = 0;
    for (int len = 1; len <= MaxCodeLength; ++len) {
        code = (code + countOf[len - 1]) << 1;
        next[len] = static_cast<uint16_t>(code);
    }
    for (int s = 0; s < n; ++s) {
        const int len = lengths[s];
        if (!len) continue;
        const uint32_t c = next[len]++;
        const uint32_t reversed16 = uint32_t{ReversedBytes.Byte[c & 0xFF]} << 8 | ReversedBytes.Byte[c >> 8];
        codes[s] = static_cast<uint16_t>(reversed16 >> (16 - len));
    }
}

class TBitWriter {
public:
    explicit TBitWriter(uint8_t* out) : out_(out) {}
    // At most 63 bits pending after a Put: callers Flush before that.
    void Put(uint64_t bits, int count) {
        acc_ |= bits << filled_;
        filled_ += count;
    }
    void Flush() {
        std::memcpy(out_, &acc_, 8);
        const int bytes = filled_ >> 3;
        out_ += bytes;
        acc_ >>= 8 * bytes;  // bytes < 8
        filled_ &= 7;
    }
    void AlignToByte() {
        Flush();
        if (filled_) {
            *out_++ = static_cast<uint8_t>(acc_);
            acc_ = 0;
            filled_ = 0;
        }
    }
    uint8_t* Position() const { return out_; }
    // Bits written from where another copy of the writer stood.
    uint64_t BitsSince(const TBitWriter& before) const {
        return 8 * static_cast<uint64_t>(out_ - before.out_) + static_cast<uint64_t>(filled_) -
               static_cast<uint64_t>(before.filled_);
    }
    void WriteBytes(const uint8_t* bytes, size_t count) {
        std::memcpy(out_, bytes, count);
        out_ += count;
    }
    // Flushed state for the symbol writer, and back.
    TBitState State() {
        Flush();
        return {out_, acc_, filled_};
    }
    void Resume(const TBitState& state) {
        out_ = state.Out;
        acc_ = state.Pending;
        filled_ = state.Count;
    }

private:
    uint8_t* out_;
    uint64_t acc_ = 0;
    int filled_ = 0;
};

// The code-length symbols of a block header: the lengths of both codes run-length coded.
struct THeader {
    uint8_t Symbols[286 + 30];
    uint8_t Extra[286 + 30];
    int Count = 0;
    uint32_t ClCounts[19] = {};
    uint8_t ClLengths[19] = {};
    uint16_t ClCodes[19] = {};
    int Hlit = 257, Hdist = 1, Hclen = 4;
};

void PlanHeader(const uint8_t* litLengths, const uint8_t* distLengths, THeader& h) {
    h.Hlit = 286;
    while (h.Hlit > 257 && litLengths[h.Hlit - 1] == 0) --h.Hlit;
    h.Hdist = 30;
    while (h.Hdist > 1 && distLengths[h.Hdist - 1] == 0) --h.Hdist;
    uint8_t all[286 + 30];
    std::memcpy(all, litLengths, h.Hlit);
    std::memcpy(all + h.Hlit, distLengths, h.Hdist);
    const int total = h.Hlit + h.Hdist;
    for (int i = 0; i < total;) {
        const uint8_t len = all[i];
        int run = 1;
        while (i + run < total && all[i + run] == len) ++run;
        if (len == 0 && run >= 3) {
            const int take = std::min(run, 138);
            h.Symbols[h.Count] = take >= 11 ? 18 : 17;
            h.Extra[h.Count++] = static_cast<uint8_t>(take >= 11 ? take - 11 : take - 3);
            i += take;
        } else if (len != 0 && run >= 4) {
            h.Symbols[h.Count] = len;
            h.Extra[h.Count++] = 0;
            const int take = std::min(run - 1, 6);
            h.Symbols[h.Count] = 16;
            h.Extra[h.Count++] = static_cast<uint8_t>(take - 3);
            i += 1 + take;
        } else {
            h.Symbols[h.Count] = len;
            h.Extra[h.Count++] = 0;
            ++i;
        }
    }
    for (int k = 0; k < h.Count; ++k) ++h.ClCounts[h.Symbols[k]];
    BuildLengths(h.ClCounts, 19, MaxCodeLengthCodeLength, h.ClLengths);
    BuildCodes(h.ClLengths, 19, h.ClCodes);
    h.Hclen = 19;
    while (h.Hclen > 4 && h.ClLengths[CodeLengthOrder[h.Hclen - 1]] == 0) --h.Hclen;
}

uint64_t HeaderBits(const THeader& h) {
    uint64_t bits = 3 + 5 + 5 + 4 + 3 * uint64_t(h.Hclen);
    for (int k = 0; k < h.Count; ++k) {
        const int s = h.Symbols[k];
        bits += h.ClLengths[s] + (s == 16 ? 2 : s == 17 ? 3 : s == 18 ? 7 : 0);
    }
    return bits;
}

void WriteHeader(TBitWriter& w, const THeader& h) {
    w.Put(0b100, 3);  // not final, dynamic codes
    w.Put(h.Hlit - 257, 5);
    w.Put(h.Hdist - 1, 5);
    w.Put(h.Hclen - 4, 4);
    w.Flush();
    for (int k = 0; k < h.Hclen; ++k) {
        w.Put(h.ClLengths[CodeLengthOrder[k]], 3);
        if (k % 8 == 7) w.Flush();
    }
    w.Flush();
    for (int k = 0; k < h.Count; ++k) {
        const int s = h.Symbols[k];
        w.Put(h.ClCodes[s], h.ClLengths[s]);
        if (s >= 16) w.Put(h.Extra[k], s == 16 ? 2 : s == 17 ? 3 : 7);
        w.Flush();
    }
}

void WriteStored(TBitWriter& w, const uint8_t* data, size_t count) {
    do {
        const size_t piece = std::min<size_t>(count, 65535);
        w.Put(0b000, 3);
        w.AlignToByte();
        const uint8_t lengths[4] = {static_cast<uint8_t>(piece), static_cast<uint8_t>(piece >> 8),
                                    static_cast<uint8_t>(~piece), static_cast<uint8_t>(~piece >> 8)};
        w.WriteBytes(lengths, 4);
        w.WriteBytes(data, piece);
        data += piece;
        count -= piece;
    } while (count > 0);
}

// One block of records over data[from, ...).
void WriteBlock(const TFastKernels& kernels, TBitWriter& writer, const uint8_t* data, size_t from, size_t to, const TMatchRecord* records,
                size_t recordCount, TSymbolCounts& counts) {
    // A copy of its own, kept in registers: the output's bytes could alias the caller's.
    TBitWriter w = writer;
    ++counts.LitLen[256];
    // Two codes at least in each alphabet, so that every decoder takes them as complete.
    if (std::count_if(counts.LitLen, counts.LitLen + 286, [](uint32_t c) { return c != 0; }) < 2)
        ++counts.LitLen[counts.LitLen[0] ? 1 : 0];
    if (counts.Dist[0] == 0) ++counts.Dist[0];
    if (std::count_if(counts.Dist, counts.Dist + 30, [](uint32_t c) { return c != 0; }) < 2)
        ++counts.Dist[counts.Dist[1] ? 2 : 1];
    uint8_t litLengths[286], distLengths[30];
    uint16_t litCodes[286] = {}, distCodes[30] = {};
    BuildLengths(counts.LitLen, 286, MaxCodeLength, litLengths);
    BuildLengths(counts.Dist, 30, MaxCodeLength, distLengths);
    THeader header;
    PlanHeader(litLengths, distLengths, header);

    uint64_t bits = HeaderBits(header);
    for (int s = 0; s < 286; ++s) bits += uint64_t(counts.LitLen[s]) * litLengths[s];
    for (int s = 0; s < 29; ++s) bits += uint64_t(counts.LitLen[257 + s]) * LengthExtra[s];
    for (int s = 0; s < 30; ++s) bits += uint64_t(counts.Dist[s]) * (distLengths[s] + DistanceExtra[s]);
    const size_t input = to - from;
    const uint64_t storedBits = (input / 65535 + 1) * 40 + 8 * uint64_t(input) + 7;
    if (bits >= storedBits) {
        WriteStored(w, data + from, input);
        writer = w;
        return;
    }
    BuildCodes(litLengths, 286, litCodes);
    BuildCodes(distLengths, 30, distCodes);
    TBlockCodes codes;
    codes.LongestLiteral = 0;
    for (int c = 0; c < 256; ++c) {
        codes.LiteralCode[c] = litCodes[c];
        codes.LiteralBits[c] = litLengths[c];
        codes.LongestLiteral = std::max(codes.LongestLiteral, litLengths[c]);
    }
    for (int length = 3; length <= 258; ++length) {
        const int lc = LengthCodes.Code[length];
        const uint32_t extra = static_cast<uint32_t>(length - LengthBase[lc]);
        codes.Length[length] = (uint32_t{litCodes[257 + lc]} | extra << litLengths[257 + lc]) |
                               uint32_t(litLengths[257 + lc] + LengthExtra[lc]) << 24;
    }
    codes.EndOfBlock = uint32_t{litCodes[256]} | uint32_t{litLengths[256]} << 24;
    for (int c = 0; c < 30; ++c) codes.Distance[c] = uint32_t{distCodes[c]} | uint32_t{distLengths[c]} << 24;
    const TBitWriter before = w;
    WriteHeader(w, header);
    TBitState state = w.State();
    kernels.WriteSymbols(state, data + from, records, recordCount, codes);
    w.Resume(state);
    // Codes fitted to a sample of the literals can come out longer than counted: a
    // block larger than stored is written again stored.
    if (w.BitsSince(before) > storedBits) {
        w = before;
        WriteStored(w, data + from, input);
    }
    writer = w;
}

}  // namespace

size_t DeflateBandBound(size_t count) {
    const size_t blocks = count / BlockInput + 1;
    // Each block no larger than stored (5 bytes per 65535 and alignment), the empty one
    // last; but before a block found larger than stored is written stored instead, its
    // symbols may take up to 15 bits a byte after a header.
    return 2 * count + (count / 65535 + 1) * 5 + blocks * 320 + 16;
}

size_t DeflateBand(const TFastKernels& kernels, const uint8_t* data, size_t count, uint32_t stride, uint32_t pixel,
                   TMatchRecord* records, uint8_t* out) {
    if (stride > 32768) stride = 0;
    // Pixels of alpha images repeat in their clear and flat parts; three-byte pixels
    // gained nothing measurable and cost a look each pass.
    if (pixel < 4 || (stride && pixel >= stride)) pixel = 0;
    TBitWriter w(out);
    // Cleared once a band: the band's output depends on its rows alone.
    TFinderState state;
    std::memset(state.Recent, 0, sizeof state.Recent);
    state.Trial = RecentTrial;
    state.Failed = 0;
    size_t at = 0;
    while (at < count) {
        TSymbolCounts counts{};
        const size_t end = std::min(count, at + BlockInput);
        size_t stop = end;
        const size_t n = kernels.FindMatches(data, at, end, stride, pixel, records, BandRecords, counts, state, stop);
        WriteBlock(kernels, w, data, at, stop, records, n, counts);
        at = stop;
    }
    // The empty stored block that ends the band on a byte boundary.
    w.Put(0b000, 3);
    w.AlignToByte();
    static constexpr uint8_t EmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    w.WriteBytes(EmptyStored, 4);
    return static_cast<size_t>(w.Position() - out);
}

}  // namespace pngcodec

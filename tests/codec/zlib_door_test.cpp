// The inflater and deflater behind the codec's compression door, checked against
// zlib's own one-call functions as the oracle: streams in pieces, reuse after a
// reset, and the results that become messages.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "codec/compress/pngzlib.h"

using namespace pngcodec;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Sample(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 31) ^ (i >> 7) ^ (i % 13 == 0 ? 0x5A : 0));
    return b;
}

Bytes ZlibCompress(const Bytes& data) {
    uLongf size = compressBound(data.size());
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), 6), Z_OK);
    out.resize(size);
    return out;
}

// Inflates input fed in pieces of feedStep into output pieces of drainStep.
ZResult InflateInPieces(TInflater& inflater, const Bytes& input, size_t feedStep, size_t drainStep,
                        Bytes& out) {
    out.clear();
    size_t fed = 0;
    for (;;) {
        if (inflater.InputLeft() == 0 && fed < input.size()) {
            const size_t n = std::min(feedStep, input.size() - fed);
            inflater.Feed(input.data() + fed, n);
            fed += n;
        }
        uint8_t piece[4096];
        size_t made = 0;
        const ZResult r = inflater.Drain(piece, std::min(drainStep, sizeof piece), made);
        out.insert(out.end(), piece, piece + made);
        if (r != ZResult::Ok) return r;
    }
}

TEST(ZlibDoor, InflaterTakesStreamsInPiecesAndAgainAfterReset) {
    const Bytes data = Sample(200000);
    const Bytes packed = ZlibCompress(data);
    ZResult setUp;
    auto inflater = NewInflater(setUp);
    ASSERT_EQ(setUp, ZResult::Ok);
    for (auto [feed, drain] : {std::pair<size_t, size_t>{1 << 20, 4096}, {7, 1000}, {65535, 1}}) {
        Bytes out;
        ASSERT_EQ(InflateInPieces(*inflater, packed, feed, drain, out), ZResult::StreamEnd) << feed << " " << drain;
        EXPECT_EQ(out, data) << feed << " " << drain;
        EXPECT_EQ(inflater->Reset(), ZResult::Ok);
    }
}

TEST(ZlibDoor, DeflaterMakesOneStreamThatZlibReadsBack) {
    const Bytes data = Sample(300000);
    ZResult setUp;
    auto deflater = NewDeflater(6, setUp);
    ASSERT_EQ(setUp, ZResult::Ok);
    Bytes first;
    for (int round = 0; round < 2; ++round) {
        Bytes packed;
        uint8_t piece[1000];
        for (size_t fed = 0; fed < data.size(); fed += 12345) {
            deflater->Feed(data.data() + fed, std::min<size_t>(12345, data.size() - fed));
            while (deflater->InputLeft() > 0) {
                size_t made = 0;
                ASSERT_EQ(deflater->Drain(piece, sizeof piece, made), ZResult::Ok);
                packed.insert(packed.end(), piece, piece + made);
            }
        }
        ZResult r;
        do {
            size_t made = 0;
            r = deflater->Finish(piece, sizeof piece, made);
            packed.insert(packed.end(), piece, piece + made);
        } while (r == ZResult::Ok);
        ASSERT_EQ(r, ZResult::StreamEnd);
        EXPECT_LE(packed.size(), deflater->Bound(data.size()));

        Bytes back(data.size());
        uLongf size = back.size();
        ASSERT_EQ(uncompress(back.data(), &size, packed.data(), packed.size()), Z_OK);
        EXPECT_EQ(size, data.size());
        EXPECT_EQ(back, data);
        // A reset deflater makes the same stream again.
        if (round == 0) first = packed;
        else EXPECT_EQ(packed, first);
        ASSERT_EQ(deflater->Reset(), ZResult::Ok);
    }
}

TEST(ZlibDoor, FailuresComeBackAsTheResultsTheMessagesName) {
    ZResult setUp;
    const Bytes data = Sample(5000);
    Bytes packed = ZlibCompress(data);
    Bytes out;

    // A broken checksum fails only where the trailer is checked.
    Bytes badTrailer = packed;
    badTrailer.back() ^= 1;
    auto checked = NewInflater(setUp);
    EXPECT_EQ(InflateInPieces(*checked, badTrailer, 1 << 20, 4096, out), ZResult::DataError);
    EXPECT_STREQ(ZlibResultText(ZResult::DataError), "data error (-3)");
    auto unchecked = NewInflater(setUp, false);
    EXPECT_EQ(InflateInPieces(*unchecked, badTrailer, 1 << 20, 4096, out), ZResult::StreamEnd);
    EXPECT_EQ(out, data);

    // A stream that wants a preset dictionary (FDICT set, header check kept valid).
    const Bytes wantsDictionary = {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00};
    auto inflater = NewInflater(setUp);
    EXPECT_EQ(InflateInPieces(*inflater, wantsDictionary, 64, 64, out), ZResult::NeedDictionary);

    // A level zlib does not have is refused at set-up, and every step after.
    auto deflater = NewDeflater(10, setUp);
    EXPECT_EQ(setUp, ZResult::StreamError);
    EXPECT_STREQ(ZlibResultText(setUp), "stream error (-2)");
    uint8_t piece[64];
    size_t made = 1;
    deflater->Feed(data.data(), data.size());
    EXPECT_EQ(deflater->Finish(piece, sizeof piece, made), ZResult::StreamError);
    EXPECT_EQ(made, 0u);
}

}  // namespace

TEST(ZlibDoor, BandsDeflatedOnThreadsJoinIntoOneStreamZlibReadsBack) {
    // Text-like, noisy and incompressible inputs end their bands' last blocks at every
    // bit of a byte and with every kind of block; one band is the plain whole stream.
    // The bands do not depend on the threads: every thread count makes one stream.
    for (int kind = 0; kind < 3; ++kind)
        for (const size_t size : {size_t{1}, size_t{5000}, size_t{70001}, size_t{300000}}) {
            Bytes first;
            for (const unsigned threads : {1u, 2u, 3u, 7u}) {
                Bytes input = Sample(size);
                std::mt19937 random(25 + static_cast<unsigned>(size));
                for (auto& b : input) {
                    if (kind == 1) b = static_cast<uint8_t>(b ^ (random() % 4));
                    if (kind == 2) b = static_cast<uint8_t>(random());
                }
                Bytes stream;
                ASSERT_TRUE(DeflateWholeOnThreads(input.data(), input.size(), 12, threads, 1000, stream));
                if (first.empty()) first = stream;
                else EXPECT_EQ(stream, first) << kind << " " << size << " " << threads;
                Bytes back(input.size() + 1);
                uLongf backSize = back.size();
                ASSERT_EQ(uncompress(back.data(), &backSize, stream.data(), stream.size()), Z_OK)
                    << kind << " " << size << " " << threads;
                back.resize(backSize);
                EXPECT_TRUE(back == input) << kind << " " << size << " " << threads;
            }
        }
}

TEST(ZlibDoor, ZopfliBandsJoinIntoOneStreamZlibReadsBack) {
    // Bands with the bytes before them as their window: matches reach back across the
    // cuts, and each band's blocks go on from whichever bit the band before ended at
    // (sixteen bands end at many). The bands do not depend on the threads: one and three
    // threads make one stream.
    for (int kind = 0; kind < 2; ++kind)
        for (const size_t size : {size_t{1}, size_t{5000}, size_t{70001}, size_t{200003}}) {
            Bytes first;
            for (const unsigned threads : {1u, 3u}) {
                Bytes input = Sample(size);
                if (kind == 1) {
                    std::mt19937 same(26 + static_cast<unsigned>(size));
                    for (auto& b : input) b = static_cast<uint8_t>(b ^ (same() % 4));
                }
                Bytes stream;
                ASSERT_TRUE(ZopfliDeflateOnThreads(input.data(), input.size(), {1, kind == 0}, threads, 10000, stream));
                if (first.empty()) first = stream;
                else EXPECT_EQ(stream, first) << kind << " " << size;
                Bytes back(input.size() + 1);
                uLongf backSize = back.size();
                ASSERT_EQ(uncompress(back.data(), &backSize, stream.data(), stream.size()), Z_OK)
                    << kind << " " << size << " " << threads;
                back.resize(backSize);
                EXPECT_TRUE(back == input) << kind << " " << size << " " << threads;
            }
        }
    Bytes stream;
    EXPECT_FALSE(ZopfliDeflateOnThreads(nullptr, 0, {}, 1, 1000, stream));
}

#if defined(__x86_64__)
namespace {
// XINUSE bit 2: the upper halves of the AVX registers hold something. While set,
// every SSE instruction (zlib's deflate among them) runs markedly slower.
bool UpperVectorStateInUse() {
    static const bool readable = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        asm volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0xD), "c"(1));
        return (a & 4) != 0;  // XGETBV with ECX=1 is available
    }();
    if (!readable) return false;
    unsigned low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & 4) != 0;
}
}  // namespace

TEST(ZlibDoor, CallsLeaveNoAvxUpperStateBehindForTheSseCodeAfterThem) {
    const Bytes data = Sample(300000);
    const Bytes packed = ZlibCompress(data);
    ZResult setUp;
    auto inflater = NewIsalInflater(setUp, true);
    ASSERT_EQ(setUp, ZResult::Ok);
    Bytes out;
    ASSERT_EQ(InflateInPieces(*inflater, packed, 1 << 20, 1 << 20, out), ZResult::StreamEnd);
    EXPECT_FALSE(UpperVectorStateInUse()) << "after inflating";
    volatile uint32_t sum = Crc32(0, data.data(), data.size());
    EXPECT_FALSE(UpperVectorStateInUse()) << "after a CRC";
    sum = Adler32(1, data.data(), data.size());
    EXPECT_FALSE(UpperVectorStateInUse()) << "after an Adler-32";
    (void)sum;
    auto deflater = NewFastDeflater(setUp);
    ASSERT_EQ(setUp, ZResult::Ok);
    deflater->Feed(data.data(), data.size());
    Bytes packedAgain(data.size() * 2);
    size_t made = 0;
    deflater->Finish(packedAgain.data(), packedAgain.size(), made);
    EXPECT_FALSE(UpperVectorStateInUse()) << "after the fast deflater";
}
#endif

// The fast encoder: its zlib streams read back through zlib to the rows it was given,
// whatever the kernels, bands and threads; and whole files that libpng, stb_image and
// our reader decode to the default save's pixels, over every format, Adam7 included.
#include <gtest/gtest.h>
#include <zlib.h>

#include <stb/stb_image.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "codec/encode/fast_image_data.h"
#include "codec/pngimage.h"
#include "support/libpng_oracle.h"
#include "support/png_formats.h"

using namespace pngcodec;
using namespace testpng;

namespace {

// Takes a, b and c as ints, so sums up to 510 do not wrap; Average then rounds down. The default
// branch is Paeth, whose ties go to the left byte, then above, then upper-left. For a=10, b=16,
// c=12 the estimate p is 14, the differences are 4, 2 and 2, and the tie between above and
// upper-left gives 16.
int Predict(int type, int a, int b, int c) {
    switch (type) {
        case 0: return 0;
        case 1: return a;
        case 2: return b;
        case 3: return (a + b) / 2;
        default: {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
    }
}

// The rows of an inflated stream, unfiltered by the filters as defined.
Bytes Unfilter(const Bytes& stream, int32_t length, int32_t distance, std::vector<int>& types) {
    // Each row takes one filter type byte and then its data, so 25-byte rows lie 26 bytes apart in
    // the stream.
    const size_t slot = static_cast<size_t>(length) + 1;
    Bytes rows;
    // The first row has no row above it, and the filters count the missing bytes as zero.
    Bytes prior(static_cast<size_t>(length), 0);
    // A tail shorter than a whole slot gives no row, so a stream cut short shows up as too few
    // rows when the caller compares.
    for (size_t at = 0; at + slot <= stream.size(); at += slot) {
        const int type = stream[at];
        types.push_back(type);
        Bytes row(static_cast<size_t>(length));
        for (int32_t i = 0; i < length; ++i) {
            // The left byte comes from the row rebuilt so far, not from the stream, so the bytes
            // must be done from left to right.
            const int a = i >= distance ? row[i - distance] : 0;
            const int c = i >= distance ? prior[i - distance] : 0;
            // Filters work modulo 256: a stored 200 with a prediction of 100 gives 300, which the
            // cast keeps as 44.
            row[i] = static_cast<uint8_t>(stream[at + 1 + i] + Predict(type, a, prior[i], c));
        }
        rows.insert(rows.end(), row.begin(), row.end());
        // The next row's predictions need this row unfiltered, as the encoder saw it.
        prior = row;
    }
    return rows;
}

// Decompresses one whole zlib stream in steps of up to 64 KB. Problems are reported with EXPECT,
// since ASSERT cannot be used in a function that returns a value, and this way inflateEnd is still
// reached.
Bytes Inflate(const Bytes& stream) {
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    Bytes out;
    uint8_t buffer[65536];
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int result;
    // zlib returns Z_OK while it makes progress. A finished stream, damaged data or input that
    // runs out gives another result, so the loop ends even on a truncated stream.
    do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        // Only the part of the buffer filled in this step is appended; avail_out is what inflate
        // left unused.
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (result == Z_OK);
    // zlib checks the Adler-32 trailer before it reports the end of the stream, so this covers the
    // encoder's checksum as well as its blocks.
    EXPECT_EQ(result, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u);  // nothing after the trailer
    inflateEnd(&z);
    return out;
}

// Rows that exercise every path: noise, runs, rows repeating the one above, gradients,
// and noise that comes back along the row (copies only a look-up finds).
Bytes MixedRows(uint32_t height, int32_t length, std::mt19937& random) {
    // The generator is passed by reference, so successive calls give different noise, while the
    // fixed seeds in the tests keep each run repeatable.
    Bytes rows(size_t{height} * length);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = rows.data() + size_t{y} * length;
        // The order of the kinds matters: row 0 is noise, so the row that copies the one above
        // starts at y = 2 and always has a row to copy, here the constant row of case 1.
        switch (y % 6) {
            case 5:
                // Bytes 1000 to 1599 repeat bytes 300 to 899, then noise follows up to 2000, and
                // so on. Rows of 1000 bytes or fewer stay pure noise, so only the 40000-byte case
                // has these copies.
                for (int32_t i = 0; i < length; ++i)
                    row[i] = i >= 700 && i % 1000 < 600 ? row[i - 700] : static_cast<uint8_t>(random());
                break;
            case 0: for (int32_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(random()); break;
            case 1: std::memset(row, static_cast<int>(y), static_cast<size_t>(length)); break;
            case 2: std::memcpy(row, row - length, static_cast<size_t>(length)); break;
            // The value rises by one every three bytes, so with a filter distance of 3 the Sub
            // filter leaves nearly the whole row at 1.
            case 3: for (int32_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(i / 3 + y); break;
            default:
                // About three bytes in four are zero, which gives short runs broken by literals.
                for (int32_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(random() % 4 ? 0 : random());
        }
    }
    return rows;
}

std::vector<const TFastKernels*> AvailableKernels() {
    std::vector<const TFastKernels*> all;
    for (const char* name : {"portable", "sse4.1", "avx2", "avx512"})
        if (const TFastKernels* k = FastKernelsNamed(name)) all.push_back(k);
    return all;
}

// A writer for rows of length bytes taken as they are (no filter), on one thread.
FastImageDataSettings UnfilteredSettings(int32_t length, uint32_t height, const TFastKernels* kernels) {
    FastImageDataSettings settings;
    settings.maxRowLength = length;
    settings.filterSet = 0;
    settings.threads = 1;
    settings.filteredBytes = uint64_t{height} * (uint64_t(length) + 1);
    settings.kernels = kernels;
    return settings;
}

// What a writer with these settings puts out for rows of length bytes written one by one.
Bytes WriteRows(const FastImageDataSettings& settings, const Bytes& rows, int32_t length) {
    Bytes out;
    FastImageDataWriter writer(settings, [&](const uint8_t* b, size_t n) { out.insert(out.end(), b, b + n); });
    for (size_t at = 0; at + static_cast<size_t>(length) <= rows.size(); at += static_cast<size_t>(length)) {
        std::memcpy(writer.Row(), rows.data() + at, static_cast<size_t>(length));
        writer.WriteRow(length);
    }
    writer.Finish();
    return out;
}

Bytes Save(TPNGObject& image) {
    TMemoryStream out;
    image.SaveToStream(out);
    return out.Bytes();
}

}  // namespace

// Each kernel set's filters and costs against the filters as defined: every (left,
// above, above-left) triple once (pixels 65536 bytes wide keep the three apart),
// then short rows of every pixel size, where the ends are done byte by byte.
TEST(FastEncoder, KernelFiltersAndCostsFollowTheDefinition) {
    const std::vector<const TFastKernels*> kernelSets = AvailableKernels();
    // types: the filter types checked.
    auto check = [&](const Bytes& cur, const Bytes& prior, int32_t d, std::initializer_list<int> types) {
        const auto n = static_cast<int32_t>(cur.size());
        uint64_t expectedCosts[5] = {}, expectedSampled[5] = {};
        Bytes expected[5], out(cur.size()), withType(cur.size() + 1);
        for (int t : types) {
            expected[t].resize(cur.size());
            for (int32_t i = 0; i < n; ++i) {
                const int a = i >= d ? cur[i - d] : 0, c = i >= d ? prior[i - d] : 0;
                expected[t][i] = static_cast<uint8_t>(cur[i] - Predict(t, a, prior[i], c));
                const auto cost = static_cast<uint64_t>(std::abs(int{static_cast<int8_t>(expected[t][i])}));
                expectedCosts[t] += cost;
                // The choice's sample: from the second pixel on, the first 64 bytes of every 256.
                if (i >= d && (i - d) % 256 < 64) expectedSampled[t] += cost;
            }
        }
        for (const TFastKernels* kernels : kernelSets) {
            uint64_t costs[5], sampled[5];
            kernels->FilterCosts(cur.data(), prior.data(), n, d, costs);
            kernels->SampledFilterCosts(cur.data(), prior.data(), n, d, sampled);
            for (int t : types) {
                kernels->FilterRow(t, cur.data(), prior.data(), out.data(), n, d);
                EXPECT_EQ(out, expected[t]) << kernels->Name << " type " << t << " length " << n << " distance " << d;
                EXPECT_EQ(costs[t], expectedCosts[t]) << kernels->Name << " type " << t;
                EXPECT_EQ(sampled[t], expectedSampled[t]) << kernels->Name << " type " << t;
                // The Adler-32 carried on from a start of 7 (not 1), over the type and the residuals.
                const uint32_t adler =
                    kernels->FilterRowAdler(t, cur.data(), prior.data(), withType.data(), n, d, 7);
                EXPECT_EQ(withType[0], t);
                EXPECT_TRUE(std::equal(expected[t].begin(), expected[t].end(), withType.begin() + 1)) << kernels->Name;
                EXPECT_EQ(adler, adler32(7, withType.data(), static_cast<uInt>(withType.size()))) << kernels->Name;
            }
        }
    };
    std::mt19937 random(3);
    const int32_t d = 65536;
    Bytes cur(2 * d), prior(2 * d);
    for (int c = 0; c < 256; ++c) {
        for (int32_t i = 0; i < d; ++i) {
            cur[i] = static_cast<uint8_t>(i >> 8);   // left
            prior[d + i] = static_cast<uint8_t>(i);  // above
            prior[i] = static_cast<uint8_t>(c);      // above-left
            cur[d + i] = static_cast<uint8_t>(random());
        }
        // The predictors that mix the three; the others are checked below.
        check(cur, prior, d, {3, 4});
        if (HasFailure()) return;
    }
    for (int32_t d2 : {1, 2, 3, 4, 6, 8})
        for (int32_t n : {1, 2, 5, 17, 31, 32, 33, 64, 100, 150, 161, 250, 300, 333, 600}) {
            Bytes row(static_cast<size_t>(n)), above(static_cast<size_t>(n));
            for (auto& b : row) b = static_cast<uint8_t>(random());
            for (auto& b : above) b = static_cast<uint8_t>(random());
            check(row, above, d2, {0, 1, 2, 3, 4});
        }
}

// Every kernel set, with one band and with many on one, two and three threads, gives
// one stream that zlib reads to the rows given, whether the rows are written one by one
// or made by the threads that compress them; the kernel sets and thread counts agree
// byte for byte. Rows of 40000 bytes are beyond the reach of a match to the
// row above, rows of 25 within it; pixels of 4 bytes are looked at for repeats too.
TEST(FastEncoder, StreamsInflateToTheRowsOnEveryKernelBandAndThreadCount) {
    std::mt19937 random(11);
    struct Case {
        int32_t length, distance;
        uint32_t height;
    };
    for (Case c : {Case{25, 3, 400}, Case{64, 4, 300}, Case{7, 1, 90}, Case{40000, 4, 12}, Case{1, 1, 300}}) {
        const Bytes rows = MixedRows(c.height, c.length, random);
        Bytes first;
        for (const TFastKernels* kernels : AvailableKernels()) {
            for (uint8_t set : {uint8_t{0x1F}, uint8_t{0x04}, uint8_t{0x12}, uint8_t{0}}) {
                for (size_t band : {size_t{1} << 30, size_t{1000}}) {
                    for (unsigned threads : {1u, 2u, 3u}) {
                        SCOPED_TRACE(testing::Message() << kernels->Name << " length " << c.length << " set "
                                                        << int(set) << " band " << band << " threads " << threads);
                        FastImageDataSettings settings;
                        settings.maxRowLength = c.length;
                        settings.filterDistance = c.distance;
                        settings.filterSet = set;
                        settings.threads = threads;
                        settings.filteredBytes = uint64_t{c.height} * (uint64_t(c.length) + 1);
                        settings.kernels = kernels;
                        settings.bandBytes = band;
                        Bytes stream;
                        {
                            FastImageDataWriter writer(settings, [&](const uint8_t* b, size_t n) {
                                stream.insert(stream.end(), b, b + n);
                            });
                            for (uint32_t y = 0; y < c.height; ++y) {
                                std::memcpy(writer.Row(), rows.data() + size_t{y} * c.length, size_t(c.length));
                                writer.WriteRow(c.length);
                            }
                            writer.Finish();
                        }
                        // The same rows made by the threads that compress them.
                        Bytes filled;
                        {
                            FastImageDataWriter writer(settings, [&](const uint8_t* b, size_t n) {
                                filled.insert(filled.end(), b, b + n);
                            });
                            uint32_t handed = 0;
                            writer.WriteRowsFrom(
                                c.height, c.length,
                                [&](uint32_t y, uint8_t* dest) {
                                    std::memcpy(dest, rows.data() + size_t{y} * c.length, size_t(c.length));
                                },
                                [&](uint32_t done) {
                                    EXPECT_GT(done, handed);
                                    handed = done;
                                });
                            EXPECT_EQ(handed, c.height);
                            writer.Finish();
                        }
                        EXPECT_EQ(filled, stream);
                        std::vector<int> types;
                        const Bytes inflated = Inflate(stream);
                        EXPECT_EQ(Unfilter(inflated, c.length, c.distance, types), rows);
                        for (int t : types) EXPECT_TRUE(set == 0 ? t == 0 : (set >> t) & 1) << t;
                        if (band == 1000) {
                            if (first.empty() && set == 0x1F && threads == 1) {
                                first = stream;
                            } else if (set == 0x1F) {
                                EXPECT_EQ(stream, first);
                            }
                        }
                    }
                }
            }
        }
    }
}

// Literals whose codes are fitted to a sample that looks nothing like the rest (a few
// byte values where the sample is taken, every value elsewhere): the blocks would come
// out far larger than stored, so they go stored, within the bound, and read back.
TEST(FastEncoder, BlocksLargerThanStoredGoStored) {
    std::mt19937 random(17);
    const int32_t length = 4096;
    const uint32_t height = 256;  // a megabyte: several blocks of a band
    Bytes rows(size_t{height} * length);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<uint8_t>(i % 65536 < 8192 ? random() % 16 : random());
    for (const TFastKernels* kernels : AvailableKernels()) {
        FastImageDataSettings settings = UnfilteredSettings(length, height, kernels);
        settings.bandBytes = size_t{1} << 30;
        const Bytes stream = WriteRows(settings, rows, length);
        EXPECT_LE(stream.size(), FastImageDataWriter::Bound(settings.filteredBytes)) << kernels->Name;
        std::vector<int> types;
        EXPECT_EQ(Unfilter(Inflate(stream), length, 1, types), rows) << kernels->Name;
    }
}

// Literals whose codes run to the longest a code may have: byte values halving in
// frequency one after the other, and now and then a stretch of the rarest, so that four
// literals in a row can take more bits than a word holds beside those waiting. Every
// kernel set writes the same stream, which reads back.
TEST(FastEncoder, LongestLiteralCodesAgreeOnEveryKernelSet) {
    std::mt19937 random(23);
    const int32_t length = 4096;
    const uint32_t height = 256;
    Bytes rows(size_t{height} * length);
    for (size_t i = 0; i < rows.size(); ++i) {
        uint8_t v = 0;
        while (v < 19 && random() % 2) ++v;
        rows[i] = v;
    }
    for (size_t at = 4096; at + 64 < rows.size(); at += 131072)
        for (size_t k = 0; k < 64; ++k) rows[at + k] = static_cast<uint8_t>(20 + random() % 40);
    Bytes first;
    for (const TFastKernels* kernels : AvailableKernels()) {
        const Bytes stream = WriteRows(UnfilteredSettings(length, height, kernels), rows, length);
        std::vector<int> types;
        EXPECT_EQ(Unfilter(Inflate(stream), length, 1, types), rows) << kernels->Name;
        if (first.empty()) first = stream;
        else EXPECT_EQ(stream, first) << kernels->Name;
    }
}

// Chunks cut by the writer, their CRCs taken on the band threads in pieces and joined,
// are the bare stream cut into chunks of the limit (the last of 1 to limit bytes) with
// zlib's CRCs, whatever the limit, bands and threads.
TEST(FastEncoder, ChunksAreTheStreamCutAtTheLimit) {
    std::mt19937 random(29);
    const int32_t length = 301;
    const uint32_t height = 120;
    const Bytes rows = MixedRows(height, length, random);
    auto write = [&](uint32_t limit, size_t band, unsigned threads) {
        FastImageDataSettings settings;
        settings.maxRowLength = length;
        settings.filterDistance = 3;
        settings.filterSet = 0x1F;
        settings.threads = threads;
        settings.filteredBytes = uint64_t{height} * (length + 1);
        settings.bandBytes = band;
        settings.chunkLimit = limit;
        return WriteRows(settings, rows, length);
    };
    const Bytes stream = write(0, 2000, 1);
    for (uint32_t limit : {1u, 100u, 4093u, 1u << 20}) {
        Bytes expected;
        for (size_t at = 0; at < stream.size(); at += limit) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(limit, stream.size() - at));
            Bytes chunk = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 'I', 'D', 'A', 'T'};
            chunk.insert(chunk.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                         stream.begin() + static_cast<std::ptrdiff_t>(at + n));
            const auto crc = static_cast<uint32_t>(crc32(0, chunk.data() + 4, n + 4));
            chunk.insert(chunk.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
            expected.insert(expected.end(), chunk.begin(), chunk.end());
        }
        for (unsigned threads : {1u, 2u, 3u})
            EXPECT_EQ(write(limit, 2000, threads), expected) << "limit " << limit << " threads " << threads;
    }
}

// A write that fails while bands are still being compressed on other threads leaves
// by the exception, and the writer ends them before it goes.
TEST(FastEncoder, AFailedWriteEndsTheOtherThreads) {
    std::mt19937 random(8);
    const int32_t length = 300;
    const uint32_t height = 400;
    const Bytes rows = MixedRows(height, length, random);
    // Fails on the first call, an early one and a later one. The last also needs the writer to
    // make at least 20 calls, or nothing is thrown and the test fails.
    for (int failAt : {1, 3, 20}) {
        FastImageDataSettings settings;
        settings.maxRowLength = length;
        settings.filterDistance = 3;
        settings.filterSet = 0x1F;
        settings.threads = 3;
        settings.filteredBytes = uint64_t{height} * (length + 1);
        settings.bandBytes = 2000;
        int calls = 0;
        // The writer lives inside the lambda, so the exception unwinds through its destructor
        // before EXPECT_THROW sees it. A destructor that hangs or terminates the program is
        // therefore caught here too.
        auto writeAll = [&] {
            FastImageDataWriter writer(settings, [&](const uint8_t*, size_t) {
                // Throws on exactly one call, and the counter starts afresh for each failAt.
                if (++calls == failAt) throw std::runtime_error("disk full");
            });
            for (uint32_t y = 0; y < height; ++y) {
                std::memcpy(writer.Row(), rows.data() + size_t{y} * length, size_t{length});
                writer.WriteRow(length);
            }
            writer.Finish();
        };
        EXPECT_THROW(writeAll(), std::runtime_error) << failAt;
    }
}

// An image of several bands, plain and Adam7: one, two and four threads write the
// same file, which libpng reads to the pixels given.
TEST(FastEncoder, BandsOnAnyNumberOfThreadsMakeTheSameFile) {
    std::mt19937 random(21);
    const uint32_t w = 1200, h = 700;
    // The filtered image comes to 3601 * 700 = 2520700 bytes. Every seventh row is noise; the
    // others are gradients in which the three channels rise by 1, 2 and 3 per pixel.
    Bytes raw(size_t{w} * 3 * h);
    for (uint32_t y = 0; y < h; ++y)
        for (size_t i = 0; i < size_t{w} * 3; ++i)
            raw[y * w * 3 + i] = static_cast<uint8_t>(y % 7 == 0 ? random() : (i / 3 + y / 5) * (i % 3 + 1));
    const Bytes source = EncodeWithLibpng(w, h, 2, 8, raw);
    for (int interlace : {0, 1}) {
        TPNGObject image;
        TMemoryStream in(source.data(), source.size());
        image.LoadFromStream(in);
        // Set after the load, because reading a header puts the file's own interlace method into
        // this setting.
        image.InterlaceSetting = static_cast<uint8_t>(interlace);
        image.FastDeflate = true;
        image.FilterSet = 0x1F;
        Bytes first;
        for (uint8_t threads : {uint8_t{1}, uint8_t{2}, uint8_t{4}}) {
            image.SaveThreads = threads;
            const Bytes fast = Save(image);
            // Only the one-thread file is decoded; the others must equal it byte for byte, which
            // covers their pixels as well.
            if (first.empty()) {
                first = fast;
                LibpngImage decoded;
                std::string error;
                ASSERT_TRUE(DecodeWithLibpng(fast, decoded, error)) << error;
                EXPECT_EQ(decoded.raw, raw);
                EXPECT_EQ(decoded.interlace, interlace);
            } else {
                EXPECT_EQ(fast, first) << "threads " << int(threads) << " interlace " << interlace;
            }
        }
    }
}

// Whole files over every format, plain and Adam7, on one and on two threads: libpng,
// stb_image and our reader (zlib and ISA-L inflating) see the default save's pixels.
TEST(FastEncoder, EveryFormatDecodesEverywhereAsTheDefault) {
    std::mt19937 random(5);
    for (const PngFormat& f : AllPngFormats) {
        for (int interlace : {0, 1}) {
            for (uint8_t threads : {uint8_t{1}, uint8_t{2}}) {
                SCOPED_TRACE(testing::Message() << "type " << f.colorType << " depth " << f.bitDepth << " interlace "
                                                << interlace << " threads " << int(threads));
                // The odd width leaves partly used bytes at the ends of rows: 97 pixels of one bit
                // take 13 bytes, with a single bit used in the last.
                const uint32_t w = 97, h = 61;
                const size_t rowBytes = PackedRowLength(w, f.colorType, f.bitDepth);
                Bytes raw(rowBytes * h);
                for (size_t i = 0; i < raw.size(); ++i)
                    raw[i] = static_cast<uint8_t>(i / rowBytes % 3 == 0 ? random() : i % 17);
                const size_t usedBits = size_t{w} * f.bitDepth * (f.colorType == 2 ? 3 : f.colorType == 6 ? 4 : f.colorType == 4 ? 2 : 1);
                // Clears the unused low bits of each row's last byte. With 97 bits, 0xFF00 >> 1 is
                // 0x7F80, whose low byte 0x80 keeps just the top bit.
                if (usedBits % 8)
                    for (uint32_t y = 0; y < h; ++y) raw[y * rowBytes + rowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (usedBits % 8));
                LibpngWriteOptions options;
                options.interlace = interlace;
                // Fills the palette to its full 2^depth entries, so every index that the random
                // pixels can hold has a colour.
                if (f.colorType == 3)
                    for (int i = 0; i < 3 * (1 << f.bitDepth); ++i) options.paletteRGB.push_back(static_cast<uint8_t>(random()));
                const Bytes source = EncodeWithLibpng(w, h, f.colorType, f.bitDepth, raw, options);
                TPNGObject image;
                TMemoryStream in(source.data(), source.size());
                image.LoadFromStream(in);
                // Saved before the fast settings are made, from the same loaded image. It is the
                // reference in place of raw because saving may change the format: 2-bit gray is
                // written at 4 bits.
                const Bytes standard = Save(image);
                image.FastDeflate = true;
                image.FilterSet = 0x1F;
                image.SaveThreads = threads;
                const Bytes fast = Save(image);

                LibpngImage expected, written;
                std::string error;
                ASSERT_TRUE(DecodeWithLibpng(standard, expected, error)) << error;
                ASSERT_TRUE(DecodeWithLibpng(fast, written, error)) << error;
                EXPECT_EQ(written.raw, expected.raw);
                EXPECT_EQ(written.interlace, interlace);

                int sw = 0, sh = 0, sc = 0, tw = 0, th = 0, tc = 0;
                stbi_uc* fromStandard = stbi_load_from_memory(standard.data(), static_cast<int>(standard.size()), &sw, &sh, &sc, 4);
                stbi_uc* fromFast = stbi_load_from_memory(fast.data(), static_cast<int>(fast.size()), &tw, &th, &tc, 4);
                // Must come before memcmp, which cannot take the null that stb_image returns on
                // failure.
                ASSERT_TRUE(fromStandard && fromFast) << stbi_failure_reason();
                // Four channels were asked for whatever the file holds, so both buffers are 97 *
                // 61 * 4 = 23668 bytes.
                EXPECT_EQ(std::memcmp(fromStandard, fromFast, size_t{w} * h * 4), 0);
                stbi_image_free(fromStandard);
                stbi_image_free(fromFast);

                // The fast file is read with each inflate library in turn, while the default save
                // is read with the reader's default one.
                for (InflateLibrary library : {InflateLibrary::Zlib, InflateLibrary::Isal}) {
                    TPNGObject reread;
                    reread.Inflater = library;
                    TMemoryStream again(fast.data(), static_cast<int64_t>(fast.size()));
                    reread.LoadFromStream(again);
                    TPNGObject standardRead;
                    TMemoryStream standardIn(standard.data(), static_cast<int64_t>(standard.size()));
                    standardRead.LoadFromStream(standardIn);
                    for (uint32_t y = 0; y < h; ++y)
                        for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(reread.GetPixelColor(int32_t(x), int32_t(y)), standardRead.GetPixelColor(int32_t(x), int32_t(y)));
                }
            }
        }
    }
}

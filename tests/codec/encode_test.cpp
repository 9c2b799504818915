// Writing image data: filter choice, IDAT framing, Adam7 packing, sample layouts,
// gamma on the way out, and the writes that are refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "support/byte_compare.h"
#include "support/chunk_walk.h"
#include "support/libpng_oracle.h"
#include "support/png_builder.h"
#include "support/store_limit.h"

using namespace pngcodec;

using namespace testpng;

namespace {

// IHDR, IDAT, IEND over a zeroed store, settings at their defaults and identity gamma
// tables, as building from a bitmap leaves them.
std::unique_ptr<TPNGObject> MakeImage(uint32_t width, uint32_t height, uint8_t bitDepth,
                                      uint8_t colorType) {
    auto image = std::make_unique<TPNGObject>();
    image->RemoveAllChunks();
    auto* header = new TChunkIHDR(image.get());
    header->Width = width;
    header->Height = height;
    header->BitDepth = bitDepth;
    header->ColorType = colorType;
    image->ChunkList.Append(header);
    // The store is laid out from the four fields above, so they must be set first. Changing one
    // afterwards leaves header and store in disagreement, which the encoder refuses, as the
    // refusal tests below show.
    header->PreparePixelStore();
    // The image data sits at index 1, straight behind the header. AddPalette inserts at that
    // index, and the two-bit test fetches the chunk from it.
    image->ChunkList.Append(new TChunkIDAT(image.get()));
    image->ChunkList.Append(new TChunkIEND(image.get()));
    return image;
}

// Inserts by growing the list with an empty slot and moving items up from the end, so that no
// pointer is overwritten before it is copied. With IHDR, IDAT, IEND and index 1, IEND moves to 3,
// IDAT to 2, and the new chunk takes 1. The index must lie between 0 and the old count.
void InsertChunk(TPNGObject& image, int32_t index, TChunk* chunk) {
    TPNGList& list = image.ChunkList;
    list.Append(nullptr);
    for (int32_t i = list.Count() - 1; i > index; --i) list.PutItemAt(i, list.ChunkAt(i - 1));
    list.PutItemAt(index, chunk);
}

// Palette images need a palette before their image data; its colours do not matter here.
void AddPalette(TPNGObject& image) {
    auto* plte = new TChunkPLTE(&image);
    // One entry for every index the depth can express: 2 at depth 1, 16 at depth 4, 256 at depth
    // 8. No pixel value can then point past the palette.
    plte->EntryCount = 1 << image.Header()->BitDepth;
    InsertChunk(image, 1, plte);
}

Bytes Save(TPNGObject& image) {
    TMemoryStream out;
    image.SaveToStream(out);
    return out.Bytes();
}

// The chunks of a written file; every chunk must be whole with its CRC holding.
std::vector<FileChunk> ReadChunks(const Bytes& png) {
    // The checks are EXPECT and not ASSERT because gtest's ASSERT macros return without a value,
    // which a function returning a vector does not allow.
    EXPECT_GE(png.size(), 8u);
    EXPECT_TRUE(std::equal(PngSignature.begin(), PngSignature.end(), png.begin()));
    std::vector<FileChunk> chunks = WalkChunks(png);
    for (const FileChunk& c : chunks) EXPECT_TRUE(c.crcHolds) << c.type;
    // The last chunk must end exactly where the file does. A file without chunks is just the 8
    // signature bytes.
    EXPECT_EQ(chunks.empty() ? 8 : chunks.back().End(), png.size()) << "trailing bytes";
    return chunks;
}

// The inflated concatenation of all IDAT data: filter-type bytes and rows.
Bytes ImageData(const Bytes& png) {
    Bytes stream;
    for (const FileChunk& c : ReadChunks(png))
        if (c.type == "IDAT") stream.insert(stream.end(), c.data.begin(), c.data.end());
    // uncompress needs its room up front: size goes in as the capacity and comes back as the
    // length produced. One MiB covers the largest image passed here, 300 rows of 601 bytes; a
    // bigger one would fail the Z_OK check with a buffer error.
    Bytes out(1 << 20);
    uLongf size = out.size();
    EXPECT_EQ(uncompress(out.data(), &size, stream.data(), stream.size()), Z_OK);
    out.resize(size);
    return out;
}

LibpngImage Decode(const Bytes& png) {
    LibpngImage decoded;
    std::string error;
    EXPECT_TRUE(DecodeWithLibpng(png, decoded, error)) << error;
    return decoded;
}

// A stream that takes limit bytes and then fails as a full disk does.
class TFailingStream : public TMemoryStream {
public:
    explicit TFailingStream(int64_t limit) : limit_(limit) {}
    void Write(const void* buffer, int64_t count) override {
        // A write that ends exactly at the limit still succeeds. One that crosses it stores the
        // part that fits and then throws, so the size always ends up equal to the limit. With
        // limit 3, an 8-byte write leaves 3 bytes behind.
        if (Size() + count > limit_) {
            TMemoryStream::Write(buffer, limit_ - Size());
            throw EWriteError(platform_text::StreamWriteError);
        }
        TMemoryStream::Write(buffer, count);
    }

private:
    int64_t limit_;
};

}  // namespace

// The store keeps pixels as blue, green, red, so the two pixels go out as 30 20 10 and 40 20 10.
// Sub subtracts the byte three positions back, giving 30 20 10 and 10 0 0 behind filter-type byte
// 1.
TEST(EncodeRow, WorkedExampleFeedsSubFilteredRgb) {
    auto image = MakeImage(2, 1, 8, 2);
    const uint8_t store[6] = {10, 20, 30, 10, 20, 40};
    std::memcpy(image->RowAddress(0), store, 6);
    Bytes png = Save(*image);
    EXPECT_EQ(ImageData(png), (Bytes{1, 30, 20, 10, 10, 0, 0}));
    std::vector<FileChunk> chunks = ReadChunks(png);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[1].type, "IDAT");
    // Saving again gives the same bytes.
    EXPECT_BYTES_EQ(Save(*image), png);
}

TEST(EncodeRow, SixteenBitSamplesHaveStoredHighByteAndZeroLowByte) {
    struct Case {
        uint8_t colorType;
        Bytes store, alpha, expected;
    };
    // The leading 0 in each expected row is the filter type. Each stored byte then becomes the
    // high byte of a 16-bit sample followed by 0, with colours turned from blue-green-red to
    // red-green-blue and alpha last.
    const Case cases[] = {
        {2, {1, 2, 3}, {}, {0, 3, 0, 2, 0, 1, 0}},
        {0, {200}, {}, {0, 0xC8, 0}},
        {4, {200}, {7}, {0, 0xC8, 0, 7, 0}},
        {6, {1, 2, 3}, {9}, {0, 3, 0, 2, 0, 1, 0, 9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.colorType));
        auto image = MakeImage(1, 1, 16, c.colorType);
        image->FilterSet = FilterBit(pfNone);
        std::memcpy(image->RowAddress(0), c.store.data(), c.store.size());
        // Alpha lives in a plane of its own, one byte per pixel, and not between the colour bytes
        // of the row.
        if (!c.alpha.empty()) image->Header()->AlphaPlane[0] = c.alpha[0];
        EXPECT_EQ(ImageData(Save(*image)), c.expected);
    }
}

TEST(EncodeFilter, ChoiceAndTies) {
    struct Case {
        const char* name;
        uint8_t filterSet;
        std::vector<Bytes> rows;  // 8-bit gray, so the filter distance is 1
        // The filter-type byte expected at the start of each row: 0 None, 1 Sub, 2 Up, 3 Average,
        // 4 Paeth.
        Bytes types;
    };
    const uint8_t sub = FilterBit(pfSub), up = FilterBit(pfUp), none = FilterBit(pfNone);
    const uint8_t all = 0x1F;
    // Some rows traced. Average turns 4 6 7 7 7 7 into six equal bytes of 4, while Sub gives 4 2 1
    // 0 0 0. Paeth turns the second row of its case into 10 246 246 20 246 246, where Up gives 10
    // 0 246 10 0 246 with no equal neighbours. For 1 3 7 15 31 63, Sub gives 1 2 4 8 16 32 and Up
    // on a first row changes nothing, so neither has a repeat and None is taken; on the second row
    // Up gives all zeros.
    const Case cases[] = {
        {"one member is never scored", sub, {{0, 0, 0, 0}, {0, 0, 0, 0}}, {1, 1}},
        {"empty set", 0, {{1, 2, 3, 4}, {5, 6, 7, 8}}, {0, 0}},
        {"None alone", none, {{1, 1, 1, 1}, {1, 1, 1, 1}}, {0, 0}},
        {"Up alone, also on the first row", up, {{9, 8, 7, 6}, {9, 8, 7, 6}}, {2, 2}},
        {"no repeats: None though not in the set", sub | up, {{1, 3, 7, 15, 31, 63}}, {0}},
        {"Up clearly best", sub | up, {{1, 3, 7, 15, 31, 63}, {1, 3, 7, 15, 31, 63}}, {0, 2}},
        {"tie Sub/Up goes to Sub", sub | up, {{5, 5, 5, 5}}, {1}},
        {"tie Up/Paeth goes to Up", up | FilterBit(pfPaeth), {{5, 5, 5, 5}}, {2}},
        {"tie None/Sub goes to None", none | sub, {{5, 5, 5, 5}}, {0}},
        {"Average best", all, {{4, 6, 7, 7, 7, 7}}, {3}},
        {"Paeth best", all, {{10, 0, 10, 10, 10, 10}, {20, 0, 0, 20, 10, 0}}, {0, 4}},
        {"one-byte rows score 0", all & ~none, {{7}, {7}}, {0, 0}},
        {"two-byte rows score 0", all & ~none, {{7, 7}, {7, 7}}, {0, 0}},
        {"bits above Paeth name no filter", static_cast<uint8_t>(0xE0 | up), {{1, 2}, {1, 2}}, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t width = static_cast<uint32_t>(c.rows[0].size());
        const uint32_t height = static_cast<uint32_t>(c.rows.size());
        auto image = MakeImage(width, height, 8, 0);
        image->FilterSet = c.filterSet;
        Bytes pixels;
        for (uint32_t y = 0; y < height; ++y) {
            std::memcpy(image->RowAddress(static_cast<int32_t>(y)), c.rows[y].data(), width);
            pixels.insert(pixels.end(), c.rows[y].begin(), c.rows[y].end());
        }
        Bytes png = Save(*image);
        Bytes data = ImageData(png);
        // Each row takes one filter-type byte plus width bytes. The indexing below depends on this
        // size, hence ASSERT.
        ASSERT_EQ(data.size(), height * (width + 1));
        Bytes types;
        for (uint32_t y = 0; y < height; ++y) types.push_back(data[y * (width + 1)]);
        EXPECT_EQ(types, c.types);
        // Type 0 carries the unfiltered row, and so does Up on a first row.
        for (uint32_t y = 0; y < height; ++y) {
            if (types[y] == 0 || (types[y] == 2 && y == 0)) {
                EXPECT_EQ(Bytes(data.begin() + y * (width + 1) + 1, data.begin() + (y + 1) * (width + 1)),
                          c.rows[y]);
            }
        }
        // Decoding undoes the filter named in each row, so this also proves the filtered bytes of
        // the rows not compared directly above.
        EXPECT_EQ(Decode(png).raw, pixels);
    }
}

TEST(EncodeFilter, EveryFilterSetDecodesBackOnWideRows) {
    // Multi-byte pixels exercise the filter distance of each filter.
    std::mt19937 random(7);
    // Colour type 2 has a filter distance of 3 bytes and type 6 one of 4.
    for (uint8_t colorType : {uint8_t{2}, uint8_t{6}}) {
        // 0x08 and 0x10 hold a single bit and so force one filter on every row; 0x1F and 0x06
        // leave the encoder a choice per row.
        for (uint8_t set : {uint8_t{0x1F}, uint8_t{0x08}, uint8_t{0x10}, uint8_t{0x06}}) {
            SCOPED_TRACE(testing::Message() << int(colorType) << " set " << int(set));
            auto image = MakeImage(37, 11, 8, colorType);
            image->FilterSet = set;
            TChunkIHDR* h = image->Header();
            // The pattern repeats every 5 bytes, out of step with the 3-byte pixels, and has a
            // little noise on top. Its largest value is 30 + 160 + 3 = 193, so nothing wraps.
            for (int32_t y = 0; y < 11; ++y)
                for (int32_t i = 0; i < 37 * 3; ++i)
                    image->RowAddress(y)[i] = static_cast<uint8_t>(y * 3 + (i % 5) * 40 + (random() % 4));
            if (h->AlphaPlane)
                for (int32_t i = 0; i < 37 * 11; ++i) h->AlphaPlane[i] = static_cast<uint8_t>(i);
            LibpngImage decoded = Decode(Save(*image));
            for (int32_t y = 0; y < 11; ++y)
                for (int32_t x = 0; x < 37; ++x) {
                    const uint8_t* s = image->RowAddress(y) + 3 * x;
                    const uint8_t* d = decoded.rgba.data() + (y * 37 + x) * 4;
                    ASSERT_EQ(d[0], s[2]);
                    ASSERT_EQ(d[1], s[1]);
                    ASSERT_EQ(d[2], s[0]);
                    // Without an alpha plane the decoded image must be fully opaque.
                    ASSERT_EQ(d[3], h->AlphaPlane ? h->AlphaPlane[y * 37 + x] : 255);
                }
        }
    }
}

TEST(EncodeAdam7, PackingAndEmptyPasses) {
    struct Case {
        const char* name;
        uint32_t width, height;
        uint8_t depth, colorType;
        std::vector<Bytes> storeRows;
        Bytes expected;  // filter-type byte 0 and the row, per pass row
    };
    // Expected bytes list the passes back to back, counted from 0. In the 8-bit gray row, pass 0
    // takes column 0, pass 1 column 4, pass 3 columns 2 and 6, and pass 5 the odd columns. Passes
    // 2, 4 and 6 start on rows 4, 2 and 1 and so leave not even a filter-type byte.
    const Case cases[] = {
        // Passes 1, 3 and 5 start right of the only column and add nothing.
        {"1-bit, width 1",
         1,
         9,
         1,
         0,
         {{0x80}, {0x00}, {0x80}, {0x80}, {0x00}, {0x00}, {0x80}, {0x80}, {0x80}},
         {0, 0x80, 0, 0x80,                // pass 0: rows 0 and 8
          0, 0x00,                         // pass 2: row 4
          0, 0x80, 0, 0x80,                // pass 4: rows 2 and 6
          0, 0x00, 0, 0x80, 0, 0x00, 0, 0x80}},  // pass 6: rows 1, 3, 5, 7
        // Pass 5 of a 3-wide 4-bit image: one pixel in the high nibble.
        {"4-bit palette, width 3",
         3,
         2,
         4,
         3,
         {{0x12, 0x30}, {0x45, 0x60}},
         {0, 0x10,         // pass 0: column 0
          0, 0x30,         // pass 3: column 2
          0, 0x20,         // pass 5: column 1
          0, 0x45, 0x60}},  // pass 6: row 1 whole
        // Height 1: only the passes that start on row 0.
        {"8-bit gray, height 1",
         8,
         1,
         8,
         0,
         {{10, 11, 12, 13, 14, 15, 16, 17}},
         {0, 10, 0, 14, 0, 12, 16, 0, 11, 13, 15, 17}},
        {"1-bit, spare bits stay 0",
         10,
         1,
         1,
         3,
         {{0xFF, 0xFF}},
         {0, 0xC0, 0, 0x80, 0, 0xC0, 0, 0xF8}},  // 2, 1, 2 and 5 pixels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeImage(c.width, c.height, c.depth, c.colorType);
        // MakeImage leaves interlacing at its default, so the decoder's interlace value of 1
        // checked at the end shows that this setting reaches the written header.
        image->InterlaceSetting = 1;
        image->FilterSet = FilterBit(pfNone);
        for (uint32_t y = 0; y < c.height; ++y)
            std::memcpy(image->RowAddress(static_cast<int32_t>(y)), c.storeRows[y].data(),
                        c.storeRows[y].size());
        if (c.colorType == 3) AddPalette(*image);
        Bytes png = Save(*image);
        EXPECT_EQ(ImageData(png), c.expected);
        EXPECT_EQ(Decode(png).interlace, 1);
    }
}

// The 1x1 interlaced image has pixels in the first pass only, so progress must still reach 100
// when the remaining passes add no rows.
TEST(EncodeProgress, RisesToOneHundredOverEveryRowOfEveryPass) {
    struct Case {
        uint32_t width, height;
        uint8_t interlace;
    } cases[] = {{7, 250, 0}, {7, 250, 1}, {1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " interlace " << int{c.interlace});
        auto image = MakeImage(c.width, c.height, 8, 2);
        image->InterlaceSetting = c.interlace;
        std::vector<int32_t> seen;
        image->OnProgress = [&seen](int32_t percent) { seen.push_back(percent); };
        Save(*image);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), 0);
        EXPECT_EQ(seen.back(), 100);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());  // each value once
        // With at least 100 rows, one row advances progress by no more than one percent, so every
        // value from 0 to 100 must appear, 101 in all. The 1x1 image has to skip values.
        if (c.height >= 100) {
            EXPECT_EQ(seen.size(), 101u);
        }
    }
}

TEST(EncodeGamma, AppliedToColourSamplesOnlyInBothDrivers) {
    struct Case {
        uint8_t colorType, depth;
    };
    const Case cases[] = {{2, 8}, {2, 16}, {6, 8}, {6, 16}, {0, 8}, {4, 16}, {3, 8}};
    for (const Case& c : cases) {
        // The decoder puts interlaced pixels back in place, so the same expectations hold for both
        // settings.
        for (uint8_t interlace : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(testing::Message() << int(c.colorType) << "/" << int(c.depth) << " interlace "
                                            << int(interlace));
            const uint32_t w = 9, h = 5;
            auto image = MakeImage(w, h, c.depth, c.colorType);
            image->InterlaceSetting = interlace;
            // The table runs from 255 down to 128 and changes every value except 170, so a sample
            // that misses the table, or goes through it wrongly, shows up.
            for (int i = 0; i < 256; ++i) image->EncodeGammaTable[i] = static_cast<uint8_t>(255 - i / 2);
            TChunkIHDR* header = image->Header();
            // Bytes per pixel in the store: 3 for the colour types, 1 for gray and palette. The
            // division works only because no case here has a depth below 8.
            const int channels = header->DibInfo.bmiHeader.biBitCount / 8;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t i = 0; i < w * channels; ++i)
                    image->RowAddress(static_cast<int32_t>(y))[i] = static_cast<uint8_t>(y * 31 + i * 7);
            if (header->AlphaPlane)
                for (uint32_t i = 0; i < w * h; ++i) header->AlphaPlane[i] = static_cast<uint8_t>(i * 5);
            if (c.colorType == 3) AddPalette(*image);
            LibpngImage decoded = Decode(Save(*image));
            // The offsets into the raw rows below are computed from the depth, so a mismatch has
            // to stop the test here.
            ASSERT_EQ(decoded.bitDepth, c.depth);
            const bool colour = c.colorType == 2 || c.colorType == 6;
            const bool alpha = header->AlphaPlane != nullptr;
            const int samples = (colour ? 3 : 1) + (alpha ? 1 : 0);
            const int sampleBytes = c.depth / 8;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const uint8_t* s = image->RowAddress(static_cast<int32_t>(y)) + channels * x;
                    const uint8_t* d = decoded.raw.data() + y * decoded.rowBytes + x * samples * sampleBytes;
                    const auto& g = image->EncodeGammaTable;
                    // Only red, green and blue go through the table. Gray samples and palette
                    // indices are expected unchanged, and so is the alpha added below.
                    Bytes want = colour ? Bytes{g[s[2]], g[s[1]], g[s[0]]} : Bytes{s[0]};
                    if (alpha) want.push_back(header->AlphaPlane[y * w + x]);
                    for (int k = 0; k < samples; ++k) {
                        ASSERT_EQ(d[k * sampleBytes], want[k]) << x << "," << y << " sample " << k;
                        if (sampleBytes == 2) {
                            // The low byte is 0 even with gamma in use: the table is applied to
                            // the 8-bit value, which then becomes the high byte.
                            ASSERT_EQ(d[k * sampleBytes + 1], 0);
                        }
                    }
                }
        }
    }
}

TEST(EncodeChunks, SizesFollowTheLimitWithoutEmptyChunks) {
    // Noise barely compresses, so the stream is a little longer than the rows.
    std::mt19937 random(11);
    // Rows of 600 bytes plus a filter-type byte make 180300 bytes before compression. Chunks of
    // 65535 therefore need three IDATs, and chunks of 100000 need two.
    auto image = MakeImage(200, 300, 8, 2);
    TChunkIHDR* h = image->Header();
    for (int64_t i = 0; i < int64_t{h->RowStride} * 300; ++i) h->PixelBits[i] = static_cast<uint8_t>(random());

    struct Case {
        uint32_t limit;  // stored directly, as a careless caller might
        // The size every IDAT but the last must have. Limits under 65535 are raised to it, 100000
        // is used as it is, and the largest value is cut to 0x7FFFFFFF, the longest chunk PNG
        // permits.
        uint32_t chunkSize;
    };
    for (Case c : {Case{0, 65535}, Case{65534, 65535}, Case{100000, 100000}, Case{0xFFFFFFFFu, 0x7FFFFFFF}}) {
        SCOPED_TRACE(c.limit);
        image->IdatChunkLimit = c.limit;
        Bytes png = Save(*image);
        std::vector<uint32_t> sizes;
        for (const FileChunk& chunk : ReadChunks(png))
            if (chunk.type == "IDAT") sizes.push_back(static_cast<uint32_t>(chunk.data.size()));
        ASSERT_FALSE(sizes.empty());
        for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], c.chunkSize);
        // A stream that ends on a chunk boundary must not be followed by an empty IDAT.
        EXPECT_GT(sizes.back(), 0u);
        EXPECT_LE(sizes.back(), c.chunkSize);
        EXPECT_EQ(ImageData(png).size(), 300u * 601);
    }
}

TEST(EncodeRefusal, NothingIsWrittenForWritesThatCannotSucceed) {
    using Setup = void (*)(TPNGObject&);
    struct Case {
        const char* name;
        Setup setup;
        const char* message;  // nullptr: not checked
    };
    // The second argument is passed only for its type, since a generic lambda is given no explicit
    // template argument here. Any other exception escapes the catch and fails the test.
    auto expectRefused = [](const Case& c, auto exceptionTag) {
        using E = decltype(exceptionTag);
        SCOPED_TRACE(c.name);
        auto image = MakeImage(3, 2, 8, 2);
        c.setup(*image);
        TMemoryStream out;
        try {
            image->SaveToStream(out);
            ADD_FAILURE() << "saved";
        } catch (const E& e) {
            if (c.message) {
                EXPECT_EQ(e.Message(), c.message);
            }
        }
        // Not even the signature may be out, so the settings have to be checked before the first
        // byte is written.
        EXPECT_EQ(out.Size(), 0);
        // The image data chunk refuses alone too, before writing anything.
        TChunk* idat = image->ChunkList.FirstOfClass(TChunkIDAT::Class);
        TMemoryStream direct;
        EXPECT_THROW(idat->WriteTo(direct), E);
        EXPECT_EQ(direct.Size(), 0);
    };
    // zlib accepts levels from -1 to 9 and answers others with Z_STREAM_ERROR, which is -2. The
    // string is kept in a variable because Case holds only a pointer into it.
    const std::string levelText = std::string(pnglang::EPNGZLIBCompressErrorText) + "stream error (-2)";
    expectRefused({"level 10", [](TPNGObject& i) { i.DeflateLevel = 10; }, levelText.c_str()},
                  EPNGZLIBError(""));
    expectRefused({"level 255", [](TPNGObject& i) { i.DeflateLevel = 255; }, levelText.c_str()},
                  EPNGZLIBError(""));
    // Each setup starts from a 3x2 truecolour image at depth 8. The cases calling
    // PreparePixelStore rebuild the store for the altered header; the others change the header or
    // drop the store, so the two no longer match.
    const Case badHeaders[] = {
        {"truecolour at depth 4", [](TPNGObject& i) { i.Header()->BitDepth = 4; }, pnglang::EPNGInvalidIHDRText},
        {"colour type 1",
         [](TPNGObject& i) {
             i.Header()->ColorType = 1;
             i.Header()->PreparePixelStore();
         },
         pnglang::EPNGInvalidIHDRText},
        {"palette at depth 16",
         [](TPNGObject& i) {
             i.Header()->ColorType = 3;
             i.Header()->BitDepth = 16;
             i.Header()->PreparePixelStore();
         },
         nullptr},
        {"alpha type without alpha plane", [](TPNGObject& i) { i.Header()->ColorType = 6; }, nullptr},
        {"width changed after the store", [](TPNGObject& i) { i.Header()->Width = 4; }, nullptr},
        {"no store", [](TPNGObject& i) { i.Header()->ReleasePixelStore(); }, nullptr},
        {"height 0", [](TPNGObject& i) { i.Header()->Height = 0; }, nullptr},
    };
    for (const Case& c : badHeaders) expectRefused(c, EPngInvalidIHDR(""));
    expectRefused({"interlace 2", [](TPNGObject& i) { i.InterlaceSetting = 2; }, pnglang::EPNGUnknownInterlaceText},
                  EPNGUnknownInterlace(""));

    // Without image data the settings are not the encoder's business.
    TPNGObject empty;
    empty.DeflateLevel = 10;
    EXPECT_BYTES_EQ(Save(empty), Signature());

    // Image data behind a first chunk that is no header.
    TPNGObject headless;
    headless.ChunkList.Append(new TChunkIEND(&headless));
    headless.ChunkList.Append(new TChunkIDAT(&headless));
    TMemoryStream out;
    // The encoder takes the first chunk as its header, so the IEND found there fails the cast,
    // again before the signature is written.
    EXPECT_THROW(headless.SaveToStream(out), EInvalidCast);
    EXPECT_EQ(out.Size(), 0);
}

// The PNG row needs 300 million times 8, or 2.4 billion bytes, which is more than the 2147483647 a
// signed 32-bit length can hold.
TEST(EncodeRefusal, RowsLongerThanTheBuffersCanCountAreOutOfResources) {
    // 16-bit samples make the PNG row eight bytes per pixel while the store keeps
    // four: 300 million pixels fit the store, not a 32-bit row length. The store is
    // never touched, so it costs address space only.
    auto image = [] {
        // The raised limit of 4 GiB lives only inside the lambda, so it covers building the store
        // and not the save.
        const ScopedPixelStoreLimit enough(int64_t{4} << 30);
        return MakeImage(300'000'000, 1, 16, 6);
    }();
    TMemoryStream out;
    EXPECT_THROW(image->SaveToStream(out), EPNGOutMemory);
    EXPECT_EQ(out.Size(), 0);
}

TEST(EncodeRefusal, TwoBitImagesPassBecauseTheHeaderTurnsThemToFourBit) {
    auto image = MakeImage(5, 2, 2, 0);
    // The store already holds two pixels per byte for a 2-bit image. The five pixels are 0, 5, 10,
    // 15 and 0, with the last low nibble spare. Values above 3 come back intact, which 2-bit
    // samples could not carry.
    std::memcpy(image->RowAddress(0), "\x05\xAF\x00", 3);
    LibpngImage decoded = Decode(Save(*image));
    EXPECT_EQ(decoded.bitDepth, 4);
    EXPECT_EQ(Bytes(decoded.raw.begin(), decoded.raw.begin() + 3), (Bytes{0x05, 0xAF, 0x00}));
    // Alone, the image data chunk meets the 2-bit header and has no encoder for it.
    auto raw = MakeImage(5, 2, 2, 0);
    TMemoryStream out;
    // Index 1 is the image data chunk. Writing it directly skips the header's own write, the step
    // that changes the depth to 4.
    EXPECT_THROW(raw->ChunkList.ChunkAt(1)->WriteTo(out), EPngInvalidIHDR);
    EXPECT_EQ(out.Size(), 0);
}

TEST(EncodeStream, WriteFailuresPropagateAndLeaveNothingBehind) {
    std::mt19937 random(3);
    auto image = MakeImage(300, 300, 8, 2);
    TChunkIHDR* h = image->Header();
    for (int64_t i = 0; i < int64_t{h->RowStride} * 300; ++i) h->PixelBits[i] = static_cast<uint8_t>(random());
    const Bytes good = Save(*image);
    // The limits below reach to the end of the second full chunk and assume the stream goes on
    // after it.
    ASSERT_GT(good.size(), 3u * 65535);
    // In the signature, the header, a chunk's length, type, data and CRC, the last
    // chunk written while finishing, and the end chunk.
    for (int64_t limit : {int64_t{3}, int64_t{20}, int64_t{35}, int64_t{39}, int64_t{1000}, int64_t{33 + 65547},
                          int64_t{33 + 2 * 65547 - 2}, int64_t(good.size()) - 20, int64_t(good.size()) - 1}) {
        SCOPED_TRACE(limit);
        TFailingStream out(limit);
        EXPECT_THROW(image->SaveToStream(out), EWriteError);
        // Nothing may be written once the stream has thrown, neither a closing CRC nor an end
        // chunk.
        EXPECT_EQ(out.Size(), limit);
    }
    // The same image object went through every failed save, so equal bytes show that no
    // half-finished encoder state carries over into the next one.
    EXPECT_BYTES_EQ(Save(*image), good);
}

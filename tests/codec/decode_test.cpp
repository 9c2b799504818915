// Image data decoding: filters, the Paeth predictor, Adam7, sample conversion worked
// values, how the IDAT chunks are read, and the errors on the way.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "support/decode_helpers.h"
#include "support/libpng_oracle.h"

using namespace pngcodec;

using namespace testpng;

namespace {

// The store bytes of image row y, as many as asked.
Bytes StoreRow(const TPNGObject& image, int32_t y, size_t count) {
    const uint8_t* row = image.RowAddress(y);
    return Bytes(row, row + count);
}

// A memory stream that remembers how much each read asked for.
class CountingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int64_t Read(void* buffer, int64_t count) override {
        reads.push_back(count);
        return TMemoryStream::Read(buffer, count);
    }
    std::vector<int64_t> reads;
};

template <class E>
void ExpectLoadFails(const Bytes& png, const std::string& message) {
    TPNGObject image;
    try {
        LoadPng(image, png);
        ADD_FAILURE() << "loaded";
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other exception: " << CodecExceptionName(std::current_exception()) << " " << e.what();
    }
}

std::string ZlibMessage(const char* text) { return std::string(pnglang::EPNGZLIBErrorText) + text; }

}  // namespace

// ---------------------------------------------------------------------------------
// Filters

TEST(Paeth, MatchesItsDefinitionForEveryInput) {
    auto direct = [](int a, int b, int c) {
        int p = a + b - c;
        int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        if (pa <= pb && pa <= pc) return a;
        if (pb <= pc) return b;
        return c;
    };
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            for (int c = 0; c < 256; ++c)
                if (PaethPredictor(uint8_t(a), uint8_t(b), uint8_t(c)) != direct(a, b, c))
                    FAIL() << a << " " << b << " " << c;

    // Ties go to left, then above.
    EXPECT_EQ(PaethPredictor(20, 10, 10), 20);
    EXPECT_EQ(PaethPredictor(10, 20, 10), 20);
    EXPECT_EQ(PaethPredictor(10, 25, 20), 10);
    EXPECT_EQ(PaethPredictor(25, 10, 20), 10);
}

TEST(Filters, WorkedRows) {
    struct Case {
        const char* what;
        Bytes scanlines;  // two rows of three 8-bit gray samples, filter bytes included
        Bytes row0, row1;
    };
    const Case cases[] = {
        {"Sub", {1, 10, 20, 30, 1, 255, 2, 3}, {10, 30, 60}, {255, 1, 4}},
        {"Up on the first row sees zeros", {2, 10, 20, 30, 2, 1, 1, 250}, {10, 20, 30}, {11, 21, 24}},
        {"Average on the first row adds left / 2", {3, 10, 20, 30, 0, 0, 0, 0}, {10, 25, 42}, {0, 0, 0}},
        {"Average sums in 9 bits", {0, 0, 200, 0, 3, 100, 5, 0}, {0, 200, 0}, {100, 155, 77}},
        {"Paeth on the first row adds left", {4, 10, 20, 30, 0, 0, 0, 0}, {10, 30, 60}, {0, 0, 0}},
        {"Paeth", {0, 20, 10, 10, 4, 5, 10, 0}, {20, 10, 10}, {25, 20, 20}},
        {"unknown filter types leave the row", {5, 1, 2, 3, 255, 4, 5, 6}, {1, 2, 3}, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPNGObject image;
        LoadPng(image, SimplePng(3, 2, 8, 0, c.scanlines));
        EXPECT_EQ(StoreRow(image, 0, 3), c.row0);
        EXPECT_EQ(StoreRow(image, 1, 3), c.row1);
    }
}

TEST(Filters, DistanceIsTheWholePixel) {
    // Truecolour 16-bit: Sub adds the byte six places back, so the second pixel's high
    // bytes (the ones stored) are sums of high bytes alone.
    TPNGObject image;
    LoadPng(image, SimplePng(2, 1, 16, 2, {1, 10, 0xFF, 20, 0xFF, 30, 0xFF, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(StoreRow(image, 0, 6), (Bytes{30, 20, 10, 33, 22, 11}));
    // 1-bit gray: distance 1 byte.
    LoadPng(image, SimplePng(16, 1, 1, 0, {1, 0x0F, 0xF0}));
    EXPECT_EQ(StoreRow(image, 0, 2), (Bytes{0x0F, 0xFF}));
}

// ---------------------------------------------------------------------------------
// Adam7

TEST(Adam7, PassesWithoutColumnsOrRowsReadNothing) {
    TPNGObject image;
    // 1 x 1: pass 0 only.
    LoadPng(image, SimplePng(1, 1, 8, 0, {0, 77}, 1));
    EXPECT_EQ(StoreRow(image, 0, 1), (Bytes{77}));

    // 3 x 3: passes 0, 3, 4, 5 and 6. Each pass's first row uses Up, which must see a
    // zero previous row although the buffers hold the last pass's nonzero bytes.
    const Bytes scanlines = {
        2, 11,          // pass 0: (0, 0)
        2, 12,          // pass 3: (2, 0)
        2, 13, 14,      // pass 4: (0, 2), (2, 2)
        2, 15, 2, 16,   // pass 5: (1, 0); (1, 2) is Up from 15
        2, 17, 18, 19,  // pass 6: row 1
    };
    LoadPng(image, SimplePng(3, 3, 8, 0, scanlines, 1));
    EXPECT_EQ(StoreRow(image, 0, 3), (Bytes{11, 15, 12}));
    EXPECT_EQ(StoreRow(image, 1, 3), (Bytes{17, 18, 19}));
    EXPECT_EQ(StoreRow(image, 2, 3), (Bytes{13, 31, 14}));
}

TEST(Adam7, SubByteSamplesGoToTheirColumnsOnly) {
    struct Case {
        const char* what;
        uint32_t width;
        uint8_t depth, colorType;
        Bytes scanlines;
        Bytes row0;
    };
    // Width 1: only pass 0 carries data; its padding bits touch nothing.
    const Case cases[] = {
        {"palette 1-bit", 1, 1, 3, {0, 0xFF}, {0x80}},
        {"gray 4-bit", 1, 4, 0, {0, 0xFF}, {0xF0}},
        {"palette 2-bit", 1, 2, 3, {0, 0xFF}, {0x30}},
        {"gray 2-bit sample 3 is level 15", 1, 2, 0, {0, 0xFF}, {0xF0}},
        {"gray 2-bit sample 1 is level 5", 1, 2, 0, {0, 0x7F}, {0x50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = Png({Ihdr(c.width, 1, c.depth, c.colorType, 1), Chunk("PLTE", Bytes(12, 0)),
                          Chunk("IDAT", Zlib(c.scanlines)), Iend()});
        TPNGObject image;
        LoadPng(image, file);
        TChunkIHDR* h = image.Header();
        EXPECT_EQ(Bytes(h->PixelBits, h->PixelBits + h->RowStride),
                  Concat({c.row0, Bytes(h->RowStride - c.row0.size(), 0)}));
    }
}

// ---------------------------------------------------------------------------------
// Sample conversion

TEST(RowDecoders, WorkedPixels) {
    struct Case {
        const char* what;
        uint32_t width;
        uint8_t depth, colorType;
        Bytes row;    // one scanline without its filter byte
        Bytes store;  // start of the store row
        Bytes alpha;
    };
    const Case cases[] = {
        {"truecolour 8", 1, 8, 2, {10, 20, 30}, {30, 20, 10}, {}},
        {"truecolour 16", 1, 16, 2, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {0x9A, 0x56, 0x12}, {}},
        {"truecolour alpha 8", 1, 8, 6, {1, 2, 3, 200}, {3, 2, 1}, {200}},
        {"truecolour alpha 16", 1, 16, 6, {1, 9, 2, 9, 3, 9, 200, 9}, {3, 2, 1}, {200}},
        {"gray alpha 8", 2, 8, 4, {5, 6, 7, 8}, {5, 7}, {6, 8}},
        {"gray alpha 16", 1, 16, 4, {0xAB, 0xCD, 0x12, 0x34}, {0xAB}, {0x12}},
        {"gray 16", 2, 16, 0, {0xAB, 0xCD, 0x12, 0x34}, {0xAB, 0x12}, {}},
        {"gray 1 copied", 9, 1, 0, {0xA5, 0x80}, {0xA5, 0x80}, {}},
        {"palette 2", 4, 2, 3, {0xE4}, {0x32, 0x10}, {}},
        {"gray 2", 4, 2, 0, {0xE4}, {0xFA, 0x50}, {}},
        {"gray 2 all 3", 4, 2, 0, {0xFF}, {0xFF, 0xFF}, {}},
        // Padding samples are expanded too.
        {"gray 2, width 3", 3, 2, 0, {0xE7}, {0xFA, 0x5F}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPNGObject image;
        Bytes file = Png({Ihdr(c.width, 1, c.depth, c.colorType), Chunk("PLTE", Bytes(12, 0)),
                          Chunk("IDAT", Zlib(Concat({{0}, c.row}))), Iend()});
        LoadPng(image, file);
        EXPECT_EQ(StoreRow(image, 0, c.store.size()), c.store);
        if (!c.alpha.empty()) {
            const uint8_t* alpha = image.Header()->AlphaPlane;
            EXPECT_EQ(Bytes(alpha, alpha + c.alpha.size()), c.alpha);
        }
    }
}

TEST(RowDecoders, GammaOnColoursOnlyAndGrayRamps) {
    // gAMA 1.0: colour samples 1, 64, 127 become 21, 136, 186; alpha stays.
    Bytes gama;
    AppendBE32(gama, 100000);
    TPNGObject image;
    LoadPng(image, Png({Ihdr(1, 1, 8, 6), Chunk("gAMA", gama), Chunk("IDAT", Zlib({0, 1, 64, 127, 200})), Iend()}));
    EXPECT_EQ(StoreRow(image, 0, 3), (Bytes{186, 136, 21}));
    EXPECT_EQ(image.Header()->AlphaPlane[0], 200);

    struct Ramp {
        uint8_t depth;
        bool gamma;
        std::vector<std::pair<int, int>> entries;  // index, level
    };
    const Ramp ramps[] = {
        {1, false, {{0, 0}, {1, 255}, {2, 0}}},
        {2, false, {{0, 0}, {5, 85}, {10, 170}, {15, 255}, {16, 0}}},
        {4, false, {{1, 17}, {15, 255}}},
        {8, false, {{1, 1}, {200, 200}}},
        {16, false, {{1, 1}, {255, 255}}},
        {8, true, {{1, 21}, {64, 136}, {255, 255}}},
    };
    for (const Ramp& r : ramps) {
        SCOPED_TRACE(testing::Message() << int(r.depth) << (r.gamma ? " with gamma" : ""));
        Bytes file = r.gamma ? Png({Ihdr(1, 1, r.depth, 0), Chunk("gAMA", gama), Chunk("IDAT", Zlib({0, 0, 0})), Iend()})
                             : Png({Ihdr(1, 1, r.depth, 0), Chunk("IDAT", Zlib({0, 0, 0})), Iend()});
        LoadPng(image, file);
        for (auto [index, level] : r.entries) {
            const TRGBQuad& c = image.Header()->DibInfo.bmiColors[index];
            EXPECT_EQ((Bytes{c.rgbBlue, c.rgbGreen, c.rgbRed, c.rgbReserved}),
                      (Bytes{uint8_t(level), uint8_t(level), uint8_t(level), 0}))
                << index;
        }
    }
}

// ---------------------------------------------------------------------------------
// Reading the IDAT chunks

TEST(ImageData, LargeChunkIsReadInInputBlocksAndItsUnneededTailBeforeItsCrc) {
    // 199 rows of 1000 gray samples, stored without compression, then bytes after the
    // zlib stream: the image is complete before the chunk is.
    const uint32_t w = 1000, h = 199;
    TestRandom random(5);
    Bytes scanlines;
    for (uint32_t y = 0; y < h; ++y) {
        scanlines.push_back(0);
        Bytes row = random.Fill(w);
        scanlines.insert(scanlines.end(), row.begin(), row.end());
    }
    const Bytes stream = Zlib(scanlines, 0);
    ASSERT_LT(stream.size(), 200000u);
    for (size_t chunkLength : {200000u, 300000u}) {
        SCOPED_TRACE(chunkLength);
        Bytes data = stream;
        data.resize(chunkLength, 0xEE);
        Bytes file = Png({Ihdr(w, h, 8, 0), Chunk("IDAT", data), Chunk("tEXt", Text("k")), Iend()});

        CountingStream in(file.data(), file.size());
        TPNGObject image;
        image.LoadFromStream(in);
        // The CRC compared was the chunk's own, and the stream stood right after it.
        ASSERT_EQ(image.ChunkList.Count(), 4);
        EXPECT_EQ(StoreRow(image, 198, w), Bytes(scanlines.end() - w, scanlines.end()));
        if (chunkLength == 200000) {
            const std::vector<int64_t> blocks = {65535, 65535, 65535, 3395, 4};
            EXPECT_NE(std::search(in.reads.begin(), in.reads.end(), blocks.begin(), blocks.end()), in.reads.end());
        }
        ExpectLoadFails<EPngInvalidCRC>(Png({Ihdr(w, h, 8, 0), ChunkWithBadCrc("IDAT", data), Iend()}),
                                        pnglang::EPngInvalidCRCText);
    }
}

TEST(ImageData, ChunkSequencesThatDecode) {
    const Bytes scanlines = {0, 1, 2, 3, 1, 4, 5, 6};
    const Bytes data = Zlib(scanlines);
    const size_t n = data.size();
    const Bytes expected = {1, 2, 3, 4, 9, 15};  // row 1 is Sub-filtered
    const std::vector<std::vector<size_t>> splits = {
        {n}, {0, n}, {0, 0, 3, 0, n - 3, 0}, std::vector<size_t>(n, 1),
    };
    for (const auto& sizes : splits) {
        TPNGObject image;
        LoadPng(image, ResplitIdat(SimplePng(3, 2, 8, 0, scanlines), sizes));
        EXPECT_EQ(Concat({StoreRow(image, 0, 3), StoreRow(image, 1, 3)}), expected) << sizes.size() << " chunks";
    }

    // IDAT chunks after the complete image are skipped, their CRCs unchecked.
    TPNGObject image;
    LoadPng(image, Png({Ihdr(3, 2, 8, 0), Chunk("IDAT", data), ChunkWithBadCrc("IDAT", {1, 2, 3}), Iend()}));
    EXPECT_EQ(StoreRow(image, 1, 3), (Bytes{4, 9, 15}));
}

TEST(ImageData, Failures) {
    const Bytes scanlines(3 * 11, 7);  // 3 x 3 gray, all rows None-filtered samples 7
    const Bytes data = Zlib(scanlines);
    const size_t n = data.size();
    auto idat = [&](size_t from, size_t to) { return Chunk("IDAT", Bytes(data.begin() + from, data.begin() + to)); };
    const Bytes head = Png({Ihdr(10, 3, 8, 0)});

    Bytes corrupt = data;
    corrupt[2] = 0xFF;  // an invalid deflate block type
    const Bytes corruptIdat = Chunk("IDAT", corrupt);
    Bytes corruptWithBadCrc = corruptIdat;
    corruptWithBadCrc.back() ^= 1;
    Bytes cutInData = Concat({head, Chunk("IDAT", data)});
    cutInData.resize(cutInData.size() - 10);
    Bytes cutAtBoundary = Concat({head, Chunk("IDAT", data)});
    cutAtBoundary.resize(cutAtBoundary.size() - 4);
    Bytes hugeLength;
    AppendBE32(hugeLength, 0x80000000u);
    hugeLength.insert(hugeLength.end(), {'I', 'D', 'A', 'T'});
    // A complete zlib stream of two rows where three are needed.
    const Bytes shortStream = Chunk("IDAT", Zlib(Bytes(2 * 11, 7)));

    struct Case {
        const char* what;
        Bytes file;
        std::string exception;
        std::string message;
    };
    const std::string crc = pnglang::EPngInvalidCRCText, missing = pnglang::EPNGMissingMultipleIDATText;
    const Case cases[] = {
        {"bad CRC in the second of three chunks", Concat({head, idat(0, 4), ChunkWithBadCrc("IDAT", Bytes(data.begin() + 4, data.begin() + 8)), idat(8, n), Iend()}),
         "EPngInvalidCRC", crc},
        {"bad CRC in the last chunk", Concat({head, idat(0, 4), ChunkWithBadCrc("IDAT", Bytes(data.begin() + 4, data.end())), Iend()}),
         "EPngInvalidCRC", crc},
        {"zlib stream cut short, then IEND", Concat({head, idat(0, n - 8), Iend()}), "EPNGMissingMultipleIDAT", missing},
        {"zlib stream cut short, then an ancillary chunk", Concat({head, idat(0, n - 8), Chunk("tEXt", Text("a")), idat(n - 8, n), Iend()}),
         "EPNGMissingMultipleIDAT", missing},
        {"zlib stream ends before the image", Concat({head, shortStream, Iend()}), "EPNGMissingMultipleIDAT", missing},
        {"corrupt deflate data", Concat({head, corruptIdat, Iend()}), "EPNGZLIBError", ZlibMessage("data error (-3)")},
        {"corrupt deflate data is found before the chunk's bad CRC", Concat({head, corruptWithBadCrc, Iend()}),
         "EPNGZLIBError", ZlibMessage("data error (-3)")},
        {"not a zlib stream", Concat({head, Chunk("IDAT", {0x78, 0x00, 1, 2}), Iend()}), "EPNGZLIBError", ZlibMessage("data error (-3)")},
        {"preset dictionary", Concat({head, Chunk("IDAT", ZlibWithDictionary(scanlines, Text("dictionary"))), Iend()}),
         "EPNGZLIBError", ZlibMessage("need dictionary (2)")},
        {"stream ends inside the data", cutInData, "EPngInvalidCRC", crc},
        {"stream ends before a chunk's CRC", cutAtBoundary, "EPngInvalidCRC", crc},
        {"stream ends inside the next chunk header", Concat({head, idat(0, 4), Bytes{0, 0}}), "EPNGMissingMultipleIDAT", missing},
        {"next IDAT length beyond 2^31 - 1", Concat({head, idat(0, 4), hugeLength, Bytes(16, 0)}), "EPngInvalidCRC", crc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPNGObject image;
        try {
            LoadPng(image, c.file);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(CodecExceptionName(std::current_exception()), c.exception);
            EXPECT_EQ(e.Message(), c.message);
        }
        // The image keeps its chunks up to the failing IDAT, as the chunk loop says.
        EXPECT_EQ(ChunkTypeText(image.ChunkList.ChunkAt(image.ChunkList.Count() - 1)->ChunkType), "IDAT");
    }
}

TEST(ImageData, HeaderThatLiesAboutTheSizeCostsOnlyWhatArrives) {
    // 65535 x 65535 1-bit gray: half a gigabyte of store that is never touched, and two
    // rows of data. Both drivers stop at the missing data.
    for (uint8_t interlace : {0, 1}) {
        Bytes rows(2 * (8192 + 1), 0x55);
        rows[0] = rows[8193] = 0;
        ExpectLoadFails<EPNGMissingMultipleIDAT>(
            Png({Ihdr(65535, 65535, 1, 0, interlace), Chunk("IDAT", Zlib(rows)), Iend()}),
            pnglang::EPNGMissingMultipleIDATText);
    }
}

// Corrupt image data with a correct CRC, every bit of it, and every truncation of the
// file: the decoder either loads or raises a codec exception, and never touches memory
// outside the image (the sanitizer build checks that).
TEST(ImageData, BitFlipAndTruncationSweep) {
    const std::pair<int, int> formats[] = {{0, 1}, {3, 2}, {0, 16}, {2, 8}, {4, 8}, {6, 16}};
    for (auto [colorType, bitDepth] : formats)
        for (int interlace : {0, 1}) {
            SCOPED_TRACE(testing::Message() << colorType << "/" << bitDepth << " interlace " << interlace);
            TestRandom random(static_cast<uint32_t>(colorType * 16 + bitDepth));
            const uint32_t w = 11, h = 5;
            LibpngWriteOptions options;
            options.interlace = interlace;
            if (colorType == 3) options.paletteRGB = random.Fill(3u << bitDepth);
            const Bytes png = EncodeWithLibpng(w, h, colorType, bitDepth,
                                               random.Fill(PackedRowLength(w, colorType, bitDepth) * h), options);
            const Bytes data = IdatData(png);

            auto survives = [&](const Bytes& file) {
                TPNGObject image;
                try {
                    LoadPng(image, file);
                } catch (const std::exception&) {
                    if (CodecExceptionName(std::current_exception()).empty()) return false;
                }
                return true;
            };
            for (size_t bit = 0; bit < data.size() * 8; ++bit) {
                Bytes flipped = data;
                flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
                ASSERT_TRUE(survives(WithIdatData(png, flipped, {flipped.size()}))) << "bit " << bit;
            }
            for (size_t length = 0; length < png.size(); ++length)
                ASSERT_TRUE(survives(Bytes(png.begin(), png.begin() + length))) << "length " << length;
        }
}

// What a broken file leaves in the store, against zlib's own inflation of the same
// bytes, whichever library the image inflates with: every row that arrived whole is decoded; a row cut short by the end of the
// input is decoded with the tail of the row two before it (zeros for the first two
// rows); after a zlib error the row in progress is not; all other rows stay zero.
// Rows are None-filtered gray samples, so the store shows the scanlines as they are.
// 300 rows of 1001 bytes cross several of the decoder's inflate blocks.
namespace {

struct Inflated {
    Bytes bytes;
    bool dataError = false;
};

Inflated InflateAsFarAsPossible(const Bytes& zlibData, size_t limit) {
    Inflated out;
    out.bytes.resize(limit);
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(zlibData.data());
    z.avail_in = static_cast<uInt>(zlibData.size());
    z.next_out = out.bytes.data();
    z.avail_out = static_cast<uInt>(limit);
    out.dataError = inflate(&z, Z_NO_FLUSH) == Z_DATA_ERROR;
    out.bytes.resize(limit - z.avail_out);
    inflateEnd(&z);
    return out;
}

void ExpectStoreAfterBrokenLoad(const TPNGObject& image, uint32_t w, uint32_t h, const Inflated& arrived,
                                bool shortRowDecoded) {
    const size_t slot = w + 1;
    const size_t whole = arrived.bytes.size() / slot, part = arrived.bytes.size() % slot;
    auto scanline = [&](size_t y) { return Bytes(arrived.bytes.begin() + y * slot + 1, arrived.bytes.begin() + (y + 1) * slot); };
    for (size_t y = 0; y < h; ++y) {
        Bytes expected(w, 0);
        if (y < whole) {
            expected = scanline(y);
        } else if (y == whole && part > 0 && shortRowDecoded) {
            if (y >= 2) expected = scanline(y - 2);
            std::copy(arrived.bytes.begin() + y * slot + 1, arrived.bytes.end(), expected.begin());
        }
        const Bytes got = StoreRow(image, static_cast<int32_t>(y), w);
        const size_t differ = std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
        ASSERT_EQ(got, expected) << "row " << y << ", from byte " << differ << " of the row; " << whole
                                 << " whole rows and " << part << " bytes arrived";
    }
}

}  // namespace

class ImageDataByLibrary : public testing::TestWithParam<InflateLibrary> {};

TEST_P(ImageDataByLibrary, BrokenDataLeavesWhatArrivedRowByRow) {
    const InflateLibrary library = GetParam();
    const uint32_t w = 1000, h = 300;
    const size_t slot = w + 1;
    TestRandom random(11);
    Bytes scanlines;
    for (uint32_t y = 0; y < h; ++y) {
        scanlines.push_back(0);
        for (uint32_t x = 0; x < w; ++x) scanlines.push_back(static_cast<uint8_t>(random.Next() >> 28));
    }
    const Bytes data = Zlib(scanlines);
    const Bytes head = Concat({Signature(), Ihdr(w, h, 8, 0)});

    // The file ends inside the image data, at cuts that leave the short row at each
    // place of a block and across its edges.
    auto cutFor = [&](size_t wantBytes) {  // the shortest prefix that yields that much
        size_t lo = 0, hi = data.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (InflateAsFarAsPossible(Bytes(data.begin(), data.begin() + mid), scanlines.size()).bytes.size() >= wantBytes)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    for (size_t row : {0u, 1u, 2u, 3u, 125u, 126u, 127u, 128u, 129u, 130u, 255u, 256u, 257u, 258u, 299u})
        for (size_t into : {size_t{1}, size_t{2}, slot / 2, slot}) {
            SCOPED_TRACE(testing::Message() << "cut in row " << row << " after " << into << " bytes");
            const size_t cut = cutFor(row * slot + into);
            const Bytes kept(data.begin(), data.begin() + cut);
            const Bytes whole = Chunk("IDAT", data);
            const Bytes file = Concat({head, Bytes(whole.begin(), whole.begin() + 8 + cut)});
            TPNGObject image;
            image.Inflater = library;
            EXPECT_ANY_THROW(LoadPng(image, file));
            ExpectStoreAfterBrokenLoad(image, w, h, InflateAsFarAsPossible(kept, scanlines.size()), true);
        }

    // A byte of the compressed data changed (CRC made good): zlib's error comes after
    // some rows, whatever they decoded to.
    int errors = 0;
    for (size_t at = 200; at < data.size() - 8 && errors < 8; at += data.size() / 500) {
        Bytes bad = data;
        bad[at] ^= 0x5A;
        const Inflated arrived = InflateAsFarAsPossible(bad, scanlines.size());
        bool noneFiltered = true;
        for (size_t y = 0; y < arrived.bytes.size() / slot; ++y) noneFiltered &= arrived.bytes[y * slot] == 0;
        if (!arrived.dataError || arrived.bytes.size() == scanlines.size() || !noneFiltered) continue;
        ++errors;
        SCOPED_TRACE(testing::Message() << "byte " << at << " changed");
        TPNGObject image;
        image.Inflater = library;
        try {
            LoadPng(image, Png({Ihdr(w, h, 8, 0), Chunk("IDAT", bad), Iend()}));
            ADD_FAILURE() << "loaded";
        } catch (const EPNGZLIBError&) {
        }
        ExpectStoreAfterBrokenLoad(image, w, h, arrived, false);
    }
    EXPECT_GE(errors, 5);
}

INSTANTIATE_TEST_SUITE_P(Inflaters, ImageDataByLibrary,
                         testing::Values(InflateLibrary::Zlib, InflateLibrary::Isal),
                         [](const auto& info) { return info.param == InflateLibrary::Zlib ? "Zlib" : "Isal"; });

// Found by the differential fuzz target. First: zlib meets invalid data inside an IDAT
// chunk; ISA-L decoded ahead over the fault and read on until the chunk's CRC failed.
// The same stream under a 1x1 image holds its two bytes before the fault: zlib stops
// there and the image loads, though ISA-L, decoding ahead, meets the fault. Second: the
// last rows come out of input already taken (a long match); zlib was asked for them
// only after the next IDAT, whose CRC fails, was read, where ISA-L went on to the
// unknown critical chunk after it.
TEST(ImageData, BothInflatersTreatAFaultInTheStreamAlike) {
    const testpng::Bytes faulty =
        testpng::ReadFile(PNG_TEST_DATA_DIR "/inflate-differential/data-error-before-crc.png");
    const testpng::Bytes heldOutput =
        testpng::ReadFile(PNG_TEST_DATA_DIR "/inflate-differential/output-held-past-the-last-input.png");
    Bytes data = {0x78, 0x5e};
    data.insert(data.end(), faulty.begin() + 117, faulty.end());
    const Bytes fitsBeforeTheFault = Png({Ihdr(1, 1, 8, 0), Chunk("IDAT", data), Iend()});
    for (InflateLibrary library : {InflateLibrary::Zlib, InflateLibrary::Isal}) {
        SCOPED_TRACE(library == InflateLibrary::Zlib ? "zlib" : "ISA-L");
        TPNGObject broken;
        broken.Inflater = library;
        EXPECT_THROW(LoadPng(broken, faulty), EPNGZLIBError);
        TPNGObject loaded;
        loaded.Inflater = library;
        ASSERT_NO_THROW(LoadPng(loaded, fitsBeforeTheFault));
        EXPECT_EQ(StoreRow(loaded, 0, 1), Bytes{0xfc});  // Sub-filtered first sample
        TPNGObject held;
        held.Inflater = library;
        EXPECT_THROW(LoadPng(held, heldOutput), EPNGUnknownCriticalChunk);
    }
}

// pngtool copy, info and pixels on the image as stored, run as a script would run them:
// lossless copies at native depth with every chunk in order, files wider than 65535
// pixels, several files at once, and raw pixels against libpng.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixtures.h"
#include "support/chunk_walk.h"
#include "support/libpng_oracle.h"
#include "support/png_builder.h"
#include "support/shared_data.h"
#include "tool_runner.h"

using namespace apptest;
using testpng::Bytes;
using testpng::Chunk;
using testpng::FileChunk;
using testpng::Text;
using tooltest::Lines;
using tooltest::Result;
using tooltest::RunTool;

#ifdef PNGTOOL_PATH

namespace {

// Chunk types and data in order; the image data left out, as a copy encodes it again.
std::vector<std::pair<std::string, Bytes>> AncillaryAndPalette(const Bytes& png) {
    // IHDR is left out as well, because a copy may change its interlace byte. PLTE and IEND stay
    // in, so comparing two lists also checks which chunks come before the palette and that nothing
    // follows the end.
    std::vector<std::pair<std::string, Bytes>> out;
    for (const FileChunk& c : testpng::WalkChunks(png))
        if (c.type != "IDAT" && c.type != "IHDR") out.emplace_back(c.type, c.data);
    return out;
}

// 16-bit RGB with gAMA 0.2, a colour profile, text of every kind and unknown chunks (one
// of them not safe to copy).
Bytes RichFile(uint32_t width, uint32_t height) {
    // Three 16-bit samples make 6 bytes a pixel: a 7 x 5 image has rows of 42 bytes and 210 bytes
    // in all.
    Bytes raw(testpng::PackedRowLength(width, 2, 16) * height);
    // k * 131 alone would repeat after 256 bytes; k / 7 shifts the sequence as it goes. At k = 10
    // the byte is 1310 + 1 = 1311, which wraps to 31.
    for (size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<uint8_t>(k * 131 + k / 7);
    Bytes rows;
    const size_t rowBytes = testpng::PackedRowLength(width, 2, 16);
    for (uint32_t y = 0; y < height; ++y) {
        // Filter type 0 in front of each row: the bytes that follow are the samples themselves.
        rows.push_back(0);
        rows.insert(rows.end(), raw.begin() + static_cast<ptrdiff_t>(y * rowBytes),
                    raw.begin() + static_cast<ptrdiff_t>((y + 1) * rowBytes));
    }
    // 0x4E20 is 20000, and gAMA counts in 100000ths, hence 0.2. The capital last letter of prVT
    // marks it as not safe to copy once critical chunks change. The string lengths are spelled out
    // because the texts contain zero bytes, where a plain literal would end. Two chunks stand
    // after IDAT, so a copy that gathered the ancillary chunks in front of the image data would be
    // caught.
    return testpng::Png({testpng::Ihdr(width, height, 16, 2), Chunk("gAMA", {0, 0, 0x4E, 0x20}),
                         Chunk("iCCP", Text(std::string("icc\0\0", 5) + "xyz")), Chunk("cHRM", Bytes(32, 3)),
                         Chunk("tEXt", Text(std::string("Title\0strip", 11))),
                         Chunk("iTXt", Text(std::string("Autor\0\0\0de\0Autor\0Name", 22))),
                         Chunk("prVT", {1, 2, 3}), Chunk("IDAT", testpng::Zlib(rows)),
                         Chunk("zTXt", Text(std::string("Comment\0\0", 9))),
                         Chunk("eXIf", {'M', 'M', 0, 42}), testpng::Iend()});
}

// Each test gets its own folder, and the tool is run with it, so arguments can name files by bare
// names such as in.png.
class ImageToolsTest : public ::testing::Test {
protected:
    ScratchFolder folder;
};

}  // namespace

TEST_F(ImageToolsTest, CopyKeepsEverySampleAndChunkInOrder) {
    const Bytes in = RichFile(7, 5);
    testpng::WriteFile(folder / "in.png", in);
    // The first list is typed out because the element type cannot be deduced from nested braces.
    // It stands for a copy with default settings.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--small"}, {"--fast"}, {"--interlace", "1"}}) {
        std::vector<std::string> args = {"copy"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"in.png", "out.png"});
        const Result r = RunTool(folder, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes out = testpng::ReadFile(folder / "out.png");
        testpng::LibpngImage expected, decoded;
        std::string error;
        ASSERT_TRUE(testpng::DecodeWithLibpng(in, expected, error)) << error;
        ASSERT_TRUE(testpng::DecodeWithLibpng(out, decoded, error)) << error;
        EXPECT_EQ(decoded.bitDepth, 16);
        EXPECT_EQ(decoded.colorType, 2);
        // EXPECT_TRUE on a comparison, not EXPECT_EQ, so that a failure does not print the sample
        // bytes.
        EXPECT_TRUE(decoded.raw == expected.raw);
        // The chunk not safe to copy goes with a change of the header (here, interlacing).
        std::vector<std::pair<std::string, Bytes>> expectedChunks = AncillaryAndPalette(in);
        // Two words in options means the --interlace case, the one that alters the header; the
        // other three must keep prVT.
        if (options.size() == 2) std::erase_if(expectedChunks, [](const auto& c) { return c.first == "prVT"; });
        EXPECT_TRUE(AncillaryAndPalette(out) == expectedChunks);
    }
    // --level and --small each choose the compression, so giving both is a usage error, status 2.
    EXPECT_EQ(RunTool(folder, {"copy", "--small", "--level", "3", "in.png", "out.png"}).status, 2);
}

TEST_F(ImageToolsTest, CopyKeepsPaletteTransparencyAndLowDepthsOfPngSuite) {
    const std::string dir = testpng::PngSuiteDir();
    PNG_NEED_SHARED_DATA(dir, "PngSuite");
    // The names tell the format: the fourth letter is i for interlaced or n for not, then come
    // colour type and bit depth. basi4a16 is interlaced gray with alpha at 16 bits, and basn3p02 a
    // palette image at 2 bits.
    for (const char* name : {"basn3p02.png", "tbbn3p08.png", "basn0g02.png", "tp1n3p08.png", "basi4a16.png",
                             "ctzn0g04.png", "g03n2c08.png", "ccwn3p08.png"}) {
        SCOPED_TRACE(name);
        const Bytes in = testpng::ReadFile(dir + "/" + name);
        testpng::WriteFile(folder / "in.png", in);
        const Result r = RunTool(folder, {"copy", "in.png", "out.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes out = testpng::ReadFile(folder / "out.png");
        testpng::LibpngImage expected, decoded;
        std::string error;
        ASSERT_TRUE(testpng::DecodeWithLibpng(in, expected, error)) << error;
        ASSERT_TRUE(testpng::DecodeWithLibpng(out, decoded, error)) << error;
        EXPECT_EQ(decoded.bitDepth, expected.bitDepth);
        EXPECT_EQ(decoded.colorType, expected.colorType);
        EXPECT_EQ(decoded.interlace, expected.interlace);
        EXPECT_TRUE(decoded.raw == expected.raw);
        // No option changes the header here, so no chunk may be dropped, whether safe to copy or
        // not.
        EXPECT_TRUE(AncillaryAndPalette(out) == AncillaryAndPalette(in));
    }
}

TEST_F(ImageToolsTest, InfoAndCopyHandleA70000PixelWideFile) {
    // Above 65535 on purpose: a width held in 16 bits would come out as 70000 - 65536 = 4464.
    const uint32_t width = 70000;
    Bytes rows;
    for (uint32_t y = 0; y < 3; ++y) {
        rows.push_back(1);  // Sub
        // Sub adds the byte three places back, so the ones accumulate: red rises by one at pixels
        // 0, 7, 14 and so on. A wrong sample therefore carries on to the end of its row.
        for (uint32_t x = 0; x < width * 3; ++x) rows.push_back(static_cast<uint8_t>(x % 7 == 0));
    }
    const Bytes in = testpng::Png({testpng::Ihdr(width, 3, 8, 2), Chunk("IDAT", testpng::Zlib(rows)), testpng::Iend()});
    testpng::WriteFile(folder / "wide.png", in);
    Result r = RunTool(folder, {"info", "wide.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out).front(), "IHDR width=70000 height=3 bit-depth=8 color-type=2 interlace=0");
    EXPECT_EQ(Lines(r.out).back(), "transparency: none");
    r = RunTool(folder, {"copy", "wide.png", "copy.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    testpng::LibpngImage expected, decoded;
    std::string error;
    ASSERT_TRUE(testpng::DecodeWithLibpng(in, expected, error)) << error;
    ASSERT_TRUE(testpng::DecodeWithLibpng(testpng::ReadFile(folder / "copy.png"), decoded, error)) << error;
    EXPECT_EQ(decoded.width, width);
    EXPECT_TRUE(decoded.raw == expected.raw);
}

TEST_F(ImageToolsTest, InfoListsSeveralFilesEachAfterItsName) {
    testpng::WriteFile(folder / "a.png", RichFile(2, 2));
    testpng::WriteFile(folder / "bad.png", Bytes(40, 'x'));
    testpng::WriteFile(folder / "b.png", RgbPng(Pattern(3, 2, 1)));
    const Result r = RunTool(folder, {"info", "a.png", "bad.png", "b.png"});
    // One bad file makes the whole run fail, yet the files after it are still listed.
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "a.png:");
    const auto bad = std::find(lines.begin(), lines.end(), "bad.png:");
    ASSERT_NE(bad, lines.end());
    // The name of the bad file is printed with no lines under it: the next file's name follows
    // directly, and the line above it still ends the listing of a.png.
    EXPECT_EQ(*(bad + 1), "b.png:");
    EXPECT_EQ(*(bad - 1), "transparency: none");
    EXPECT_EQ(lines.back(), "transparency: none");
    EXPECT_NE(r.err.find("pngtool: bad.png: "), std::string::npos);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "prVT size=3"), lines.end());
    // After the size, what the chunk says: 0x03030303 in 100000ths.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "cHRM size=32 white=505.2903,505.2903 red=505.2903,505.2903 green=505.2903,505.2903 "
                        "blue=505.2903,505.2903"),
              lines.end());
}

TEST_F(ImageToolsTest, PixelsEqualLibpngInEveryFormat) {
    testpng::LibpngWriteOptions options;
    options.paletteRGB = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    // Two alphas for three colours: the first is transparent, the second partly so, and the third
    // is opaque, as PNG has it for entries without a value.
    options.trns = {0, 200};
    options.interlace = 1;
    // Five pixels of 2 bits are 10 bits, so a row takes two bytes and three rows take six.
    const Bytes palette = testpng::EncodeWithLibpng(5, 3, 3, 2, Bytes{0x1B, 0x40, 0x6C, 0x00, 0x24, 0x80}, options);
    const Bytes deep = RichFile(4, 3);
    const struct {
        const char* as;
        testpng::LibpngFormat format;
    } formats[] = {{"stored", testpng::LibpngFormat::Stored},
                   {"rgb8", testpng::LibpngFormat::Rgb8},
                   {"rgba8", testpng::LibpngFormat::Rgba8},
                   {"rgba16", testpng::LibpngFormat::Rgba16}};
    for (const Bytes& png : {palette, deep}) {
        testpng::WriteFile(folder / "in.png", png);
        for (const auto& f : formats) {
            SCOPED_TRACE(f.as);
            Bytes expected;
            std::string error;
            ASSERT_TRUE(testpng::DecodeWithLibpngAs(png, f.format, expected, error)) << error;
            if (f.format == testpng::LibpngFormat::Rgba16)
                for (size_t i = 0; i + 1 < expected.size(); i += 2) {
                    // The oracle gives host order; the tool writes most significant first.
                    const uint16_t v = static_cast<uint16_t>(expected[i] | expected[i + 1] << 8);
                    // Bytes 0x34, 0x12 were read as 0x1234 and are stored back as 0x12, 0x34.
                    expected[i] = static_cast<uint8_t>(v >> 8);
                    expected[i + 1] = static_cast<uint8_t>(v);
                }
            const Result r = RunTool(folder, {"pixels", "--as", f.as, "-v", "in.png"});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == expected);
            // The pixels fill standard output, so -v reports on standard error, starting with the
            // size and a space.
            EXPECT_EQ(r.err.substr(0, r.err.find(' ')), png == palette ? "5x3" : "4x3");
        }
    }
    // An unknown format name is a usage error, status 2; the missing file below is a failed run,
    // status 1.
    EXPECT_EQ(RunTool(folder, {"pixels", "--as", "rgb24", "in.png"}).status, 2);
    const Result missing = RunTool(folder, {"pixels", "gone.png"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "pngtool: gone.png: Cannot open file gone.png (No such file or directory)\n");
}

#endif  // PNGTOOL_PATH

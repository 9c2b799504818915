// pngtool info and pngtool copy, run as a script would run them.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>

#include "app_fixtures.h"
#include "codec/pnglang.h"
#include "support/chunk_walk.h"
#include "support/libpng_oracle.h"
#include "tool_runner.h"

using namespace pngcodec;

using namespace apptest;
using testpng::Chunk;
using testpng::FileChunk;
using testpng::Text;
using testpng::WalkChunks;
using tooltest::Lines;
using tooltest::Result;
using tooltest::RunTool;

#ifdef PNGTOOL_PATH

namespace {

// 8-bit gray, every row with filter type 0; compresses to some kilobytes.
constexpr uint32_t Side = 64;
Bytes GrayRows() {
    Bytes raw;
    // A fixed start makes each call return the same bytes, so a test may build the stream twice
    // and get equal chunks. The top byte of the state is used because the low bits of such a
    // generator repeat quickly.
    uint32_t state = 12345;
    for (uint32_t y = 0; y < Side; ++y) {
        // The filter byte makes a row 65 bytes long, 4160 for the whole image.
        raw.push_back(0);
        for (uint32_t x = 0; x < Side; ++x) {
            state = state * 1103515245u + 12345u;
            raw.push_back(static_cast<uint8_t>(state >> 24));
        }
    }
    return raw;
}

// The image data of GrayRows in IDAT chunks cut at the given offsets of the zlib stream.
std::vector<Bytes> IdatChunks(std::initializer_list<double> cuts) {
    // The cuts are fractions of the stream from 0 to 1 and must not fall. {0.2, 0.5, 0.5} gives
    // four chunks: the first fifth, the part up to half, an empty one and the rest.
    const Bytes data = testpng::Zlib(GrayRows());
    std::vector<Bytes> chunks;
    size_t from = 0;
    for (double cut : cuts) {
        // A cut equal to the one before gives to == from, which makes an IDAT with no data.
        const size_t to = static_cast<size_t>(cut * static_cast<double>(data.size()));
        chunks.push_back(Chunk("IDAT", Bytes(data.begin() + static_cast<ptrdiff_t>(from),
                                             data.begin() + static_cast<ptrdiff_t>(to))));
        from = to;
    }
    // The rest forms a last chunk, so n cuts give n + 1 chunks and an empty list gives the stream
    // in one piece.
    chunks.push_back(Chunk("IDAT", Bytes(data.begin() + static_cast<ptrdiff_t>(from), data.end())));
    return chunks;
}

// Puts the signature before the parts and nothing else. Order, IHDR and IEND are the caller's
// concern, which lets tests build files that break the rules.
Bytes Join(const std::vector<Bytes>& parts) {
    Bytes out = testpng::Signature();
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Lays out a zTXt chunk: keyword, a zero byte, the method byte, then the packed text. The text is
// packed with zlib whatever method says, so a method other than 0 gives a chunk that names a
// method PNG does not define.
Bytes ZtxtData(const std::string& keyword, uint8_t method, const std::string& text) {
    Bytes data = Text(keyword);
    data.push_back(0);
    data.push_back(method);
    const Bytes packed = testpng::Zlib(Text(text));
    data.insert(data.end(), packed.begin(), packed.end());
    return data;
}

// Describes the header Ihdr(Side, Side, 8, 0), with Side written out as 64: change both together.
const std::string GrayHeaderLine = "IHDR width=64 height=64 bit-depth=8 color-type=0 interlace=0";

class InfoCopyTest : public ::testing::Test {
protected:
    ScratchFolder folder;
};

TEST_F(InfoCopyTest, InfoListsChunksInOrderAndTheTransparency) {
    testpng::LibpngWriteOptions options;
    options.paletteRGB = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    // One alpha for four colours: entry 0 is fully transparent and the rest are opaque, so no
    // pixel is half transparent and info must answer "bit".
    options.trns = {0};
    options.texts = {{"Title", "strip"}};
    options.ztexts = {{"Comment", "long text"}};
    options.withTime = true;
    options.gamma = 0.45455;
    testpng::WriteFile(folder / "p.png", testpng::EncodeWithLibpng(4, 2, 3, 2, Bytes{0x1B, 0xE4}, options));

    Result r = RunTool(folder, {"info", "p.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    // Guards front, back and the index size - 2 used further down.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "IHDR width=4 height=2 bit-depth=2 color-type=3 interlace=0");
    EXPECT_EQ(lines.back(), "transparency: bit");
    // Searches for a line anywhere, because where libpng places the ancillary chunks is not what
    // this test is about. The first line and the last two are checked by position.
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("PLTE entries=4"));
    EXPECT_TRUE(has("gAMA size=4 gamma=0.45455"));
    EXPECT_TRUE(has("tRNS size=1"));
    EXPECT_TRUE(has("tEXt keyword=Title text=\"strip\""));
    EXPECT_TRUE(has("zTXt keyword=Comment inflated=9 text=\"long text\""));
    EXPECT_TRUE(has("tIME 2003-12-31 23:59:59"));
    EXPECT_EQ(lines[lines.size() - 2], "IEND size=0");

    // Alpha 9 is neither 0 nor 255, which makes the transparency partial.
    testpng::WriteFile(folder / "rgba.png", RgbaPng(2, 2, {1, 2, 3}, 9));
    // The newlines on both sides make this match a whole line, not a part of one.
    EXPECT_NE(RunTool(folder, {"info", "rgba.png"}).out.find("\ntransparency: partial\n"), std::string::npos);
    testpng::WriteFile(folder / "rgb.png", RgbPng(Pattern(2, 2, 1)));
    EXPECT_NE(RunTool(folder, {"info", "rgb.png"}).out.find("\ntransparency: none\n"), std::string::npos);

    testpng::WriteFile(folder / "text.png", Bytes(64, 'x'));
    r = RunTool(folder, {"info", "text.png"});
    EXPECT_EQ(r.status, 1);
    // Without a PNG signature no chunk is read, so standard output stays empty.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "pngtool: text.png: " + std::string(pnglang::EPNGInvalidFileHeaderText) + "\n");
}

// Every chunk of the file gets its line: each IDAT with its own size (an empty one and
// one after the image data too), and chunks the load passes over.
TEST_F(InfoCopyTest, InfoShowsEveryChunkOfTheFileWithItsSize) {
    // The small first letter of the odd chunk type marks it as ancillary, so a reader may pass
    // over it. Its other bytes are an escape character, a bracket and a J.
    std::vector<Bytes> parts = {testpng::Ihdr(Side, Side, 8, 0), Chunk("cHRM", Bytes(32, 1)),
                                Chunk("e\x1b[J", Bytes(3, 2))};
    // Gives four IDAT chunks, the third of them empty.
    for (const Bytes& idat : IdatChunks({0.2, 0.5, 0.5})) parts.push_back(idat);
    parts.push_back(Chunk("tEXt", Text(std::string("Title\0strip", 11))));
    // The image data is already complete before the tEXt chunk, so this late IDAT does not fail
    // the file; it must merely be listed. Data still unfinished at such a break is an error, as a
    // case in InfoOnAFileThatFailsListsTheChunksBeforeTheFailure shows.
    parts.push_back(Chunk("IDAT", Bytes(7, 0)));
    parts.push_back(testpng::Iend());
    const Bytes png = Join(parts);
    testpng::WriteFile(folder / "many.png", png);

    std::vector<std::string> expected;
    // The expected lines are built by walking the same file, so the IDAT sizes, which depend on
    // how zlib packs the rows, need not be written out.
    for (const FileChunk& chunk : WalkChunks(png)) {
        if (chunk.type == "IHDR") expected.push_back(GrayHeaderLine);
        else if (chunk.type == "tEXt") expected.push_back("tEXt keyword=Title text=\"strip\"");
        else if (chunk.type == "e\x1b[J") expected.push_back("e\\x1b[J size=" + std::to_string(chunk.length));
        else if (chunk.type == "cHRM")  // and what it says: 0x01010101 in 100000ths
            expected.push_back("cHRM size=32 white=168.4301,168.4301 red=168.4301,168.4301 green=168.4301,168.4301 "
                               "blue=168.4301,168.4301");
        else expected.push_back(chunk.type + " size=" + std::to_string(chunk.length));
    }
    // Checks the test's own input: without an empty IDAT the case would pass unnoticed.
    ASSERT_EQ(std::count(expected.begin(), expected.end(), "IDAT size=0"), 1);
    // IHDR, cHRM, the odd chunk, four IDAT, tEXt, the late IDAT and IEND.
    ASSERT_EQ(expected.size(), 10u);
    expected.push_back("transparency: none");

    const Result r = RunTool(folder, {"info", "many.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Lines(r.out), expected);
}

TEST_F(InfoCopyTest, InfoShowsTextsWithBytesEscaped) {
    // Each chunk is paired with its line. Quotes and backslashes get a backslash in front, and
    // other bytes outside printable ASCII become \x and two digits. An inflated text of 80 bytes
    // is still shown, while one of 81 is given by its size alone. Compression method 1 cannot be
    // inflated and counts as an empty text. The lengths given to std::string keep the zero after
    // the keyword.
    const std::pair<Bytes, std::string> cases[] = {
        {Chunk("tEXt", Text(std::string("Title\0strip", 11))), "tEXt keyword=Title text=\"strip\""},
        {Chunk("tEXt", Text(std::string("Na\xefve\0a\"b\\c\nd", 13))),
         "tEXt keyword=Na\\xefve text=\"a\\\"b\\\\c\\x0ad\""},
        {Chunk("tEXt", Text(std::string("Empty\0", 6))), "tEXt keyword=Empty text=\"\""},
        {Chunk("zTXt", ZtxtData("Comment", 0, "long text")),
         "zTXt keyword=Comment inflated=9 text=\"long text\""},
        {Chunk("zTXt", ZtxtData("Short", 0, std::string(80, 'y'))),
         "zTXt keyword=Short inflated=80 text=\"" + std::string(80, 'y') + "\""},
        {Chunk("zTXt", ZtxtData("Long", 0, std::string(81, 'y'))), "zTXt keyword=Long inflated=81"},
        {Chunk("zTXt", ZtxtData("Bell", 0, "\a")), "zTXt keyword=Bell inflated=1 text=\"\\x07\""},
        {Chunk("zTXt", ZtxtData("Method", 1, "unknown")), "zTXt keyword=Method inflated=0 text=\"\""},
    };
    std::vector<Bytes> parts = {testpng::Ihdr(Side, Side, 8, 0)};
    // The text chunks go straight after the header, so the line of case k is line k + 1.
    for (const auto& [chunk, line] : cases) parts.push_back(chunk);
    for (const Bytes& idat : IdatChunks({})) parts.push_back(idat);
    parts.push_back(testpng::Iend());
    testpng::WriteFile(folder / "texts.png", Join(parts));

    const Result r = RunTool(folder, {"info", "texts.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // The four extra lines are IHDR, the single IDAT, IEND and the transparency.
    ASSERT_EQ(lines.size(), std::size(cases) + 4);
    for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(lines[k + 1], cases[k].second);
}

// The lines of the chunks read whole come first, then the message, as for a good file.
TEST_F(InfoCopyTest, InfoOnAFileThatFailsListsTheChunksBeforeTheFailure) {
    const std::vector<Bytes> idat = IdatChunks({0.3});
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of CRC. Dropping 8 in front and 4
    // behind leaves the bare data, to be wrapped again with a bad CRC.
    const Bytes idatData(idat[1].begin() + 8, idat[1].end() - 4);
    // Length, type and CRC take 12 bytes, so the rest is the size that info prints.
    const std::string firstIdat = "IDAT size=" + std::to_string(idat[0].size() - 12);
    const std::string secondIdat = "IDAT size=" + std::to_string(idat[1].size() - 12);
    const Bytes text = Chunk("tEXt", Text(std::string("Title\0strip", 11)));
    const std::string textLine = "tEXt keyword=Title text=\"strip\"";
    Bytes cutAfterData = Join({testpng::Ihdr(Side, Side, 8, 0), idat[0], idat[1], testpng::Iend()});
    // IEND is 12 bytes long, so 3 remain and the file ends within its length field, after image
    // data that is whole.
    cutAfterData.resize(cutAfterData.size() - 9);

    // Where the second IDAT starts in the first case: 8 bytes of signature, 25 of IHDR (13 of data
    // and 12 around it), the 23 of the text chunk, then the first IDAT.
    const size_t secondIdatAt = 8 + 25 + text.size() + idat[0].size();
    // lines holds what must be printed before the failure. When text breaks off the image data,
    // the text chunk itself is not listed, since the failure is found on reaching it. QUUX starts
    // with a capital, which marks it as critical, so it may not be passed over.
    const struct {
        const char* name;
        Bytes png;
        std::vector<std::string> lines;
        std::string message;
    } cases[] = {
        {"bad CRC in the second IDAT",
         Join({testpng::Ihdr(Side, Side, 8, 0), text, idat[0], testpng::ChunkWithBadCrc("IDAT", idatData),
               testpng::Iend()}),
         {GrayHeaderLine, textLine, firstIdat},
         std::string(pnglang::EPngInvalidCRCText) + " (crc error in chunk IDAT at byte " + std::to_string(secondIdatAt) + ")"},
        {"image data broken off by another chunk",
         Join({testpng::Ihdr(Side, Side, 8, 0), idat[0], text, idat[1], testpng::Iend()}),
         {GrayHeaderLine, firstIdat},
         pnglang::EPNGMissingMultipleIDATText},
        {"file cut in the end chunk", cutAfterData, {GrayHeaderLine, firstIdat, secondIdat},
         pnglang::EPNGUnexpectedEndText},
        {"unknown critical chunk",
         Join({testpng::Ihdr(Side, Side, 8, 0), Chunk("QUUX", Bytes(5, 0)), idat[0], idat[1], testpng::Iend()}),
         {GrayHeaderLine},
         pnglang::EPNGUnknownCriticalChunkText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testpng::WriteFile(folder / "broken.png", c.png);
        const Result r = RunTool(folder, {"info", "broken.png"});
        EXPECT_EQ(r.status, 1);
        // Compares the whole output, so it also shows that no transparency line follows a failed
        // read.
        EXPECT_EQ(Lines(r.out), c.lines);
        EXPECT_EQ(r.err, "pngtool: broken.png: " + c.message + "\n");
    }
}

// A text chunk whose CRC does not match: copy leaves it out and says so, as libpng
// would read the file; info lists the rest, names it and fails.
TEST_F(InfoCopyTest, ABrokenAncillaryChunkIsLeftOutByCopyAndNamedByInfo) {
    // Both chunks are tEXt, one good and one broken, so leaving out by type instead of by chunk
    // would show.
    const Bytes kept = Chunk("tEXt", Text(std::string("Title\0strip", 11)));
    const Bytes broken = testpng::ChunkWithBadCrc("tEXt", Text(std::string("Comment\0lost", 12)));
    std::vector<Bytes> parts = {testpng::Ihdr(Side, Side, 8, 0), kept, broken};
    for (const Bytes& idat : IdatChunks({})) parts.push_back(idat);
    parts.push_back(testpng::Iend());
    testpng::WriteFile(folder / "in.png", Join(parts));
    // The broken chunk starts after the signature, IHDR and the good text: 8 + 25 + 23 = 56.
    const std::string at = std::to_string(8 + 25 + kept.size());

    Result r = RunTool(folder, {"copy", "in.png", "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "pngtool: in.png: warning: a chunk is left out (crc error in chunk tEXt at byte " + at + ")\n");
    std::vector<std::string> types;
    for (const FileChunk& chunk : WalkChunks(testpng::ReadFile(folder / "out.png"))) types.push_back(chunk.type);
    // A single tEXt is left, and the damage does not stop the copy: it ends with status 0 and a
    // warning.
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "tEXt", "IDAT", "IEND"}));

    // info lists the rest of the file, names the chunk it passed over, and fails.
    r = RunTool(folder, {"info", "in.png"});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = Lines(r.out);
    // IHDR, tEXt, IDAT, IEND, the warning and the transparency; the lines are then checked from
    // both ends.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], GrayHeaderLine);
    EXPECT_EQ(lines[1], "tEXt keyword=Title text=\"strip\"");
    EXPECT_EQ(lines[lines.size() - 3].substr(0, 4), "IEND");
    EXPECT_EQ(lines[lines.size() - 2], "warning: crc error in chunk tEXt at byte " + at + "; the chunk is passed over");
    EXPECT_EQ(lines.back().substr(0, 13), "transparency:");
    // Unlike copy, info puts the warning into its listing on standard output, and standard error
    // stays empty.
    EXPECT_EQ(r.err, "");
}

TEST_F(InfoCopyTest, CopyKeepsTheInterlaceMethodUnlessTold) {
    // Neither side is a multiple of 8, so the interlace passes do not divide the image evenly.
    constexpr uint32_t width = 13, height = 11;
    Bytes raw(size_t{width} * height);
    // 37 is odd and there are 143 samples, fewer than 256, so no two are equal and a misplaced
    // pixel shows.
    for (size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<uint8_t>(k * 37);
    const struct {
        int interlace;
        std::vector<std::string> options;
        int expected;
    } cases[] = {
        {1, {}, 1},
        {1, {"--interlace", "0"}, 0},
        {0, {}, 0},
        {0, {"--interlace", "1"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "interlace " << c.interlace << ", " << c.options.size() << " options");
        testpng::LibpngWriteOptions options;
        options.interlace = c.interlace;
        testpng::WriteFile(folder / "in.png", testpng::EncodeWithLibpng(width, height, 0, 8, raw, options));
        std::vector<std::string> args = {"copy"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"in.png", "out.png"});
        const Result r = RunTool(folder, args);
        ASSERT_EQ(r.status, 0) << r.err;

        const Bytes out = testpng::ReadFile(folder / "out.png");
        // Signature and IHDR take 33 bytes; this must hold before the bytes at 12 to 16 and 28 are
        // read.
        ASSERT_GT(out.size(), 33u);
        ASSERT_EQ(std::string(out.begin() + 12, out.begin() + 16), "IHDR");
        // Byte 28 is 8 of signature, 8 of length and type, then 4 of width, 4 of height and one
        // each for depth, colour type, compression and filter.
        EXPECT_EQ(out[28], c.expected);  // the header's interlace method
        testpng::LibpngImage decoded;
        std::string error;
        ASSERT_TRUE(testpng::DecodeWithLibpng(out, decoded, error)) << error;
        // The samples are compared in picture order, so the same raw is expected whether or not
        // the file is interlaced.
        EXPECT_EQ(decoded.raw, raw);
    }
}

TEST_F(InfoCopyTest, CopyAppliesTheEncodingSettings) {
    const Picture picture = Noise(200, 150, 3);  // 90000 bytes of rows: more than one IDAT
    testpng::WriteFile(folder / "in.png", RgbPng(picture));
    Result r = RunTool(folder, {"copy", "--interlace", "1", "--filters", "none,paeth", "--level", "9",
                                "--idat-limit", "70000", "in.png", "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes out = testpng::ReadFile(folder / "out.png");
    testpng::LibpngImage decoded;
    std::string error;
    ASSERT_TRUE(testpng::DecodeWithLibpng(out, decoded, error)) << error;
    EXPECT_EQ(decoded.interlace, 1);
    EXPECT_EQ(DecodeRgb(out).pixels, picture.pixels);
    std::vector<uint32_t> idat;
    for (const FileChunk& chunk : WalkChunks(out))
        if (chunk.type == "IDAT") idat.push_back(chunk.length);
    // With a single IDAT the limit would not have been reached, and the next check would prove
    // nothing.
    ASSERT_GE(idat.size(), 2u);
    // The first chunk is filled exactly to the limit before another begins.
    EXPECT_EQ(idat.front(), 70000u);

    r = RunTool(folder, {"copy", "gone.png", "copy.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pngtool: gone.png: Cannot open file gone.png (No such file or directory)\n");
    // A missing input leaves no copy.png behind, not even an empty one.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.png", "out.png"}));
}

// The filter byte of every row of a non-interlaced 24-bit PNG.
std::vector<uint8_t> RowFilters(const Bytes& png, uint32_t width, uint32_t height) {
    // The IDAT chunks form one zlib stream and may be cut anywhere, so they are joined before
    // inflating.
    Bytes data;
    for (const testpng::FileChunk& chunk : testpng::WalkChunks(png))
        if (chunk.type == "IDAT") data.insert(data.end(), chunk.data.begin(), chunk.data.end());
    // A row is its filter byte and three bytes a pixel: 601 bytes at width 200.
    const size_t slot = size_t{width} * 3 + 1;
    Bytes rows(slot * height);
    // Holds the room in rows on entry and the bytes written on return. A stream that inflates to
    // more than width and height allow makes uncompress fail.
    uLongf size = static_cast<uLongf>(rows.size());
    EXPECT_EQ(uncompress(rows.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    std::vector<uint8_t> filters;
    for (uint32_t y = 0; y < height; ++y) filters.push_back(rows[y * slot]);
    return filters;
}

// --fast trades the default's bytes for speed, never the pixels. Each row's filter is
// chosen among all five unless --filters limits the choice.
TEST_F(InfoCopyTest, FastSavesTheSamePixelsInOtherBytes) {
    const Picture picture = Noise(200, 150, 3);
    testpng::WriteFile(folder / "in.png", RgbPng(picture));
    // In each pair the default run comes first and the --fast run second; the code below relies on
    // this and on where the output name stands.
    const std::vector<std::vector<std::string>> pairs[] = {
        {{"copy", "in.png", "copy.png"}, {"copy", "--fast", "in.png", "copy-fast.png"}},
        {{"join", "-o", "join.png", "in.png", "in.png"}, {"join", "--fast", "-o", "join-fast.png", "in.png", "in.png"}},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair[1][0]);
        for (const auto& args : pair) {
            const Result r = RunTool(folder, args);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        // The output is the third argument, the fourth with --fast.
        const Bytes standard = testpng::ReadFile(folder / pair[0][2]);
        const Bytes fast = testpng::ReadFile(folder / pair[1][3]);
        // Shows that --fast has an effect at all; the pixels are compared after it.
        EXPECT_NE(fast, standard);
        testpng::LibpngImage expected, decoded;
        std::string error;
        ASSERT_TRUE(testpng::DecodeWithLibpng(standard, expected, error)) << error;
        ASSERT_TRUE(testpng::DecodeWithLibpng(fast, decoded, error)) << error;
        EXPECT_EQ(decoded.raw, expected.raw);
        EXPECT_EQ(DecodeRgb(fast).pixels, DecodeRgb(standard).pixels);
    }
    const struct {
        std::vector<std::string> args;
        std::string output;
        uint32_t width;
        // PNG's number for the filter: 1 is sub, 2 is up and 4 is paeth. The width is that of the
        // output, so joining two images of 200 pixels gives 400.
        uint8_t filter;
    } filterCases[] = {
        {{"copy", "--fast", "--filters", "paeth", "in.png", "copy-paeth.png"}, "copy-paeth.png", 200, 4},
        {{"copy", "--fast", "--filters", "up", "in.png", "copy-up.png"}, "copy-up.png", 200, 2},
        {{"join", "--filters", "sub", "--fast", "-o", "join-sub.png", "in.png", "in.png"}, "join-sub.png", 400, 1},
    };
    for (const auto& c : filterCases) {
        SCOPED_TRACE(c.output);
        const Result r = RunTool(folder, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        // All 150 rows must carry the one filter allowed, the first row too, although it has no
        // row above. The join case gives --filters before --fast and the copies after it, so the
        // order of the two must not matter.
        EXPECT_EQ(RowFilters(testpng::ReadFile(folder / c.output), c.width, 150),
                  std::vector<uint8_t>(150, c.filter));
    }
}

}  // namespace

#endif  // PNGTOOL_PATH


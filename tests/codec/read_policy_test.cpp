// What a read of the image as stored does with a chunk whose CRC does not match: an
// ancillary one is passed over and reported, as libpng does by default (libpng decides
// which chunks survive and what the pixels are), a critical one fails; strict reads
// fail on both. Every CRC failure names the chunk and where it starts. And the bound
// a read puts on its pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/image.h"
#include "codec/pnglang.h"
#include "support/apng_builder.h"
#include "support/chunk_walk.h"
#include "support/libpng_oracle.h"
#include "support/png_builder.h"
#include "support/store_limit.h"

using namespace testpng;
using pngcodec::EPngInvalidCRC;
using pngcodec::EPNGSizeExceeds;
using pngcodec::Exception;
using pngcodec::Image;
using pngcodec::ImageReader;
using pngcodec::ReadOptions;
using pngcodec::SampleFormat;
using pngcodec::TMemoryStream;
namespace pnglang = pngcodec::pnglang;

namespace {

const ReadOptions Strict{true, 0};

// A 4 x 3 image of the colour type; palette images get four entries.
Bytes Rows(uint8_t colorType) {
    const size_t row = colorType == 2 ? 12 : 4;
    Bytes raw;
    for (int y = 0; y < 3; ++y) {
        raw.push_back(0);
        for (size_t x = 0; x < row; ++x) raw.push_back(static_cast<uint8_t>(colorType == 3 ? (x + y) % 4 : 40 * x + y));
    }
    return raw;
}

struct Part {
    std::string type;
    Bytes data;
    bool broken = false;
};

// The file of the parts, in order, between the header and the image data (before) and
// after the image data (after).
Bytes Assemble(uint8_t colorType, const std::vector<Part>& before, const std::vector<Part>& after) {
    Bytes file = Concat({Signature(), Ihdr(4, 3, 8, colorType)});
    auto add = [&](const Part& p) {
        const Bytes c = p.broken ? ChunkWithBadCrc(p.type, p.data) : Chunk(p.type, p.data);
        file.insert(file.end(), c.begin(), c.end());
    };
    for (const Part& p : before) add(p);
    add({"IDAT", Zlib(Rows(colorType))});
    for (const Part& p : after) add(p);
    add({"IEND", {}});
    return file;
}

// Where each broken chunk starts, in file order.
std::vector<size_t> BrokenOffsets(const Bytes& file) {
    std::vector<size_t> out;
    for (const FileChunk& c : WalkChunks(file))
        if (c.complete && !c.crcHolds) out.push_back(c.start);
    return out;
}

std::vector<std::string> TextKeywords(const Image& image) {
    std::vector<std::string> out;
    for (const pngcodec::Chunk& c : image.Chunks()) {
        const std::string type(c.type.data(), 4);
        if (type != "tEXt" && type != "zTXt") continue;
        const auto end = std::find(c.data.begin(), c.data.end(), uint8_t{0});
        out.emplace_back(c.data.begin(), end);
    }
    return out;
}

std::vector<std::string> TypesOf(const Image& image, const std::string& wanted) {
    std::vector<std::string> out;
    for (const pngcodec::Chunk& c : image.Chunks())
        if (std::string(c.type.data(), 4) == wanted) out.push_back(wanted);
    return out;
}

Bytes AllRows(const Image& image) {
    Bytes rows;
    for (uint32_t y = 0; y < image.Height(); ++y) rows.insert(rows.end(), image.Row(y).begin(), image.Row(y).end());
    return rows;
}

struct Case {
    const char* name;
    Bytes file;
};

std::vector<Case> BrokenAncillaryCases() {
    const Bytes text = Text(std::string("Title\0kept", 10));
    const Bytes other = Text(std::string("Comment\0broken", 14));
    const Bytes ztext = Concat({Text("Author"), Bytes{0, 0}, Zlib(Text("someone"))});
    const Bytes time = {0x07, 0xD3, 0x0C, 0x1F, 0x17, 0x3B, 0x3B};
    const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    return {
        {"a second text among texts, before and after the image data",
         Assemble(0, {{"tEXt", text}, {"tEXt", other, true}}, {{"zTXt", ztext, true}, {"tEXt", other}})},
        {"time, gamma, chromaticities and a private chunk",
         Assemble(0, {{"gAMA", {0, 0, 0xB1, 0x8F}, true}, {"cHRM", Bytes(32, 1), true}, {"prVt", {1, 2, 3}, true}},
                  {{"tIME", time, true}, {"prVt", {4, 5}}})},
        {"palette transparency", Assemble(3, {{"PLTE", palette}, {"tRNS", {0, 128}, true}}, {})},
        {"a colour key", Assemble(2, {{"tRNS", {0, 40, 0, 0, 0, 1}, true}}, {{"tEXt", text}})},
        {"gray key after a good one", Assemble(0, {{"tRNS", {0, 40}}, {"tRNS", {0, 1}, true}}, {})},
    };
}

}  // namespace

TEST(ReadPolicy, BrokenAncillaryChunksArePassedOverAsLibpngDoes) {
    for (const Case& c : BrokenAncillaryCases()) {
        SCOPED_TRACE(c.name);
        LibpngImage oracle;
        std::string error;
        ASSERT_TRUE(DecodeWithLibpng(c.file, oracle, error)) << error;
        Bytes oracleRgba;
        ASSERT_TRUE(DecodeWithLibpngAs(c.file, LibpngFormat::Rgba8, oracleRgba, error)) << error;

        const Image stored = Image::Read(c.file, SampleFormat::AsStored);
        const Image rgba = Image::Read(c.file, SampleFormat::Rgba8);
        EXPECT_EQ(AllRows(stored), oracle.raw);
        EXPECT_EQ(AllRows(rgba), oracleRgba);
        std::vector<std::string> keywords;
        for (const auto& [key, text] : oracle.texts) keywords.push_back(key);
        EXPECT_EQ(TextKeywords(stored), keywords);
        EXPECT_EQ(TypesOf(stored, "tIME").size(), oracle.hasTime ? 1u : 0u);
        // libpng keeps an unknown chunk it is asked to keep whatever its CRC; passed
        // over here like any broken ancillary chunk, it is never written back with a
        // CRC made good.
        size_t intactPrivate = 0;
        for (const FileChunk& chunk : WalkChunks(c.file)) intactPrivate += chunk.type == "prVt" && chunk.crcHolds;
        EXPECT_EQ(TypesOf(stored, "prVt").size(), intactPrivate);

        // Each chunk passed over is reported, in file order, where it starts.
        const std::vector<size_t> broken = BrokenOffsets(c.file);
        ASSERT_FALSE(broken.empty());
        ASSERT_EQ(stored.Warnings().size(), broken.size());
        for (size_t k = 0; k < broken.size(); ++k) {
            const pngcodec::ReadWarning& warning = stored.Warnings()[k];
            const std::string type(warning.chunk.data(), 4);
            EXPECT_EQ(warning.offset, broken[k]);
            EXPECT_EQ(warning.what, "crc error in chunk " + type + " at byte " + std::to_string(broken[k]));
            EXPECT_EQ(std::string(c.file.begin() + broken[k] + 4, c.file.begin() + broken[k] + 8), type);
        }

        // A strict read fails at the first of them, naming it.
        try {
            Image::Read(c.file, SampleFormat::Rgba8, Strict);
            ADD_FAILURE() << "a strict read passed over a broken chunk";
        } catch (const EPngInvalidCRC& e) {
            EXPECT_EQ(e.Message(), pnglang::EPngInvalidCRCText);
            EXPECT_EQ(e.Reason(), stored.Warnings()[0].what);
        }
    }
}

// A critical chunk whose CRC does not match fails every read, as in libpng; the reason
// names it.
TEST(ReadPolicy, ABrokenCriticalChunkFailsLenientAndStrictReads) {
    const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    const Bytes rows = Zlib(Rows(0));
    const Bytes half(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(rows.size() / 2));
    const Bytes rest(rows.begin() + static_cast<std::ptrdiff_t>(rows.size() / 2), rows.end());
    const Case cases[] = {
        {"header", Png({ChunkWithBadCrc("IHDR", IhdrData(4, 3, 8, 0)), Chunk("IDAT", rows), Iend()})},
        {"palette", Png({Ihdr(4, 3, 8, 3), ChunkWithBadCrc("PLTE", palette), Chunk("IDAT", Zlib(Rows(3))), Iend()})},
        {"first image data", Png({Ihdr(4, 3, 8, 0), ChunkWithBadCrc("IDAT", half), Chunk("IDAT", rest), Iend()})},
        {"last image data", Png({Ihdr(4, 3, 8, 0), Chunk("IDAT", half), ChunkWithBadCrc("IDAT", rest), Iend()})},
        {"end", Png({Ihdr(4, 3, 8, 0), Chunk("IDAT", rows), ChunkWithBadCrc("IEND", {})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibpngImage oracle;
        std::string error;
        EXPECT_FALSE(DecodeWithLibpng(c.file, oracle, error)) << "libpng read it";
        const size_t at = BrokenOffsets(c.file).at(0);
        const std::string type(c.file.begin() + at + 4, c.file.begin() + at + 8);
        for (const ReadOptions& options : {ReadOptions{}, Strict}) {
            try {
                Image::Read(c.file, SampleFormat::AsStored, options);
                ADD_FAILURE() << "read";
            } catch (const EPngInvalidCRC& e) {
                EXPECT_EQ(e.Reason(), "crc error in chunk " + type + " at byte " + std::to_string(at));
            }
        }
    }
}

// The row reader passes over and reports as Image does; chunks read before a passed
// over one are told to the listener, the passed over one is not.
TEST(ReadPolicy, TheRowReaderReportsWhatItPassedOver) {
    const Bytes file = BrokenAncillaryCases()[0].file;
    std::vector<std::string> told;
    TMemoryStream stream(file.data(), file.size());
    ImageReader reader(stream, ReadOptions{}, [&](const std::array<char, 4>& type, uint32_t, std::span<const uint8_t>) {
        told.emplace_back(type.data(), 4);
    });
    EXPECT_EQ(reader.Warnings().size(), 1u);
    for (uint32_t y = 0; y < reader.Info().height; ++y) reader.NextRow();
    reader.Finish();
    EXPECT_EQ(reader.Warnings().size(), 2u);
    EXPECT_EQ(told, (std::vector<std::string>{"IHDR", "tEXt", "IDAT", "tEXt", "IEND"}));

    TMemoryStream again(file.data(), file.size());
    EXPECT_THROW(ImageReader(again, Strict), EPngInvalidCRC);
}

// maxPixelBytes bounds this read alone, below or above the process's limit; an
// animation's frames count with the image.
TEST(ReadPolicy, MaxPixelBytesBoundsOneRead) {
    const Bytes file = SimplePng(100, 10, 8, 2, Bytes(10 * 301, 0));
    const int64_t needs = 100 * 10 * 4;  // RGBA rows; RGBA gives an RGB file's rows back, so they are not kept
    try {
        Image::Read(file, SampleFormat::Rgba8, ReadOptions{false, needs - 1});
        ADD_FAILURE() << "read past the bound";
    } catch (const EPNGSizeExceeds& e) {
        EXPECT_EQ(e.Message(), pnglang::ImageTooLargeText(100, 10, needs, needs - 1));
    }
    EXPECT_EQ(Image::Read(file, SampleFormat::Rgba8, ReadOptions{false, static_cast<uint64_t>(needs)}).Width(), 100u);
    {
        ScopedPixelStoreLimit limit(needs / 2);
        EXPECT_THROW(Image::Read(file), EPNGSizeExceeds);
        EXPECT_EQ(Image::Read(file, SampleFormat::Rgba8, ReadOptions{false, static_cast<uint64_t>(needs)}).Height(), 10u);
    }

    ApngFrame frame;
    frame.width = 4;
    frame.height = 4;
    frame.rgba = Bytes(4 * 4 * 4, 200);
    const Bytes animation = JoinChunks(ApngChunks(4, 4, {frame, frame, frame}, true));
    const uint64_t still = 4 * 4 * 4;  // RGBA 8 rows; stored the same
    EXPECT_EQ(Image::Read(animation, SampleFormat::Rgba8).Frames().size(), 3u);
    try {
        Image::Read(animation, SampleFormat::Rgba8, ReadOptions{false, 2 * still});
        ADD_FAILURE() << "the frames passed the bound";
    } catch (const EPNGSizeExceeds& e) {
        EXPECT_NE(e.Message().find("more than the limit of " + std::to_string(2 * still) + " bytes"), std::string::npos)
            << e.Message();
    }
}

// Images made by a program (codec/image.h): Create and FromPixels in every colour type
// and depth read back by libpng, palettes, transparency, texts and colour chunks in
// their places, rows changed and written back, and every refusal before a byte is
// written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include <zlib.h>

#include "codec/image.h"
#include "support/chunk_walk.h"
#include "support/decode_helpers.h"
#include "support/libpng_oracle.h"
#include "support/png_builder.h"
#include "support/png_formats.h"

using namespace testpng;
namespace png = pngcodec;
namespace fs = std::filesystem;

namespace {

// The message of what body raised as EPngError; "" when it raised nothing.
std::string RefusalOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const png::EPngError& e) {
        return e.Message();
    }
    return "";
}

// The bytes of a literal, zero bytes included.
template <size_t N>
Bytes Raw(const char (&text)[N]) {
    return Bytes(text, text + N - 1);
}

png::Chunk NamedChunk(const char* type, Bytes data, png::ChunkPlace place = png::ChunkPlace::BeforeImageData) {
    png::Chunk chunk;
    std::memcpy(chunk.type.data(), type, 4);
    chunk.data = std::move(data);
    chunk.place = place;
    return chunk;
}

}  // namespace

// Each refusal names the field and what it allows, and comes before the first byte:
// the path keeps what it held, and no temporary file is left beside it.
TEST(ImageWriteChecks, EveryRefusalNamesTheFieldAndWritesNothing) {
    const fs::path dir = fs::temp_directory_path() / ("image_checks_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string out = (dir / "out.png").string();
    struct Case {
        const char* what;
        std::function<void(png::Image&, png::WriteOptions&)> set;
        const char* expected;  // a part of the message
    } cases[] = {
        {"level", [](png::Image&, png::WriteOptions& o) { o.level = 42; }, "WriteOptions::level is 42; allowed: 0 to 9"},
        {"negative level", [](png::Image&, png::WriteOptions& o) { o.level = -1; }, "WriteOptions::level is -1"},
        {"filters", [](png::Image&, png::WriteOptions& o) { o.filters = 0x40; }, "WriteOptions::filters is 0x40"},
        {"palette size", [](png::Image& i, png::WriteOptions&) { i.SetPalette({1, 2, 3, 4}); },
         "the palette is 4 bytes; allowed: 1 to 4 entries of 3 bytes"},
        {"palette too long for the depth", [](png::Image& i, png::WriteOptions&) { i.SetPalette(Bytes(15, 9)); },
         "for a palette image of bit depth 2"},
        {"tRNS longer than the palette", [](png::Image& i, png::WriteOptions&) { i.SetTransparency({1, 2, 3, 4}); },
         "the transparency (tRNS) is 4 bytes; allowed: at most one alpha byte for each of the palette's 3 entries"},
        {"not four letters", [](png::Image& i, png::WriteOptions&) { i.MutableChunks().push_back(NamedChunk("ab1d", {})); },
         "the chunk type \"ab1d\" is not four letters"},
        {"owned by the writer", [](png::Image& i, png::WriteOptions&) { i.MutableChunks().push_back(NamedChunk("IDAT", {})); },
         "the chunk type \"IDAT\" is one the writer writes itself"},
        {"tRNS as a chunk", [](png::Image& i, png::WriteOptions&) { i.MutableChunks().push_back(NamedChunk("tRNS", {0})); },
         "the chunk type \"tRNS\" is one the writer writes itself"},
        {"unknown critical", [](png::Image& i, png::WriteOptions&) { i.MutableChunks().push_back(NamedChunk("ABCD", {})); },
         "is critical"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(out, {1, 2, 3});
        png::Image image = png::Image::Create({5, 3, 2, 3, false});
        image.SetPalette({1, 2, 3, 4, 5, 6, 7, 8, 9});
        png::WriteOptions options;
        c.set(image, options);
        EXPECT_NE(RefusalOf([&] { image.Write(out, options); }).find(c.expected), std::string::npos)
            << RefusalOf([&] { image.Write(out, options); });
        EXPECT_NE(RefusalOf([&] { image.Write(options); }).find(c.expected), std::string::npos);
        EXPECT_EQ(ReadFile(out), (Bytes{1, 2, 3}));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
    }
    fs::remove_all(dir);
}

// The palette and tRNS each colour type takes.
TEST(ImageWriteChecks, PaletteAndTransparencyFitTheColourType) {
    struct Case {
        png::ImageInfo info;
        Bytes palette, trns;
        bool accepted;
    } cases[] = {
        {{2, 2, 8, 0, false}, {}, {0, 255}, true},
        {{2, 2, 4, 0, false}, {}, {0, 16}, false},  // a sample above 15
        {{2, 2, 8, 0, false}, {1, 2, 3}, {}, false},  // gray has no palette
        {{2, 2, 8, 0, false}, {}, {0, 1, 2}, false},
        {{2, 2, 16, 2, false}, {}, {1, 2, 3, 4, 5, 6}, true},
        {{2, 2, 8, 2, false}, {}, {0, 1, 0, 2, 1, 0}, false},  // blue 256
        {{2, 2, 8, 2, false}, Bytes(768, 1), {}, true},      // a suggested palette
        {{2, 2, 8, 2, false}, Bytes(771, 1), {}, false},
        {{2, 2, 8, 6, false}, {}, {0, 0}, false},  // alpha already
        {{2, 2, 8, 4, false}, {}, {}, true},
        {{2, 2, 1, 3, false}, Bytes(6, 0), {0, 0}, true},
        {{2, 2, 1, 3, false}, Bytes(9, 0), {}, false},
        {{2, 2, 8, 3, false}, {}, {}, false},  // a palette image needs its palette
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.info.colorType) + "/" + std::to_string(c.info.bitDepth) + " palette " +
                     std::to_string(c.palette.size()) + " trns " + std::to_string(c.trns.size()));
        png::Image image = png::Image::Create(c.info);
        image.SetPalette(c.palette);
        image.SetTransparency(c.trns);
        if (c.accepted) {
            std::string error;
            LibpngImage decoded;
            EXPECT_TRUE(DecodeWithLibpng(image.Write(), decoded, error)) << error;
        } else {
            EXPECT_THROW(image.Write(), png::EPngError);
        }
    }
}

TEST(ImageWriteChecks, AHeaderPngDoesNotHaveIsRefusedWithItsField) {
    struct Case {
        png::ImageInfo info;
        const char* reason;
    } cases[] = {
        {{0, 1, 8, 0, false}, "ImageInfo::width is 0; allowed: 1 to 2147483647"},
        {{1, 0x80000000u, 8, 0, false}, "ImageInfo::height is 2147483648"},
        {{1, 1, 3, 2, false}, "ImageInfo::bitDepth is 3; allowed: 8, 16 for colour type 2"},
        {{1, 1, 8, 5, false}, "ImageInfo::colorType is 5"},
    };
    for (const Case& c : cases) {
        try {
            png::Image::Create(c.info);
            ADD_FAILURE() << c.reason;
        } catch (const png::EPngInvalidIHDR& e) {
            EXPECT_NE(e.Reason().find(c.reason), std::string::npos) << e.Reason();
        }
    }
}

namespace {

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// A small ICC profile libpng takes: a display profile's header for gray or RGB with
// the D50 illuminant, its white point as the one tag, and varied bytes after it
// (libpng 1.6.39 passes over an iCCP chunk of 81 bytes or fewer as "too short").
Bytes SmallIccProfile(bool gray) {
    Bytes p(132 + 12 + 20, 0);
    std::memcpy(&p[12], "mntr", 4);
    std::memcpy(&p[16], gray ? "GRAY" : "RGB ", 4);
    std::memcpy(&p[20], "XYZ ", 4);
    std::memcpy(&p[36], "acsp", 4);
    p[8] = 2;
    p[9] = 0x10;
    for (const size_t at : {size_t{68}, size_t{152}}) {
        Put32(p, at, 0x0000F6D6);
        Put32(p, at + 4, 0x00010000);
        Put32(p, at + 8, 0x0000D32D);
    }
    Put32(p, 128, 1);
    std::memcpy(&p[132], "wtpt", 4);
    Put32(p, 136, 144);
    Put32(p, 140, 20);
    std::memcpy(&p[144], "XYZ ", 4);
    const Bytes tail = TestRandom(77).Fill(64);
    p.insert(p.end(), tail.begin(), tail.end());
    Put32(p, 0, uint32_t(p.size()));
    return p;
}

const png::Chromaticities SrgbPrimaries{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

// The texts every made image carries: each kind of chunk, Latin-1 and UTF-8.
std::vector<png::Text> SampleTexts() {
    std::vector<png::Text> texts(4);
    texts[0] = {"Title", "Gr\xC3\xBC\xC3\x9F" "e", "", "", false};                       // tEXt
    texts[1] = {"Comment", std::string(300, 'z') + "\xC3\xA9", "", "", true};          // zTXt
    texts[2] = {"Author", "\xE6\x97\xA5\xE6\x9C\xAC", "", "", false};                   // iTXt: no Latin-1
    texts[3] = {"Description", "plain words", "ja", "\xE8\xAA\xAC\xE6\x98\x8E", true};  // iTXt, compressed
    return texts;
}

// A made image of the format: random rows (palette indices within the palette), a
// palette, tRNS where the type takes one, the sample texts and colour chunks.
struct Made {
    png::Image image;
    png::ColorInfo color;
};

Made MakeImage(const PngFormat& f, bool interlaced, bool withIcc, uint32_t width = 13, uint32_t height = 11) {
    const png::ImageInfo info{width, height, static_cast<uint8_t>(f.bitDepth), static_cast<uint8_t>(f.colorType),
                              interlaced};
    Made made{png::Image::Create(info), {}};
    png::Image& image = made.image;
    TestRandom random(uint32_t(f.colorType * 100 + f.bitDepth + (interlaced ? 7 : 0)));
    const uint32_t entries = f.colorType == 3 ? std::min(5u, 1u << f.bitDepth) : 0;
    for (uint32_t y = 0; y < height; ++y) {
        const std::span<uint8_t> row = image.MutableRow(y);
        EXPECT_EQ(row.size(), PackedRowLength(width, f.colorType, f.bitDepth));
        for (uint8_t& b : row) b = static_cast<uint8_t>(random.Next() >> 24);
        if (f.colorType == 3)
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t bit = x * f.bitDepth, shift = 8 - f.bitDepth - bit % 8;
                const uint32_t mask = ((1u << f.bitDepth) - 1) << shift;
                row[bit / 8] = uint8_t((row[bit / 8] & ~mask) | ((random.Next() % entries) << shift));
            }
    }
    if (f.colorType == 3) {
        Bytes palette;
        for (uint32_t i = 0; i < entries; ++i) palette.insert(palette.end(), {uint8_t(40 * i), uint8_t(255 - i), 7});
        image.SetPalette(palette);
        image.SetTransparency({0, 128});
    } else if (f.colorType == 2) {
        image.SetPalette({1, 2, 3, 4, 5, 6});  // a suggested palette
        image.SetTransparency({0, 7, 0, 8, 0, 9});
    } else if (f.colorType == 0) {
        image.SetTransparency({0, 1});
    }
    for (const png::Text& text : SampleTexts()) image.AddText(text);
    png::ColorInfo& color = made.color;
    color.gamma = 0.45455;
    color.chromaticities = SrgbPrimaries;
    if (withIcc) color.icc = png::IccProfile{"Display", SmallIccProfile(f.colorType == 0 || f.colorType == 4)};
    else color.srgbIntent = 1;
    color.cicp = png::Cicp{9, 16, 0, true};
    color.masteringDisplay = png::MasteringDisplay{{0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046}, 1000, 0.0050};
    color.contentLight = png::ContentLight{1000, 400.5};
    const int channels = (f.colorType == 0 || f.colorType == 4 ? 1 : 3) + (f.colorType >= 4 ? 1 : 0);
    color.significantBits = Bytes(channels, uint8_t(std::max(1, (f.colorType == 3 ? 8 : f.bitDepth) - 1)));
    image.SetColor(color);
    return made;
}

Bytes StoredRows(const png::Image& image) {
    Bytes rows;
    for (uint32_t y = 0; y < image.Height(); ++y) {
        const auto row = image.Row(y);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    return rows;
}

// Bits past the last pixel of each row cleared, as a writer writes them.
Bytes MaskedRows(Bytes rows, const png::ImageInfo& info) {
    const size_t rowBytes = PackedRowLength(info.width, info.colorType, info.bitDepth);
    const int channels = info.colorType == 2 ? 3 : info.colorType == 4 ? 2 : info.colorType == 6 ? 4 : 1;
    const int used = int(info.width * info.bitDepth * channels % 8);
    if (used)
        for (size_t y = 0; y < info.height; ++y) rows[(y + 1) * rowBytes - 1] &= uint8_t(0xFF00u >> used);
    return rows;
}

std::string Latin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<uint8_t>(utf8[i]);
        if (c < 0x80) out += char(c);
        else out += char(((c & 0x03) << 6) | (static_cast<uint8_t>(utf8[++i]) & 0x3F));
    }
    return out;
}

// Where each chunk type first stands in the file.
std::vector<std::string> TypesInOrder(const Bytes& png) {
    std::vector<std::string> types;
    for (const FileChunk& c : WalkChunks(png)) types.push_back(c.type);
    return types;
}

size_t IndexOf(const std::vector<std::string>& types, const std::string& type) {
    return size_t(std::find(types.begin(), types.end(), type) - types.begin());
}

}  // namespace

// libpng reads back every colour type and depth made with Create, interlaced or not,
// with its palette, tRNS, texts of every kind and the colour chunks, each in its place.
TEST(ImageCreate, EveryFormatReadsBackInLibpngWithEveryChunk) {
    int made = 0;
    for (const PngFormat& f : AllPngFormats)
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(std::to_string(f.colorType) + "/" + std::to_string(f.bitDepth) + (interlaced ? " Adam7" : ""));
            const bool withIcc = (made++ % 2) == 1;
            const Made m = MakeImage(f, interlaced, withIcc);
            const Bytes file = m.image.Write();
            LibpngImage decoded;
            std::string error;
            ASSERT_TRUE(DecodeWithLibpng(file, decoded, error)) << error;
            EXPECT_EQ(decoded.colorType, f.colorType);
            EXPECT_EQ(decoded.bitDepth, f.bitDepth);
            EXPECT_EQ(decoded.interlace, interlaced ? 1 : 0);
            EXPECT_TRUE(decoded.raw == MaskedRows(StoredRows(m.image), m.image.Info()));

            const std::vector<png::Text> texts = SampleTexts();
            ASSERT_EQ(decoded.allTexts.size(), texts.size());
            const int kinds[] = {-1, 0, 1, 2};  // tEXt, zTXt, iTXt, compressed iTXt
            for (size_t k = 0; k < texts.size(); ++k) {
                EXPECT_EQ(decoded.allTexts[k].key, texts[k].keyword);
                EXPECT_EQ(decoded.allTexts[k].compression, kinds[k]);
                EXPECT_EQ(decoded.allTexts[k].text, kinds[k] < 1 ? Latin1(texts[k].text) : texts[k].text);
                EXPECT_EQ(decoded.allTexts[k].language, texts[k].language);
                EXPECT_EQ(decoded.allTexts[k].translatedKey, texts[k].translatedKeyword);
            }
            EXPECT_EQ(decoded.gammaFixed, 45455);
            EXPECT_EQ(decoded.chromaticitiesFixed, (std::vector<long>{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}));
            EXPECT_EQ(decoded.hasIcc, withIcc);
            if (withIcc) {
                EXPECT_EQ(decoded.iccName, "Display");
                EXPECT_EQ(decoded.iccProfile, m.color.icc->profile);
            } else {
                EXPECT_EQ(decoded.srgbIntent, 1);
            }
            // libpng keeps red, green, blue, gray, alpha; those the type has are sBIT's.
            const uint8_t bits = m.color.significantBits->front();
            ASSERT_EQ(decoded.significantBits.size(), 5u);
            const bool gray = f.colorType == 0 || f.colorType == 4;
            for (const size_t k : gray ? std::vector<size_t>{3} : std::vector<size_t>{0, 1, 2})
                EXPECT_EQ(decoded.significantBits[k], bits) << k;
            if (f.colorType >= 4) {
                EXPECT_EQ(decoded.significantBits[4], bits);
            }
            // The third edition's chunks, byte for byte as their layouts say.
            const auto data = [&](const char* type) {
                const auto at = std::find(decoded.unknownChunks.begin(), decoded.unknownChunks.end(), type);
                return at == decoded.unknownChunks.end() ? Bytes{} : decoded.unknownData[size_t(at - decoded.unknownChunks.begin())];
            };
            EXPECT_EQ(data("cICP"), (Bytes{9, 16, 0, 1}));
            EXPECT_EQ(data("cLLI"), (Bytes{0, 0x98, 0x96, 0x80, 0, 0x3D, 0x1C, 0x88}));  // 10000000, 4005000
            // Red, green, blue, white in 0.00002, luminances in 0.0001 cd/m2.
            EXPECT_EQ(data("mDCV"), (Bytes{0x8A, 0x48, 0x39, 0x08, 0x21, 0x34, 0x9B, 0xAA, 0x19, 0x96, 0x08, 0xFC,
                                           0x3D, 0x13, 0x40, 0x42, 0, 0x98, 0x96, 0x80, 0, 0, 0, 50}));

            // Colour chunks before the palette, texts before the image data.
            const std::vector<std::string> types = TypesInOrder(file);
            const size_t data0 = IndexOf(types, "IDAT");
            for (const char* type : {"gAMA", "cHRM", "cICP", "mDCV", "cLLI", "sBIT", withIcc ? "iCCP" : "sRGB"}) {
                EXPECT_LT(IndexOf(types, type), data0) << type;
                if (f.colorType == 3 || f.colorType == 2) {
                    EXPECT_LT(IndexOf(types, type), IndexOf(types, "PLTE")) << type;
                }
            }
            for (const char* type : {"tEXt", "zTXt", "iTXt"}) EXPECT_LT(IndexOf(types, type), data0) << type;
            if (IndexOf(types, "tRNS") < types.size()) {
                EXPECT_LT(IndexOf(types, "tRNS"), data0);
            }

            // Read back by the codec, the texts and colour are those made.
            const png::Image again = png::Image::Read(file, png::SampleFormat::AsStored);
            EXPECT_TRUE(StoredRows(again) == MaskedRows(StoredRows(m.image), m.image.Info()));
            const std::vector<png::Text> read = again.Texts();
            ASSERT_EQ(read.size(), texts.size());
            for (size_t k = 0; k < texts.size(); ++k) {
                EXPECT_EQ(read[k].keyword, texts[k].keyword);
                EXPECT_EQ(read[k].text, texts[k].text);
                EXPECT_EQ(read[k].language, texts[k].language);
                EXPECT_EQ(read[k].translatedKeyword, texts[k].translatedKeyword);
                EXPECT_EQ(read[k].compressed, texts[k].compressed);
            }
            const png::ColorInfo color = again.Color();
            EXPECT_EQ(color.gamma, 0.45455);
            ASSERT_TRUE(color.masteringDisplay && color.contentLight && color.cicp);
            EXPECT_DOUBLE_EQ(color.masteringDisplay->primaries.redX, 0.708);
            EXPECT_DOUBLE_EQ(color.masteringDisplay->primaries.whiteY, 0.3290);
            EXPECT_DOUBLE_EQ(color.masteringDisplay->minLuminance, 0.005);
            EXPECT_DOUBLE_EQ(color.contentLight->maxFall, 400.5);
            EXPECT_EQ(color.cicp->transfer, 16);
            EXPECT_EQ(color.significantBits, m.color.significantBits);
            // Written again, the same file.
            EXPECT_TRUE(again.Write() == file);
        }
}

// FromPixels copies RGB, RGBA and 16-bit RGBA rows with any stride; libpng decodes
// the same samples, interlaced or not.
TEST(ImageFromPixels, LibpngDecodesTheCallersPixels) {
    const uint32_t width = 9, height = 7;
    const struct {
        png::SampleFormat format;
        LibpngFormat oracle;
        size_t pixelBytes;
        int colorType, bitDepth;
    } formats[] = {{png::SampleFormat::Rgb8, LibpngFormat::Rgb8, 3, 2, 8},
                   {png::SampleFormat::Rgba8, LibpngFormat::Rgba8, 4, 6, 8},
                   {png::SampleFormat::Rgba16, LibpngFormat::Rgba16, 8, 6, 16}};
    for (const auto& f : formats)
        for (const size_t padding : {size_t{0}, size_t{5}}) {
            const size_t row = width * f.pixelBytes, stride = row + padding;
            TestRandom random(uint32_t(row + padding));
            const Bytes buffer = random.Fill(stride * (height - 1) + row);
            const png::Image image =
                png::Image::FromPixels(width, height, f.format, buffer, padding ? stride : 0);
            EXPECT_EQ(image.Info().colorType, f.colorType);
            EXPECT_EQ(image.Info().bitDepth, f.bitDepth);
            Bytes expected;
            for (uint32_t y = 0; y < height; ++y)
                expected.insert(expected.end(), buffer.begin() + long(y * stride), buffer.begin() + long(y * stride + row));
            for (const bool interlace : {false, true}) {
                png::WriteOptions options;
                options.interlace = interlace;
                Bytes decoded;
                std::string error;
                ASSERT_TRUE(DecodeWithLibpngAs(image.Write(options), f.oracle, decoded, error)) << error;
                EXPECT_TRUE(decoded == expected) << f.colorType << "/" << f.bitDepth << " stride " << stride;
            }
        }
    // Too few pixels, a stride shorter than a row, a format FromPixels does not take.
    const Bytes few(10);
    EXPECT_THROW(png::Image::FromPixels(2, 2, png::SampleFormat::Rgb8, few), png::EPngError);
    EXPECT_THROW(png::Image::FromPixels(2, 2, png::SampleFormat::Rgb8, Bytes(100), 5), png::EPngError);
    EXPECT_THROW(png::Image::FromPixels(2, 2, png::SampleFormat::AsStored, Bytes(100)), png::EPngError);
}

// Rows changed in a format other than the file's are written back in the file's colour
// type and depth; rows left alone keep every bit the file had, also where the format
// loses some (16 bits read as 8, a palette read as RGBA). A copy keeps its rows.
TEST(ImageMutableRow, ChangedRowsAreWrittenInTheFilesFormat) {
    struct Case {
        PngFormat format;
        png::SampleFormat held;
    } cases[] = {
        {{6, 16}, png::SampleFormat::Rgba8}, {{2, 16}, png::SampleFormat::Rgb8}, {{3, 4}, png::SampleFormat::Rgba8},
        {{0, 2}, png::SampleFormat::Rgba16}, {{4, 8}, png::SampleFormat::Rgb8}, {{2, 8}, png::SampleFormat::Rgb8},
        {{0, 16}, png::SampleFormat::Rgba8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format.colorType) + "/" + std::to_string(c.format.bitDepth));
        const Bytes file = MakeImage(c.format, false, false).image.Write();
        const png::Image stored = png::Image::Read(file, png::SampleFormat::AsStored);
        png::Image image = png::Image::Read(file, c.held);
        const png::Image copy = image;
        // Row 3 becomes row 5's pixels; written back, row 3 holds row 5's samples.
        const Bytes five(image.Row(5).begin(), image.Row(5).end());
        std::copy(five.begin(), five.end(), image.MutableRow(3).begin());
        EXPECT_TRUE(image.MutableRow(image.Height()).empty());
        Bytes expected = StoredRows(stored);
        const size_t rowBytes = stored.RowBytes();
        std::copy_n(expected.begin() + long(5 * rowBytes), rowBytes, expected.begin() + long(3 * rowBytes));
        LibpngImage decoded;
        std::string error;
        ASSERT_TRUE(DecodeWithLibpng(image.Write(), decoded, error)) << error;
        EXPECT_EQ(decoded.colorType, c.format.colorType);
        EXPECT_EQ(decoded.bitDepth, c.format.bitDepth);
        if (c.format.bitDepth == 16 && c.held != png::SampleFormat::Rgba16) {
            // Widened from 8 bits: the changed row's samples repeat their high bytes.
            for (size_t y = 0; y < stored.Height(); ++y)
                for (size_t x = 0; x < rowBytes; x += 2) {
                    const size_t at = y * rowBytes + x;
                    if (y == 3) EXPECT_EQ(decoded.raw[at + 1], decoded.raw[at]);
                    else EXPECT_EQ(decoded.raw[at + 1], expected[at + 1]);
                    EXPECT_EQ(decoded.raw[at], expected[at]);
                }
        } else if (c.format.colorType == 4 && c.held == png::SampleFormat::Rgb8) {
            // Alpha that Rgb8 dropped stays as read in the rows not changed; the changed
            // row is opaque.
            for (size_t x = 0; x < rowBytes; x += 2) EXPECT_EQ(decoded.raw[3 * rowBytes + x + 1], 255);
            EXPECT_TRUE(std::equal(decoded.raw.begin() + long(4 * rowBytes), decoded.raw.end(),
                                   expected.begin() + long(4 * rowBytes)));
        } else {
            EXPECT_TRUE(decoded.raw == expected);
        }
        // The copy made before the change writes the file as it was.
        EXPECT_TRUE(copy.Write() == png::Image::Read(file, c.held).Write());
    }
}

// A palette image changed as RGBA gets the nearest palette entry, its alpha counted.
TEST(ImageMutableRow, PaletteImagesTakeTheNearestEntry) {
    png::Image image = png::Image::Create({3, 1, 8, 3, false});
    image.SetPalette({0, 0, 0, 255, 255, 255, 250, 0, 0, 250, 0, 0});
    image.SetTransparency({255, 255, 255, 0});
    png::Image rgba = png::Image::Read(image.Write(), png::SampleFormat::Rgba8);
    const Bytes pixels = {240, 10, 5, 255, 250, 0, 0, 10, 200, 210, 190, 255};
    std::copy(pixels.begin(), pixels.end(), rgba.MutableRow(0).begin());
    const png::Image written = png::Image::Read(rgba.Write(), png::SampleFormat::AsStored);
    EXPECT_EQ(Bytes(written.Row(0).begin(), written.Row(0).end()), (Bytes{2, 3, 1}));
}

// Colour chunks replace those of their kind before the palette; texts added follow
// the chunks read, before the image data; chunks added go before the image data, or
// where their place says.
TEST(ImagePlacement, ChunksGoWhereTheirKindsGo) {
    const Bytes file = Png({Ihdr(2, 1, 8, 3), Chunk("gAMA", {0, 0, 0x4E, 0x20}), Chunk("pHYs", Bytes(9, 1)),
                            Chunk("PLTE", {1, 2, 3, 4, 5, 6}), Chunk("tEXt", Raw("Title\0Old")),
                            Chunk("tRNS", {0}), Chunk("vpAg", {1}), Chunk("IDAT", Zlib({0, 0, 1})),
                            Chunk("tIME", {7, 0xD3, 12, 31, 23, 59, 59}), Iend()});
    png::Image image = png::Image::Read(file, png::SampleFormat::AsStored);
    png::ColorInfo color;
    color.gamma = 1 / 2.2;  // rounds to 45455
    color.cicp = png::Cicp{1, 13, 0, true};
    image.SetColor(color);
    image.AddText({"Author", "Me", "", "", false});
    image.MutableChunks().push_back(NamedChunk("teST", {1}));
    image.MutableChunks().push_back(NamedChunk("enDS", {2}, png::ChunkPlace::AfterImageData));
    const Bytes out = image.Write();
    EXPECT_EQ(TypesInOrder(out), (std::vector<std::string>{"IHDR", "gAMA", "cICP", "pHYs", "PLTE", "tEXt", "tRNS",
                                                            "vpAg", "tEXt", "teST", "IDAT", "tIME", "enDS", "IEND"}));
    EXPECT_EQ(WalkChunks(out)[1].data, (Bytes{0, 0, 0xB1, 0x8F}));
    const std::vector<png::Text> texts = png::Image::Read(out).Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "Old");
    EXPECT_EQ(texts[1].keyword, "Author");
    // An empty ColorInfo takes every colour chunk away.
    image.SetColor({});
    EXPECT_FALSE(image.Color().gamma || image.Color().cicp);
}

// What AddText and SetColor refuse, naming the field, and what a text chunk that
// lacks its separators reads as.
TEST(ImageTexts, RefusalsAndMalformedChunks) {
    png::Image image = png::Image::Create({1, 1, 8, 0, false});
    const struct {
        png::Text text;
        const char* field;
    } refused[] = {
        {{"", "x", "", "", false}, "Text::keyword is \"\""},
        {{std::string(80, 'k'), "x", "", "", false}, "Text::keyword"},
        {{" lead", "x", "", "", false}, "Text::keyword"},
        {{"two  spaces", "x", "", "", false}, "Text::keyword"},
        {{"\xE6\x97\xA5", "x", "", "", false}, "Text::keyword"},  // no Latin-1
        {{"Key", "bad \xC3", "", "", false}, "Text::text is not UTF-8"},
        {{"Key", std::string("a\0b", 3), "", "", false}, "Text::text"},
        {{"Key", "x", "en us", "", false}, "Text::language"},
    };
    for (const auto& r : refused) {
        const std::string message = RefusalOf([&] { image.AddText(r.text); });
        EXPECT_NE(message.find(r.field), std::string::npos) << r.field << ": " << message;
    }
    EXPECT_TRUE(image.Chunks().empty());

    png::ColorInfo bad;
    bad.gamma = 0;
    EXPECT_NE(RefusalOf([&] { image.SetColor(bad); }).find("ColorInfo::gamma is 0"), std::string::npos);
    bad = {};
    bad.srgbIntent = 4;
    EXPECT_NE(RefusalOf([&] { image.SetColor(bad); }).find("ColorInfo::srgbIntent is 4"), std::string::npos);
    bad = {};
    bad.significantBits = Bytes{8, 8, 8};  // gray has one channel
    EXPECT_NE(RefusalOf([&] { image.SetColor(bad); }).find("1 bytes of 1 to 8"), std::string::npos);
    bad = {};
    bad.contentLight = png::ContentLight{-1, 0};
    EXPECT_NE(RefusalOf([&] { image.SetColor(bad); }).find("ContentLight::maxCll is -1"), std::string::npos);
    bad = {};
    bad.icc = png::IccProfile{"", {1}};
    EXPECT_NE(RefusalOf([&] { image.SetColor(bad); }).find("IccProfile::name"), std::string::npos);

    const struct {
        const char* type;
        Bytes data;
        png::Text expected;
    } malformed[] = {
        {"tEXt", Raw("abc"), {"abc", "", "", "", false}},
        {"tEXt", Raw("K\0caf\xE9"), {"K", "caf\xC3\xA9", "", "", false}},
        {"zTXt", Raw("K\0\1xyz"), {"K", "", "", "", true}},  // method 1: nothing inflates
        {"iTXt", Raw("K\0\0\0en\0T\0caf\xC3\xA9 \xFF"), {"K", "caf\xC3\xA9 \xEF\xBF\xBD", "en", "T", false}},
        {"iTXt", Raw("K"), {"K", "", "", "", false}},
    };
    for (const auto& m : malformed) {
        const std::optional<png::Text> text = png::TextOf(NamedChunk(m.type, m.data));
        ASSERT_TRUE(text) << m.type;
        EXPECT_EQ(text->keyword, m.expected.keyword);
        EXPECT_EQ(text->text, m.expected.text);
        EXPECT_EQ(text->language, m.expected.language);
        EXPECT_EQ(text->translatedKeyword, m.expected.translatedKeyword);
        EXPECT_EQ(text->compressed, m.expected.compressed);
    }
    EXPECT_FALSE(png::TextOf(NamedChunk("tIME", Bytes(7, 0))));
}

namespace {

std::string Hex(const std::string& s) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : s) {
        out += digits[static_cast<uint8_t>(c) >> 4];
        out += digits[static_cast<uint8_t>(c) & 15];
    }
    return out;
}

// What a command printed on its standard output.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    pclose(pipe);
    return out;
}

}  // namespace

// Pillow, a second decoder, reads the same images: their size, pixels (8-bit RGBA,
// as libpng expands them), texts, ICC profile and gamma. Skips without Pillow.
TEST(ImageCreate, PillowReadsWhatWasMade) {
    const std::string python = "/usr/bin/python3";  // Debian's, where python3-pil installs
    if (Output(python + " -c 'import PIL; print(1)' 2>/dev/null") != "1\n") GTEST_SKIP() << "no Pillow (python3-pil)";
    const fs::path dir = fs::temp_directory_path() / ("pillow_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::map<std::string, std::string> expected;  // file: what Pillow should print for it
    std::string arguments, texts;
    for (const png::Text& text : SampleTexts()) texts += "TEXT " + Hex(text.keyword) + " " + Hex(text.text) + "\n";
    int index = 0;
    for (const PngFormat& f : AllPngFormats)
        for (const bool interlaced : {false, true}) {
            const bool withIcc = (index % 2) == 1;
            const Bytes file = MakeImage(f, interlaced, withIcc).image.Write();
            const std::string path = (dir / ("made" + std::to_string(index++) + ".png")).string();
            WriteFile(path, file);
            arguments += " " + path;
            LibpngImage decoded;
            std::string error;
            ASSERT_TRUE(DecodeWithLibpng(file, decoded, error)) << error;
            // 8-bit RGBA as libpng makes it. Pillow cuts 16-bit samples before it
            // applies a tRNS key, and compares a gray key of 1, 2 or 4 bits with the
            // widened samples: those files are compared by size, texts and chunks.
            char crc[16] = "*";
            if (f.bitDepth == 8 || f.colorType == 3)
                std::snprintf(crc, sizeof crc, "%08lx", crc32(0, decoded.rgba.data(), uInt(decoded.rgba.size())));
            expected[path] = std::string("13 11 ") + crc + (withIcc ? " icc 0.45455\n" : " - 0.45455\n") + texts;
        }
    std::map<std::string, std::string> got;
    std::string current;
    std::istringstream lines(Output(python + " " + PNG_TEST_DATA_DIR "/pillow_read.py" + arguments + " 2>&1"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, name, width, height, mode, crc, icc, gamma;
        words >> kind;
        if (kind != "FILE") {
            got[current] += line + "\n";
            continue;
        }
        words >> current >> width >> height >> mode >> crc >> icc >> gamma;
        const bool compared = expected[current].find(" * ") == std::string::npos;
        got[current] = width + " " + height + " " + (compared ? crc : "*") + (icc != "0" ? " icc " : " - ") + gamma + "\n";
    }
    for (const auto& [file, lines] : expected) EXPECT_EQ(got[file], lines) << file;
    fs::remove_all(dir);
}

// pngcheck, which checks every chunk's layout and order, finds nothing wrong with what
// was made. Skips without pngcheck. Debian's pngcheck (3.0.3) calls the chunks of the
// third edition (cICP, mDCV, cLLI) unknown public ones, so its images go without them.
TEST(ImageCreate, PngcheckFindsNoFault) {
    if (Output("command -v pngcheck").empty()) GTEST_SKIP() << "no pngcheck";
    const fs::path dir = fs::temp_directory_path() / ("pngcheck_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string arguments;
    int index = 0;
    for (const PngFormat& f : AllPngFormats)
        for (const bool interlaced : {false, true}) {
            const std::string path = (dir / ("made" + std::to_string(index) + ".png")).string();
            Made made = MakeImage(f, interlaced, (index++ % 2) == 1);
            made.color.cicp.reset();
            made.color.masteringDisplay.reset();
            made.color.contentLight.reset();
            made.image.SetColor(made.color);
            WriteFile(path, made.image.Write());
            arguments += " " + path;
        }
    const std::string report = Output("pngcheck -q" + arguments + " 2>&1; echo status $?");
    EXPECT_EQ(report, "status 0\n");
    fs::remove_all(dir);
}

namespace {

// The image written row by row with the same palette, transparency and chunks.
void WriteRowByRow(const std::string& path, const png::Image& image, const png::WriteOptions& options) {
    png::ImageWriter writer(path, image.Info(), options);
    writer.SetPalette(image.Palette());
    writer.SetTransparency(image.Transparency());
    for (const png::Chunk& chunk : image.Chunks()) writer.AddChunk(chunk);
    for (uint32_t y = 0; y < image.Height(); ++y) writer.WriteRow(image.Row(y));
    writer.Finish();
}

}  // namespace

// Row by row, every format, interlaced or not and with any options, gives the bytes
// Image::Write gives for the same image.
TEST(ImageWriter, WritesTheBytesOfImageWrite) {
    const fs::path dir = fs::temp_directory_path() / ("image_writer_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "rows.png").string();
    std::vector<png::WriteOptions> variants(5);
    variants[1].fast = true;
    variants[2].small = true;
    variants[3].filters = 0x1F;
    variants[3].level = 0;
    variants[4].interlace = true;
    for (const PngFormat& f : AllPngFormats)
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(std::to_string(f.colorType) + "/" + std::to_string(f.bitDepth) + (interlaced ? " Adam7" : ""));
            const png::Image image = MakeImage(f, interlaced, f.bitDepth == 8).image;
            for (const png::WriteOptions& options : variants) {
                WriteRowByRow(path, image, options);
                EXPECT_TRUE(ReadFile(path) == image.Write(options)) << "fast " << options.fast << " small " << options.small;
            }
        }
    // Colour and texts set on the writer go where they go on an image.
    png::Image image = png::Image::Create({3, 2, 8, 2, false});
    png::ColorInfo color;
    color.gamma = 0.5;
    const png::Text text{"Title", "x", "", "", false};
    image.AddText(text);
    image.SetColor(color);
    png::ImageWriter writer(path, image.Info());
    writer.AddText(text);
    writer.SetColor(color);
    for (uint32_t y = 0; y < 2; ++y) writer.WriteRow(image.Row(y));
    writer.Finish();
    EXPECT_TRUE(ReadFile(path) == image.Write());
    fs::remove_all(dir);
}

// The path holds its old bytes until Finish, and keeps them when the writer fails or
// is dropped; no temporary file is left beside it.
TEST(ImageWriter, ReplacesThePathOnlyAtFinish) {
    const fs::path dir = fs::temp_directory_path() / ("image_writer_path_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "out.png").string();
    const Bytes old = {1, 2, 3};
    const auto files = [&] { return std::distance(fs::directory_iterator(dir), fs::directory_iterator{}); };
    const png::ImageInfo info{4, 3, 8, 3, false};
    const Bytes row(4, 1);
    WriteFile(path, old);
    {
        png::ImageWriter writer(path, info);
        writer.SetPalette({1, 2, 3, 4, 5, 6});
        writer.WriteRow(row);
        EXPECT_THROW(writer.SetPalette({}), png::EPngError);  // after the first row
        EXPECT_THROW(writer.WriteRow(Bytes(3)), png::EPngError);
        writer.WriteRow(row);
        EXPECT_THROW(writer.Finish(), png::EPngError);  // a row missing
        EXPECT_EQ(ReadFile(path), old);
    }
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(files(), 1);
    {
        png::ImageWriter writer(path, info);  // no palette
        EXPECT_NE(RefusalOf([&] { writer.WriteRow(row); }).find("the palette is 0 bytes"), std::string::npos);
    }
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(files(), 1);
    for (const bool interlaced : {false, true}) {
        png::ImageWriter writer(path, {4, 3, 8, 3, interlaced});
        writer.SetPalette({1, 2, 3, 4, 5, 6});
        for (int y = 0; y < 3; ++y) writer.WriteRow(row);
        EXPECT_EQ(ReadFile(path), old);
        writer.Finish();
        EXPECT_THROW(writer.Finish(), png::EPngError);
        LibpngImage decoded;
        std::string error;
        ASSERT_TRUE(DecodeWithLibpng(ReadFile(path), decoded, error)) << error;
        EXPECT_EQ(decoded.interlace, interlaced ? 1 : 0);
        EXPECT_EQ(decoded.raw, Bytes(12, 1));
        WriteFile(path, old);
    }
    EXPECT_EQ(files(), 1);
    // Refused before anything is made: the options, the header, a folder that is not there.
    png::WriteOptions level;
    level.level = 10;
    EXPECT_THROW(png::ImageWriter(path, info, level), png::EPngError);
    EXPECT_THROW(png::ImageWriter(path, {0, 1, 8, 0, false}), png::EPngInvalidIHDR);
    try {
        png::ImageWriter writer((dir / "missing" / "x.png").string(), info);
        ADD_FAILURE() << "made a file in a missing folder";
    } catch (const png::EFCreateError& e) {
        EXPECT_EQ(e.File(), (dir / "missing" / "x.png").string());
        EXPECT_EQ(e.Reason(), std::strerror(ENOENT));
    }
    EXPECT_EQ(files(), 1);
    fs::remove_all(dir);
}

// A palette and tRNS as a file has them are written back unchecked, as libpng reads a
// 4-bit image with 256 palette entries; set by the program, the same are refused.
TEST(ImageWriteChecks, WhatAFileHeldIsWrittenBackAsItWas) {
    const Bytes file = Png({Ihdr(2, 1, 4, 3), Chunk("PLTE", Bytes(768, 5)), Chunk("tRNS", Bytes(300 / 3, 9)),
                            Chunk("IDAT", Zlib({0, 0x12})), Iend()});
    png::Image image = png::Image::Read(file, png::SampleFormat::AsStored);
    const Bytes written = image.Write();
    EXPECT_EQ(WalkChunks(written)[1].data, Bytes(768, 5));
    image.SetPalette(Bytes(768, 5));
    EXPECT_NE(RefusalOf([&] { image.Write(); }).find("1 to 16 entries"), std::string::npos);
}

namespace {
Bytes Varied(size_t count, uint32_t seed) { return TestRandom(seed).Fill(count); }
}  // namespace

// A small write keeps a file's own image data only while the rows are the file's: a
// changed row is written as changed.
TEST(ImageMutableRow, ASmallWriteWritesChangedRows) {
    // A file the small write made: nothing smaller is found for it, so its own image
    // data would be kept.
    png::WriteOptions small;
    small.small = true;
    const Bytes file = png::Image::Read(EncodeWithLibpng(8, 4, 2, 8, Varied(8 * 3 * 4, 3)), png::SampleFormat::AsStored)
                           .Write(small);
    png::Image image = png::Image::Read(file, png::SampleFormat::AsStored);
    image.MutableRow(2)[5] = 200;
    Bytes expected, decoded;
    std::string error;
    ASSERT_TRUE(DecodeWithLibpngAs(image.Write(), LibpngFormat::Rgba8, expected, error)) << error;
    ASSERT_TRUE(DecodeWithLibpngAs(image.Write(small), LibpngFormat::Rgba8, decoded, error)) << error;
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(decoded[2 * 8 * 4 + 4 + 2], 200);  // pixel 1's blue in row 2
}

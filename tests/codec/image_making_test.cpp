// Images made by a program (codec/image.h): Create and FromPixels in every colour type
// and depth read back by libpng, palettes, transparency, texts and colour chunks in
// their places, rows changed and written back, and every refusal before a byte is
// written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "codec/image.h"
#include "support/chunk_walk.h"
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

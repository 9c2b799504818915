// The image as stored (codec/image.h): samples against libpng in every format, over
// PngSuite and generated files; Write round trips at native depth with every chunk in
// its place; the errors of the door.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "codec/image.h"
#include "codec/pnglang.h"
#include "support/chunk_walk.h"
#include "support/libpng_oracle.h"
#include "support/png_builder.h"
#include "support/shared_data.h"
#include "support/store_limit.h"

using namespace testpng;
// Not the whole namespace: its Chunk would hide the fixture builder's.
using pngcodec::ChunkPlace;
using pngcodec::EFOpenError;
using pngcodec::EPngError;
using pngcodec::EPNGSizeExceeds;
using pngcodec::Exception;
using pngcodec::FilterBit;
using pngcodec::Image;
using pngcodec::ImageReader;
using pngcodec::pfPaeth;
using pngcodec::SampleFormat;
using pngcodec::TMemoryStream;
using pngcodec::TPNGObject;
using pngcodec::WriteOptions;
namespace pnglang = pngcodec::pnglang;
namespace fs = std::filesystem;

namespace {

// ExpectSamplesAsLibpng loops over this list, so a format added to SampleFormat is compared only
// once it stands here and has a case in OracleFormat.
constexpr SampleFormat AllFormats[] = {SampleFormat::AsStored, SampleFormat::Rgb8, SampleFormat::Rgba8,
                                       SampleFormat::Rgba16};

// AsStored reaches Stored through the default branch. A new format without its own case would land
// there too and be compared with the stored rows, which fails for a reason hard to see.
LibpngFormat OracleFormat(SampleFormat format) {
    switch (format) {
        case SampleFormat::Rgb8: return LibpngFormat::Rgb8;
        case SampleFormat::Rgba8: return LibpngFormat::Rgba8;
        case SampleFormat::Rgba16: return LibpngFormat::Rgba16;
        default: return LibpngFormat::Stored;
    }
}

// Rows are joined top to bottom with nothing between them, the layout in which the libpng helpers
// deliver theirs, so whole images can be compared with one ==.
Bytes AllRows(const Image& image) {
    Bytes rows;
    for (uint32_t y = 0; y < image.Height(); ++y) {
        const auto row = image.Row(y);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    return rows;
}

// The image in every format equals libpng's decoding with the same transforms.
void ExpectSamplesAsLibpng(const Bytes& png, const std::string& what) {
    for (const SampleFormat format : AllFormats) {
        Bytes expected;
        std::string error;
        // A failed ASSERT returns from this helper only: the remaining formats of this file are
        // skipped, but the calling test goes on with its next file.
        ASSERT_TRUE(DecodeWithLibpngAs(png, OracleFormat(format), expected, error)) << what << ": " << error;
        const Image image = Image::Read(png, format);
        EXPECT_TRUE(AllRows(image) == expected) << what << " format " << static_cast<int>(format);
    }
}

// Chunk types and data in file order, image data chunks as one entry.
std::vector<std::pair<std::string, Bytes>> ChunkSequence(const Bytes& png) {
    std::vector<std::pair<std::string, Bytes>> out;
    for (const FileChunk& c : WalkChunks(png)) {
        // Only neighbouring IDAT chunks merge, so a writer may split the stream differently. An
        // IDAT after some other chunk would still give a second entry and break the comparison.
        if (c.type == "IDAT" && !out.empty() && out.back().first == "IDAT") continue;
        // IHDR and IDAT keep their place but lose their data, because the compressed bytes and the
        // interlace byte may rightly differ between two equal images. Tests that care about header
        // fields must check them separately.
        out.emplace_back(c.type, c.type == "IDAT" || c.type == "IHDR" ? Bytes{} : c.data);
    }
    return out;
}

// Random samples for a format; palette indices stay within a 5-entry palette.
Bytes RandomRows(uint32_t width, uint32_t height, int colorType, int bitDepth, uint32_t seed) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(seed);
    Bytes raw(PackedRowLength(width, colorType, bitDepth) * height);
    for (auto& b : raw) b = static_cast<uint8_t>(random());
    // A palette index past the last entry would be invalid, so the plain random bytes are
    // replaced. Each byte is built from the leftmost pixel down: at depth 4, indices 4 and 2
    // become 0x42. Depth 1 draws from 2 entries, as GeneratedFile cuts its palette to that size.
    if (colorType == 3) {
        const int perByte = 8 / bitDepth;
        for (auto& b : raw) {
            uint8_t v = 0;
            const uint32_t entries = bitDepth == 1 ? 2 : 5;
            for (int k = 0; k < perByte; ++k) v = static_cast<uint8_t>(v << bitDepth | (random() % entries));
            b = v;
        }
    }
    return raw;
}

struct Format {
    int colorType, bitDepth;
};
// The fifteen pairs of colour type and bit depth that PNG permits.
constexpr Format AllPngFormats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
                                    {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

// A file of the format with tRNS where the format allows one.
Bytes GeneratedFile(const Format& f, int interlace, uint32_t width = 13, uint32_t height = 11) {
    LibpngWriteOptions options;
    options.interlace = interlace;
    if (f.colorType == 3) {
        options.paletteRGB = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 99, 199, 250, 251, 252};
        // A PNG palette may not hold more than 2^depth entries of 3 bytes. Depth 1 leaves 6 bytes
        // and depth 2 leaves 12, while at depths 4 and 8 all 15 bytes stay.
        options.paletteRGB.resize(std::min<size_t>(options.paletteRGB.size(), 3u << f.bitDepth));
        // One transparent, one half transparent and one opaque entry. In a palette with more than
        // three entries the rest have no alpha value and count as opaque.
        options.trns = {0, 128, 255};
    } else if (f.colorType == 0) {
        // A gray tRNS key is a two-byte big-endian sample at any depth. The key 1 fits even a
        // 1-bit sample; at depth 16 the next line replaces it with one whose two bytes are both
        // nonzero.
        options.trns = {0, static_cast<uint8_t>(f.bitDepth == 16 ? 0x12 : 1)};
        if (f.bitDepth == 16) options.trns = {0x12, 0x34};
    } else if (f.colorType == 2) {
        // The key colour is red 7, green 8, blue 9, each as two bytes. Types 4 and 6 have an alpha
        // channel and may not carry tRNS, so they get none.
        options.trns = {0, 7, 0, 8, 0, 9};
    }
    // The seed depends on the format but not on interlacing: for one size, the plain and the
    // interlaced file hold the same pixels.
    return EncodeWithLibpng(width, height, f.colorType, f.bitDepth,
                            RandomRows(width, height, f.colorType, f.bitDepth, 1000u * f.colorType + f.bitDepth),
                            options);
}

Bytes Written(const Image& image, const WriteOptions& options = {}) {
    TMemoryStream stream;
    image.Write(stream, options);
    return stream.Bytes();
}

}  // namespace

TEST(ImageRead, GeneratedFilesOfEveryFormatEqualLibpng) {
    for (const Format& f : AllPngFormats)
        for (int interlace = 0; interlace <= 1; ++interlace) {
            const std::string what = "type " + std::to_string(f.colorType) + " depth " + std::to_string(f.bitDepth) +
                                     " interlace " + std::to_string(interlace);
            // At 13 by 11 each of the seven Adam7 passes has pixels. At 3 by 2 the second pass,
            // which starts at column 4, has no columns, and the third, which starts at row 4, has
            // no rows.
            ExpectSamplesAsLibpng(GeneratedFile(f, interlace), what);
            // Widths that end in the middle of a byte and passes without columns.
            ExpectSamplesAsLibpng(GeneratedFile(f, interlace, 3, 2), what + " 3x2");
        }
}

TEST(ImageRead, PngSuiteEqualsLibpngAndRefusesWhatLibpngRefuses) {
    const std::string dir = PngSuiteDir();
    PNG_NEED_SHARED_DATA(dir, "PngSuite");
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".png") continue;
        const std::string name = entry.path().filename().string();
        const Bytes png = ReadFile(entry.path().string());
        Bytes rows;
        std::string error;
        // When libpng refuses a file there are no rows to compare, so the test asks only that Read
        // throws too.
        if (!DecodeWithLibpngAs(png, LibpngFormat::Stored, rows, error)) {
            EXPECT_THROW(Image::Read(png, SampleFormat::AsStored), Exception) << name;
            continue;
        }
        ExpectSamplesAsLibpng(png, name);
        ++compared;
    }
    // Without this floor, a folder with few or no readable files would pass with next to nothing
    // compared.
    EXPECT_GT(compared, 150);
}

TEST(ImageRead, SixteenBitSamplesAreKeptWhole) {
    // One 16-bit gray sample 50047 with gAMA 0.2: no gamma, no cut to a byte.
    LibpngWriteOptions options;
    options.gamma = 0.2;
    // The sample is big-endian in the file: 0xC37F is 195 * 256 + 127 = 50047.
    const Bytes png = EncodeWithLibpng(1, 1, 0, 16, {0xC3, 0x7F}, options);
    const Image image = Image::Read(png, SampleFormat::Rgba16);
    // Rgba16 rows hold samples in the machine's byte order, so they can be read as uint16_t. Index
    // 0 is red and index 3 is alpha, which is full at 65535 as the file has no tRNS.
    const auto* sample = reinterpret_cast<const uint16_t*>(image.Row(0).data());
    EXPECT_EQ(sample[0], 50047);
    EXPECT_EQ(sample[3], 65535);
    // Only gAMA is listed: IHDR, IDAT and IEND do not appear among Chunks.
    ASSERT_EQ(image.Chunks().size(), 1u);
    EXPECT_EQ(std::string(image.Chunks()[0].type.data(), 4), "gAMA");
    // AsStored keeps the file's byte order, so the low byte 0x7F comes second.
    EXPECT_EQ(Image::Read(png, SampleFormat::AsStored).Row(0)[1], 0x7F);
}

TEST(ImageRead, RowReaderGivesTheRowsOneAtATime) {
    for (int interlace = 0; interlace <= 1; ++interlace) {
        const Bytes png = GeneratedFile({6, 16}, interlace);
        Bytes expected;
        std::string error;
        ASSERT_TRUE(DecodeWithLibpngAs(png, LibpngFormat::Stored, expected, error));
        TMemoryStream stream(png.data(), png.size());
        ImageReader reader(stream);
        EXPECT_EQ(reader.Info().interlaced, interlace == 1);
        Bytes rows;
        // For the interlaced file too the rows must come finished and in order from the top, since
        // they are compared with libpng's complete image.
        for (uint32_t y = 0; y < reader.Info().height; ++y) {
            const auto row = reader.NextRow();
            rows.insert(rows.end(), row.begin(), row.end());
        }
        EXPECT_TRUE(rows == expected);
        // Asking for a row past the last one is an error, not an empty row.
        EXPECT_THROW(reader.NextRow(), EPngError);
        reader.Finish();
    }
}

TEST(ImageWrite, RoundTripsKeepSamplesAndFormatForEveryOption) {
    // Variant 0 stays at the defaults. The last two set interlace to true and false; in the others
    // it is unset, which means keep the source's.
    std::vector<WriteOptions> variants(6);
    variants[1].small = true;
    variants[2].fast = true;
    variants[3].level = 0;
    variants[3].filters = FilterBit(pfPaeth);
    variants[4].interlace = true;
    variants[5].interlace = false;
    for (const Format& f : AllPngFormats)
        for (int interlace = 0; interlace <= 1; ++interlace) {
            const Bytes png = GeneratedFile(f, interlace);
            const Image source = Image::Read(png, SampleFormat::AsStored);
            for (const WriteOptions& options : variants) {
                const Bytes out = Written(source, options);
                LibpngImage decoded;
                std::string error;
                ASSERT_TRUE(DecodeWithLibpng(out, decoded, error)) << error;
                // An option that is set wins over the source. For an interlaced source, variant 4
                // expects 1, variant 5 expects 0 and the rest expect 1.
                EXPECT_EQ(decoded.interlace, options.interlace ? (*options.interlace ? 1 : 0) : interlace);
                if (options.small) {
                    // The small file may take another format that holds the same pixels.
                    Bytes pixels, expected;
                    // 16-bit RGBA is wide enough for every PNG format, so equal pixels are
                    // recognised whatever format the small file chose.
                    ASSERT_TRUE(DecodeWithLibpngAs(out, LibpngFormat::Rgba16, pixels, error)) << error;
                    ASSERT_TRUE(DecodeWithLibpngAs(png, LibpngFormat::Rgba16, expected, error)) << error;
                    EXPECT_TRUE(pixels == expected) << f.colorType << "/" << f.bitDepth;
                    continue;
                }
                EXPECT_EQ(decoded.colorType, f.colorType);
                EXPECT_EQ(decoded.bitDepth, f.bitDepth);
                EXPECT_TRUE(decoded.raw == AllRows(source)) << f.colorType << "/" << f.bitDepth;
                EXPECT_TRUE(ChunkSequence(out) == ChunkSequence(png));
            }
            // Held as RGBA, the image is still written as stored.
            EXPECT_TRUE(ChunkSequence(Written(Image::Read(png))) == ChunkSequence(png));
            // Reading as stored shows that the original samples return exactly after being held as
            // RGBA. For a palette file that means the same indices, not merely the same colours.
            EXPECT_TRUE(AllRows(Image::Read(Written(Image::Read(png, SampleFormat::Rgba16)), SampleFormat::AsStored)) ==
                        AllRows(source));
        }
}

TEST(ImageWrite, EveryChunkStaysInItsPlace) {
    const Bytes palette = {1, 2, 3, 4, 5, 6};
    const Bytes png = Png({Ihdr(2, 1, 8, 3), Chunk("gAMA", {0, 0, 0x4E, 0x20}), Chunk("iCCP", Text("p\0\0x")),
                           Chunk("PLTE", palette), Chunk("vpAg", {1}), Chunk("tRNS", {0}), Chunk("pHYs", Bytes(9, 1)),
                           Chunk("IDAT", Zlib({0, 0, 1})), Chunk("iTXt", Text("k\0\0\0\0t")),
                           Chunk("prVT", {7, 7}), Iend()});
    const Image image = Image::Read(png, SampleFormat::AsStored);
    EXPECT_EQ(image.Palette(), palette);
    EXPECT_EQ(image.Transparency(), Bytes{0});
    // The six are gAMA, iCCP, vpAg, pHYs, iTXt and prVT, in file order. PLTE and tRNS are reached
    // through Palette() and Transparency() instead and are not counted.
    ASSERT_EQ(image.Chunks().size(), 6u);
    EXPECT_EQ(image.Chunks()[0].place, ChunkPlace::BeforePalette);
    EXPECT_EQ(image.Chunks()[2].place, ChunkPlace::BeforeImageData);
    EXPECT_EQ(image.Chunks()[5].place, ChunkPlace::AfterImageData);
    // prVT says it is not safe to copy: it stays while the header does, and goes with
    // a change of it (the standard chunks are known to survive it).
    EXPECT_TRUE(ChunkSequence(Written(image)) == ChunkSequence(png));
    WriteOptions interlaced;
    interlaced.interlace = true;
    std::vector<std::pair<std::string, Bytes>> withoutPrivate = ChunkSequence(png);
    // vpAg is private too but stays: its lowercase last letter marks it as safe to copy, while the
    // capital T of prVT does not.
    std::erase_if(withoutPrivate, [](const auto& chunk) { return chunk.first == "prVT"; });
    EXPECT_TRUE(ChunkSequence(Written(image, interlaced)) == withoutPrivate);
}

TEST(ImageWrite, PathIsReplacedOnlyByAWholeFile) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const fs::path dir = fs::temp_directory_path() / ("image_api_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string out = (dir / "out.png").string();
    WriteFile(out, {1, 2, 3});
    const Image image = Image::Read(GeneratedFile({2, 8}, 0));
    WriteOptions badLevel;
    // zlib levels end at 9, so this write must fail, and the three old bytes must survive it.
    badLevel.level = 10;
    EXPECT_THROW(image.Write(out, badLevel), EPngError);
    EXPECT_EQ(ReadFile(out), (Bytes{1, 2, 3}));
    image.Write(out);
    EXPECT_TRUE(AllRows(Image::Read(out)) == AllRows(image));
    // One entry means that neither the failed nor the successful write left a temporary file
    // beside out.png.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
    try {
        image.Write((dir / "missing" / "x.png").string());
        // ADD_FAILURE does not return from the test as FAIL would, so the folder is still removed
        // below.
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const Exception& e) {
        EXPECT_EQ(e.File(), (dir / "missing" / "x.png").string());
        EXPECT_EQ(e.Reason(), std::strerror(ENOENT));
    }
    fs::remove_all(dir);
}

TEST(ImageErrors, SameClassesAndTextsAsTheBitmapImage) {
    const Bytes good = GeneratedFile({2, 8}, 0);
    Bytes badCrc = good;
    // The signature takes 8 bytes, the chunk's length and type 8 more and its data 13, so the CRC
    // fills bytes 29 to 32.
    badCrc[30] ^= 1;  // in the header chunk's CRC
    // Each file has one fault. The 2x2 gray image needs 2 * (1 + 2) = 6 unpacked bytes but has 3,
    // a single row; a PLTE of 2 bytes is no multiple of 3; the last file has its full image data
    // but no IEND.
    struct Case {
        Bytes file;
        const char* text;
    } cases[] = {
        {Bytes(good.begin(), good.begin() + 7), pnglang::EPNGInvalidFileHeaderText},
        {badCrc, pnglang::EPngInvalidCRCText},
        {Png({Chunk("gAMA", {0, 0, 0, 1}), Ihdr(1, 1, 8, 0)}), pnglang::EPNGIHDRNotFirstText},
        {Png({Ihdr(1, 1, 8, 0), Iend()}), pnglang::EPNGNoImageDataText},
        {Png({Ihdr(1, 1, 8, 0), Chunk("CRIT", {}), Iend()}), pnglang::EPNGUnknownCriticalChunkText},
        {Png({Ihdr(1, 1, 3, 0)}), pnglang::EPNGInvalidIHDRText},
        {Png({Ihdr(1, 1, 8, 3), Chunk("PLTE", {1, 2}), Iend()}), pnglang::EPNGInvalidPaletteText},
        {Png({Ihdr(2, 2, 8, 0), Chunk("IDAT", Zlib({0, 1, 2})), Iend()}), pnglang::EPNGMissingMultipleIDATText},
        {Png({Ihdr(1, 1, 8, 0), Chunk("IDAT", Zlib({0, 1}))}), pnglang::EPNGUnexpectedEndText},
    };
    for (const Case& c : cases) {
        std::string ours, theirs;
        try {
            Image::Read(c.file);
        } catch (const Exception& e) {
            ours = e.Message();
        }
        // A new object for each case, so nothing from an earlier failed load carries over.
        TPNGObject old;
        try {
            TMemoryStream stream(c.file.data(), c.file.size());
            old.LoadFromStream(stream);
        } catch (const Exception& e) {
            theirs = e.Message();
        }
        EXPECT_EQ(ours, c.text);
        EXPECT_EQ(ours, theirs);
    }
}

TEST(ImageErrors, MissingFileNamesFileAndReason) {
    try {
        Image::Read("/nonexistent/folder/file.png");
        FAIL() << "read a missing file";
    } catch (const EFOpenError& e) {
        // File() gives the path just as it was passed, and Reason() the system's text without the
        // path.
        EXPECT_EQ(e.File(), "/nonexistent/folder/file.png");
        EXPECT_EQ(e.Reason(), "No such file or directory");
    }
}

TEST(ImageSizes, WiderThan65535IsReadUpToTheStoreLimit) {
    const uint32_t width = 70000;
    // Each row is a zero filter byte and 70000 one-byte samples, 140002 bytes for the two.
    const Bytes png = SimplePng(width, 2, 8, 0, Bytes(2 * (width + 1), 0));
    const Image image = Image::Read(png, SampleFormat::AsStored);
    EXPECT_EQ(image.Width(), width);
    EXPECT_TRUE(ChunkSequence(Written(image)) == ChunkSequence(png));

    // As RGBA the image needs 2 * 70000 * 4 = 560000 bytes, over this limit, though its 140000
    // stored bytes would fit. The limit is set only after the first read and holds to the end of
    // the test.
    ScopedPixelStoreLimit limit(500000);
    try {
        Image::Read(png, SampleFormat::Rgba8);
        FAIL() << "read past the store limit";
    } catch (const EPNGSizeExceeds& e) {
        // RGBA holds every gray sample: the stored rows are not kept beside it.
        EXPECT_EQ(e.Message(), pnglang::ImageTooLargeText(width, 2, 2 * width * 4, 500000));
    }
    // Wider than PNG allows.
    EXPECT_THROW(Image::Read(SimplePng(0x80000000u, 1, 8, 0, {0})), EPNGSizeExceeds);
}

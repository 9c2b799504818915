// The small save: every file it writes decodes (libpng) to the pixels it was given, in
// the format the pixels allow, with the other chunks where they belong.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "codec/compress/pngzlib.h"
#include "codec/encode/filter_strategy.h"
#include "codec/format/filters.h"
#include "codec/image.h"
#include "codec/pngimage.h"
#include "support/chunk_walk.h"
#include "support/libpng_oracle.h"
#include "support/png_builder.h"
#include "support/png_formats.h"
#include "support/shared_data.h"

using namespace testpng;
using pngcodec::FilterStrategy;
using pngcodec::Image;
using pngcodec::SampleFormat;
using pngcodec::TMemoryStream;
using pngcodec::TPNGObject;
using pngcodec::WriteOptions;
namespace fs = std::filesystem;

namespace {

// Saves PNG files through the codec with the small option set, then judges each result by libpng's
// decoding and by walking its chunks. Most tests build a file with libpng or chunk by chunk, pass
// it through SmallCopy, and compare both files after Rgba16 has brought them to one common pixel
// layout. Further checks read the colour type, depth, chunk order and image data of the copy.
// Random content comes from fixed seeds, so a failure repeats from run to run. The last test
// leaves the save aside and runs the row filter strategies against the unfilter kernels.
Bytes SmallCopy(const Bytes& png, std::optional<bool> interlace = {}) {
    WriteOptions options;
    options.small = true;
    options.interlace = interlace;
    TMemoryStream stream;
    Image::Read(png, SampleFormat::AsStored).Write(stream, options);
    return stream.Bytes();
}

// Palette, gray and RGB files can hold the same picture in different bytes, so both sides are
// decoded to one layout before comparing. EXPECT is used because an ASSERT cannot return from a
// function with a value; a failed decode still fails the test, even if two failed results compare
// equal.
Bytes Rgba16(const Bytes& png) {
    Bytes rows;
    std::string error;
    EXPECT_TRUE(DecodeWithLibpngAs(png, LibpngFormat::Rgba16, rows, error)) << error;
    return rows;
}

// The small copy holds the same 16-bit RGBA pixels, by libpng's reading of both.
void ExpectSamePixels(const Bytes& png, const std::string& what) {
    // The empty optional leaves the choice of interlacing unset in the options, and the second
    // round asks for it explicitly.
    for (const std::optional<bool> interlace : {std::optional<bool>{}, std::optional<bool>{true}}) {
        const Bytes small = SmallCopy(png, interlace);
        // The message tests whether the optional holds a value, not the value itself; that is
        // enough because the only value held here is true.
        EXPECT_TRUE(Rgba16(small) == Rgba16(png)) << what << (interlace ? " interlaced" : "");
    }
}

std::vector<std::string> ChunkTypes(const Bytes& png) {
    std::vector<std::string> types;
    // A run of adjacent IDAT chunks becomes one entry, so expected lists do not depend on how the
    // image data was cut. An IDAT that came after some other chunk would show up a second time.
    for (const FileChunk& c : WalkChunks(png))
        if (types.empty() || c.type != "IDAT" || types.back() != "IDAT") types.push_back(c.type);
    return types;
}

Bytes Noise(size_t count, uint32_t seed) {
    // The standard fixes the output of mt19937, so a seed gives the same bytes with every standard
    // library. Each byte is the low eight bits of one draw.
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// 8-bit RGBA pixels drawn from colours (RGBA each) in a random pattern.
Bytes FromColors(uint32_t width, uint32_t height, const std::vector<std::array<uint8_t, 4>>& colors, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes raw;
    for (uint32_t i = 0; i < width * height; ++i) {
        // A plain remainder is used since the results of the standard distributions differ between
        // libraries. The list must not be empty, or this divides by zero.
        const auto& c = colors[random() % colors.size()];
        raw.insert(raw.end(), c.begin(), c.end());
    }
    return raw;
}

}  // namespace

TEST(SmallSave, GeneratedFilesOfEveryFormatKeepTheirPixels) {
    for (const PngFormat& f : AllPngFormats) {
        // A width of 29 makes packed rows end inside a byte: at one bit per pixel a row is 29
        // bits, three short of four bytes.
        const uint32_t width = 29, height = 7;
        LibpngWriteOptions options;
        // Colour types stay below 7, so 7 * depth + type is a different seed for each format.
        const Bytes raw = Noise(height * PackedRowLength(width, f.colorType, f.bitDepth), 7u * f.bitDepth + f.colorType);
        if (f.colorType == 3) {
            // Three bytes for each of 2^depth entries, 48 at depth 4, so that every random index
            // in the rows names an existing colour.
            options.paletteRGB = Noise(3u << f.bitDepth, 5);
            options.trns = {0, 128, 255};
        } else if (f.colorType == 0) {
            // A key that occurs: its pixels are clear.
            options.trns = {0, static_cast<uint8_t>(raw[0] >> (8 - std::min(f.bitDepth, 8)))};
            // Below 16 bits the key is the first pixel, found in the top bits of the first byte:
            // at depth 2 a byte of 180 gives 180 >> 6 = 2. At 16 bits the sample is both bytes,
            // high byte first.
            if (f.bitDepth == 16) options.trns = {raw[0], raw[1]};
        } else if (f.colorType == 2) {
            // tRNS gives each sample two bytes whatever the depth, so 8-bit samples go in the low
            // ones. The key is the first pixel's colour, so at least that pixel is clear.
            options.trns = {0, raw[0], 0, raw[1], 0, raw[2]};
            if (f.bitDepth == 16) options.trns = {raw[0], raw[1], raw[2], raw[3], raw[4], raw[5]};
        }
        ExpectSamePixels(EncodeWithLibpng(width, height, f.colorType, f.bitDepth, raw, options),
                         "type " + std::to_string(f.colorType) + " depth " + std::to_string(f.bitDepth));
    }
}

TEST(SmallSave, PngSuiteKeepsItsPixels) {
    const std::string dir = PngSuiteDir();
    PNG_NEED_SHARED_DATA(dir, "PngSuite");
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".png") continue;
        const Bytes png = ReadFile(entry.path().string());
        Bytes rows;
        std::string error;
        // PngSuite includes files that are broken on purpose. One that libpng refuses has no
        // reference pixels, so it is passed over.
        if (!DecodeWithLibpngAs(png, LibpngFormat::Rgba16, rows, error)) continue;
        ExpectSamePixels(png, entry.path().filename().string());
        ++compared;
    }
    // Without this count the test would pass even if nearly every file had been skipped.
    EXPECT_GT(compared, 150);
}

TEST(SmallSave, ReducesToTheFormatThePixelsAllow) {
    struct Case {
        const char* what;
        int colorType, bitDepth;
        Bytes raw;
        int wantType, wantDepth;
        size_t wantTransparency;  // tRNS bytes
    };
    const uint32_t w = 40, h = 30;
    // The builders below read up to index 3 * i + 2, so at least three bytes per pixel are needed.
    const Bytes noise = Noise(size_t{w} * h * 8, 3);
    Bytes opaqueRgba, grayRgb, twoColors, sixteenRepeated, sixteenWhole, grayLevels;
    for (size_t i = 0; i < size_t{w} * h; ++i) {
        // Alpha is 255 throughout, so it can be dropped. The colours are random over 1200 pixels,
        // far more than the 256 a palette can hold.
        opaqueRgba.insert(opaqueRgba.end(), {noise[3 * i], noise[3 * i + 1], noise[3 * i + 2], 255});
        grayRgb.insert(grayRgb.end(), {noise[i], noise[i], noise[i]});
        twoColors.insert(twoColors.end(), {uint8_t(noise[i] & 1 ? 200 : 10), 20, 30});
        // Each sample is one byte written twice, such as 0x5C5C, which is exactly what 0x5C
        // becomes when widened to 16 bits. Halving the depth therefore loses nothing, while the
        // varying alpha keeps the type at 6.
        sixteenRepeated.insert(sixteenRepeated.end(), {noise[3 * i], noise[3 * i], noise[3 * i + 1], noise[3 * i + 1],
                                                       noise[3 * i + 2], noise[3 * i + 2], noise[i], noise[i]});
        // Here the low byte is independent of the high one, so eight bits could not give the
        // samples back.
        sixteenWhole.insert(sixteenWhole.end(), {noise[2 * i], noise[2 * i + 1]});
        // The levels are 0, 85, 170 and 255, exactly the four that two bits can express, as 255 /
        // 3 = 85.
        grayLevels.push_back(static_cast<uint8_t>(85 * (noise[i] % 4)));
    }
    // The last case has three colours but wants two tRNS bytes: entries past the end of tRNS count
    // as opaque, so the opaque colour needs none when it is placed after the other two.
    const std::vector<Case> cases = {
        {"opaque RGBA", 6, 8, opaqueRgba, 2, 8, 0},
        {"gray RGB", 2, 8, grayRgb, 0, 8, 0},
        {"two colours", 2, 8, twoColors, 3, 1, 0},
        {"16-bit whose low bytes repeat", 6, 16, sixteenRepeated, 6, 8, 0},
        {"16-bit gray kept whole", 0, 16, sixteenWhole, 0, 16, 0},
        {"four gray levels", 0, 8, grayLevels, 0, 2, 0},
        {"three colours, two translucent", 6, 8,
         FromColors(w, h, {{{1, 2, 3, 255}}, {{4, 5, 6, 0}}, {{7, 8, 9, 128}}}, 4), 3, 2, 2},
    };
    for (const Case& c : cases) {
        const Bytes png = EncodeWithLibpng(w, h, c.colorType, c.bitDepth, c.raw);
        const Bytes small = SmallCopy(png);
        LibpngImage decoded;
        std::string error;
        ASSERT_TRUE(DecodeWithLibpng(small, decoded, error)) << c.what << ": " << error;
        EXPECT_EQ(decoded.colorType, c.wantType) << c.what;
        EXPECT_EQ(decoded.bitDepth, c.wantDepth) << c.what;
        EXPECT_TRUE(Rgba16(small) == Rgba16(png)) << c.what;
        // Stays 0 when the file has no tRNS, which is what the opaque cases expect.
        size_t transparency = 0;
        for (const FileChunk& chunk : WalkChunks(small))
            if (chunk.type == "tRNS") transparency = chunk.length;
        EXPECT_EQ(transparency, c.wantTransparency) << c.what;
    }
}

TEST(SmallSave, ChunksThatNameTheFormatKeepIt) {
    // Gray content in an RGB image: a colour profile keeps it in colour, and so does a
    // background colour (bKGD) that is not gray.
    const uint32_t w = 16, h = 16;
    Bytes raw;
    // Inserts three copies of one level. As 7 is odd, i * 7 modulo 256 takes every value once over
    // the 256 pixels, so all 256 grays occur.
    for (uint32_t i = 0; i < w * h; ++i) raw.insert(raw.end(), 3, static_cast<uint8_t>(i * 7));
    const Bytes rows = [&] {
        Bytes filtered;
        for (uint32_t y = 0; y < h; ++y) {
            // The file is assembled by hand, so each row needs its filter type byte in front; 0
            // means the row is stored unfiltered.
            filtered.push_back(0);
            filtered.insert(filtered.end(), raw.begin() + y * w * 3, raw.begin() + (y + 1) * w * 3);
        }
        return filtered;
    }();
    // The explicit length 3 keeps the two zero bytes, which a plain C string would lose: the first
    // ends the profile name and the second is the compression method.
    const Bytes withProfile = Png({Ihdr(w, h, 8, 2), Chunk("iCCP", Text(std::string("p\0\0", 3) + "x")),
                                   Chunk("IDAT", Zlib(rows)), Iend()});
    const Bytes withBackground =
        Png({Ihdr(w, h, 8, 2), Chunk("bKGD", {0, 1, 0, 2, 0, 3}), Chunk("IDAT", Zlib(rows)), Iend()});
    const Bytes profileKept = SmallCopy(withProfile);
    // Byte 25 is the colour type: 8 bytes of signature, 8 of chunk length and type, 8 of width and
    // height, then the depth at 24. Both RGB and palette count as colour here.
    EXPECT_TRUE(profileKept[25] == 2 || profileKept[25] == 3) << int(profileKept[25]);
    EXPECT_TRUE(Rgba16(profileKept) == Rgba16(withProfile));
    const Bytes backgroundKept = SmallCopy(withBackground);
    // A palette is ruled out as well: the pixels already use 256 colours, and the background 1, 2,
    // 3 is not among them and would need entry 257.
    EXPECT_EQ(backgroundKept[25], 2);
    EXPECT_TRUE(Rgba16(backgroundKept) == Rgba16(withBackground));
}

TEST(SmallSave, PaletteComesAfterChunksThatMustPrecedeIt) {
    const uint32_t w = 64, h = 64;
    LibpngWriteOptions options;
    options.gamma = 0.45455;
    options.texts = {{"Title", "sprites"}};
    const Bytes png = EncodeWithLibpng(
        w, h, 6, 8, FromColors(w, h, {{{255, 0, 0, 255}}, {{0, 0, 0, 0}}, {{0, 9, 0, 40}}, {{1, 2, 3, 255}}, {{9, 9, 9, 255}}}, 1),
        options);
    const Bytes small = SmallCopy(png);
    const std::vector<std::string> types = ChunkTypes(small);
    // The source is RGBA, so PLTE and tRNS are new in the copy. PNG wants gAMA before PLTE, and
    // tRNS between PLTE and the image data. Comparing the whole list also catches a chunk that was
    // dropped or written twice.
    const std::vector<std::string> expected = {"IHDR", "gAMA", "tEXt", "PLTE", "tRNS", "IDAT", "IEND"};
    EXPECT_EQ(types, expected);
    LibpngImage decoded;
    std::string error;
    ASSERT_TRUE(DecodeWithLibpng(small, decoded, error)) << error;
    EXPECT_EQ(decoded.colorType, 3);
    // Five colours need three bits, and the next depth a palette image may have is 4.
    EXPECT_EQ(decoded.bitDepth, 4);
    EXPECT_TRUE(Rgba16(small) == Rgba16(png));
}

namespace {

Bytes ImageData(const Bytes& png) {
    Bytes data;
    // The payloads of all IDAT chunks joined in order form one zlib stream, so the comparison
    // ignores where it was cut.
    for (const FileChunk& c : WalkChunks(png))
        if (c.type == "IDAT") data.insert(data.end(), c.data.begin(), c.data.end());
    return data;
}

// png with its image data replaced by stream, in one IDAT chunk.
Bytes WithImageData(const Bytes& png, const Bytes& stream) {
    Bytes out(png.begin(), png.begin() + 8);
    bool written = false;
    for (const FileChunk& c : WalkChunks(png)) {
        // Other chunks are copied in their order. The new stream takes the place of the first
        // IDAT, and later ones are dropped.
        if (c.type != "IDAT") {
            const Bytes chunk = Chunk(c.type, c.data);
            out.insert(out.end(), chunk.begin(), chunk.end());
        } else if (!written) {
            const Bytes chunk = Chunk("IDAT", stream);
            out.insert(out.end(), chunk.begin(), chunk.end());
            written = true;
        }
    }
    return out;
}

// An icon: a disc shaded from one colour to another, its edge soft, on clear ground.
Bytes Icon(uint32_t size) {
    Bytes raw;
    const double c = size / 2.0, r = size * 0.42;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            // Distances are taken from pixel centres, hence the 0.5. The next line turns them into
            // coverage: a centre exactly on the edge gives 0.5 and an alpha of 128, and full or no
            // coverage is reached half a pixel to either side.
            const double d = std::hypot(x + 0.5 - c, y + 0.5 - c);
            const double cover = std::clamp(r - d + 0.5, 0.0, 1.0);
            raw.insert(raw.end(), {uint8_t(40 + 4 * x), uint8_t(200 - 3 * y), uint8_t(90 + (x ^ y) % 7),
                                   uint8_t(std::lround(cover * 255))});
        }
    return raw;
}

}  // namespace

TEST(SmallSave, KeepsTheFilesOwnImageDataWhenNothingSmallerIsFound) {
    // The file's image data made by a longer search than the small save's own: the
    // small save's best, its rows deflated again with many more passes.
    const uint32_t size = 40;
    const Bytes source = EncodeWithLibpng(size, size, 6, 8, Icon(size));
    const Bytes ours = SmallCopy(source);
    const Bytes oursStream = ImageData(ours);
    // Ample room: even as 8-bit RGBA the rows take 40 * (40 * 4 + 1) = 6440 bytes. uncompress then
    // sets rowsSize to the real length.
    Bytes rows(1 << 20);
    uLongf rowsSize = rows.size();
    ASSERT_EQ(uncompress(rows.data(), &rowsSize, oursStream.data(), oursStream.size()), Z_OK);
    Bytes tighter;
    ASSERT_TRUE(pngcodec::ZopfliDeflateOnThreads(rows.data(), rowsSize, {100, true}, 1, rowsSize, tighter));
    ASSERT_LT(tighter.size(), oursStream.size()) << "the fixture needs a stream the small save does not find";
    // The tighter stream holds the filtered rows of the small copy, so it only fits that file's
    // header and palette. It could not be put into the source file instead.
    const Bytes optimised = WithImageData(ours, tighter);

    struct Case {
        const char* what;
        Bytes file;
        std::optional<bool> interlace;
        bool kept;
    };
    Bytes trailing = tighter;
    trailing.insert(trailing.end(), {1, 2});  // after the zlib stream: read past, never kept
    const std::vector<Case> cases = {
        {"as read", optimised, {}, true},
        {"interlaced on writing", optimised, true, false},
        {"bytes after its stream", WithImageData(ours, trailing), {}, false},
    };
    for (const Case& c : cases) {
        const Bytes again = SmallCopy(c.file, c.interlace);
        EXPECT_TRUE(Rgba16(again) == Rgba16(source)) << c.what;
        // A case that is not kept must differ from tighter itself, so with trailing bytes even the
        // part before them may not be carried over. Interlacing orders the rows differently, so
        // the old stream cannot serve there.
        EXPECT_EQ(ImageData(again) == tighter, c.kept) << c.what;
    }
    // Also through a file, as pngtool copy --small reads it.
    const fs::path path = fs::temp_directory_path() / "small_save_keeps_own.png";
    WriteFile(path.string(), optimised);
    WriteOptions options;
    options.small = true;
    TMemoryStream stream;
    // Read as Rgba8 this time, where SmallCopy reads as stored: the file's own stream must survive
    // a change of sample format too.
    Image::Read(path.string(), SampleFormat::Rgba8).Write(stream, options);
    fs::remove(path);
    EXPECT_TRUE(ImageData(stream.Bytes()) == tighter);
}

// The file with chunk put right after its header.
Bytes WithChunkAfterHeader(const Bytes& png, const Bytes& chunk) {
    // 33 is 8 bytes of signature plus 25 of IHDR: length 4, type 4, data 13 and CRC 4. For bKGD
    // the file must have no palette, as that chunk has to follow PLTE.
    Bytes out(png.begin(), png.begin() + 33);  // signature and IHDR
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

TEST(SmallSave, SignificantBitsAreWrittenForTheFormatChosen) {
    // Gray pixels in an RGB file with sBIT: written as gray with the most significant
    // bits of the three; an sBIT that does not fit its file's format keeps the format.
    const uint32_t w = 40, h = 20;
    const Bytes noise = Noise(size_t{w} * h, 12);
    Bytes gray, grayAlpha;  // too many colours for a palette
    for (size_t i = 0; i < noise.size(); ++i) {
        const uint8_t v = noise[i];
        gray.insert(gray.end(), {v, v, v});
        grayAlpha.insert(grayAlpha.end(), {v, v, v, uint8_t(i * 7)});
    }
    struct Case {
        const char* what;
        Bytes png;
        int wantType;
        Bytes wantBits;
    };
    // In the second case the colour bits fold into one 8 while the 7 for alpha stays separate. In
    // the last, RGBA needs four values and gets three, so type and bytes must both come through
    // unchanged.
    const std::vector<Case> cases = {
        {"RGB", WithChunkAfterHeader(EncodeWithLibpng(w, h, 2, 8, gray), Chunk("sBIT", {5, 6, 5})), 0, {6}},
        {"RGBA", WithChunkAfterHeader(EncodeWithLibpng(w, h, 6, 8, grayAlpha), Chunk("sBIT", {8, 8, 8, 7})), 4, {8, 7}},
        {"RGBA, sBIT of RGB", WithChunkAfterHeader(EncodeWithLibpng(w, h, 6, 8, grayAlpha), Chunk("sBIT", {8, 8, 8})), 6,
         {8, 8, 8}},
    };
    for (const Case& c : cases) {
        const Bytes small = SmallCopy(c.png);
        EXPECT_EQ(small[25], c.wantType) << c.what;
        // Stays empty if the copy has no sBIT, and then the comparison below fails.
        Bytes bits;
        for (const FileChunk& chunk : WalkChunks(small))
            if (chunk.type == "sBIT") bits = chunk.data;
        EXPECT_TRUE(bits == c.wantBits) << c.what;
        EXPECT_TRUE(Rgba16(small) == Rgba16(c.png)) << c.what;
    }
}

// The colour a file's bKGD names, in 16-bit samples (empty without one).
std::vector<uint16_t> BackgroundOf(const Bytes& png) {
    const uint8_t type = png[25], depth = png[24];
    Bytes palette, background;
    for (const FileChunk& chunk : WalkChunks(png)) {
        if (chunk.type == "PLTE") palette = chunk.data;
        if (chunk.type == "bKGD") background = chunk.data;
    }
    if (background.empty()) return {};
    if (type == 3) {
        // In a palette image bKGD is an index. Reading with at() makes an index past the palette
        // throw instead of reading beyond it.
        const size_t i = background.at(0);
        return {uint16_t(palette.at(i * 3) * 257), uint16_t(palette.at(i * 3 + 1) * 257), uint16_t(palette.at(i * 3 + 2) * 257)};
    }
    // Scales a sample to 16 bits without remainder: the step is 65535 at depth 1, 21845 at 2, 257
    // at 8 and 1 at 16.
    const uint16_t step = uint16_t(65535 / ((1u << depth) - 1));
    auto sample = [&](size_t k) { return uint16_t((background.at(k * 2) << 8 | background.at(k * 2 + 1)) * step); };
    // One gray sample is returned three times, so a gray file compares equal to an RGB file naming
    // the same colour.
    if (type == 0 || type == 4) return {sample(0), sample(0), sample(0)};
    return {sample(0), sample(1), sample(2)};
}

TEST(SmallSave, BackgroundIsWrittenForTheFormatChosen) {
    // bKGD no longer holds the format: it names the same colour in the one chosen, a
    // palette gaining an entry where the pixels lack that colour.
    const uint32_t w = 24, h = 20;
    const Bytes few = FromColors(w, h, {{{255, 255, 255, 255}}, {{0, 0, 0, 0}}, {{200, 10, 10, 128}}}, 3);
    const Bytes noise = Noise(size_t{w} * h, 5);
    Bytes gray;  // too many colours for a palette
    for (const uint8_t v : noise) gray.insert(gray.end(), {v, v, v});
    struct Case {
        const char* what;
        Bytes png;
        int wantType;
    };
    // In the second case the background becomes a fourth palette entry beside three pixel colours.
    // In the last, samples such as 0x1212 reduce to 0x12, and as the three differ no gray format
    // can name that background.
    const std::vector<Case> cases = {
        {"RGBA, white among the pixels", WithChunkAfterHeader(EncodeWithLibpng(w, h, 6, 8, few), Chunk("bKGD", {0, 255, 0, 255, 0, 255})), 3},
        {"RGBA, a colour not among them", WithChunkAfterHeader(EncodeWithLibpng(w, h, 6, 8, few), Chunk("bKGD", {0, 1, 0, 2, 0, 3})), 3},
        {"RGB of gray pixels, gray background", WithChunkAfterHeader(EncodeWithLibpng(w, h, 2, 8, gray), Chunk("bKGD", {0, 77, 0, 77, 0, 77})), 0},
        {"16-bit RGB that 8 bits hold", WithChunkAfterHeader(EncodeWithLibpng(w, h, 2, 16, [&] {
             Bytes deep;
             for (const uint8_t v : gray) deep.insert(deep.end(), {v, v});
             return deep;
         }()), Chunk("bKGD", {0x12, 0x12, 0x34, 0x34, 0x56, 0x56})), 2},
    };
    for (const Case& c : cases) {
        const Bytes small = SmallCopy(c.png);
        EXPECT_EQ(small[25], c.wantType) << c.what;
        EXPECT_EQ(BackgroundOf(small), BackgroundOf(c.png)) << c.what;
        // Two files without bKGD would both give an empty result and pass the comparison above.
        EXPECT_FALSE(BackgroundOf(small).empty()) << c.what;
        EXPECT_TRUE(Rgba16(small) == Rgba16(c.png)) << c.what;
    }
    // 16-bit samples that 8 bits hold, with a background they do not: 16 bits stay.
    Bytes deep;
    for (const uint8_t v : gray) deep.insert(deep.end(), {v, v});
    // Background samples of 0x0001 have unequal bytes, so no 8-bit value widens to them, although
    // every pixel sample would fit.
    const Bytes png = WithChunkAfterHeader(EncodeWithLibpng(w, h, 2, 16, deep), Chunk("bKGD", {0, 1, 0, 1, 0, 1}));
    const Bytes small = SmallCopy(png);
    EXPECT_EQ(small[24], 16);
    EXPECT_EQ(BackgroundOf(small), BackgroundOf(png));
}

TEST(SmallSave, ImageDataIsCutAtTheChunkLimit) {
    const uint32_t w = 300, h = 300;
    // Noise hardly compresses, so about 270000 bytes remain, enough for several chunks of 65535.
    const Bytes png = EncodeWithLibpng(w, h, 2, 8, Noise(size_t{w} * h * 3, 9));
    WriteOptions options;
    options.small = true;
    TMemoryStream stream;
    Image::Read(png).Write(stream, options);
    std::vector<uint32_t> lengths;
    for (const FileChunk& c : WalkChunks(stream.Bytes()))
        if (c.type == "IDAT") lengths.push_back(c.length);
    ASSERT_GT(lengths.size(), 3u);
    // Every chunk but the last must be full. Writing i + 1 on the left avoids subtracting from an
    // unsigned size.
    for (size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], 65535u);
    EXPECT_GT(lengths.back(), 0u);
    EXPECT_TRUE(Rgba16(stream.Bytes()) == Rgba16(png));
}

TEST(SmallSave, LargeFlatImageIsDeflatedByZopfliInBandsAndReadsBack) {
    // A screen of more than 4 MiB of rows that deflate well: gradient panels (too many
    // colours for a palette) with lines of dark marks as text. Its stream is made of
    // Zopfli's bands joined bit to bit, and comes out smaller than the strongest
    // level's of the very rows it holds.
    const uint32_t w = 1400, h = 1000;
    std::mt19937 random(36);
    Bytes raw(size_t{w} * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = raw.data() + (size_t{y} * w + x) * 3;
            const uint32_t panel = x / 350;
            // Red stays within 176 to 230 and green within 96 to 220. Blue passes 255 once y +
            // panel * 64 reaches 480, and the cast wraps it round.
            p[0] = static_cast<uint8_t>(200 + panel * 10 - y / 40);
            p[1] = static_cast<uint8_t>(220 - y / 8);
            p[2] = static_cast<uint8_t>(160 + (y + panel * 64) / 5);
        }
    // Marks are 5 by 10 pixels in cells 7 wide. The bounds line + 12 and x + 6 keep them inside
    // the image, a quarter of the cells is left blank on average, and about a third of the pixels
    // in the others turn dark.
    for (uint32_t line = 20; line + 12 < h; line += 40)
        for (uint32_t x = 10; x + 6 < w; x += 7)
            if (random() % 4 != 0)
                for (uint32_t dy = 0; dy < 10; ++dy)
                    for (uint32_t dx = 0; dx < 5; ++dx)
                        if (random() % 3 == 0) std::fill_n(raw.data() + (size_t{line + dy} * w + x + dx) * 3, 3, 30);
    const Bytes png = EncodeWithLibpng(w, h, 2, 8, raw);
    const Bytes small = SmallCopy(png);
    EXPECT_TRUE(Rgba16(small) == Rgba16(png));
    EXPECT_EQ(small[25], 2) << "the fixture needs an RGB image";
    const Bytes stream = ImageData(small);
    Bytes rows(size_t{h} * (size_t{w} * 3 + 1) + 1);
    uLongf rowsSize = rows.size();
    ASSERT_EQ(uncompress(rows.data(), &rowsSize, stream.data(), stream.size()), Z_OK);
    // The margin is small: 1000 rows of 4201 bytes, filter byte included, make 4201000 against
    // 4194304. Two rows fewer would fall below it.
    ASSERT_GT(rowsSize, size_t{4} << 20) << "the fixture needs more than 4 MiB of rows";
    Bytes strongest;
    ASSERT_TRUE(pngcodec::DeflateWholeOnThreads(rows.data(), rowsSize, 12, 1, rowsSize, strongest));
    ASSERT_LT(strongest.size() * 8, rowsSize) << "the fixture needs rows that deflate to an eighth or less";
    EXPECT_LT(stream.size(), strongest.size());
}

TEST(SmallSave, PictureObjectSavesTheSamePixelsAndKeepsItsSettings) {
    const uint32_t w = 50, h = 20;
    Bytes raw;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) raw.insert(raw.end(), {uint8_t(x * 5), uint8_t(y * 9), 77, uint8_t(x < 10 ? 0 : 255)});
    const Bytes png = EncodeWithLibpng(w, h, 6, 8, raw);
    TPNGObject picture;
    TMemoryStream in(png.data(), png.size());
    picture.LoadFromStream(in);
    picture.SmallFile = true;
    TMemoryStream out;
    picture.SaveToStream(out);
    EXPECT_TRUE(Rgba16(out.Bytes()) == Rgba16(png));
    EXPECT_LT(out.Bytes().size(), png.size());
    // The test sets only SmallFile. The two settings after it must read the same after a small
    // save as on a picture where nobody touched them.
    EXPECT_TRUE(picture.SmallFile);
    EXPECT_FALSE(picture.FastDeflate);
    EXPECT_EQ(picture.FilterSet, pngcodec::FilterBit(pngcodec::pfSub));
}

TEST(FilterStrategy, EveryStrategyFiltersRowsThatUnfilterBack) {
    // 96 is a multiple of every distance below, so each row holds whole pixels.
    const int32_t length = 96;
    for (const int32_t distance : {1, 2, 3, 4, 6, 8}) {
        const Bytes rows = Noise(size_t{length} * 3, static_cast<uint32_t>(distance));
        // One filter object serves all strategies in turn, so anything it keeps from one must not
        // disturb the next.
        pngcodec::StrategyFilter filter(length, distance);
        for (const FilterStrategy strategy : pngcodec::AllFilterStrategies) {
            Bytes prior(length, 0), out(length + 1);
            for (int r = 0; r < 3; ++r) {
                const uint8_t* row = rows.data() + r * length;
                // The first row has no row above and passes null, while the unfilter below gets
                // zeros for it; PNG defines the two as equal.
                filter.Filter(strategy, row, r ? prior.data() : nullptr, length, out.data());
                ASSERT_LE(out[0], 4);
                // Strategies up to Paeth are fixed filters whose number is the type byte itself.
                // For the later ones only the range 0 to 4 is checked.
                if (strategy <= FilterStrategy::Paeth) {
                    EXPECT_EQ(out[0], static_cast<uint8_t>(strategy));
                }
                Bytes back(out.begin() + 1, out.end());
                pngcodec::UnfilterKernelsFor(distance)->ByType[out[0]](back.data(), prior.data(), length);
                EXPECT_TRUE(std::equal(back.begin(), back.end(), row)) << distance << " " << int(strategy);
                // The next row is undone against the original row, not the one just restored, so a
                // mismatch does not spread to the rows after it.
                prior.assign(row, row + length);
            }
        }
    }
}

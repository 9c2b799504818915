// Decoded rows against libpng's RGBA, in the formats whose transparency comes from an
// alpha plane, a palette's tRNS entries or a key colour.
#include <gtest/gtest.h>

#include <string>

#include "codec/pngimage.h"
#include "support/decode_helpers.h"
#include "support/libpng_oracle.h"

namespace {

using namespace pngcodec;
using namespace testpng;

// trns holds raw tRNS bytes: for gray and RGB two bytes per sample, high byte first; for palettes
// one alpha per entry. It is empty where the case has no transparency data.
struct Case {
    const char* name;
    int colorType;
    int bitDepth;
    Bytes trns;
};

// Samples drawn from few values, so that key colours turn up.
Bytes FewValues(size_t count, uint32_t seed) {
    TestRandom random(seed);
    Bytes out(count);
    // The mask leaves 0x00, 0x01, 0x10 or 0x11. As 8-bit palette indices these are 0, 1, 16 and
    // 17, and the last two lie past the four tRNS alphas, so they must come out opaque.
    for (uint8_t& b : out) b = static_cast<uint8_t>((random.Next() >> 24) & 0x11);
    return out;
}

TEST(DecodedRows, ShowWhatLibpngDecodes) {
    const Case cases[] = {
        {"rgba", 6, 8, {}},
        {"gray alpha", 4, 8, {}},
        {"rgb keyed", 2, 8, {0, 0x11, 0, 0, 0, 0x10}},
        {"gray keyed", 0, 8, {0, 0x11}},
        {"gray 2-bit keyed", 0, 2, {0, 1}},
        {"palette with alpha", 3, 8, {0, 128, 255, 7}},
        {"palette 4-bit one transparent", 3, 4, {255, 0}},
        {"rgb opaque", 2, 16, {}},
    };
    const uint32_t width = 13, height = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibpngWriteOptions options;
        options.trns = c.trns;
        // A full palette gives each possible index an entry. Entry 17, for example, is (17, 238,
        // 119).
        if (c.colorType == 3)
            for (int i = 0; i < (1 << c.bitDepth); ++i) options.paletteRGB.insert(options.paletteRGB.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
        Bytes raw = FewValues(PackedRowLength(width, c.colorType, c.bitDepth) * height, 5);
        const Bytes png = EncodeWithLibpng(width, height, c.colorType, c.bitDepth, raw, options);
        LibpngImage expected;
        std::string error;
        ASSERT_TRUE(DecodeWithLibpng(png, expected, error)) << error;

        TPNGObject image;
        LoadPng(image, png);
        TDecodedRowReader rows(image);
        // The buffers below are sized from width, so a reader with another width has to stop the
        // test here.
        ASSERT_EQ(rows.Width(), int32_t(width));
        Bytes rgba(width * 4), bgr(width * 3), alpha(width);
        for (uint32_t y = 0; y < height; ++y) {
            rows.ReadRow(int32_t(y), TDecodedRowReader::TLayout::Rgba, rgba.data());
            EXPECT_EQ(rgba, Bytes(expected.rgba.begin() + y * width * 4, expected.rgba.begin() + (y + 1) * width * 4))
                << "row " << y;
            // The second layout is compared with the RGBA row read just before: blue and red
            // change places, and alpha goes to its own buffer.
            rows.ReadRow(int32_t(y), TDecodedRowReader::TLayout::BgrAndAlpha, bgr.data(), alpha.data());
            for (uint32_t x = 0; x < width; ++x) {
                EXPECT_EQ(bgr[3 * x], rgba[4 * x + 2]);
                EXPECT_EQ(bgr[3 * x + 2], rgba[4 * x]);
                EXPECT_EQ(alpha[x], rgba[4 * x + 3]);
            }
        }
    }
}

TEST(DecodedRows, AMissingPaletteEntryIsTheCodecsError) {
    // Two entries; the pixels use index 3.
    const Bytes png = Png({Ihdr(2, 1, 8, 3), Chunk("PLTE", {1, 2, 3, 4, 5, 6}),
                           Chunk("IDAT", Zlib({0, 3, 3})), Iend()});
    TPNGObject image;
    // Loading stands outside the try block: the file must load, and the error must come from
    // reading the row.
    LoadPng(image, png);
    TDecodedRowReader rows(image);
    Bytes rgba(8);
    try {
        rows.ReadRow(0, TDecodedRowReader::TLayout::Rgba, rgba.data());
        FAIL() << "no error";
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), "There is no such palette entry.");
    }
    // Without a loaded image the constructor itself must throw.
    TPNGObject empty;
    EXPECT_THROW(TDecodedRowReader{empty}, EPNGHeaderNotPresent);
}

TEST(DecodedRows, PutIntoATransparentImageAtItsPlace) {
    TPNGObject tile;
    // Each row starts with filter byte 0, which leaves its two RGBA pixels as they are.
    LoadPng(tile, SimplePng(2, 2, 8, 6, {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 9, 10, 11, 12, 13, 14, 15, 16}));
    TPNGObject strip;
    MakeTransparentImage(strip, 4, 3);
    PutDecodedImage(strip, 1, 1, tile);
    const Bytes shown = ShownRgba(strip);
    // The zeros are the untouched surroundings, colour as well as alpha. Tile pixel (1, 0) lands
    // on strip pixel (2, 1), at byte (1 * 4 + 2) * 4 = 24.
    Bytes expected(4 * 3 * 4, 0);
    const uint8_t pixels[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            std::copy(pixels[2 * y + x], pixels[2 * y + x] + 4, expected.begin() + ((y + 1) * 4 + x + 1) * 4);
    EXPECT_EQ(shown, expected);

    // Colour type 2 without tRNS has no alpha, and such a target must be refused.
    TPNGObject opaque;
    LoadPng(opaque, SimplePng(1, 1, 8, 2, {0, 1, 2, 3}));
    EXPECT_THROW(PutDecodedImage(opaque, 0, 0, tile), EPngInvalidIHDR);
}

}  // namespace

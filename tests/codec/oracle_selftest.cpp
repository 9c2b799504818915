// The test oracle itself: libpng round trip of a small image in every format.
#include <gtest/gtest.h>

#include "support/libpng_oracle.h"
#include "support/png_formats.h"

using namespace testpng;

TEST(LibpngOracle, WritesAndReadsBackEveryFormat) {
    for (auto [colorType, bitDepth] : AllPngFormats) {
        for (int interlace : {0, 1}) {
            const uint32_t w = 5, h = 7;
            Bytes raw(PackedRowLength(w, colorType, bitDepth) * h);
            for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 37 + 11);
            LibpngWriteOptions options;
            options.interlace = interlace;
            if (colorType == 3) {
                options.paletteRGB.resize(3 * 256);
                for (size_t i = 0; i < options.paletteRGB.size(); ++i) options.paletteRGB[i] = static_cast<uint8_t>(i);
                if (bitDepth < 8) {
                    // Keep the indices within the palette.
                    options.paletteRGB.resize(3u << bitDepth);
                }
            }
            Bytes png = EncodeWithLibpng(w, h, colorType, bitDepth, raw, options);
            LibpngImage image;
            std::string error;
            ASSERT_TRUE(DecodeWithLibpng(png, image, error)) << error;
            EXPECT_EQ(image.width, w);
            EXPECT_EQ(image.rgba.size(), size_t{w} * h * 4);
            // Padding bits at a row's end are not kept by libpng; compare whole-sample bytes.
            size_t rowBytes = PackedRowLength(w, colorType, bitDepth);
            size_t fullBytes = size_t{w} * (colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1) * bitDepth / 8;
            for (uint32_t y = 0; y < h; ++y)
                for (size_t x = 0; x < fullBytes; ++x)
                    ASSERT_EQ(image.raw[y * rowBytes + x], raw[y * rowBytes + x]) << colorType << "/" << bitDepth;
        }
    }
}

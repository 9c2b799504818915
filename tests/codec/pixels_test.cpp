// Single pixels as colours in every store format, the logical palette handle, and the
// clipboard bitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "support/decode_helpers.h"
#include "support/libpng_oracle.h"
#include "support/png_formats.h"
#include "support/png_builder.h"

using namespace pngcodec;

using namespace testpng;
using gdi::COLORREF;
using gdi::RGB;

namespace {

// Gives image a header and a zero-filled store of the format, with the gray ramp
// that decoding would put into the colour table of gray images.
TChunkIHDR* MakeStore(TPNGObject& image, uint32_t width, uint32_t height, uint8_t depth,
                      uint8_t colorType) {
    TChunkIHDR* header = PrepareStore(image, width, height, depth, colorType);
    // These two gray kinds hold indexes or levels rather than stored RGB bytes, so writes that
    // search for the nearest level need a filled colour table. Other colour types get their table
    // from the test itself, or need none.
    if (colorType == 0 || colorType == 4) {
        // The ramp follows the depth of the store, not that of the file. A 2-bit gray image sits
        // in a 4-bit store, so n is 16 here, not 4.
        uint32_t n = 1u << header->DibInfo.bmiHeader.biBitCount;
        for (uint32_t i = 0; i < n; ++i) {
            // Spreads the indexes evenly over 0 to 255: with n = 16, index 10 gives 10 * 255 / 15
            // = 170; with n = 2 the levels are 0 and 255. The gamma table is read now, so changing
            // it afterwards leaves the ramp as it was.
            uint8_t v = image.DecodeGammaTable[i * 255 / (n - 1)];
            header->DibInfo.bmiColors[i] = {v, v, v, 0};
        }
    }
    return header;
}

void SetTableEntry(TChunkIHDR* header, int index, COLORREF c) {
    // The quad's fields run blue, green, red, reserved, the reverse of the argument order of RGB,
    // so the initialisers must stay in this order.
    header->DibInfo.bmiColors[index] = {gdi::GetBValue(c), gdi::GetGValue(c), gdi::GetRValue(c), 0};
}

// A palette chunk of the given colours, appended after the header.
TChunkPLTE* AddPalette(TPNGObject& image, const std::vector<COLORREF>& colors) {
    // The colours go into the header's table, so a header must exist already: call MakeStore
    // first.
    TChunkIHDR* header = image.Header();
    auto* palette = new TChunkPLTE(&image);
    image.ChunkList.Append(palette);
    // The colours live in the header's table, while the chunk supplies the number of valid
    // entries. Reads check an index against this count, so it must match the colours written
    // below.
    palette->EntryCount = static_cast<int32_t>(colors.size());
    for (size_t i = 0; i < colors.size(); ++i) SetTableEntry(header, static_cast<int>(i), colors[i]);
    return palette;
}

std::vector<uint8_t> StoreBytes(const TChunkIHDR* header) {
    // Two pointers in the braces select the iterator-range constructor, giving a copy of all rows
    // that later writes to the store cannot alter. The product is widened to 64 bits before
    // multiplying.
    return {header->PixelBits, header->PixelBits + int64_t{header->RowStride} * header->Height};
}

COLORREF Gray(uint8_t v) { return RGB(v, v, v); }

}  // namespace

TEST(PixelAccess, OutsideTheImageReadsBlackAndIgnoresWrites) {
    TPNGObject image;
    TChunkIHDR* header = MakeStore(image, 300, 2, 8, 2);
    // A varied fill, wrapping at 256, makes a stray read unlikely to pass for black and a stray
    // write visible in the snapshot comparison below.
    for (int64_t i = 0; i < int64_t{header->RowStride} * 2; ++i) header->PixelBits[i] = static_cast<uint8_t>(i * 7 + 1);

    image.SetPixelColor(299, 0, RGB(1, 2, 3));
    EXPECT_EQ(image.GetPixelColor(299, 0), RGB(1, 2, 3));
    image.SetPixelColor(0, 1, RGB(4, 5, 6));
    EXPECT_EQ(image.GetPixelColor(0, 1), RGB(4, 5, 6));
    // Row 0 is the last row of the bottom-up store.
    EXPECT_EQ(image.RowAddress(0)[3 * 299 + 2], 1);
    // Row 1 of 2 therefore begins the store, and a pixel's blue byte comes first, so byte 0 is the
    // 6 of RGB(4, 5, 6).
    EXPECT_EQ(header->PixelBits[0], 6);

    const std::vector<uint8_t> before = StoreBytes(header);
    // One step past each edge, then extreme values that would overflow a careless offset
    // calculation. With rows stored bottom-up, (-1, 0) would fall on the end of row 1, still
    // inside the store, where a write would show in the comparison.
    const std::pair<int32_t, int32_t> outside[] = {{300, 0}, {-1, 0}, {0, -1}, {0, 2}, {INT32_MIN, INT32_MAX}};
    for (auto [x, y] : outside) {
        EXPECT_EQ(image.GetPixelColor(x, y), 0u) << x << "," << y;
        image.SetPixelColor(x, y, clWhite);
    }
    EXPECT_EQ(StoreBytes(header), before);
}

TEST(PixelAccess, NoHeaderOrNoStoreIsNoPixel) {
    TPNGObject empty;
    EXPECT_EQ(empty.GetPixelColor(0, 0), 0u);
    empty.SetPixelColor(0, 0, clWhite);
    // A try block instead of EXPECT_THROW, because the message is checked as well as the class.
    try {
        empty.GetPalette();
        FAIL() << "no exception";
    } catch (const EPNGHeaderNotPresent& e) {
        EXPECT_EQ(e.Message(), pnglang::EPNGHeaderNotPresentText);
    }

    // A header that failed its checks stays in the list without a store.
    TPNGObject image;
    Bytes file = Png({Ihdr(70000, 1, 8, 2)});
    TMemoryStream stream(file.data(), file.size());
    EXPECT_THROW(image.LoadFromStream(stream), EPNGSizeExceeds);
    // Without a header the two calls below would merely repeat the empty-image case above.
    ASSERT_TRUE(image.HasHeader());
    EXPECT_EQ(image.GetPixelColor(5, 0), 0u);
    image.SetPixelColor(5, 0, clWhite);
}

TEST(PixelAccess, GrayReadsItsLevelThroughTheGammaTable) {
    struct Case {
        uint8_t depth;
        std::vector<uint8_t> row;
        int32_t x;
        uint8_t gray;
    };
    // The leftmost pixel takes the highest bits of a byte: 0x40 is 01000000, so pixel 1 is set and
    // pixel 0 is not. In 0x0A pixel 1 is the low nibble, 10, which reads as 10 * 17 = 170.
    const Case cases[] = {
        {1, {0x40}, 1, 255}, {1, {0x40}, 0, 0},  {1, {0x00, 0x01}, 15, 255},
        {4, {0x0A}, 1, 170}, {4, {0x0A}, 0, 0},  {4, {0xF0}, 0, 255},
        {2, {0x00, 0x0C}, 3, 204},                 // 2-bit gray, 4-bit store: low nibble of byte 1
        {2, {0x00, 0x0F}, 3, 255}, {2, {0x00, 0x0F}, 2, 0},
        {8, {0, 77}, 1, 77},
        {16, {0x80}, 0, 128},                      // 16-bit gray keeps its high byte in an 8-bit store
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.depth) << " x=" << c.x);
        TPNGObject image;
        MakeStore(image, 16, 2, c.depth, 0);
        // Just row 1 is filled. Row 0 stays zero, so the second expectation fails if the row is
        // ignored or the two rows are swapped.
        std::memcpy(image.RowAddress(1), c.row.data(), c.row.size());
        EXPECT_EQ(image.GetPixelColor(c.x, 1), Gray(c.gray));
        EXPECT_EQ(image.GetPixelColor(c.x, 0), Gray(0));
    }

    TPNGObject image;
    MakeStore(image, 2, 1, 4, 0);
    image.RowAddress(0)[0] = 0x0A;
    // Changed after MakeStore, when the colour table already holds 170 for index 10. Reading 7
    // shows that the level goes through the gamma table at the time of the read and is not taken
    // from the ramp.
    image.DecodeGammaTable[170] = 7;
    EXPECT_EQ(image.GetPixelColor(1, 0), Gray(7));
}

TEST(PixelAccess, GrayWritesChangeOnlyThePixelsBits) {
    TPNGObject image;
    MakeStore(image, 16, 1, 1, 0);
    uint8_t* row = image.RowAddress(0);
    // 0xA0 is 10100000. White at x = 3 sets bit 0x10, giving 0xB0; the dark colour at x = 0 then
    // clears bit 0x80, giving 0x30. The other bits must survive both writes.
    row[0] = 0xA0;
    row[1] = 0x5A;
    image.SetPixelColor(3, 0, clWhite);
    EXPECT_EQ(row[0], 0xB0);
    image.SetPixelColor(0, 0, RGB(20, 10, 30));
    EXPECT_EQ(row[0], 0x30);
    image.SetPixelColor(8, 0, RGB(200, 220, 240));
    EXPECT_EQ(row[1], 0xDA);

    MakeStore(image, 3, 1, 4, 0);
    // Preparing a store anew ends the use of the old row pointer, so it is fetched again after
    // each MakeStore.
    row = image.RowAddress(0);
    row[0] = 0x5F;
    image.SetPixelColor(1, 0, Gray(170));
    EXPECT_EQ(row[0], 0x5A);
    image.SetPixelColor(0, 0, Gray(250));  // nearest level 255, index 15
    EXPECT_EQ(row[0], 0xFA);

    MakeStore(image, 2, 1, 2, 0);  // 2-bit gray in a 4-bit store
    row = image.RowAddress(0);
    // Level 85 is index 5 of the sixteen-step ramp (5 * 17), so the low nibble becomes 5. As a
    // 2-bit sample the same gray would be 1, which is not what the store holds.
    image.SetPixelColor(1, 0, Gray(85));
    EXPECT_EQ(row[0], 0x05);
    EXPECT_EQ(image.GetPixelColor(1, 0), Gray(85));

    MakeStore(image, 256, 1, 8, 0);
    // One pixel per level: in an 8-bit store each gray must map to the index equal to itself, with
    // no rounding to a neighbour.
    for (int v = 0; v < 256; ++v) image.SetPixelColor(v, 0, Gray(static_cast<uint8_t>(v)));
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(image.RowAddress(0)[v], v);
        ASSERT_EQ(image.GetPixelColor(v, 0), Gray(static_cast<uint8_t>(v)));
    }
    image.SetPixelColor(3, 0, RGB(10, 20, 30));  // the gray nearest a colour is its mean
    EXPECT_EQ(image.RowAddress(0)[3], 20);
}

TEST(PixelAccess, PaletteReadsEntriesAndRaisesPastEntryCount) {
    TPNGObject image;
    MakeStore(image, 4, 1, 4, 3);
    AddPalette(image, {RGB(1, 2, 3), RGB(10, 20, 30), RGB(200, 100, 50), RGB(9, 9, 9)});
    image.DecodeGammaTable[10] = 99;  // the table already holds corrected colours
    // The nibbles give pixels 0 to 2 the indexes 2, 3 and 5. With four entries, 3 is the last
    // valid index and 5 must raise.
    image.RowAddress(0)[0] = 0x23;
    image.RowAddress(0)[1] = 0x50;
    EXPECT_EQ(image.GetPixelColor(0, 0), RGB(200, 100, 50));
    EXPECT_EQ(image.GetPixelColor(1, 0), RGB(9, 9, 9));
    try {
        image.GetPixelColor(2, 0);
        FAIL() << "no exception";
    } catch (const EPngError& e) {
        EXPECT_EQ(e.Message(), pnglang::EPNGUnknownPalEntryText);
    }
}

TEST(PixelAccess, PaletteWritesTheNearestEntryThePixelCanHold) {
    TPNGObject image;
    // Entries past the palette are black; black must still map to a palette colour.
    MakeStore(image, 8, 1, 1, 3);
    AddPalette(image, {clWhite, RGB(255, 0, 0)});
    image.RowAddress(0)[0] = 0x00;
    // Red is nearer to black than white is, differing in one channel instead of three, so index 1
    // is chosen and bit 0x20 is set for x = 2.
    image.SetPixelColor(2, 0, clBlack);
    EXPECT_EQ(image.RowAddress(0)[0], 0x20);
    EXPECT_EQ(image.GetPixelColor(2, 0), RGB(255, 0, 0));

    MakeStore(image, 2, 1, 4, 3);
    AddPalette(image, {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)});
    image.RowAddress(0)[0] = 0x21;
    image.SetPixelColor(1, 0, clBlack);  // equally far from all three: the lowest index
    EXPECT_EQ(image.RowAddress(0)[0], 0x20);
    image.SetPixelColor(0, 0, RGB(0, 200, 10));
    EXPECT_EQ(image.RowAddress(0)[0], 0x10);

    // A system colour is resolved before the search.
    MakeStore(image, 1, 1, 8, 3);
    AddPalette(image, {clBlack, RGB(128, 128, 128), RGB(192, 192, 192), clWhite});
    // The button face resolves to RGB(192, 192, 192), an exact match for entry 2.
    image.SetPixelColor(0, 0, clBtnFace);
    EXPECT_EQ(image.RowAddress(0)[0], 2);
    image.SetPixelColor(0, 0, clBtnShadow);
    EXPECT_EQ(image.RowAddress(0)[0], 1);
}

TEST(PixelAccess, PaletteImageWithoutPaletteChunkUsesTheColorTable) {
    TPNGObject image;
    TChunkIHDR* header = MakeStore(image, 2, 1, 4, 3);
    SetTableEntry(header, 3, RGB(10, 20, 30));
    SetTableEntry(header, 12, RGB(250, 0, 0));
    image.RowAddress(0)[0] = 0x30;
    EXPECT_EQ(image.GetPixelColor(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(image.GetPixelColor(1, 0), clBlack);
    // The closest colour is RGB(250, 0, 0) at index 12, so the search covers the table without a
    // chunk to limit it. The high nibble, pixel 0, keeps its 3.
    image.SetPixelColor(1, 0, RGB(255, 0, 0));
    EXPECT_EQ(image.RowAddress(0)[0], 0x3C);
}

TEST(PixelAccess, TruecolourIsStoreBytesAndKeepsAlpha) {
    TPNGObject image;
    TChunkIHDR* header = MakeStore(image, 2, 1, 8, 6);
    // Pixel 1 starts 3 bytes into the row and is laid out blue, green, red. Alpha is held apart in
    // AlphaPlane, one byte per pixel.
    uint8_t* p = image.RowAddress(0) + 3;
    p[0] = 30;
    p[1] = 20;
    p[2] = 10;
    header->AlphaPlane[1] = 99;
    image.DecodeGammaTable[10] = 0;  // not applied: the store already holds corrected bytes
    EXPECT_EQ(image.GetPixelColor(1, 0), RGB(10, 20, 30));

    image.SetPixelColor(1, 0, RGB(1, 2, 3));
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(p[2], 1);
    EXPECT_EQ(header->AlphaPlane[1], 99);
    EXPECT_EQ(image.RowAddress(0)[0], 0);

    // A system colour stores its colour, not the constant's bytes.
    image.SetPixelColor(0, 0, clBtnFace);
    EXPECT_EQ(image.GetPixelColor(0, 0), ColorToRGB(clBtnFace));
    EXPECT_EQ(image.GetPixelColor(0, 0), RGB(192, 192, 192));
}

TEST(PixelAccess, GrayWithAlphaAddressesOneBytePerPixel) {
    for (uint8_t depth : {8, 16}) {
        SCOPED_TRACE(int(depth));
        TPNGObject image;
        TChunkIHDR* header = MakeStore(image, 3, 2, depth, 4);
        uint8_t* row = image.RowAddress(1);
        row[0] = 10;
        row[1] = 200;
        row[2] = 30;
        // Index 5 is y * 3 + x for pixel (2, 1), the one written below, so a colour write that
        // also touched alpha would show.
        header->AlphaPlane[3 + 2] = 77;
        EXPECT_EQ(image.GetPixelColor(1, 1), Gray(200));
        image.SetPixelColor(2, 1, RGB(90, 100, 110));
        EXPECT_EQ(row[2], 100);
        EXPECT_EQ(row[1], 200);
        EXPECT_EQ(image.RowAddress(0)[2], 0);
        EXPECT_EQ(header->AlphaPlane[3 + 2], 77);
        EXPECT_EQ(image.GetPalette(), nullptr);
    }
}

TEST(PaletteHandle, MadeOnDemandKeptAndDroppedWithTheStore) {
    TPNGObject image;
    TChunkIHDR* header = MakeStore(image, 2, 2, 4, 3);
    AddPalette(image, {RGB(1, 2, 3), RGB(4, 5, 6)});
    SetTableEntry(header, 200, RGB(7, 8, 9));  // past the palette, still taken
    EXPECT_EQ(image.PaletteHandle, nullptr);
    gdi::HPALETTE palette = image.GetPalette();
    ASSERT_NE(palette, nullptr);
    // The first call stores the handle in the image and later calls return that same one. The test
    // therefore never deletes it, unlike the clipboard handles further down.
    EXPECT_EQ(image.GetPalette(), palette);
    EXPECT_EQ(image.PaletteHandle, palette);
    EXPECT_EQ(palette->Version, 0x300);
    ASSERT_EQ(palette->Entries.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        const gdi::TLogPaletteEntry& e = palette->Entries[i];
        const TRGBQuad& q = header->DibInfo.bmiColors[i];
        ASSERT_EQ(RGB(e.peRed, e.peGreen, e.peBlue), RGB(q.rgbRed, q.rgbGreen, q.rgbBlue)) << i;
        ASSERT_EQ(e.peFlags, 0);
    }
    // Spot checks with known values, since the loop above would also pass if both tables were all
    // zero.
    EXPECT_EQ(palette->Entries[1].peBlue, 6);
    EXPECT_EQ(palette->Entries[200].peRed, 7);

    // Preparing the store again drops the palette; the next one shows the new table.
    header->PreparePixelStore();
    EXPECT_EQ(image.PaletteHandle, nullptr);
    gdi::HPALETTE fresh = image.GetPalette();
    ASSERT_NE(fresh, nullptr);
    // Entry 1 had blue 6 before. Zero shows that the new palette was built from the cleared table
    // and not copied from the dropped one, whose pointer must no longer be used.
    EXPECT_EQ(fresh->Entries[1].peBlue, 0);

    // Loading another image drops it too.
    Bytes file = SimplePng(1, 1, 8, 0, {0, 0x80});
    TMemoryStream stream(file.data(), file.size());
    image.LoadFromStream(stream);
    EXPECT_EQ(image.PaletteHandle, nullptr);
    ASSERT_NE(image.GetPalette(), nullptr);  // gray images get one too

    TPNGObject truecolour;
    MakeStore(truecolour, 1, 1, 8, 2);
    EXPECT_EQ(truecolour.GetPalette(), nullptr);
}

// Every format the decoder reads: each pixel reads as libpng's colour, a colour read
// can be written to another pixel and reads back, and the saved image agrees with
// libpng again.
TEST(PixelAccess, AgreesWithLibpngInEveryFormat) {
    for (auto [colorType, bitDepth] : AllPngFormats) {
        for (int interlace : {0, 1}) {
            SCOPED_TRACE(testing::Message() << colorType << "/" << bitDepth << " interlace " << interlace);
            const uint32_t w = 7, h = 5;
            Bytes raw(PackedRowLength(w, colorType, bitDepth) * h);
            for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 53 + 7);
            LibpngWriteOptions options;
            options.interlace = interlace;
            if (colorType == 3) {
                // The palette has a colour for each index the bit depth allows, so the raw bytes
                // cannot name a missing entry. As 41 is odd, i * 41 does not repeat modulo 256 and
                // no two entries are equal.
                for (int i = 0; i < (1 << bitDepth); ++i)
                    for (int c = 0; c < 3; ++c) options.paletteRGB.push_back(static_cast<uint8_t>(i * 41 + c * 90));
            }
            Bytes file = EncodeWithLibpng(w, h, colorType, bitDepth, raw, options);
            LibpngImage expected;
            std::string error;
            ASSERT_TRUE(DecodeWithLibpng(file, expected, error)) << error;

            TPNGObject image;
            TMemoryStream in(file.data(), file.size());
            image.LoadFromStream(in);
            auto oracleColor = [&](const LibpngImage& decoded, uint32_t x, uint32_t y) {
                const uint8_t* p = &decoded.rgba[(size_t{y} * w + x) * 4];
                return RGB(p[0], p[1], p[2]);
            };
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    ASSERT_EQ(image.GetPixelColor(x, y), oracleColor(expected, x, y)) << x << "," << y;

            // Mirror each row: colours that exist in the image are stored exactly.
            std::vector<COLORREF> mirrored;
            // All colours are collected before the first write. Mirroring in place would overwrite
            // the left half before the right half had read it.
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) mirrored.push_back(image.GetPixelColor(w - 1 - x, y));
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) image.SetPixelColor(x, y, static_cast<TColor>(mirrored[y * w + x]));
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(image.GetPixelColor(x, y), mirrored[y * w + x]);

            TMemoryStream out;
            image.SaveToStream(out);
            LibpngImage saved;
            // The saved file is compared with the mirrored colours, not with the first decode.
            // Alpha is left out, as the writes moved colours and not alpha.
            ASSERT_TRUE(DecodeWithLibpng(out.Bytes(), saved, error)) << error;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(oracleColor(saved, x, y), mirrored[y * w + x]);
        }
    }
}

// ---------------------------------------------------------------------------------
// Clipboard

namespace {

COLORREF BitmapPixel(const gdi::TGdiBitmap& bitmap, int32_t x, int32_t y) {
    // Steps 3 or 4 bytes per pixel, blue first. It suits 24-bit and 32-bit bitmaps; at less than 8
    // bits the step would be zero.
    const uint8_t* p = bitmap.Row(y) + x * (bitmap.BitCount / 8);
    return RGB(p[2], p[1], p[0]);
}

// Owns what the clipboard operations hand out.
struct ClipboardData {
    uint16_t format = 0;
    gdi::HGDIOBJ data = nullptr;
    gdi::HPALETTE palette = nullptr;
    ~ClipboardData() {
        // Runs on early returns from failed assertions too. The null tests cover a save that never
        // happened or that gave no palette.
        if (data) gdi::DeleteObject(data);
        if (palette) gdi::DeleteObject(palette);
    }
};

}  // namespace

TEST(Clipboard, TransparentImageIsDrawnOverWhite) {
    TPNGObject image;
    TChunkIHDR* header = MakeStore(image, 5, 3, 8, 6);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) image.SetPixelColor(x, y, RGB(200, 0, 0));
    // Alpha 0 for all 5 * 3 pixels. Red in the result would mean alpha was ignored, and black
    // would mean the wrong background.
    std::memset(header->AlphaPlane, 0, 15);

    ClipboardData clip;
    image.SaveToClipboardFormat(clip.format, clip.data, clip.palette);
    EXPECT_EQ(clip.format, CF_BITMAP);
    // The handle is a general GDI object, so the cast also checks that it really is a bitmap.
    auto* bitmap = dynamic_cast<gdi::TGdiBitmap*>(clip.data);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width, 5);
    EXPECT_EQ(bitmap->Height, 3);
    ASSERT_TRUE(bitmap->BitCount == 24 || bitmap->BitCount == 32) << bitmap->BitCount;
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) ASSERT_EQ(BitmapPixel(*bitmap, x, y), clWhite) << x << "," << y;
}

TEST(Clipboard, RoundTripRebuildsWithoutTransparency) {
    TPNGObject image;
    TChunkIHDR* header = MakeStore(image, 4, 3, 8, 6);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) image.SetPixelColor(x, y, RGB(x * 60, y * 100, 7));
    // Fully opaque, 4 * 3 bytes, so drawing over white leaves the colours exact. Each pixel has
    // its own colour, which exposes a flipped or shifted copy.
    std::memset(header->AlphaPlane, 255, 12);

    ClipboardData clip;
    image.SaveToClipboardFormat(clip.format, clip.data, clip.palette);
    TPNGObject back;
    // clip still deletes the handles at the end of the test, so loading must copy the pixels and
    // not take the bitmap over.
    back.LoadFromClipboardFormat(clip.format, clip.data, clip.palette);
    ASSERT_EQ(back.GetWidth(), 4);
    ASSERT_EQ(back.GetHeight(), 3);
    EXPECT_EQ(back.TransparencyKind(), NoTransparency);
    EXPECT_EQ(back.ChunkList.FirstOfClass(TChunktRNS::Class), nullptr);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) ASSERT_EQ(back.GetPixelColor(x, y), image.GetPixelColor(x, y));
}

TEST(Clipboard, OtherFormatsAreRefusedAndLeaveTheImage) {
    TPNGObject image;
    MakeStore(image, 2, 1, 8, 2);
    image.SetPixelColor(1, 0, RGB(1, 2, 3));
    ClipboardData clip;
    image.SaveToClipboardFormat(clip.format, clip.data, clip.palette);

    // Each pair has one thing wrong: a real bitmap under another format number, then the right
    // format without data.
    const std::pair<uint16_t, gdi::HGDIOBJ> refused[] = {{CF_BITMAP + 1, clip.data}, {CF_BITMAP, nullptr}};
    for (auto [format, data] : refused) {
        try {
            image.LoadFromClipboardFormat(format, data, nullptr);
            FAIL() << "no exception";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), platform_text::UnsupportedClipboardFormat);
        }
        // Checked after each refusal: the format and data must be rejected before anything of the
        // current image is replaced.
        EXPECT_EQ(image.GetWidth(), 2);
        EXPECT_EQ(image.GetPixelColor(1, 0), RGB(1, 2, 3));
    }
}

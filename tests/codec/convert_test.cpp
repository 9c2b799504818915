// Images built from bitmaps and bitmaps from images.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "support/byte_compare.h"
#include "support/decode_helpers.h"
#include "support/libpng_oracle.h"
#include "support/store_limit.h"

using namespace pngcodec;

using namespace testpng;
using gdi::COLORREF;
using gdi::RGB;

namespace {

// Converts TBitmap to TPNGObject and back, and compares the two sides as colour lists, top row
// first, so that row order and pixel format drop out of the comparison. PixelsOf decodes a
// bitmap's raw rows through PixelOf, Shown takes an image's colours from ShownRgba, and Saved
// gives the file bytes, which libpng decodes as an independent check. Several tests also compare
// pixel addresses, because a bitmap and an image can share one pixel block until either side
// writes; there the order of draws, writes and destruction is what is being tested.
const std::vector<COLORREF> SixColours = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255),
                                          RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 0)};

// Colour of one bitmap pixel, decoded here from the raw layout and colour table.
COLORREF PixelOf(const TBitmap& bitmap, int32_t x, int32_t y) {
    // Goes through Handle and not ScanLine: ScanLine counts as a write and would end the sharing
    // that some tests check.
    const gdi::TGdiBitmap& b = *bitmap.Handle();
    const uint8_t* row = b.Row(y);
    auto fromTable = [&](uint32_t i) { return RGB(b.Colors[i].rgbRed, b.Colors[i].rgbGreen, b.Colors[i].rgbBlue); };
    switch (b.BitCount) {
        // The leftmost pixel is the highest bit: x = 10 reads bit 5 of row[1].
        case 1: return fromTable((row[x / 8] >> (7 - x % 8)) & 1);
        // The even pixel of a pair sits in the high four bits: x = 2 is row[1] >> 4, x = 3 is
        // row[1] & 15.
        case 4: return fromTable(x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4);
        case 8: return fromTable(row[x]);
        // Pixels are stored blue, green, red.
        case 24: return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        default: return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    }
}

// A 24-bit bitmap, pixels given top row first.
void Make24(TBitmap& bitmap, int32_t width, const std::vector<COLORREF>& pixels) {
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetWidth(width);
    // Width must divide the pixel count. Seven pixels at width 3 would give 2 rows, yet the loop
    // would go on to ask for row 2.
    bitmap.SetHeight(static_cast<int32_t>(pixels.size()) / width);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Pixel 4 at width 3 is row 1, column 1, so byte 3 of that row.
        uint8_t* p = bitmap.ScanLine(static_cast<int32_t>(i / width)) + 3 * (i % width);
        p[0] = gdi::GetBValue(pixels[i]);
        p[1] = gdi::GetGValue(pixels[i]);
        p[2] = gdi::GetRValue(pixels[i]);
    }
}

void MakeRandom24(TBitmap& bitmap, int32_t width, int32_t height, uint32_t seed) {
    TestRandom random(seed);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    for (int32_t y = 0; y < height; ++y) {
        // Covers the 3 * width pixel bytes; padding at the end of a row is not written.
        Bytes row = random.Fill(static_cast<size_t>(width) * 3);
        std::memcpy(bitmap.ScanLine(y), row.data(), row.size());
    }
}

std::vector<std::string> ChunkTypes(const TPNGObject& image) {
    std::vector<std::string> types;
    for (int32_t i = 0; i < image.ChunkList.Count(); ++i)
        types.push_back(ChunkTypeText(image.ChunkList.ChunkAt(i)->ChunkType));
    return types;
}

// The image's store as the colours it shows, top row first.
std::vector<COLORREF> Shown(const TPNGObject& image) {
    Bytes rgba = ShownRgba(image);
    std::vector<COLORREF> out;
    // Alpha, the fourth byte, is left out, so two images that differ only in transparency compare
    // equal here.
    for (size_t i = 0; i < rgba.size(); i += 4) out.push_back(RGB(rgba[i], rgba[i + 1], rgba[i + 2]));
    return out;
}

std::vector<COLORREF> PixelsOf(const TBitmap& bitmap) {
    std::vector<COLORREF> out;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) out.push_back(PixelOf(bitmap, x, y));
    return out;
}

Bytes Saved(TPNGObject& image) {
    TMemoryStream stream;
    image.SaveToStream(stream);
    return stream.Bytes();
}

}  // namespace

TEST(FromBitmap, TruecolourBitmaps) {
    TBitmap bitmap;
    Make24(bitmap, 3, SixColours);
    TPNGObject image;
    image.Assign(&bitmap);
    TChunkIHDR* h = image.Header();
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(h->Width, 3u);
    EXPECT_EQ(h->Height, 2u);
    EXPECT_EQ(h->BitDepth, 8);
    EXPECT_EQ(h->ColorType, 2);
    EXPECT_EQ(h->CompressionMethod, 0);
    EXPECT_EQ(h->FilterMethod, 0);
    EXPECT_EQ(h->InterlaceMethod, 0);
    // Three pixels take 9 bytes, padded to the next multiple of 4.
    EXPECT_EQ(h->RowStride, 12);
    EXPECT_EQ(h->AlphaPlane, nullptr);
    EXPECT_EQ(image.TransparencyKind(), NoTransparency);
    // Bottom row first, blue, green, red.
    const uint8_t expected[24] = {255, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0,
                                  0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0};
    // All 24 bytes are compared, so the three padding bytes that end each row must be zero as
    // well.
    EXPECT_EQ(std::memcmp(h->PixelBits, expected, 24), 0);

    // 32 bits: the same header and pixels, the fourth byte dropped.
    TBitmap wide;
    Make24(wide, 3, SixColours);
    wide.SetPixelFormat(TPixelFormat::pf32bit);
    // A nonzero fourth byte would show in the comparison if it were copied into the store, and
    // must not turn the image into one with alpha.
    for (int32_t y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) wide.ScanLine(y)[4 * x + 3] = 0xEE;
    TPNGObject fromWide;
    fromWide.Assign(&wide);
    EXPECT_EQ(fromWide.Header()->ColorType, 2);
    EXPECT_EQ(fromWide.Header()->BitDepth, 8);
    EXPECT_EQ(std::memcmp(fromWide.Header()->PixelBits, expected, 24), 0);

    // Top-down rows give the same image as their bottom-up twin.
    TBitmapInfo info{};
    // The negative height asks for top-down rows: a 40-byte header, 3 by 2 pixels, one plane, 24
    // bits.
    info.bmiHeader = {40, 3, -2, 1, 24, 0, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    TBitmap topDown;
    topDown.SetHandle(gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &bits));
    ASSERT_TRUE(topDown.Handle()->TopDown);
    for (size_t i = 0; i < SixColours.size(); ++i) {
        // ScanLine counts rows from the top whichever way they are stored, so the colours go in
        // just as in Make24.
        uint8_t* p = topDown.ScanLine(static_cast<int32_t>(i / 3)) + 3 * (i % 3);
        p[0] = gdi::GetBValue(SixColours[i]);
        p[1] = gdi::GetGValue(SixColours[i]);
        p[2] = gdi::GetRValue(SixColours[i]);
    }
    TPNGObject fromTopDown;
    fromTopDown.Assign(&topDown);
    EXPECT_EQ(fromTopDown.Header()->Height, 2u);
    EXPECT_EQ(std::memcmp(fromTopDown.Header()->PixelBits, expected, 24), 0);
}

// A 24-bit bottom-up bitmap and the image built from it share one pixel block; a write
// on either side copies first, so the other side keeps what it had.
TEST(FromBitmap, SharesPixelsUntilOneSideWrites) {
    struct Case {
        const char* name;
        void (*write)(TBitmap& bitmap, TPNGObject& image);
        // Tells which side must show the change; the other must still show the colours taken
        // before the write.
        bool bitmapWrites;
    };
    const Case cases[] = {
        {"FillRect", [](TBitmap& b, TPNGObject&) { b.Canvas().FillRect({0, 0, 2, 2}); }, true},
        {"ScanLine", [](TBitmap& b, TPNGObject&) { b.ScanLine(3)[0] ^= 0xFF; }, true},
        {"Draw onto it",
         [](TBitmap& b, TPNGObject&) {
             TBitmap red;
             Make24(red, 1, {RGB(255, 0, 0)});
             b.Canvas().Draw(4, 0, &red);
         },
         true},
        {"blit through Handle",
         [](TBitmap& b, TPNGObject&) {
             gdi::HDC dc = b.Canvas().Handle();
             // Inverting the bitmap onto itself changes every pixel, whatever the random content,
             // since no byte equals its own complement.
             gdi::BitBlt(dc, 0, 0, 5, 4, dc, 0, 0, gdi::NOTSRCCOPY);
         },
         true},
        {"image drawn onto it",
         [](TBitmap& b, TPNGObject&) {
             TPNGObject other;
             LoadPng(other, SimplePng(2, 2, 8, 2, Bytes(14, 0x40)));  // rows of filter 0
             b.Canvas().Draw(1, 1, &other);
         },
         true},
        {"SetPixelColor", [](TBitmap&, TPNGObject& i) { i.SetPixelColor(2, 1, clBlack); }, false},
        {"PixelBits after UnsharePixelStore",
         [](TBitmap&, TPNGObject& i) {
             // Writing through PixelBits does not copy by itself, so this call must come first.
             // The pointer has to be fetched again afterwards, because the image then has a
             // different block.
             i.Header()->UnsharePixelStore();
             std::memset(i.Header()->PixelBits, 0x11, 16);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap;
        MakeRandom24(bitmap, 5, 4, 7);  // rows of 15 bytes padded to 16
        TPNGObject image;
        image.Assign(&bitmap);
        // Without sharing at this point the checks after the write would prove nothing, so the
        // test stops here if it is missing.
        ASSERT_EQ(image.Header()->PixelBits, bitmap.Handle()->Bits());
        const std::vector<COLORREF> before = PixelsOf(bitmap);
        ASSERT_EQ(Shown(image), before);

        c.write(bitmap, image);
        // Different addresses show that the blocks have parted; the colour lists below show that
        // the change landed on one side only.
        EXPECT_NE(image.Header()->PixelBits, bitmap.Handle()->Bits());
        if (c.bitmapWrites) {
            EXPECT_NE(PixelsOf(bitmap), before);
            EXPECT_EQ(Shown(image), before);
        } else {
            EXPECT_EQ(PixelsOf(bitmap), before);
            EXPECT_NE(Shown(image), before);
        }
    }
}

// Reading shares on; the image outlives the bitmap and saves what a copy would.
TEST(FromBitmap, SharedPixelsOutliveTheBitmap) {
    // Held by pointer so that the bitmap can be destroyed halfway through, while the images built
    // from it live on.
    auto bitmap = std::make_unique<TBitmap>();
    MakeRandom24(*bitmap, 7, 3, 9);
    TBitmap copy;
    copy.Assign(bitmap.get());
    TPNGObject reference;
    reference.Assign(&copy);
    copy.ScanLine(0);  // the reference's pixels become its own

    TPNGObject image, second;
    image.Assign(bitmap.get());
    second.Assign(bitmap.get());
    TBitmap drawnFrom;
    drawnFrom.SetWidth(7);
    drawnFrom.SetHeight(3);
    drawnFrom.Canvas().Draw(0, 0, bitmap.get());  // a read: the block stays shared
    EXPECT_EQ(image.Header()->PixelBits, bitmap->Handle()->Bits());
    EXPECT_EQ(PixelsOf(drawnFrom), PixelsOf(*bitmap));
    // The shared block must stay alive for as long as an image uses it, although the bitmap it
    // came from is gone.
    bitmap.reset();

    second.SetPixelColor(0, 0, clWhite);  // three owners: the first image keeps its pixels
    EXPECT_BYTES_EQ(Saved(image), Saved(reference));
    // The write to the second image reaches its own file and, by the check above, not the first
    // one's.
    EXPECT_NE(Saved(second), Saved(reference));
    LibpngImage decoded;
    std::string error;
    ASSERT_TRUE(DecodeWithLibpng(Saved(image), decoded, error)) << error;
    EXPECT_EQ(decoded.width, 7u);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 7; ++x) {
            // libpng delivers the top row first and red before blue, the reverse of the store in
            // both respects.
            const uint8_t* rgb = &decoded.raw[y * decoded.rowBytes + 3 * x];
            EXPECT_EQ(RGB(rgb[0], rgb[1], rgb[2]), PixelOf(copy, x, y));
        }
}

TEST(FromBitmap, IndexedBitmaps) {
    struct Case {
        TPixelFormat format;
        int bits, entries;
    };
    for (const Case& c : {Case{TPixelFormat::pf1bit, 1, 2}, Case{TPixelFormat::pf4bit, 4, 16},
                          Case{TPixelFormat::pf8bit, 8, 256}}) {
        SCOPED_TRACE(c.bits);
        TBitmap bitmap;
        Make24(bitmap, 3, SixColours);
        // The conversion maps the colours to the table of the new format. Two entries cannot hold
        // six colours, so the checks below compare with the converted bitmap and not with
        // SixColours.
        bitmap.SetPixelFormat(c.format);
        TPNGObject image;
        image.Assign(&bitmap);
        TChunkIHDR* h = image.Header();
        EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
        EXPECT_EQ(h->ColorType, 3);
        EXPECT_EQ(h->BitDepth, c.bits);
        EXPECT_EQ(static_cast<TChunkPLTE*>(image.ChunkList.ChunkAt(1))->EntryCount, c.entries);
        // Table entries are four bytes on both sides and in the same order, so they can be
        // compared as raw memory.
        EXPECT_EQ(std::memcmp(h->DibInfo.bmiColors, bitmap.Handle()->Colors, c.entries * 4), 0);
        // Three pixels need at most 3 bytes at these depths, so a row is 4 bytes with its padding,
        // and both rows are compared whole.
        EXPECT_EQ(std::memcmp(h->PixelBits, bitmap.Handle()->Bits(), h->RowStride * 2), 0);
        EXPECT_EQ(Shown(image), PixelsOf(bitmap));
    }
}

TEST(FromBitmap, TransparentBitmapsGetAKey) {
    TBitmap bitmap;
    Make24(bitmap, 3, SixColours);
    bitmap.SetTransparent(true);
    bitmap.SetTransparentColor(static_cast<TColor>(RGB(0, 0, 255)));
    TPNGObject image;
    image.Assign(&bitmap);
    // A truecolour image carries its key in tRNS without a palette; the chunk has to stand before
    // IDAT.
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(image.TransparencyKind(), BitTransparency);
    EXPECT_EQ(image.TransparentKeyColor(), RGB(0, 0, 255));

    // A system colour is passed through ColorToRGB; a palette image finds its key in the
    // colour table just copied.
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    bitmap.SetTransparentColor(clWindow);  // white in the classic scheme
    image.Assign(&bitmap);
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(image.TransparencyKind(), BitTransparency);
    EXPECT_EQ(image.TransparentKeyColor(), ColorToRGB(clWindow));
    const int32_t whiteEntry = 215;  // of the default 8-bit table
    // For a palette image tRNS holds one alpha byte per entry, counted from entry 0, and may stop
    // after the last one that matters. A key at entry 215 therefore takes 216 bytes.
    EXPECT_EQ(image.ChunkList.ChunkAt(2)->PayloadSize, whiteEntry + 1);
}

TEST(FromBitmap, KeepsSettingsAndReplacesContent) {
    TPNGObject image;
    image.InterlaceSetting = 1;
    image.FilterSet = 0x1F;
    image.DeflateLevel = 9;
    image.SetIdatChunkLimit(100000);
    // Content, unlike the settings above: this chunk must be gone after Assign.
    image.ChunkList.Append(new TChunktIME(&image));
    TBitmap bitmap;
    // At 37 by 5 each of the seven interlace passes has pixels, including the one that starts at
    // row 4.
    MakeRandom24(bitmap, 37, 5, 1);
    image.Assign(&bitmap);
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(image.InterlaceSetting, 1);
    EXPECT_EQ(image.FilterSet, 0x1F);
    EXPECT_EQ(image.DeflateLevel, 9);
    EXPECT_EQ(image.IdatChunkLimit, 100000u);

    // Written interlaced, and every pixel as the bitmap holds it.
    LibpngImage decoded;
    std::string error;
    ASSERT_TRUE(DecodeWithLibpng(Saved(image), decoded, error)) << error;
    EXPECT_EQ(decoded.interlace, 1);
    EXPECT_EQ(decoded.colorType, 2);
    EXPECT_EQ(decoded.bitDepth, 8);
    std::vector<COLORREF> fromLibpng;
    for (size_t i = 0; i < decoded.rgba.size(); i += 4)
        fromLibpng.push_back(RGB(decoded.rgba[i], decoded.rgba[i + 1], decoded.rgba[i + 2]));
    EXPECT_EQ(fromLibpng, PixelsOf(bitmap));

    // An empty bitmap gives an empty image.
    TBitmap empty;
    image.Assign(&empty);
    EXPECT_TRUE(image.GetEmpty());
}

TEST(FromBitmap, TooLargeForTheStoreLeavesImageAlone) {
    TBitmap small;
    Make24(small, 3, SixColours);
    TPNGObject image;
    image.Assign(&small);
    TBitmap big;
    MakeRandom24(big, 300, 300, 2);
    {
        // The rows take 300 * 900 = 270000 bytes, above this limit. The limit applies although a
        // 24-bit bitmap's block could be shared without a new allocation. The braces end it before
        // the checks that follow.
        const ScopedPixelStoreLimit limit(100000);
        EXPECT_THROW(image.Assign(&big), EPNGOutMemory);
    }
    // The size has to be refused before the old content is dropped, so the 3-pixel-wide image is
    // still there.
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_EQ(Shown(image), SixColours);
}

TEST(ToBitmap, PixelFormatsAndPixels) {
    struct Case {
        int colorType, bitDepth;
        TPixelFormat format;
    };
    // Where no bitmap format matches, the samples change size: 2-bit gray widens to 4 bits and
    // 16-bit samples shrink to 8. Types 4 and 6 give the formats of their colours alone, with no
    // place for alpha.
    const Case cases[] = {{3, 1, TPixelFormat::pf1bit}, {3, 4, TPixelFormat::pf4bit},
                          {3, 8, TPixelFormat::pf8bit}, {0, 2, TPixelFormat::pf4bit},
                          {0, 16, TPixelFormat::pf8bit}, {2, 8, TPixelFormat::pf24bit},
                          {2, 16, TPixelFormat::pf24bit}, {4, 8, TPixelFormat::pf8bit},
                          {6, 8, TPixelFormat::pf24bit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.colorType << " depth " << c.bitDepth);
        // A fixed seed for each case keeps failures repeatable: type 3 at depth 8 uses 308.
        TestRandom random(static_cast<uint32_t>(c.colorType * 100 + c.bitDepth));
        const uint32_t width = 11, height = 4;
        Bytes raw = random.Fill(PackedRowLength(width, c.colorType, c.bitDepth) * height);
        LibpngWriteOptions options;
        // Three bytes for each of the 2^depth entries, 48 at depth 4, so that every random index
        // has a colour.
        if (c.colorType == 3) options.paletteRGB = random.Fill(3u << c.bitDepth);
        TPNGObject image;
        LoadPng(image, EncodeWithLibpng(width, height, c.colorType, c.bitDepth, raw, options));
        TBitmap bitmap;
        bitmap.SetTransparent(true);  // an image without a key makes it opaque
        bitmap.Assign(&image);
        EXPECT_EQ(bitmap.PixelFormat(), c.format);
        EXPECT_EQ(bitmap.GetWidth(), 11);
        EXPECT_EQ(bitmap.GetHeight(), 4);
        EXPECT_FALSE(bitmap.GetTransparent());
        EXPECT_EQ(PixelsOf(bitmap), Shown(image));

        // And back: the same picture.
        TPNGObject again;
        again.Assign(&bitmap);
        EXPECT_EQ(Shown(again), Shown(image));
    }
}

TEST(ToBitmap, KeyMakesTransparentBitmap) {
    Bytes raw = {1, 2, 3, 4, 5, 6};
    LibpngWriteOptions options;
    // The key of a truecolour image is three 16-bit samples, high byte first: 4, 5, 6, which is
    // the second pixel.
    options.trns = {0, 4, 0, 5, 0, 6};
    TPNGObject image;
    LoadPng(image, EncodeWithLibpng(2, 1, 2, 8, raw, options));
    ASSERT_EQ(image.TransparencyKind(), BitTransparency);
    TBitmap bitmap;
    bitmap.Assign(&image);
    EXPECT_TRUE(bitmap.GetTransparent());
    EXPECT_EQ(bitmap.TransparentColor(), static_cast<TColor>(RGB(4, 5, 6)));

    // Without a header there is nothing to give: the platform's assignment error.
    TPNGObject empty;
    EXPECT_THROW(bitmap.Assign(&empty), EConvertError);
    // The refused assignment leaves the bitmap with its earlier content.
    EXPECT_EQ(bitmap.GetWidth(), 2);
}

// An opaque 24-bit image drawn over the whole of a 24-bit bitmap of its size lends the
// bitmap its pixel block; other draws copy. Either way a write on one side stays there.
TEST(ToBitmap, DrawingOverAWholeBitmapSharesPixels) {
    TBitmap source;
    MakeRandom24(source, 5, 4, 11);
    TPNGObject built;
    built.Assign(&source);
    auto image = std::make_unique<TPNGObject>();
    LoadPng(*image, Saved(built));  // a decoded store, as the join draws
    const std::vector<COLORREF> shown = Shown(*image);

    struct Case {
        const char* name;
        // x is the column of the bitmap at which the image is drawn.
        int32_t width, height, x;
        TPixelFormat format;
        bool shared;
    };
    const Case cases[] = {
        {"whole bitmap", 5, 4, 0, TPixelFormat::pf24bit, true},
        {"offset", 5, 4, 1, TPixelFormat::pf24bit, false},
        {"larger bitmap", 6, 4, 0, TPixelFormat::pf24bit, false},
        {"32-bit bitmap", 5, 4, 0, TPixelFormat::pf32bit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap target;
        target.SetPixelFormat(c.format);
        target.SetWidth(c.width);
        target.SetHeight(c.height);
        target.Canvas().Draw(c.x, 0, image.get());
        EXPECT_EQ(target.Handle()->Bits() == image->Header()->PixelBits, c.shared);
        // Drawn at column 1, the image's last column falls outside the 5-wide bitmap, so just 4
        // columns are compared.
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 5 - c.x; ++x) EXPECT_EQ(PixelOf(target, x + c.x, y), shown[y * 5 + x]);
    }

    TBitmap target;
    target.SetPixelFormat(TPixelFormat::pf24bit);
    target.SetWidth(5);
    target.SetHeight(4);
    target.Canvas().Draw(0, 0, image.get());
    // The image writes while the bitmap shares its block, so the bitmap must keep the old colour
    // of this pixel.
    image->SetPixelColor(0, 0, clBlack);
    EXPECT_EQ(PixelsOf(target), shown);
    target.Canvas().Draw(0, 0, image.get());
    // Now the bitmap writes. The draw before it made this pixel black on both sides, and byte 0 is
    // its blue part, so 0 ^ 0xFF gives pure blue in the bitmap while the image stays black.
    target.ScanLine(0)[0] ^= 0xFF;
    EXPECT_EQ(PixelOf(target, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(image->GetPixelColor(0, 0), RGB(0, 0, 0));
    // Drawing again replaces the blue pixel; the image that supplied the pixels is then destroyed,
    // and the bitmap must still show them.
    target.Canvas().Draw(0, 0, image.get());
    const std::vector<COLORREF> last = Shown(*image);
    image.reset();
    EXPECT_EQ(PixelsOf(target), last);
}

// Drawing images onto canvases: plain, scaled, keyed and blended.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "support/decode_helpers.h"
#include "support/libpng_oracle.h"

using namespace pngcodec;

using namespace testpng;
using gdi::COLORREF;
using gdi::RGB;

namespace {

// The usual canvas background. A pixel that still has this colour after drawing counts as
// untouched.
constexpr COLORREF Green = RGB(0, 160, 0);

// An image whose store is filled by hand: IHDR, IDAT, IEND.
TChunkIHDR* MakeImage(TPNGObject& image, uint32_t width, uint32_t height, uint8_t colorType,
                      uint8_t bitDepth) {
    // PrepareStore takes the bit depth before the colour type, the reverse of this helper's own
    // parameters. Both are small integers, so swapping them would compile without an error.
    TChunkIHDR* header = PrepareStore(image, width, height, bitDepth, colorType);
    image.ChunkList.Append(new TChunkIDAT(&image));
    image.ChunkList.Append(new TChunkIEND(&image));
    return header;
}

// Writes three bytes per pixel in the order blue, green, red, so it suits only 8-bit RGB stores,
// with or without alpha. Gray and palette tests write their bytes directly.
void SetRgba(TPNGObject& image, int32_t x, int32_t y, COLORREF c, uint8_t alpha = 255) {
    uint8_t* p = image.RowAddress(y) + 3 * x;
    p[0] = gdi::GetBValue(c);
    p[1] = gdi::GetGValue(c);
    p[2] = gdi::GetRValue(c);
    // The alpha plane has one byte per pixel and no row padding, hence the plain y * width + x.
    // Without a plane the alpha argument is ignored.
    if (image.Header()->AlphaPlane) image.Header()->AlphaPlane[y * image.GetWidth() + x] = alpha;
}

// Palette chunk with the given colours, written into the colour table.
TChunkPLTE* AddPalette(TPNGObject& image, const std::vector<COLORREF>& colors) {
    auto* plte = new TChunkPLTE(&image);
    image.ChunkList.Append(plte);
    // No palette data is parsed here, so the count has to be set by hand. It marks where valid
    // indices end, while the colours go straight into the header's table, which must have room for
    // them.
    plte->EntryCount = static_cast<int32_t>(colors.size());
    for (size_t i = 0; i < colors.size(); ++i)
        image.Header()->DibInfo.bmiColors[i] = {gdi::GetBValue(colors[i]), gdi::GetGValue(colors[i]),
                                                gdi::GetRValue(colors[i]), 0};
    return plte;
}

TChunktRNS* AddTransparency(TPNGObject& image, const std::vector<uint8_t>& data, bool keyed) {
    auto* trns = new TChunktRNS(&image);
    image.ChunkList.Append(trns);
    // Entries beyond the given data stay opaque. The data must fit into the array, because the
    // copy below does not check its length.
    trns->TransparencyData.fill(255);
    std::memcpy(trns->TransparencyData.data(), data.data(), data.size());
    trns->SetPayloadSize(static_cast<int32_t>(data.size()));
    // The caller picks between a single key colour and per-entry alpha; nothing here derives the
    // flag from the data. Tests that depend on the choice assert TransparencyKind afterwards.
    trns->KeyedTransparency = keyed;
    return trns;
}

void MakeCanvas(TBitmap& canvas, int32_t width, int32_t height, COLORREF fill,
                TPixelFormat format = TPixelFormat::pf24bit) {
    canvas.SetPixelFormat(format);
    canvas.SetWidth(width);
    canvas.SetHeight(height);
    canvas.Canvas().BrushColor = static_cast<TColor>(fill);
    canvas.Canvas().FillRect(canvas.Canvas().ClipRect());
}

// Pixels of 24- and 32-bit canvases.
COLORREF At(TBitmap& canvas, int32_t x, int32_t y) {
    // The step is 3 or 4 bytes, taken from the bitmap itself. An 8-bit canvas holds one palette
    // index per pixel, so it must be converted before this can read it.
    const uint8_t* p = canvas.ScanLine(y) + canvas.Handle()->BitCount / 8 * x;
    return RGB(p[2], p[1], p[0]);
}

void Put(TBitmap& canvas, int32_t x, int32_t y, COLORREF c) {
    uint8_t* p = canvas.ScanLine(y) + canvas.Handle()->BitCount / 8 * x;
    p[0] = gdi::GetBValue(c);
    p[1] = gdi::GetGValue(c);
    p[2] = gdi::GetRValue(c);
}

std::vector<COLORREF> Row(TBitmap& canvas, int32_t y) {
    std::vector<COLORREF> row;
    for (int32_t x = 0; x < canvas.GetWidth(); ++x) row.push_back(At(canvas, x, y));
    return row;
}

// The reference formula for one channel. Adding 255 before the shift makes the ends exact: at
// alpha 255, a source of 255 gives (65025 + 255) >> 8 = 255, where without it the result would be
// 254. For 200 over 100 at alpha 128 it is (25600 + 12700 + 255) >> 8 = 150.
uint8_t Blend(uint32_t s, uint32_t d, uint32_t a) { return static_cast<uint8_t>((s * a + d * (255 - a) + 255) >> 8); }

// Everything drawing could touch in the image: pixels, alpha and colour table.
std::vector<uint8_t> Snapshot(const TPNGObject& image) {
    const TChunkIHDR* h = image.Header();
    // Widening to 64 bits before the multiplication keeps the size of a large store from
    // overflowing. Row padding is included, so a stray write there shows up too.
    std::vector<uint8_t> bytes(h->PixelBits, h->PixelBits + int64_t{h->RowStride} * h->Height);
    if (h->AlphaPlane) bytes.insert(bytes.end(), h->AlphaPlane, h->AlphaPlane + int64_t{h->Width} * h->Height);
    const auto* colors = reinterpret_cast<const uint8_t*>(h->DibInfo.bmiColors);
    // The whole table is copied, not just the entries in use, so that a change to any of them is
    // noticed.
    bytes.insert(bytes.end(), colors, colors + sizeof h->DibInfo.bmiColors);
    return bytes;
}

}  // namespace

TEST(Draw, PlainCopiesAndScales) {
    TPNGObject image;
    MakeImage(image, 2, 2, 2, 8);
    const COLORREF a = RGB(1, 2, 3), b = RGB(250, 128, 7), c = RGB(0, 255, 9), d = RGB(77, 66, 55);
    SetRgba(image, 0, 0, a);
    SetRgba(image, 1, 0, b);
    SetRgba(image, 0, 1, c);
    SetRgba(image, 1, 1, d);
    // Taken before the first draw and compared at the end, since drawing must leave the source
    // image unchanged.
    const auto before = Snapshot(image);

    TBitmap canvas;
    MakeCanvas(canvas, 4, 3, Green);
    // Placed at (1, 1), the image leaves the top row and the outer columns green.
    canvas.Canvas().Draw(1, 1, &image);
    EXPECT_EQ(Row(canvas, 0), (std::vector<COLORREF>{Green, Green, Green, Green}));
    EXPECT_EQ(Row(canvas, 1), (std::vector<COLORREF>{Green, a, b, Green}));
    EXPECT_EQ(Row(canvas, 2), (std::vector<COLORREF>{Green, c, d, Green}));

    // The rectangle is one row taller than the canvas, so the second copy of the bottom image row
    // is clipped.
    image.Draw(canvas.Canvas(), {0, 0, 4, 4});  // twice the size
    EXPECT_EQ(Row(canvas, 0), (std::vector<COLORREF>{a, a, b, b}));
    EXPECT_EQ(Row(canvas, 2), (std::vector<COLORREF>{c, c, d, d}));

    // Indexed stores show their colour table.
    TPNGObject palette;
    TChunkIHDR* h = MakeImage(palette, 3, 1, 3, 1);
    AddPalette(palette, {a, b});
    h->PixelBits[0] = 0x40;  // 0 1 0
    canvas.Canvas().Draw(0, 0, &palette);
    // The palette image is three pixels wide. The fourth pixel, b, is left from the scaled drawing
    // above.
    EXPECT_EQ(Row(canvas, 0), (std::vector<COLORREF>{a, b, a, b}));
    EXPECT_EQ(Snapshot(image), before);
}

TEST(Draw, BlendValues) {
    struct Case {
        uint8_t s, d, a, expected;
    };
    // Source, destination, alpha, result. For 10 over 250 at alpha 1: (10 + 63500 + 255) >> 8 =
    // 249. The last two cases check that equal source and destination values survive the rounding.
    const Case cases[] = {{200, 100, 128, 150}, {10, 250, 1, 249}, {77, 33, 255, 77}, {77, 33, 0, 33},
                          {255, 255, 254, 255}, {0, 0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.s) << "/" << int(c.d) << "/" << int(c.a));
        TPNGObject image;
        MakeImage(image, 1, 1, 6, 8);
        SetRgba(image, 0, 0, RGB(c.s, c.s, c.s), c.a);
        TBitmap canvas;
        MakeCanvas(canvas, 1, 1, RGB(c.d, c.d, c.d));
        canvas.Canvas().Draw(0, 0, &image);
        EXPECT_EQ(At(canvas, 0, 0), RGB(c.expected, c.expected, c.expected));
    }

    // Every source value against every alpha, per channel, over three destinations.
    TPNGObject image;
    // The column sets the source value and the row sets the alpha. Both 255 - x and x ^ 0x5A run
    // through all 256 values as x does, so each channel meets each pair of source and alpha.
    MakeImage(image, 256, 256, 6, 8);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            SetRgba(image, x, y, RGB(x, 255 - x, x ^ 0x5A), static_cast<uint8_t>(y));
    const auto before = Snapshot(image);
    TBitmap canvas;
    // One destination value per channel: the lowest, a middle one and the highest.
    const COLORREF d = RGB(0, 128, 255);
    MakeCanvas(canvas, 256, 256, d);
    canvas.Canvas().Draw(0, 0, &image);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(At(canvas, x, y), RGB(Blend(x, 0, y), Blend(255 - x, 128, y), Blend(x ^ 0x5A, 255, y)))
                << x << "," << y;
    EXPECT_EQ(Snapshot(image), before);
}

TEST(Draw, GrayAlphaBlends) {
    for (uint8_t depth : {8, 16}) {  // 16-bit samples are held as their high byte
        TPNGObject image;
        TChunkIHDR* h = MakeImage(image, 2, 1, 4, depth);
        // The two gray samples are neighbouring bytes at both depths, so a 16-bit image is filled
        // just like an 8-bit one.
        image.RowAddress(0)[0] = 200;
        image.RowAddress(0)[1] = 30;
        h->AlphaPlane[0] = 128;
        h->AlphaPlane[1] = 255;
        TBitmap canvas;
        MakeCanvas(canvas, 2, 1, RGB(100, 100, 100));
        canvas.Canvas().Draw(0, 0, &image);
        // The first pixel is 200 over 100 at alpha 128, which gives 150. The second has alpha 255
        // and replaces the canvas.
        EXPECT_EQ(Row(canvas, 0), (std::vector<COLORREF>{RGB(150, 150, 150), RGB(30, 30, 30)}));
    }
}

TEST(Draw, PaletteAlphaBlends) {
    const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    TPNGObject image;
    TChunkIHDR* h = MakeImage(image, 3, 1, 3, 1);
    AddPalette(image, {red, blue});
    // Entry 0 is fully transparent and entry 1 about half. An alpha between 0 and 255 cannot be
    // shown by a colour key, so the image has to be blended.
    AddTransparency(image, {0, 128}, false);
    ASSERT_EQ(image.TransparencyKind(), PartialTransparency);
    h->PixelBits[0] = 0xBF;  // 1 0 1, then five padding bits of entry 1
    const auto before = Snapshot(image);
    TBitmap canvas;
    // The canvas is two pixels wider than the image. If the padding bits were drawn as pixels,
    // they would show there as entry 1.
    MakeCanvas(canvas, 5, 1, Green);
    canvas.Canvas().Draw(0, 0, &image);
    // Blue over green by the formula above: red 0, green (160 * 127 + 255) >> 8 = 80, blue (255 *
    // 128 + 255) >> 8 = 128.
    const COLORREF half = RGB(Blend(0, 0, 128), Blend(0, 160, 128), Blend(255, 0, 128));
    EXPECT_EQ(Row(canvas, 0), (std::vector<COLORREF>{half, Green, half, Green, Green}));
    EXPECT_EQ(Snapshot(image), before);

    // Entry 0 fully transparent over an image of zeros: nothing changes.
    h->PixelBits[0] = 0;
    MakeCanvas(canvas, 3, 1, Green);
    canvas.Canvas().Draw(0, 0, &image);
    EXPECT_EQ(Row(canvas, 0), (std::vector<COLORREF>(3, Green)));
}

TEST(Draw, PaletteEntryMissingRaisesAndDrawsNothing) {
    // An index past the palette, and a palette image without a palette chunk.
    for (bool withPalette : {true, false}) {
        SCOPED_TRACE(withPalette);
        TPNGObject image;
        MakeImage(image, 2, 2, 3, 4);
        if (withPalette) AddPalette(image, {RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4)});
        AddTransparency(image, {10, 20}, false);
        // In 0x15 the left pixel uses entry 1, which exists, and the right one entry 5, past the
        // four given. Without a palette chunk even index 0 has no entry.
        image.RowAddress(1)[0] = withPalette ? 0x15 : 0x00;  // entry 5 in the bottom row
        const auto before = Snapshot(image);
        TBitmap canvas;
        MakeCanvas(canvas, 2, 2, Green);
        try {
            canvas.Canvas().Draw(0, 0, &image);
            // ADD_FAILURE records the failure and goes on, so the canvas and the image are still
            // checked below.
            ADD_FAILURE() << "no exception";
        } catch (const EPngError& e) {
            EXPECT_EQ(e.Message(), pnglang::EPNGUnknownPalEntryText);
        }
        // The top row has valid indices when there is a palette, yet it must stay green too: a bad
        // index in one row keeps the whole image from being drawn.
        EXPECT_EQ(Row(canvas, 0), (std::vector<COLORREF>(2, Green)));
        EXPECT_EQ(Row(canvas, 1), (std::vector<COLORREF>(2, Green)));
        EXPECT_EQ(Snapshot(image), before);
    }
}

TEST(Draw, BlendAtNaturalSizeInLargerRectangle) {
    TPNGObject image;
    MakeImage(image, 2, 2, 6, 8);
    const COLORREF p = RGB(9, 99, 199);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) SetRgba(image, x, y, p, 255);
    TBitmap canvas;
    MakeCanvas(canvas, 6, 6, Green);
    // The rectangle is 4x4 and the image 2x2. An image with an alpha plane is not stretched: it
    // keeps its size at the rectangle's top left corner, covering x and y from 1 to 2.
    image.Draw(canvas.Canvas(), {1, 1, 5, 5});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(At(canvas, x, y), (x >= 1 && x <= 2 && y >= 1 && y <= 2) ? p : Green) << x << "," << y;

    // Partly outside the canvas: the visible part blends, nothing else is touched.
    MakeCanvas(canvas, 2, 2, Green);
    // With its corner at (-1, 1), the image has its left column off the canvas and its bottom row
    // below it. Only image pixel (1, 0) is visible, at canvas (0, 1).
    image.Draw(canvas.Canvas(), {-1, 1, 1, 3});
    EXPECT_EQ(Row(canvas, 0), (std::vector<COLORREF>{Green, Green}));
    EXPECT_EQ(Row(canvas, 1), (std::vector<COLORREF>{p, Green}));
}

TEST(Draw, ColourKey) {
    const COLORREF key = RGB(10, 20, 30), a = RGB(200, 0, 0), b = RGB(10, 20, 31);
    TPNGObject image;
    MakeImage(image, 2, 1, 2, 8);
    SetRgba(image, 0, 0, key);
    SetRgba(image, 1, 0, b);  // one off the key: drawn
    // The key is stored as three 16-bit samples, high byte first: 10, 20, 30.
    AddTransparency(image, {0, 10, 0, 20, 0, 30}, true);
    ASSERT_EQ(image.TransparencyKind(), BitTransparency);
    const auto before = Snapshot(image);
    TBitmap canvas;
    MakeCanvas(canvas, 4, 2, Green);
    canvas.Canvas().Draw(0, 0, &image);
    EXPECT_EQ(Row(canvas, 0), (std::vector<COLORREF>{Green, b, Green, Green}));
    MakeCanvas(canvas, 4, 2, Green);
    // Unlike blended images, keyed ones are stretched. Each pixel becomes a 2x2 block, and the
    // key's block leaves the canvas showing.
    image.Draw(canvas.Canvas(), {0, 0, 4, 2});  // scaled, the key still shows the canvas
    EXPECT_EQ(Row(canvas, 0), (std::vector<COLORREF>{Green, Green, b, b}));
    EXPECT_EQ(Row(canvas, 1), (std::vector<COLORREF>{Green, Green, b, b}));
    EXPECT_EQ(Snapshot(image), before);

    // A palette image with one transparent entry keys on that entry's colour.
    TPNGObject palette;
    TChunkIHDR* h = MakeImage(palette, 3, 1, 3, 8);
    AddPalette(palette, {a, key});
    // Entry 0 is opaque and entry 1 transparent, so the pixels 1, 0, 1 show canvas, a, canvas.
    AddTransparency(palette, {255, 0}, true);
    h->PixelBits[0] = 1;
    h->PixelBits[1] = 0;
    h->PixelBits[2] = 1;
    MakeCanvas(canvas, 3, 1, Green);
    canvas.Canvas().Draw(0, 0, &palette);
    EXPECT_EQ(Row(canvas, 0), (std::vector<COLORREF>{Green, a, Green}));
}

TEST(Draw, NothingWithoutHeader) {
    TBitmap canvas;
    MakeCanvas(canvas, 2, 1, Green);
    TPNGObject empty;
    // Both ways of drawing, through the canvas and through the image, must return without an
    // exception and without touching a pixel.
    canvas.Canvas().Draw(0, 0, &empty);
    empty.Draw(canvas.Canvas(), {0, 0, 2, 1});
    // The chunk list is not empty here, so a check for an empty list alone would not cover this
    // case.
    TPNGObject headless;  // chunks, but none of them a header
    headless.ChunkList.Append(new TChunkIEND(&headless));
    headless.Draw(canvas.Canvas(), {0, 0, 2, 1});
    EXPECT_EQ(Row(canvas, 0), (std::vector<COLORREF>(2, Green)));
}

// Generated files decoded by libpng give the expected picture: its 8-bit RGBA blended
// over the canvas by the same formula (alpha 0 and 255 give destination and source).
TEST(Draw, AgreesWithLibpngOnGeneratedFiles) {
    struct Case {
        int colorType, bitDepth;
        std::vector<uint8_t> trns;
    };
    const Case cases[] = {
        {6, 8, {}}, {6, 16, {}}, {4, 8, {}}, {4, 16, {}}, {2, 8, {}}, {2, 16, {}}, {0, 1, {}},
        {0, 2, {}}, {0, 4, {}}, {0, 8, {}}, {0, 16, {}}, {3, 1, {}}, {3, 8, {}},
        {3, 2, {0, 90, 255}},          // per-entry alpha
        {3, 4, {255, 255, 128, 7, 0}}, // per-entry alpha
        {3, 8, {255, 0}},              // one transparent entry: a colour key
        {2, 8, {0, 1, 0, 2, 0, 3}},    // colour key
        {0, 8, {0, 200}},              // gray key
    };
    const uint32_t width = 13, height = 7;
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(testing::Message() << "type " << c.colorType << " depth " << c.bitDepth
                                        << " tRNS " << c.trns.size());
        // Each case has its own fixed seed, so a failing picture can be produced again.
        TestRandom random(static_cast<uint32_t>(n + 1));
        Bytes raw = random.Fill(PackedRowLength(width, c.colorType, c.bitDepth) * height);
        LibpngWriteOptions options;
        if (c.colorType == 3) {
            // Distinct colours, so that a key colour is one entry's alone.
            for (int i = 0; i < (1 << c.bitDepth); ++i) {
                // Red and green follow the index, which keeps the entries distinct whatever the
                // random blue is.
                options.paletteRGB.insert(options.paletteRGB.end(),
                                          {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                           static_cast<uint8_t>(random.Next())});
            }
        }
        // Fifteen bytes are five RGB pixels, so the writes stay aligned to whole pixels. A row has
        // 39 bytes, not a multiple of 15, so the key falls in different columns from row to row.
        if (c.colorType == 2 && !c.trns.empty())  // make the key appear
            for (size_t i = 0; i + 2 < raw.size(); i += 15) raw[i] = 1, raw[i + 1] = 2, raw[i + 2] = 3;
        // Every fourth gray sample becomes the key value 200. With 13 samples to a row, its
        // columns shift as well.
        if (c.colorType == 0 && !c.trns.empty())
            for (size_t i = 0; i < raw.size(); i += 4) raw[i] = 200;
        options.trns = c.trns;
        const Bytes png = EncodeWithLibpng(width, height, c.colorType, c.bitDepth, raw, options);
        LibpngImage reference;
        std::string error;
        ASSERT_TRUE(DecodeWithLibpng(png, reference, error)) << error;

        TPNGObject image;
        ASSERT_NO_THROW(LoadPng(image, png));
        const auto before = Snapshot(image);
        // 24-bit canvases as the join uses them, and 32-bit ones.
        for (TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
            SCOPED_TRACE(int(format));
            TBitmap canvas;
            MakeCanvas(canvas, width, height, 0, format);
            // A background that differs from pixel to pixel reveals a result blended with the
            // wrong canvas pixel. The casts wrap values above 255: at (0, 3) red is 339 - 256 =
            // 83.
            auto under = [](uint32_t x, uint32_t y) {
                return RGB(static_cast<uint8_t>(x * 3 + y * 113), static_cast<uint8_t>(x * 7 + y * 41),
                           static_cast<uint8_t>(x * 19 + y * 3));
            };
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x) Put(canvas, x, y, under(x, y));
            canvas.Canvas().Draw(0, 0, &image);
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x) {
                    const uint8_t* s = &reference.rgba[(y * width + x) * 4];
                    const COLORREF d = under(x, y);
                    // One formula serves all the cases, because libpng's RGBA already carries key
                    // colours and palette alphas as alpha values.
                    const COLORREF expected = RGB(Blend(s[0], gdi::GetRValue(d), s[3]),
                                                  Blend(s[1], gdi::GetGValue(d), s[3]),
                                                  Blend(s[2], gdi::GetBValue(d), s[3]));
                    ASSERT_EQ(At(canvas, x, y), expected) << "pixel " << x << "," << y;
                }
        }
        // Compared after both canvas formats, so neither drawing may have altered the image.
        EXPECT_EQ(Snapshot(image), before);
    }
}

// Canvases without 24 or 32 bits go through a 32-bit buffer and back.
TEST(Draw, BlendOntoIndexedCanvas) {
    // Each channel is 0 or 255, and the alphas below are only 0 or 255. No mixed colours arise, so
    // the expected ones can be compared exactly after the trip through an indexed canvas.
    const COLORREF red = RGB(255, 0, 0), lime = RGB(0, 255, 0), blue = RGB(0, 0, 255);
    TPNGObject image;
    MakeImage(image, 3, 1, 6, 8);
    SetRgba(image, 0, 0, red, 255);
    SetRgba(image, 1, 0, blue, 0);
    SetRgba(image, 2, 0, RGB(0, 0, 0), 255);
    TBitmap canvas;
    MakeCanvas(canvas, 4, 1, lime, TPixelFormat::pf8bit);
    canvas.Canvas().Draw(0, 0, &image);
    // Row reads blue, green and red bytes, so the indexed canvas has to become 24-bit first. The
    // fourth pixel lies outside the image and must still be lime.
    canvas.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(Row(canvas, 0), (std::vector<COLORREF>{red, lime, RGB(0, 0, 0), lime}));
}

// Bitmaps, canvases, block transfers and DIB conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/exceptions.h"
#include "platform/gdi.h"
#include "platform/graphics.h"

using namespace pngcodec;

using gdi::COLORREF;
using gdi::RGB;

namespace {

constexpr COLORREF White = RGB(255, 255, 255);
constexpr COLORREF Black = RGB(0, 0, 0);
constexpr COLORREF Red = RGB(255, 0, 0);
constexpr COLORREF Lime = RGB(0, 255, 0);
constexpr COLORREF Blue = RGB(0, 0, 255);

// Colour of one pixel, decoded here from the raw layout and colour table.
COLORREF PixelOf(const gdi::TGdiBitmap& b, int32_t x, int32_t y) {
    // Row counts from the top of the image, whatever the order in memory. The bitmap's own pixel
    // functions are not used, so a mistake in them cannot hide itself.
    const uint8_t* row = b.Row(y);
    auto fromTable = [&](uint32_t i) {
        return RGB(b.Colors[i].rgbRed, b.Colors[i].rgbGreen, b.Colors[i].rgbBlue);
    };
    switch (b.BitCount) {
        // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1 at shift 7 - 2 =
        // 5.
        case 1: return fromTable((row[x / 8] >> (7 - x % 8)) & 1);
        // Two pixels to a byte, the even x in the high half: 0x21 holds index 2 at x = 0 and index
        // 1 at x = 1.
        case 4: return fromTable(x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4);
        case 8: return fromTable(row[x]);
        // Colours are stored blue, green, red, so the offsets run backwards.
        case 24: return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        // Meant for 32 bits, where the fourth byte is ignored. Another bit count would land here
        // as well and be read with the wrong step.
        default: return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    }
}
COLORREF PixelOf(const TBitmap& bitmap, int32_t x, int32_t y) { return PixelOf(*bitmap.Handle(), x, y); }

void SetPixel24(TBitmap& bitmap, int32_t x, int32_t y, COLORREF c) {
    // Works on 24-bit bitmaps only: the step of 3 bytes is not checked against the format.
    uint8_t* p = bitmap.ScanLine(y) + 3 * x;
    p[0] = gdi::GetBValue(c);
    p[1] = gdi::GetGValue(c);
    p[2] = gdi::GetRValue(c);
}

// A 24-bit bitmap whose pixels are given row by row, top row first.
void Make24(TBitmap& bitmap, int32_t width, const std::vector<COLORREF>& pixels) {
    // The height follows from the list, so its length must be a multiple of the width: 6 pixels at
    // width 3 make 2 rows.
    int32_t height = static_cast<int32_t>(pixels.size()) / width;
    // The format is set before the size so that the rows have 3 bytes a pixel when SetPixel24
    // writes to them. On a bitmap used before, the new size replaces the old one and every pixel
    // is overwritten, which lets tests reuse a target.
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) SetPixel24(bitmap, x, y, pixels[y * width + x]);
}

std::vector<COLORREF> PixelsOf(const gdi::TGdiBitmap& b) {
    std::vector<COLORREF> out;
    // Same order as Make24 takes, so an expected list reads like the picture: at width 3, entry 5
    // is x = 2, y = 1.
    for (int32_t y = 0; y < b.Height; ++y)
        for (int32_t x = 0; x < b.Width; ++x) out.push_back(PixelOf(b, x, y));
    return out;
}
std::vector<COLORREF> PixelsOf(const TBitmap& bitmap) { return PixelsOf(*bitmap.Handle()); }

// A memory context with its own bitmap selected, released at the end of the test.
struct TSelected {
    // Members are initialised in the order they are declared. dc must stay above previous, whose
    // initialiser selects the bitmap into it.
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HBITMAP bitmap;
    gdi::HGDIOBJ previous;
    explicit TSelected(gdi::HBITMAP b) : bitmap(b), previous(gdi::SelectObject(dc, b)) {}
    // The old bitmap is selected back first, because GDI does not delete a bitmap that is still
    // selected into a context. The context goes last, as it is needed for that step.
    ~TSelected() {
        gdi::SelectObject(dc, previous);
        gdi::DeleteObject(bitmap);
        gdi::DeleteDC(dc);
    }
};

// A DIB header with a colour table.
TBitmapInfo DibInfo(int32_t width, int32_t height, uint16_t bits, std::vector<COLORREF> colors = {}) {
    // Zeroing leaves the compression at 0, meaning plain rows, and makes the table entries that
    // are not given black.
    TBitmapInfo info{};
    // The size in bytes of the plain info header.
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    // The sign gives the row order: positive is bottom row first, negative is top row first.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    for (size_t i = 0; i < colors.size(); ++i)
        info.bmiColors[i] = {gdi::GetBValue(colors[i]), gdi::GetGValue(colors[i]), gdi::GetRValue(colors[i]), 0};
    return info;
}

}  // namespace

TEST(Bitmap, SizingKeepsOrWhitensPixels) {
    TBitmap bitmap;
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pfDevice);
    bitmap.SetWidth(3);
    EXPECT_TRUE(bitmap.GetEmpty());  // no height yet
    EXPECT_EQ(bitmap.GetWidth(), 3);
    bitmap.SetHeight(2);
    ASSERT_FALSE(bitmap.GetEmpty());
    EXPECT_EQ(bitmap.Handle()->BitCount, 24);  // device bitmaps are 24-bit
    EXPECT_EQ(PixelsOf(bitmap), std::vector<COLORREF>(6, White));

    SetPixel24(bitmap, 0, 0, Red);
    SetPixel24(bitmap, 2, 1, Blue);
    // The handle stands for the storage. If it is unchanged after a call, no new bitmap was made,
    // which comparing pixels alone could not show.
    gdi::HBITMAP before = bitmap.Handle();
    bitmap.SetWidth(3);  // the same size: nothing happens
    bitmap.SetHeight(2);
    EXPECT_EQ(bitmap.Handle(), before);
    EXPECT_EQ(PixelOf(bitmap, 0, 0), Red);

    // The rows have to be moved one by one, not as a block: blue at (2, 1) goes from entry 5 of
    // the list to entry 6, since a row is now 4 pixels long.
    bitmap.SetWidth(4);  // old pixels at the top left, the rest white
    EXPECT_EQ(PixelsOf(bitmap), (std::vector<COLORREF>{Red, White, White, White,  //
                                                        White, White, Blue, White}));
    bitmap.SetHeight(1);  // shrinking keeps the top row
    EXPECT_EQ(PixelsOf(bitmap), (std::vector<COLORREF>{Red, White, White, White}));
    // Clearing the height drops the image but the width is remembered, as in the opening steps
    // where a width was set with no height.
    bitmap.SetHeight(0);
    EXPECT_TRUE(bitmap.GetEmpty());
    EXPECT_EQ(bitmap.GetWidth(), 4);

    // Indexed bitmaps keep their colour table and indexes.
    TBitmap indexed;
    Make24(indexed, 2, {Red, Blue});
    indexed.SetPixelFormat(TPixelFormat::pf4bit);
    // The added pixel has to be given the index of a white table entry. Filling it with a fixed
    // index or a raw byte value could show another colour.
    indexed.SetWidth(3);
    EXPECT_EQ(indexed.Handle()->BitCount, 4);
    EXPECT_EQ(PixelsOf(indexed), (std::vector<COLORREF>{Red, Blue, White}));
}

TEST(Bitmap, PixelFormatConversions) {
    // Colours every default table holds exactly.
    const std::vector<COLORREF> exact = {Black, White, Red, Lime, Blue, RGB(255, 255, 0)};
    struct Case {
        TPixelFormat format;
        int bits;
        std::vector<COLORREF> expected;
    };
    // For 1 bit, nearest means distance over the three channels. Red, lime and blue are one
    // channel from black and two from white, so they turn black; yellow is one channel from white.
    // A brightness threshold would fail here, as it would turn lime white.
    const Case cases[] = {
        {TPixelFormat::pf32bit, 32, exact},
        {TPixelFormat::pf8bit, 8, exact},
        {TPixelFormat::pf4bit, 4, exact},
        // Nearest of black and white.
        {TPixelFormat::pf1bit, 1, {Black, White, Black, Black, Black, White}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        TBitmap bitmap;
        Make24(bitmap, 3, exact);
        bitmap.SetPixelFormat(c.format);
        EXPECT_EQ(bitmap.PixelFormat(), c.format);
        EXPECT_EQ(bitmap.Handle()->BitCount, c.bits);
        EXPECT_EQ(PixelsOf(bitmap), c.expected);
        // Going back to 24 bits keeps the reduced colours. What the smaller format lost is not
        // restored, so the expected list is the same one.
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        EXPECT_EQ(bitmap.Handle()->BitCount, 24);
        EXPECT_EQ(PixelsOf(bitmap), c.expected);
    }
    // 8 bits: a colour off the cube goes to its nearest entry.
    TBitmap off;
    // The cube has steps of 51, so 50 goes to 51, 100 to 102, and 160 to 153, which is 7 away
    // while the next step, 204, is 44 away.
    Make24(off, 1, {RGB(50, 100, 160)});
    off.SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_EQ(PixelOf(off, 0, 0), RGB(51, 102, 153));

    // pf24bit on a 24-bit bitmap is no conversion at all.
    TBitmap same;
    Make24(same, 2, {Red, Blue});
    gdi::HBITMAP handle = same.Handle();
    same.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(same.Handle(), handle);
    // The format is refused before anything is touched, so the old handle, and with it the pixels,
    // stays in place.
    EXPECT_THROW(same.SetPixelFormat(TPixelFormat::pf16bit), EInvalidGraphic);
    EXPECT_EQ(same.Handle(), handle);
}

TEST(Canvas, BrushClipRectAndFill) {
    TBitmap bitmap;
    Make24(bitmap, 3, std::vector<COLORREF>(6, Black));
    TCanvas& canvas = bitmap.Canvas();
    EXPECT_EQ(canvas.BrushColor, clWhite);
    TRect clip = canvas.ClipRect();
    EXPECT_EQ(clip.Left, 0);
    EXPECT_EQ(clip.Top, 0);
    EXPECT_EQ(clip.Right, 3);
    EXPECT_EQ(clip.Bottom, 2);
    // Right and bottom are exclusive. Of this rectangle only x = 2, y = 1 is inside the 3 x 2
    // bitmap, which is the last entry of the list.
    canvas.FillRect({2, 1, 10, 10});  // clipped to the bitmap
    EXPECT_EQ(PixelsOf(bitmap), (std::vector<COLORREF>{Black, Black, Black, Black, Black, White}));
    canvas.BrushColor = static_cast<TColor>(Red);
    // Reaches from outside up to, but not including, 1, so a single pixel at (0, 0) is painted.
    canvas.FillRect({-5, -5, 1, 1});
    EXPECT_EQ(PixelOf(bitmap, 0, 0), Red);
    canvas.FillRect(clip);
    EXPECT_EQ(PixelsOf(bitmap), std::vector<COLORREF>(6, Red));

    TBitmap empty;
    // Using the canvas of an empty bitmap must neither fail nor give the bitmap an image.
    empty.Canvas().FillRect({0, 0, 5, 5});  // nothing to paint
    EXPECT_TRUE(empty.GetEmpty());
}

TEST(Canvas, DrawCopiesOrKeysBitmaps) {
    TBitmap source;
    Make24(source, 2, {Red, Blue, Lime, Red});
    TBitmap target;
    Make24(target, 3, std::vector<COLORREF>(6, Black));

    // The source covers x = 1 and 2 in both rows, so the first column stays black.
    target.Canvas().Draw(1, 0, &source);  // one to one, clipped at the right edge
    EXPECT_EQ(PixelsOf(target), (std::vector<COLORREF>{Black, Red, Blue, Black, Lime, Red}));

    TBitmap empty;
    // Drawing an empty bitmap and drawing null are both accepted and leave the target alone.
    target.Canvas().Draw(0, 0, &empty);
    target.Canvas().Draw(0, 0, nullptr);
    EXPECT_EQ(PixelOf(target, 0, 0), Black);

    // A transparent bitmap leaves its key colour out; by default the key is the
    // bottom-left pixel.
    source.SetTransparent(true);
    EXPECT_EQ(source.TransparentColor(), static_cast<TColor>(Lime));
    // An explicit key replaces the bottom-left default. Both red pixels of the source are now
    // skipped, and black shows through at (0, 0) and (1, 1).
    source.SetTransparentColor(static_cast<TColor>(Red));
    Make24(target, 3, std::vector<COLORREF>(6, Black));
    target.Canvas().Draw(0, 0, &source);
    EXPECT_EQ(PixelsOf(target), (std::vector<COLORREF>{Black, Blue, Black, Lime, Black, Black}));

    // Drawn onto itself, shifted: the source is read as it was before.
    TBitmap self;
    // A plain left-to-right copy would read pixels it had just overwritten and give red, red, red.
    Make24(self, 3, {Red, Lime, Blue});
    self.Canvas().Draw(1, 0, &self);
    EXPECT_EQ(PixelsOf(self), (std::vector<COLORREF>{Red, Red, Lime}));
}

TEST(Bitmap, AssignCopiesOrEmpties) {
    TBitmap source;
    Make24(source, 2, {Red, Blue});
    source.SetTransparent(true);
    source.SetTransparentColor(static_cast<TColor>(Blue));
    TBitmap copy;
    copy.Assign(&source);
    ASSERT_FALSE(copy.GetEmpty());
    // Different handles could still share one pixel buffer, so the buffers are compared as well.
    EXPECT_NE(copy.Handle(), source.Handle());
    EXPECT_NE(copy.Handle()->Bits(), source.Handle()->Bits());
    EXPECT_EQ(PixelsOf(copy), PixelsOf(source));
    EXPECT_TRUE(copy.GetTransparent());
    EXPECT_EQ(copy.TransparentColor(), static_cast<TColor>(Blue));

    // Assigning null resets the width too, unlike SetHeight(0), which keeps it.
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.GetEmpty());
    EXPECT_EQ(copy.GetWidth(), 0);
    EXPECT_EQ(copy.GetHeight(), 0);
    // With no image there is no row to point to, so this raises instead of returning null.
    EXPECT_THROW(copy.ScanLine(0), EInvalidGraphic);
}

TEST(Gdi, BlitsWithRasterOperations) {
    // Source: red, lime / blue, white; destination: all (0x0F, 0xF0, 0x33).
    TBitmap src;
    Make24(src, 2, {Red, Lime, Blue, White});
    const COLORREF d = RGB(0x0F, 0xF0, 0x33);
    struct Case {
        uint32_t rop;
        std::vector<COLORREF> expected;
    };
    // The operations work bit by bit on each channel. Red (255, 0, 0) over d (0x0F, 0xF0, 0x33)
    // gives (0x0F, 0, 0) with SRCAND and (255, 0xF0, 0x33) with SRCPAINT. White returns d under
    // SRCAND and stays white under SRCPAINT.
    const Case cases[] = {
        {gdi::SRCCOPY, {Red, Lime, Blue, White}},
        {gdi::NOTSRCCOPY, {RGB(0, 255, 255), RGB(255, 0, 255), RGB(255, 255, 0), Black}},
        {gdi::SRCAND, {RGB(0x0F, 0, 0), RGB(0, 0xF0, 0), RGB(0, 0, 0x33), d}},
        {gdi::SRCPAINT, {RGB(255, 0xF0, 0x33), RGB(0x0F, 255, 0x33), RGB(0x0F, 0xF0, 255), White}},
    };
    for (const Case& c : cases) {
        // A new destination for each operation, since SRCAND and SRCPAINT depend on what was there
        // before.
        TBitmap dst;
        Make24(dst, 2, std::vector<COLORREF>(4, d));
        EXPECT_TRUE(gdi::BitBlt(dst.Canvas().Handle(), 0, 0, 2, 2, src.Canvas().Handle(), 0, 0, c.rop));
        EXPECT_EQ(PixelsOf(dst), c.expected) << std::hex << c.rop;
    }
    TBitmap dst;
    Make24(dst, 2, std::vector<COLORREF>(4, d));
    EXPECT_FALSE(gdi::BitBlt(dst.Canvas().Handle(), 0, 0, 2, 2, src.Canvas().Handle(), 0, 0, 0x00990066));
    EXPECT_EQ(PixelOf(dst, 0, 0), d);  // an unknown operation changes nothing

    // Offsets and clipping on both sides.
    gdi::BitBlt(dst.Canvas().Handle(), -1, 1, 2, 2, src.Canvas().Handle(), 0, 0, gdi::SRCCOPY);
    // The target columns are -1 and 0, the rows 1 and 2, so only (0, 1) is inside. It takes source
    // pixel (1, 0), lime: clipping the left edge has to move the source start by the same amount.
    EXPECT_EQ(PixelsOf(dst), (std::vector<COLORREF>{d, d, Lime, d}));
    // Now the source rectangle sticks out. Only source (1, 0) exists, and it lands on (0, 1),
    // where lime already is; target pixels without a source pixel keep their value.
    gdi::BitBlt(dst.Canvas().Handle(), 0, 0, 2, 2, src.Canvas().Handle(), 1, -1, gdi::SRCCOPY);
    EXPECT_EQ(PixelsOf(dst), (std::vector<COLORREF>{d, d, Lime, d}));
    // Source (1, 1), white, is the only pixel in range and goes to (0, 0).
    gdi::BitBlt(dst.Canvas().Handle(), 0, 0, 2, 2, src.Canvas().Handle(), 1, 1, gdi::SRCCOPY);
    EXPECT_EQ(PixelsOf(dst), (std::vector<COLORREF>{White, d, Lime, d}));
}

TEST(Gdi, StretchAndMonochrome) {
    TBitmap src;
    Make24(src, 2, {Red, Lime, Blue, White});
    TBitmap big;
    Make24(big, 4, std::vector<COLORREF>(16, Black));
    gdi::StretchBlt(big.Canvas().Handle(), 0, 0, 4, 4, src.Canvas().Handle(), 0, 0, 2, 2, gdi::SRCCOPY);
    EXPECT_EQ(PixelsOf(big), (std::vector<COLORREF>{Red, Red, Lime, Lime, Red, Red, Lime, Lime,  //
                                                    Blue, Blue, White, White, Blue, Blue, White, White}));
    TBitmap small;
    Make24(small, 1, {Black});
    // Shrinking picks one source pixel, here the top-left one. Blending the 4 x 4 block would give
    // a mixed colour, not pure red.
    gdi::StretchBlt(small.Canvas().Handle(), 0, 0, 1, 1, big.Canvas().Handle(), 0, 0, 4, 4, gdi::SRCCOPY);
    EXPECT_EQ(PixelOf(small, 0, 0), Red);

    // Colour to mono: the source context's background colour becomes 1.
    TSelected mask(gdi::CreateBitmap(2, 2, 1, 1, nullptr));
    gdi::HDC source = src.Canvas().Handle();
    // The setter returns the colour it replaces, white by default. It is put back after the blit
    // because the context belongs to src and later blits from it would use the changed colour.
    COLORREF previous = gdi::SetBkColor(source, Blue);
    EXPECT_EQ(previous, White);
    gdi::BitBlt(mask.dc, 0, 0, 2, 2, source, 0, 0, gdi::SRCCOPY);
    gdi::SetBkColor(source, previous);
    // Only the blue pixel at (0, 1) matched the background, so it alone is 1, which the mono table
    // shows as white; any other colour becomes 0.
    EXPECT_EQ(PixelsOf(*mask.bitmap), (std::vector<COLORREF>{Black, Black, White, Black}));

    // Mono to colour: 1 white, 0 black; combined with SRCAND and SRCPAINT.
    TBitmap dst;
    Make24(dst, 2, {Red, Red, Red, Red});
    // White is all ones, so SRCAND keeps the red there and clears the rest to black. The SRCPAINT
    // that follows then sets that same pixel to white and leaves the black ones.
    gdi::BitBlt(dst.Canvas().Handle(), 0, 0, 2, 2, mask.dc, 0, 0, gdi::SRCAND);
    EXPECT_EQ(PixelsOf(dst), (std::vector<COLORREF>{Black, Black, Red, Black}));
    gdi::BitBlt(dst.Canvas().Handle(), 0, 0, 2, 2, mask.dc, 0, 0, gdi::SRCPAINT);
    EXPECT_EQ(PixelsOf(dst), (std::vector<COLORREF>{Black, Black, White, Black}));

    // Mono to mono with NOTSRCCOPY inverts the bits.
    TSelected inverse(gdi::CreateBitmap(2, 2, 1, 1, nullptr));
    gdi::BitBlt(inverse.dc, 0, 0, 2, 2, mask.dc, 0, 0, gdi::NOTSRCCOPY);
    EXPECT_EQ(PixelsOf(*inverse.bitmap), (std::vector<COLORREF>{White, White, Black, White}));
}

TEST(Gdi, StretchDIBitsAppliesColourTable) {
    // A 3 x 2 4-bit DIB, bottom-up: bottom row 2 1 0, top row 0 1 2.
    TBitmapInfo info = DibInfo(3, 2, 4, {Red, Lime, Blue});
    // Three 4-bit pixels fill 12 bits, so 2 bytes, padded to 4 for each row. 0x21, 0x00 is 2, 1, 0
    // with the last half byte unused.
    const uint8_t bits[8] = {0x21, 0x00, 0, 0, 0x01, 0x20, 0, 0};
    TBitmap dst;
    Make24(dst, 6, std::vector<COLORREF>(24, Black));
    // The result is 4, the rows of the target, although the DIB has only 2.
    EXPECT_EQ(gdi::StretchDIBits(dst.Canvas().Handle(), 0, 0, 6, 4, 0, 0, 3, 2, bits, &info,
                                 gdi::DIB_RGB_COLORS, gdi::SRCCOPY), 4);
    std::vector<COLORREF> top = {Red, Red, Lime, Lime, Blue, Blue};
    std::vector<COLORREF> bottom = {Blue, Blue, Lime, Lime, Red, Red};
    std::vector<COLORREF> expected;
    // Each source row is doubled in height, hence the repeated pointers.
    for (auto* row : {&top, &top, &bottom, &bottom}) expected.insert(expected.end(), row->begin(), row->end());
    EXPECT_EQ(PixelsOf(dst), expected);

    // The same rows top-down; the source rectangle counts from the top row.
    info.bmiHeader.biHeight = -2;
    const uint8_t topDown[8] = {0x01, 0x20, 0, 0, 0x21, 0x00, 0, 0};
    Make24(dst, 3, std::vector<COLORREF>(3, Black));
    // Source row 1 of a top-down DIB is the second one stored, 2 1 0, which gives blue, lime, red.
    // Counting from the bottom would give red, lime, blue.
    gdi::StretchDIBits(dst.Canvas().Handle(), 0, 0, 3, 1, 0, 1, 3, 1, topDown, &info,
                       gdi::DIB_RGB_COLORS, gdi::SRCCOPY);
    EXPECT_EQ(PixelsOf(dst), (std::vector<COLORREF>{Blue, Lime, Red}));
    info.bmiHeader.biCompression = 1;  // run-length data is not read
    EXPECT_EQ(gdi::StretchDIBits(dst.Canvas().Handle(), 0, 0, 3, 1, 0, 0, 3, 1, topDown, &info,
                                 gdi::DIB_RGB_COLORS, gdi::SRCCOPY), 0);
}

TEST(Gdi, GetDIBitsConvertsEveryFormat) {
    const std::vector<COLORREF> pixels = {Red, Lime, Blue, White, Black, RGB(255, 255, 0)};
    for (TPixelFormat format : {TPixelFormat::pf4bit, TPixelFormat::pf8bit, TPixelFormat::pf24bit,
                                TPixelFormat::pf32bit}) {
        TBitmap bitmap;
        Make24(bitmap, 3, pixels);
        bitmap.SetPixelFormat(format);
        for (int32_t height : {2, -2}) {
            SCOPED_TRACE(testing::Message() << int(format) << " " << height);
            TBitmapInfo info = DibInfo(3, height, 24);
            // A row is 3 * 3 = 9 bytes, padded to 12; two rows make 24.
            uint8_t out[24];
            // A fill that matches none of the expected colours, so bytes the call failed to write
            // cannot pass as a right answer.
            std::memset(out, 0xAA, sizeof out);
            gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
            EXPECT_EQ(gdi::GetDIBits(dc, bitmap.Handle(), 0, 2, out, &info, gdi::DIB_RGB_COLORS), 2);
            gdi::DeleteDC(dc);
            // With a positive height the bottom row is stored first, so the top row starts at byte
            // 12. In the checks below, offset 3 is the second pixel of a row and offset 6 the
            // third.
            const uint8_t* top = height > 0 ? out + 12 : out;
            const uint8_t* bottom = height > 0 ? out : out + 12;
            EXPECT_EQ(RGB(top[2], top[1], top[0]), Red);
            EXPECT_EQ(RGB(top[8], top[7], top[6]), Blue);
            EXPECT_EQ(RGB(bottom[5], bottom[4], bottom[3]), Black);
            EXPECT_EQ(RGB(bottom[8], bottom[7], bottom[6]), RGB(255, 255, 0));
        }
    }

    // Same bit count: indexes and colour table as they are.
    TBitmap indexed;
    Make24(indexed, 3, pixels);
    indexed.SetPixelFormat(TPixelFormat::pf8bit);
    TBitmapInfo info = DibInfo(3, 2, 8);
    uint8_t out[8] = {};
    EXPECT_EQ(gdi::GetDIBits(nullptr, indexed.Handle(), 0, 2, out, &info, gdi::DIB_RGB_COLORS), 2);
    // The header was made without colours, so the table found here must have been filled in by the
    // call.
    EXPECT_EQ(std::memcmp(info.bmiColors, indexed.Handle()->Colors, sizeof info.bmiColors), 0);
    // Comparing the memory directly works because the bitmap's own rows are bottom-up and padded
    // to 4 bytes as well. The 8 bytes are two rows of 3 indexes and one padding byte each.
    EXPECT_EQ(std::memcmp(out, indexed.Handle()->Bits(), 8), 0);

    // Part of the rows: scan line 1 of a bottom-up DIB is the top image row.
    TBitmap bitmap;
    Make24(bitmap, 3, pixels);
    info = DibInfo(3, 1, 24);
    uint8_t line[12] = {};
    // Five rows are asked for from row 1, but the bitmap has only one left, so the count is cut to
    // 1; line has room for just that row.
    EXPECT_EQ(gdi::GetDIBits(nullptr, bitmap.Handle(), 1, 5, line, &info, gdi::DIB_RGB_COLORS), 1);
    EXPECT_EQ(RGB(line[2], line[1], line[0]), Red);
    // Starting past the last row, or passing no bitmap, copies nothing and returns 0.
    EXPECT_EQ(gdi::GetDIBits(nullptr, bitmap.Handle(), 2, 1, line, &info, gdi::DIB_RGB_COLORS), 0);
    EXPECT_EQ(gdi::GetDIBits(nullptr, nullptr, 0, 1, line, &info, gdi::DIB_RGB_COLORS), 0);
}

TEST(Gdi, CreateDIBitmapKeepsFormatAndTable) {
    TBitmapInfo info = DibInfo(3, 2, 4, {Red, Lime, Blue});
    const uint8_t bottomUp[8] = {0x21, 0x00, 0, 0, 0x01, 0x20, 0, 0};
    const uint8_t topDown[8] = {0x01, 0x20, 0, 0, 0x21, 0x00, 0, 0};
    gdi::HBITMAP a = gdi::CreateDIBitmap(nullptr, &info.bmiHeader, gdi::CBM_INIT, bottomUp, &info, 0);
    // The header passed below is the one inside info, so this one change gives both arguments the
    // same row order.
    info.bmiHeader.biHeight = -2;
    gdi::HBITMAP b = gdi::CreateDIBitmap(nullptr, &info.bmiHeader, gdi::CBM_INIT, topDown, &info, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->BitCount, 4);
    EXPECT_EQ(PixelsOf(*a), (std::vector<COLORREF>{Red, Lime, Blue, Blue, Lime, Red}));
    // The two inputs hold the same picture in opposite row order, so once created the bitmaps must
    // not differ.
    EXPECT_EQ(PixelsOf(*b), PixelsOf(*a));
    // These bitmaps have no owner object, so the test releases them itself.
    gdi::DeleteObject(a);
    gdi::DeleteObject(b);
    info.bmiHeader.biBitCount = 16;  // no such layout here
    EXPECT_EQ(gdi::CreateDIBitmap(nullptr, &info.bmiHeader, gdi::CBM_INIT, topDown, &info, 0), nullptr);
}

TEST(Bitmap, BmpFilesRoundTrip) {
    const std::vector<COLORREF> pixels = {Red, Lime, Blue, White, Black, RGB(255, 255, 0)};
    for (TPixelFormat format : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        TBitmap bitmap;
        Make24(bitmap, 3, pixels);
        bitmap.SetPixelFormat(format);
        TMemoryStream stream;
        bitmap.SaveToStream(stream);
        // Saving leaves the position at the end, and loading reads from the current position.
        stream.SetPosition(0);
        TBitmap loaded;
        loaded.LoadFromStream(stream);
        EXPECT_EQ(loaded.PixelFormat(), format);
        // Compared with the converted bitmap, not with the list above, because 1 bit has already
        // turned some colours into black or white.
        EXPECT_EQ(PixelsOf(loaded), PixelsOf(bitmap)) << int(format);
    }

    // A file written by hand: 2 x 2, 24 bits, top-down, with a one-colour table that
    // does not describe its pixels before the rows.
    std::vector<uint8_t> file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 58, 0, 0, 0,  //
                                 40, 0, 0, 0, 2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 24, 0};
    file.resize(58, 0);
    // Byte 46 is the colour count: 14 bytes of file header plus offset 32 in the info header. The
    // table adds 4 bytes, so the rows start at 14 + 40 + 4 = 58, the offset stored at byte 10. A
    // loader that ignored that offset would read the table as pixels.
    file[46] = 1;
    // Two pixels take 6 bytes, padded to 8. The height bytes 0xFE, 0xFF, 0xFF, 0xFF are -2, so the
    // first row here is the top one.
    const uint8_t rows[16] = {0, 0, 255, 0, 255, 0, 0, 0,  255, 0, 0, 255, 255, 255, 0, 0};
    file.insert(file.end(), rows, rows + 16);
    TMemoryStream stream(file.data(), file.size());
    TBitmap loaded;
    loaded.LoadFromStream(stream);
    EXPECT_EQ(PixelsOf(loaded), (std::vector<COLORREF>{Red, Lime, Blue, White}));

    // Broken files raise and leave the bitmap as it was.
    auto broken = [&](std::vector<uint8_t> bytes) {
        TMemoryStream s(bytes.data(), bytes.size());
        EXPECT_THROW(loaded.LoadFromStream(s), EInvalidGraphic);
        // The same bitmap is used for all the broken files, so a load must finish its checks
        // before it replaces the image; otherwise the next case would start from a damaged one.
        EXPECT_EQ(PixelsOf(loaded), (std::vector<COLORREF>{Red, Lime, Blue, White}));
    };
    // The byte removed is only padding and no pixel is lost, but the file is still refused: whole
    // padded rows are required.
    broken(std::vector<uint8_t>(file.begin(), file.end() - 1));  // a row short
    std::vector<uint8_t> bad = file;
    bad[0] = 'X';
    broken(bad);
    bad = file;
    bad[28] = 16;  // 16 bits per pixel
    broken(bad);
    bad = file;
    bad[30] = 1;  // run-length compressed
    broken(bad);
    bad = file;
    // 20 is less than the 54 bytes the two headers take, so the rows would overlap them.
    bad[10] = 20;  // rows inside the header
    broken(bad);
    bad = file;
    // The other three bytes of the width are 0 already, so clearing the low one makes the width 0.
    bad[18] = 0;  // zero width
    broken(bad);
    // Starts with a valid signature but ends inside the file header.
    broken({'B', 'M', 0});
}

TEST(Bitmap, ClipboardFormat) {
    TBitmap bitmap;
    Make24(bitmap, 2, {Red, Blue});
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    uint16_t format = 0;
    gdi::HGDIOBJ data = nullptr;
    gdi::HPALETTE palette = nullptr;
    bitmap.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    ASSERT_NE(data, nullptr);
    // The clipboard gets a bitmap of its own, so changing or freeing the original later does not
    // affect it.
    EXPECT_NE(data, bitmap.Handle());
    ASSERT_NE(palette, nullptr);
    // An 8-bit bitmap hands over its whole table, including entries the two pixels do not use.
    EXPECT_EQ(palette->Entries.size(), 256u);

    TBitmap pasted;
    pasted.LoadFromClipboardFormat(format, data, palette);
    EXPECT_EQ(PixelsOf(pasted), (std::vector<COLORREF>{Red, Blue}));
    EXPECT_NE(pasted.Handle(), data);  // the caller still owns data

    // Three refusals: another format with a good bitmap, the right format with a null handle, and
    // the right format with a handle that is a palette. The last one needs a check of what kind of
    // object the handle is.
    for (auto [f, d] : {std::pair<uint16_t, gdi::HGDIOBJ>{1, data}, {CF_BITMAP, nullptr},
                        {CF_BITMAP, palette}}) {
        // Written out as try and catch because EXPECT_THROW checks the type but not the message.
        // Without the ADD_FAILURE a call that does not raise would pass unnoticed.
        try {
            pasted.LoadFromClipboardFormat(f, d, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), "Unsupported clipboard format");
        }
    }
    EXPECT_EQ(PixelsOf(pasted), (std::vector<COLORREF>{Red, Blue}));
    // Saving passed both objects to the caller and loading did not take them over, so they are
    // freed here, once each.
    gdi::DeleteObject(data);
    gdi::DeleteObject(palette);
}

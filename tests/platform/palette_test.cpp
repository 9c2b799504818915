// Logical palettes with their nearest-entry search, and system colours.
#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/graphics.h"

using namespace pngcodec;

using gdi::RGB;

namespace {

// Checks that a logical palette owns a copy of its entries, how the nearest entry to a colour is
// picked, and how system colours turn into plain RGB values. The palette tests mostly build their
// input through this helper, which unpacks each colour into an entry and hands ownership to the
// caller, who releases it with DeleteObject. The colour test needs no palette and compares
// ColorToRGB with a fixed table.
gdi::HPALETTE MakePalette(std::initializer_list<gdi::COLORREF> colors) {
    gdi::TLogPalette palette;
    for (gdi::COLORREF c : colors)
        palette.Entries.push_back({gdi::GetRValue(c), gdi::GetGValue(c), gdi::GetBValue(c), 0});
    return gdi::CreatePalette(palette);
}

}  // namespace

TEST(LogicalPalette, CreateCopiesTheEntries) {
    gdi::TLogPalette source;
    source.Entries = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    gdi::HPALETTE palette = gdi::CreatePalette(source);
    // Changed after creation, so a palette that merely referred to `source` would show 99 instead
    // of 1 below.
    source.Entries[0].peRed = 99;
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->Version, 0x300);
    ASSERT_EQ(palette->Entries.size(), 2u);
    EXPECT_EQ(palette->Entries[0].peRed, 1);
    EXPECT_EQ(palette->Entries[1].peBlue, 6);
    EXPECT_TRUE(gdi::DeleteObject(palette));
}

TEST(LogicalPalette, NearestIsSmallestSquaredDistanceLowestIndexOnTies) {
    struct Case {
        const char* what;
        gdi::COLORREF color;
        uint32_t index;
    };
    // Entry 1 is nearer than entry 2 by squared distance (300 < 400) though farther by
    // the sum of differences (30 > 20).
    gdi::HPALETTE palette = MakePalette({RGB(255, 255, 255), RGB(10, 10, 10), RGB(0, 0, 20),
                                         RGB(10, 10, 10), RGB(200, 0, 0), RGB(255, 255, 255)});
    // For near red, entry 4 is 400 + 400 + 100 = 900 away and entry 1 is 28900 + 100 + 0 = 29000.
    // The white case is 75 from both entry 0 and entry 5, so the lower index has to win.
    const Case cases[] = {
        {"exact, first of equal entries", RGB(10, 10, 10), 1},
        {"squared, not summed", RGB(0, 0, 0), 1},
        {"exact last", RGB(200, 0, 0), 4},
        {"near red", RGB(180, 20, 10), 4},
        {"white: lowest index", RGB(250, 250, 250), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(gdi::GetNearestPaletteIndex(palette, c.color), c.index) << c.what;
    gdi::DeleteObject(palette);

    gdi::HPALETTE blacks = MakePalette({0, 0, 0});
    // All three entries are equally far away, at 255 squared, so the first one is expected even
    // though none is close.
    EXPECT_EQ(gdi::GetNearestPaletteIndex(blacks, RGB(255, 0, 0)), 0u);
    gdi::DeleteObject(blacks);
}

TEST(LogicalPalette, MissingOrEmptyPaletteIsInvalid) {
    // Index 0 would be a legitimate answer, so failure is reported as a value no entry can have.
    EXPECT_EQ(gdi::GetNearestPaletteIndex(nullptr, 0), 0xFFFFFFFFu);
    gdi::HPALETTE empty = MakePalette({});
    EXPECT_EQ(gdi::GetNearestPaletteIndex(empty, 0), 0xFFFFFFFFu);
    gdi::DeleteObject(empty);
}

TEST(SystemColors, ResolveToFixedValuesAndPlainColorsPass) {
    struct Case {
        TColor color;
        gdi::COLORREF rgb;
    };
    const Case cases[] = {
        {clBtnFace, RGB(192, 192, 192)},   {clBtnShadow, RGB(128, 128, 128)},
        {clBtnHighlight, RGB(255, 255, 255)}, {clBtnText, RGB(0, 0, 0)},
        {clWindow, RGB(255, 255, 255)},    {clWindowText, RGB(0, 0, 0)},
        {clHighlight, RGB(0, 0, 128)},     {clHighlightText, RGB(255, 255, 255)},
        {clBackground, RGB(0, 128, 128)},  {clActiveCaption, RGB(0, 0, 128)},
        {clGrayText, RGB(128, 128, 128)},  {clScrollBar, RGB(192, 192, 192)},
        {clSystemColor | 0xFF, 0},         // no such system colour
        {clWhite, RGB(255, 255, 255)},     {clBlack, 0},
        {static_cast<TColor>(RGB(1, 2, 3)), RGB(1, 2, 3)},
        {0x02123456, 0x123456},            // other high bytes are dropped
    };
    for (const Case& c : cases) EXPECT_EQ(ColorToRGB(c.color), c.rgb) << std::hex << c.color;
    // Whatever colour an index stands for, the top byte must come back clear, or the result would
    // still carry the system colour marker.
    for (int i = 0; i <= 20; ++i) EXPECT_EQ(ColorToRGB(clSystemColor | i) >> 24, 0u) << i;
}

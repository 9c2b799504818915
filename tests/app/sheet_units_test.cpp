// The sheet maker's parts on their own: natural order, the packer's pages checked
// rectangle by rectangle, trimming and extrusion on pixel buffers, maps read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "app/sheet/frame_names.h"
#include "app/sheet/frame_pixels.h"
#include "app/sheet/natural_order.h"
#include "app/sheet/page_packer.h"
#include "app/sheet/sheet_error.h"
#include "app/sheet/sheet_map.h"

using namespace sheet;

namespace {

// Tests the parts of a sprite sheet maker directly, without starting a program. They follow the
// course of a sheet: frames are ordered and named, trimmed and fingerprinted, packed on pages,
// drawn with repeated edges or turned, and described in a map that is read back. The packer tests
// share ExpectSoundPages, which checks the rules of any packing, so each test adds only its own
// demand on area, shape or page count. Random sizes come from fixed seeds and pixel buffers from a
// formula, so a failure can be repeated.
TEST(NaturalOrder, DigitRunsCompareAsNumbers) {
    std::vector<std::string> names = {"run_10.png", "run_2.png", "run_1.png", "Run_3.png", "run_02.png",
                                      "run.png",    "run_1a.png", "run_100000000000000000000001.png", "a9", "a10b"};
    SortTexts(names, SortOrder::Natural);
    // Capitals sort before small letters, and the dot before the underscore, which puts run.png
    // ahead of run_1.png. Equal numbers are settled by their zeros, 02 before 2. The 24 digit
    // number is beyond 64 bits, so digit runs cannot be compared by converting them to an integer
    // of that size.
    EXPECT_EQ(names, (std::vector<std::string>{"Run_3.png", "a9", "a10b", "run.png", "run_1.png", "run_1a.png",
                                               "run_02.png", "run_2.png", "run_10.png",
                                               "run_100000000000000000000001.png"}));
    std::vector<std::string> byName = {"run_10", "run_2", "run_1"};
    SortTexts(byName, SortOrder::Name);
    EXPECT_EQ(byName, (std::vector<std::string>{"run_1", "run_10", "run_2"}));
    std::vector<std::string> asGiven = {"b", "a"};
    SortTexts(asGiven, SortOrder::None);
    EXPECT_EQ(asGiven, (std::vector<std::string>{"b", "a"}));
    // A strict order: never both ways, and texts that differ are never equal.
    EXPECT_FALSE(NaturalLess("x7", "x7"));
    // Exactly one of the two calls must be true. If both were false the two names would count as
    // equal, and their order would depend on how they were given.
    EXPECT_NE(NaturalLess("x07", "x7"), NaturalLess("x7", "x07"));
}

// Every rectangle on a page within the border, and no two closer than padding.
void ExpectSoundPages(const std::vector<Size>& sizes, const PackedPages& packed, const PageLimits& limits) {
    ASSERT_EQ(packed.places.size(), sizes.size());
    const Size largest = LargestPage(limits);
    for (const Size& page : packed.pages) {
        EXPECT_LE(page.w, largest.w);
        EXPECT_LE(page.h, largest.h);
        if (limits.square) {
            EXPECT_EQ(page.w, page.h);
        }
        if (limits.powerOfTwo) {
            // A power of two has a single bit set, so clearing the lowest one leaves zero: 256 &
            // 255 is 0, while 300 & 299 is 296.
            EXPECT_TRUE((page.w & (page.w - 1)) == 0 && (page.h & (page.h - 1)) == 0);
        }
    }
    // Signed 64 bit arithmetic keeps position plus size plus padding from wrapping around, which
    // would make a rectangle outside the page look as if it fitted.
    const int64_t p = limits.padding;
    // A turned rectangle covers h x w.
    auto placedSize = [&](size_t k) {
        return packed.places[k].turned ? Size{sizes[k].h, sizes[k].w} : sizes[k];
    };
    for (size_t i = 0; i < sizes.size(); ++i) {
        const Placement& a = packed.places[i];
        // This has to stop the check at once, because the next line uses the number as an index.
        ASSERT_LT(a.page, packed.pages.size());
        const Size& page = packed.pages[a.page];
        // Padding is owed to the page edge as well as between rectangles. With padding 2, a
        // rectangle 60 wide on a page 256 wide may start anywhere from 2 to 194.
        EXPECT_GE(a.x, p);
        EXPECT_GE(a.y, p);
        EXPECT_LE(int64_t{a.x} + placedSize(i).w + p, page.w) << i;
        EXPECT_LE(int64_t{a.y} + placedSize(i).h + p, page.h) << i;
        for (size_t j = i + 1; j < sizes.size(); ++j) {
            const Placement& b = packed.places[j];
            if (a.page != b.page) continue;
            // Two rectangles are far enough apart when one axis alone has the gap; the other may
            // overlap. With padding 2 and a 60 wide rectangle at x 2, its right neighbour may
            // start at 64 but not at 63.
            const bool apart = int64_t{a.x} + placedSize(i).w + p <= b.x || int64_t{b.x} + placedSize(j).w + p <= a.x ||
                               int64_t{a.y} + placedSize(i).h + p <= b.y || int64_t{b.y} + placedSize(j).h + p <= a.y;
            EXPECT_TRUE(apart) << i << " and " << j;
        }
    }
}

// The same seed repeats the same sizes with one standard library. The distribution's results are
// not fixed by the standard, so another library may give other sizes, and expectations should not
// rest on exact ones.
std::vector<Size> RandomSizes(size_t count, uint32_t low, uint32_t high, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> side(low, high);
    std::vector<Size> sizes(count);
    for (Size& s : sizes) s = {side(random), side(random)};
    return sizes;
}

TEST(PagePacker, PagesAreSoundUnderEveryLimit) {
    struct Case {
        PageLimits limits;
        size_t count;
    };
    // Sides go up to 40, so every rectangle fits even the narrowest case: 40 plus padding 2 on
    // both sides is 44, well below 200.
    const Case cases[] = {
        {{4096, 4096, 0, false, false}, 40},  {{4096, 4096, 3, false, false}, 40},
        {{256, 256, 1, true, false}, 120},    {{300, 200, 2, false, true}, 90},
        {{128, 512, 0, true, true}, 70},      {{4096, 4096, 0, false, false}, 600},
    };
    for (const Case& c : cases) {
        const std::vector<Size> sizes = RandomSizes(c.count, 1, 40, static_cast<uint32_t>(c.count));
        const PackedPages packed = PackPages(sizes, c.limits);
        ExpectSoundPages(sizes, packed, c.limits);
        EXPECT_EQ(PackPages(sizes, c.limits).places.size(), packed.places.size());
        // The same input must give the same layout each time, or a sheet would change without any
        // change in its frames.
        const PackedPages again = PackPages(sizes, c.limits);
        for (size_t k = 0; k < sizes.size(); ++k)
            EXPECT_TRUE(again.places[k].x == packed.places[k].x && again.places[k].y == packed.places[k].y &&
                        again.places[k].page == packed.places[k].page);
    }
}

// Against the area the rectangles cover: a single page stays close to it.
TEST(PagePacker, OnePageWastesLittle) {
    // mostWaste is the largest part of the page that may stay empty, from 0 to 1.
    struct Case {
        std::vector<Size> sizes;
        double mostWaste;
    };
    std::vector<Size> icons;  // desktop icons: a few sizes, many of each
    for (uint32_t side : {16u, 24u, 32u, 48u, 64u})
        for (int k = 0; k < 12; ++k) icons.push_back({side, side});
    // The 64 squares of 32 x 32 cover 65536 pixels, exactly a 256 x 256 page, so no waste at all
    // is allowed there. The icons cover 99072 pixels, and 0.15 lets their page reach about 116555.
    const Case cases[] = {{RandomSizes(40, 8, 64, 7), 0.25}, {icons, 0.15}, {RandomSizes(300, 4, 48, 9), 0.15},
                          {std::vector<Size>(64, Size{32, 32}), 0.0}};
    for (const Case& c : cases) {
        const PackedPages packed = PackPages(c.sizes, PageLimits{});
        // All the area is compared with the first page, so the measure means something only when
        // there is no second one.
        ASSERT_EQ(packed.pages.size(), 1u);
        uint64_t area = 0;
        for (const Size& s : c.sizes) area += uint64_t{s.w} * s.h;
        const double page = double(packed.pages[0].w) * packed.pages[0].h;
        EXPECT_LE(1.0 - area / page, c.mostWaste + 1e-9) << packed.pages[0].w << "x" << packed.pages[0].h;
    }
}

TEST(PagePacker, SeveralPagesWhenOneIsTooSmall) {
    const std::vector<Size> sizes(50, Size{60, 60});
    PageLimits limits;
    limits.maxWidth = limits.maxHeight = 256;
    limits.padding = 2;
    const PackedPages packed = PackPages(sizes, limits);
    ExpectSoundPages(sizes, packed, limits);
    // Three pages hold 48 of the 50 squares, so a fourth is needed for the last two.
    EXPECT_EQ(packed.pages.size(), 4u);  // 16 a page: (256 - 2) / 62 = 4 each way
    // Padding counts on both sides: 253 + 4 is 257, one too many for 256, while 252 + 4 fits
    // exactly.
    EXPECT_FALSE(FitsPage({253, 10}, limits));
    EXPECT_TRUE(FitsPage({252, 252}, limits));
}

// 187 trimmed sprites, as a game's art gives them: varied sizes, and the frames of
// one character about as wide as each other (which once gave a 4024x141 page).
TEST(PagePacker, PagesAreCloseToSquareUnlessAreaDemands) {
    std::mt19937 random(187);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Size> varied, character;
    for (int k = 0; k < 187; ++k) {
        // Spreads the sides evenly by ratio and not by length, so small sprites are more frequent
        // than large ones. A draw of 0 gives 8, a draw of 0.5 gives 30, and the result stays below
        // 114.
        const auto side = [&] { return static_cast<uint32_t>(8 * std::pow(114.0 / 8, unit(random))); };
        // Every tenth sprite is made flat by quartering its height. The smallest side, 8, would
        // give 2, so 4 is set as the floor.
        varied.push_back({side(), k % 10 == 0 ? std::max<uint32_t>(4, side() / 4) : side()});
        // Widths run from 100 to 114 and heights from 8 to 47, so these frames stack easily into
        // one narrow column or one long row.
        character.push_back({100 + static_cast<uint32_t>(random() % 15), 8 + static_cast<uint32_t>(random() % 40)});
    }
    for (const std::vector<Size>& sizes : {varied, character}) {
        for (uint32_t padding : {0u, 1u}) {
            PageLimits limits;
            limits.padding = padding;
            const PackedPages packed = PackPages(sizes, limits);
            ExpectSoundPages(sizes, packed, limits);
            ASSERT_EQ(packed.pages.size(), 1u);
            const Size page = packed.pages[0];
            EXPECT_LE(std::max(page.w, page.h), 2 * std::min(page.w, page.h)) << page.w << "x" << page.h;
            uint64_t area = 0;
            // Each frame is counted with one padding to its right and below. That space is
            // unavoidable and should not be held against the packer as waste.
            for (const Size& s : sizes) area += uint64_t{s.w + padding} * (s.h + padding);
            EXPECT_GE(double(area) / (double(page.w) * page.h), 0.85) << page.w << "x" << page.h;
        }
    }
    // A long strip of wide frames has to be long: area demands it.
    const PackedPages strip = PackPages(std::vector<Size>(20, Size{1000, 10}), PageLimits{1000, 4096, 0, false, false});
    EXPECT_EQ(strip.pages[0].w, 1000u);
    EXPECT_EQ(strip.pages[0].h, 200u);
}

// Turning is taken only where it saves area: tall frames on a short page lie down.
TEST(PagePacker, FramesTurnOnlyWhereThatSavesArea) {
    PageLimits limits{4096, 40, 0, false, false};
    // FitsPage judges the frame as it is given: 60 is too tall for 40, although the frame would
    // fit lying down.
    EXPECT_FALSE(FitsPage({10, 60}, limits));
    const std::vector<Size> mixed = {{60, 10}, {60, 10}, {10, 30}, {10, 30}};
    // The same frames are packed with turning forbidden and then allowed, so the two page areas
    // can be compared directly.
    const PackedPages upright = PackPages(mixed, limits, false), turned = PackPages(mixed, limits, true);
    ExpectSoundPages(mixed, upright, limits);
    ExpectSoundPages(mixed, turned, limits);
    for (const Placement& place : upright.places) EXPECT_FALSE(place.turned);
    uint64_t uprightArea = uint64_t{upright.pages[0].w} * upright.pages[0].h;
    uint64_t turnedArea = uint64_t{turned.pages[0].w} * turned.pages[0].h;
    EXPECT_LE(turnedArea, uprightArea);
    const bool anyTurned = std::any_of(turned.places.begin(), turned.places.end(), [](const Placement& p) { return p.turned; });
    // This holds in both directions: a smaller page must come from a turn, and with no gain in
    // area no frame may be turned.
    EXPECT_EQ(anyTurned, turnedArea < uprightArea);
    // Squares never turn.
    const PackedPages squares = PackPages(std::vector<Size>(9, Size{8, 8}), PageLimits{}, true);
    for (const Placement& place : squares.places) EXPECT_FALSE(place.turned);
}

// Fills the buffer with a byte pattern that steps by 31. As 31 is odd, the values repeat only
// after 256 bytes, or 64 pixels, so no two pixels of an image up to 8 x 8 are alike and a
// misplaced pixel shows.
RgbaImage Filled(uint32_t w, uint32_t h, uint32_t seed) {
    RgbaImage image = RgbaImage::Blank(w, h);
    for (size_t k = 0; k < image.rgba.size(); ++k) image.rgba[k] = static_cast<uint8_t>(k * 31 + seed * 7 + 1);
    return image;
}

TEST(FramePixels, TheAlphaBoxKeepsEveryVisiblePixel) {
    RgbaImage image = RgbaImage::Blank(9, 7);
    EXPECT_EQ(AlphaBox(image), (Box{0, 0, 1, 1}));  // nothing visible: one clear pixel
    image.Pixel(2, 5)[3] = 1;
    // Alpha 1 is the least visible value and must already count.
    EXPECT_EQ(AlphaBox(image), (Box{2, 5, 1, 1}));
    image.Pixel(6, 1)[3] = 255;
    image.Pixel(4, 3)[0] = 200;  // colour under alpha 0 is not kept
    // The visible pixels are (2, 5) and (6, 1), so the box runs from 2 to 6 across and from 1 to 5
    // down. Both ends are included, which gives 6 - 2 + 1 = 5 each way.
    EXPECT_EQ(AlphaBox(image), (Box{2, 1, 5, 5}));
    const RgbaImage full = Filled(3, 2, 1);
    // The pattern gives all six pixels of this image an alpha above 0, so nothing may be trimmed.
    EXPECT_EQ(AlphaBox(full), (Box{0, 0, 3, 2}));
}

TEST(FramePixels, FingerprintsTellFramesApart) {
    const RgbaImage a = Filled(8, 8, 1), b = Filled(8, 8, 1);
    // The images are separate buffers with equal contents, so the match must come from the pixels
    // and not from where they are stored.
    EXPECT_EQ(FingerprintOf(a, {1, 1, 3, 3}), FingerprintOf(b, {1, 1, 3, 3}));
    EXPECT_TRUE(SamePixels(a, {1, 1, 3, 3}, b, {1, 1, 3, 3}));
    RgbaImage c = Filled(8, 8, 1);
    // Flips the lowest alpha bit of one pixel inside the compared box, the smallest difference a
    // frame can have.
    c.Pixel(2, 2)[3] ^= 1;
    EXPECT_FALSE(FingerprintOf(a, {1, 1, 3, 3}) == FingerprintOf(c, {1, 1, 3, 3}));
    EXPECT_FALSE(SamePixels(a, {1, 1, 3, 3}, c, {1, 1, 3, 3}));
    // The same bytes in another shape are another frame.
    EXPECT_FALSE(FingerprintOf(a, {0, 0, 4, 2}) == FingerprintOf(a, {0, 0, 2, 4}));
}

TEST(FramePixels, ExtrusionRepeatsTheEdges) {
    const RgbaImage source = Filled(5, 4, 3);
    // The box leaves source pixels on all four sides. Extrusion that read those neighbours instead
    // of repeating the frame's own edge would give other colours.
    const Box box{1, 1, 3, 2};
    for (uint32_t extrude : {0u, 1u, 3u}) {
        RgbaImage page = RgbaImage::Blank(12, 12);
        PutFrame(page, 4, 5, source, box, extrude);
        // The whole page is checked and not just the frame, so anything drawn beyond the extruded
        // edge fails too. At extrude 3 the drawing covers x 1 to 9 and y 2 to 9, which still fits
        // in 12 x 12.
        for (uint32_t y = 0; y < page.height; ++y) {
            for (uint32_t x = 0; x < page.width; ++x) {
                // Position relative to the frame, signed because pixels to the left of it or above
                // it are negative.
                const int64_t fx = int64_t{x} - 4, fy = int64_t{y} - 5;
                const bool inside = fx >= -int64_t{extrude} && fx < 3 + int64_t{extrude} && fy >= -int64_t{extrude} &&
                                    fy < 2 + int64_t{extrude};
                const uint8_t clear[4] = {0, 0, 0, 0};
                const uint8_t* expected = clear;
                if (inside) {
                    // Clamping picks the nearest frame pixel, which also fills the corners. With
                    // extrude 3, page pixel (1, 2) lies at (-3, -3), is clamped to (0, 0) and must
                    // equal source pixel (1, 1).
                    const auto sx = static_cast<uint32_t>(std::clamp<int64_t>(fx, 0, 2));
                    const auto sy = static_cast<uint32_t>(std::clamp<int64_t>(fy, 0, 1));
                    expected = source.Pixel(box.x + sx, box.y + sy);
                }
                EXPECT_TRUE(std::equal(expected, expected + 4, page.Pixel(x, y)))
                    << "extrude " << extrude << " at " << x << "," << y;
            }
        }
    }
}

// Every format written and read back: rectangles, offsets, turns, pages and the
// premultiplied flag as written.
TEST(SheetMaps, WrittenMapsReadBack) {
    SheetMap map;
    map.pages = {{"a-0.png", 64, 32}, {"a-1.png", 16, 16}};
    // The frames cover the separate cases: trimmed, untrimmed, turned, and a name beyond ASCII on
    // the second page. The turned frame is entered as 7 x 3 in both boxes, its size before
    // turning. walk_2 stands before walk_10, so sorting by plain text would break the order.
    map.frames = {{"walk_2.png", 0, {3, 4, 5, 6}, true, {1, 2, 5, 6}, 9, 10},
                  {"walk_10.png", 0, {10, 4, 5, 6}, false, {0, 0, 5, 6}, 5, 6},
                  {"turned.png", 0, {20, 4, 7, 3}, true, {0, 1, 7, 3}, 8, 5, true},
                  {"\xc3\xa9.png", 1, {0, 0, 16, 16}, false, {0, 0, 16, 16}, 16, 16}};
    const MapMaker maker{"pngtool", "1"};
    for (MapFormat format : {MapFormat::Hash, MapFormat::Array, MapFormat::Textures, MapFormat::Pixi, MapFormat::Libgdx,
                             MapFormat::Starling, MapFormat::Css}) {
        for (size_t pages : {size_t{1}, size_t{2}}) {
            // A format that writes one map for each page cannot describe both pages in a single
            // text, so it is tried with one page only.
            if (pages == 2 && MapPerPage(format, 2)) continue;
            SheetMap written = map;
            written.pages.resize(pages);
            // Only the last frame lies on the second page. It has to go along with that page, so a
            // frame added for page 1 must also be removed here.
            if (pages == 1) written.frames.pop_back();
            // A format that cannot record turning would return such a frame differently, so it is
            // left out before writing.
            if (!HoldsRotated(format)) std::erase_if(written.frames, [](const MapFrame& f) { return f.rotated; });
            written.premultiplied = HoldsPremultiplied(format);
            // ReadMap is given only the text and has to recognise the format by itself.
            const ReadSheet back = ReadMap(MapText(written, format, maker));
            const std::string where = std::string(FormatName(format)) + " " + std::to_string(pages);
            EXPECT_EQ(TurnsClockwise(back.format), TurnsClockwise(format)) << where;
            EXPECT_EQ(back.map.premultiplied, written.premultiplied) << where;
            ASSERT_EQ(back.map.pages.size(), pages) << where;
            ASSERT_EQ(back.map.frames.size(), written.frames.size()) << where;
            for (size_t k = 0; k < back.map.frames.size(); ++k) {
                const MapFrame &a = back.map.frames[k], &b = written.frames[k];
                EXPECT_EQ(a.name, b.name) << where;  // in the order written
                EXPECT_EQ(a.page, b.page) << where;
                EXPECT_EQ(a.frame, b.frame) << where << " " << b.name;
                EXPECT_EQ(a.placed, b.placed) << where << " " << b.name;
                EXPECT_EQ(a.rotated, b.rotated) << where << " " << b.name;
                EXPECT_EQ(a.sourceW, b.sourceW) << where;
                EXPECT_EQ(a.sourceH, b.sourceH) << where;
            }
            EXPECT_EQ(back.map.pages[0].image, "a-0.png") << where;
        }
    }
}

TEST(SheetMaps, CssNamesAndTrimmedFrames) {
    // A digit cannot start a CSS name, so 1up has its first character written as its code, 31 in
    // hexadecimal, and the space after it ends the escape. The same holds for a digit after one
    // leading hyphen. Punctuation takes a plain backslash, and bytes beyond ASCII pass unchanged.
    const std::pair<std::string, std::string> selectors[] = {
        {"1up", ".\\31 up"},         {"walk_2", ".walk_2"},        {"-2x", ".-\\32 x"},     {"-", ".\\-"},
        {"a.b", ".a\\.b"},           {"hero/run", ".hero\\/run"},  {"caf\xc3\xa9", ".caf\xc3\xa9"},
        {"x:y(1)", ".x\\:y\\(1\\)"}, {"tab\x01", ".tab\\1 "},      {"--a", ".--a"},
    };
    for (const auto& [cssClass, selector] : selectors) EXPECT_EQ(CssSelectorOf(cssClass), selector) << cssClass;
    EXPECT_EQ(CssClassOf("my icon.v2.png"), "my_icon.v2");
    // The last dot comes before the slash, so what follows it is part of a folder name and not a
    // file ending.
    EXPECT_EQ(CssClassOf("v1.0/run"), "v1.0/run");
    SheetMap map;
    // The spaces and quotes in this name show that the address is quoted and that quotes inside it
    // are escaped.
    map.pages = {{"pages/a \"0\".png", 64, 32}};
    map.frames = {{"1up.png", 0, {3, 4, 5, 6}, true, {1, 2, 5, 6}, 9, 10},
                  {"walk.png", 0, {10, 4, 5, 6}, false, {0, 0, 5, 6}, 5, 6}};
    // The first frame was trimmed from 9 x 10 to 5 x 6 at (1, 2). Padding restores the lost
    // margin: 2 above, 9 - 1 - 5 = 3 right, 10 - 2 - 6 = 2 below and 1 left. With border-box the
    // width includes that padding, and content-box keeps neighbouring frames from showing in it.
    // The untrimmed frame needs none of this.
    EXPECT_EQ(MapText(map, MapFormat::Css, {}),
              ".\\31 up { background: url(\"pages/a \\\"0\\\".png\") -3px -4px no-repeat content-box; "
              "box-sizing: border-box; width: 9px; height: 10px; padding: 2px 3px 2px 1px; }\n"
              ".walk { background: url(\"pages/a \\\"0\\\".png\") -10px -4px; width: 5px; height: 6px; }\n");
}

TEST(SheetMaps, LibgdxNumbersTheFramesOfAnAnimation) {
    SheetMap map;
    map.pages = {{"atlas.png", 32, 32}};
    for (const char* name : {"run_2.png", "run_10.png", "idle.png"})
        map.frames.push_back({name, 0, {0, 0, 4, 4}, false, {0, 0, 4, 4}, 4, 4});
    map.animations = {{"run", {"run_2.png", "run_10.png"}}};
    const std::string text = MapText(map, MapFormat::Libgdx, {});
    // Frames of an animation share its name and differ by index, taken from the number in the
    // frame name. idle belongs to no animation and gets no index.
    EXPECT_EQ(text,
              "atlas.png\nsize: 32, 32\nformat: RGBA8888\nfilter: Nearest, Nearest\nrepeat: none\n"
              "run\n  bounds: 0, 0, 4, 4\n  index: 2\nrun\n  bounds: 0, 0, 4, 4\n  index: 10\n"
              "idle\n  bounds: 0, 0, 4, 4\n");
    const ReadSheet back = ReadMap(text);
    ASSERT_EQ(back.map.frames.size(), 3u);
    // The text holds only run and index 2, so the reader has to put the underscore, the number and
    // the ending back.
    EXPECT_EQ(back.map.frames[0].name, "run_2.png");
    EXPECT_EQ(back.map.frames[1].name, "run_10.png");
    EXPECT_EQ(back.map.frames[2].name, "idle.png");
}

TEST(FrameNamesTest, PathsBelowTheRootAndAnimations) {
    // With no root given, the folder shared by all paths, art, is taken off. The ending keeps its
    // own capitals.
    EXPECT_EQ(FrameNames({"art/hero/run_1.png", "art/enemy/run_1.PNG"}, {NameSource::Path, "", false}),
              (std::vector<std::string>{"hero/run_1.png", "enemy/run_1.PNG"}));
    EXPECT_EQ(FrameNames({"art/hero/run_1.png", "art/enemy/run_1.PNG"}, {NameSource::Path, "art", true}),
              (std::vector<std::string>{"hero/run_1", "enemy/run_1"}));
    EXPECT_EQ(FrameNames({"a/x.png"}, {NameSource::Path, "", false}), (std::vector<std::string>{"x.png"}));
    // A path outside the given root has no name below it, so the call fails instead of inventing
    // one.
    EXPECT_THROW(FrameNames({"art/a.png", "other/b.png"}, {NameSource::Path, "art", false}), ESheetError);
    try {
        // Both files would be called run_1.png by default. The error is caught by hand because its
        // text must name both paths, so that the user can find the clash.
        FrameNames({"hero/run_1.png", "enemy/run_1.png"}, {});
        ADD_FAILURE() << "a clash was taken";
    } catch (const ESheetError& error) {
        EXPECT_NE(error.Message().find("hero/run_1.png and enemy/run_1.png"), std::string::npos) << error.Message();
    }
    // These names differ until the ending is removed; then both are x, so the clash has to be
    // looked for in the finished names.
    EXPECT_THROW(FrameNames({"a/x.png", "b/x.PNG"}, {NameSource::File, "", true}), ESheetError);

    const std::vector<MapAnimation> animations = FindAnimations(
        {"run_10.png", "run_2.png", "run_1.png", "walk-01.png", "walk-02.png", "idle.png", "jump_1.png", "a/1.png",
         "a/2.png", "x1.png", "x01.png", "hero/run_1", "hero/run_2"});
    // Only four groups qualify. idle has no number, jump has a single frame, and x1 and x01 both
    // stand for number 1. The two files in folder a consist of a number alone, so the folder gives
    // the name.
    ASSERT_EQ(animations.size(), 4u);
    EXPECT_EQ(animations[0].name, "a");
    EXPECT_EQ(animations[1].name, "hero/run");
    EXPECT_EQ(animations[2].name, "run");
    // Frames play by number, whatever order they came in: 10 was given first and ends up last.
    EXPECT_EQ(animations[2].frames, (std::vector<std::string>{"run_1.png", "run_2.png", "run_10.png"}));
    EXPECT_EQ(animations[3].name, "walk");
    EXPECT_EQ(animations[3].frames, (std::vector<std::string>{"walk-01.png", "walk-02.png"}));
}

TEST(FramePixels, TurnsAndPremultiplication) {
    const RgbaImage source = Filled(5, 4, 3);
    const Box box{1, 1, 3, 2};
    for (bool clockwise : {true, false}) {
        const RgbaImage turned = Turned(source, box, clockwise);
        // A quarter turn swaps the sides, so the 3 x 2 box becomes 2 x 3.
        ASSERT_EQ(turned.width, 2u);
        ASSERT_EQ(turned.height, 3u);
        // The top left pixel goes to the top right corner clockwise, the bottom left otherwise.
        const uint8_t* corner = clockwise ? turned.Pixel(1, 0) : turned.Pixel(0, 2);
        EXPECT_TRUE(std::equal(corner, corner + 4, source.Pixel(1, 1)));
        // Turning the other way must undo the first turn. This checks every pixel, where the
        // corner above only fixes the direction.
        const RgbaImage back = Turned(turned, {0, 0, 2, 3}, !clockwise);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x) EXPECT_TRUE(std::equal(back.Pixel(x, y), back.Pixel(x, y) + 4, source.Pixel(1 + x, 1 + y)));
    }
    // The column is the colour and the row is the alpha, so the 65536 pixels hold every possible
    // pair once.
    RgbaImage pixels = RgbaImage::Blank(256, 256);
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t c = 0; c < 256; ++c) {
            uint8_t* p = pixels.Pixel(c, a);
            p[0] = p[1] = p[2] = static_cast<uint8_t>(c);
            p[3] = static_cast<uint8_t>(a);
        }
    RgbaImage premultiplied = pixels;
    Premultiply(premultiplied);
    RgbaImage back = premultiplied;
    Unpremultiply(back);
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t c = 0; c < 256; ++c) {
            // Adding 127 before dividing rounds to the nearest value: colour 150 at alpha 100
            // gives 15127 / 255 = 59, where the exact result is 58.8.
            EXPECT_EQ(premultiplied.Pixel(c, a)[0], (c * a + 127) / 255);
            // Back within one level of the original once both are times alpha.
            const int64_t was = (c * a + 127) / 255, now = (int64_t{back.Pixel(c, a)[0]} * a + 127) / 255;
            EXPECT_LE(std::abs(was - now), 1) << c << " " << a;
        }
}

TEST(SheetMaps, NamesFromAMapAreJudged) {
    // Two dots are refused only as a whole part of the path, so ..walk.png is a good name while
    // a/.. is not. Absolute paths, a slash at the end, control characters and bytes that are not
    // UTF-8 are refused as well.
    const std::pair<std::string, bool> names[] = {
        {"walk.png", true},        {"sub/walk.png", true},   {"..walk.png", true},      {"", false},
        {"/etc/passwd", false},    {"../up.png", false},     {"a/../../b.png", false},  {"a/..", false},
        {"tab\there.png", false},  {"nl\n.png", false},      {"del\x7f.png", false},    {"bad\xff.png", false},
        {"folder/", false},
    };
    for (const auto& [name, good] : names) EXPECT_EQ(ProblemWithName(name).empty(), good) << name;
    EXPECT_TRUE(IsUtf8("caf\xc3\xa9"));
    // These two bytes spell the slash, 0x2F, which has to be written as one byte.
    EXPECT_FALSE(IsUtf8("\xc0\xaf"));          // overlong
    EXPECT_FALSE(IsUtf8("\xed\xa0\x80"));      // a surrogate
    // The first byte announces three, and only two are there.
    EXPECT_FALSE(IsUtf8("\xe2\x82"));          // cut short
}

}  // namespace

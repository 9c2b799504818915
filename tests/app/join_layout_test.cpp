// pngtool join's layouts and output settings, each against an independent expectation:
// Pillow compositing the inputs at hand-computed places, libpng decoding inputs and
// strips, and the sprite map checked by a script that crops the strip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app_fixtures.h"
#include "support/libpng_oracle.h"
#include "tool_runner.h"

using namespace pngcodec;

using namespace apptest;

#ifdef PNGTOOL_PATH

namespace {

using tooltest::Result;
using tooltest::RunTool;

using tooltest::HavePillow;
using tooltest::RunPython;

// Pillow composites each file over the background at its place, as an RGB picture.
// Arguments: width height #RRGGBB then file:x:y for each tile.
constexpr const char* CompositeScript = R"(
import sys
from PIL import Image
w, h, bg = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
canvas = Image.new('RGBA', (w, h), tuple(int(bg[k:k + 2], 16) for k in (1, 3, 5)) + (255,))
for tile in sys.argv[4:]:
    name, x, y = tile.split(':')
    canvas.alpha_composite(Image.open(name).convert('RGBA'), (int(x), int(y)))
sys.stdout.buffer.write(canvas.convert('RGB').tobytes())
)";

// One input and the pixel of its top left corner in the strip. The order in a vector is also the
// order of the inputs on the command line, so it decides which cell each gets.
struct Placed {
    std::string file;
    int x, y;
};

// The largest channel difference; -1 when the sizes differ.
int LargestDifference(const Picture& picture, const Bytes& rgb) {
    // Compares just the number of bytes, so 4 x 6 and 6 x 4 would both pass; callers check width
    // and height themselves.
    if (rgb.size() != picture.pixels.size() * 3) return -1;
    int largest = 0;
    for (size_t k = 0; k < picture.pixels.size(); ++k) {
        const Rgb& c = picture.pixels[k];
        // The channels are promoted to int before subtracting, so 10 - 250 gives -240 and counts
        // as 240 instead of wrapping to 16.
        for (int d : {c.r - rgb[3 * k], c.g - rgb[3 * k + 1], c.b - rgb[3 * k + 2]}) largest = std::max(largest, std::abs(d));
    }
    return largest;
}

// Gives each test the same small inputs in a fresh folder. The tool runs in that folder with bare
// file names, and its output is read back with Decode or DecodeRgb, so pngtool's own reader never
// judges its own strip.
class JoinLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected places in the tests are worked out from these sizes: a, b, c and half are 4
        // x 3, tall is 2 x 5 and flat is 3 x 2. Changing one means working out the tables again.
        Write("a.png", RgbPng(Pattern(4, 3, 1)));
        Write("b.png", RgbPng(Pattern(4, 3, 2)));
        Write("c.png", RgbPng(Pattern(4, 3, 3)));
        Write("half.png", RgbaPng(4, 3, {200, 40, 40}, 128));
        Write("tall.png", RgbPng(Pattern(2, 5, 4)));
        Write("flat.png", RgbPng(Pattern(3, 2, 5)));
    }
    void Write(const std::string& name, const Bytes& bytes) { testpng::WriteFile(folder / name, bytes); }
    testpng::LibpngImage Decode(const std::string& name) {
        testpng::LibpngImage image;
        std::string error;
        // EXPECT and not ASSERT, since an ASSERT can't be used in a function that returns a value.
        // After a failure the caller gets whatever the image holds, and the message names the file
        // and libpng's error.
        EXPECT_TRUE(testpng::DecodeWithLibpng(testpng::ReadFile(folder / name), image, error)) << name << ": " << error;
        return image;
    }
    ScratchFolder folder;
};

}  // namespace

TEST_F(JoinLayoutTest, TilesLieWherePillowPutsThemOverTheBackground) {
    if (!HavePillow()) GTEST_SKIP() << "needs Pillow (python3-pil)";
    // The options under test, and the size, background and places they must lead to. The places
    // are given to Pillow and never to the tool, which has to arrive at them from the options.
    struct Case {
        std::vector<std::string> options;
        uint32_t width, height;
        std::string background;
        std::vector<Placed> tiles;
    };
    // For columns 2, gap 1 and end alignment with mixed sizes, cells are 4 x 5 and start at x 0
    // and 5, y 0 and 6. a sits at y 5 - 3 = 2, tall at x 5 + 4 - 2 = 7, and flat at x 4 - 3 = 1, y
    // 6 + 5 - 2 = 9. Centring rounds down: flat in a row 5 high goes to y 1, from (5 - 2) / 2. A
    // column count above the number of inputs still sets the width, so four columns give 16
    // pixels.
    const std::vector<Case> cases = {
        {{"--vertical"}, 4, 6, "#ffffff", {{"a.png", 0, 0}, {"b.png", 0, 3}}},
        // The last row partly filled: its empty cell is background.
        {{"--columns", "2"}, 8, 6, "#ffffff", {{"a.png", 0, 0}, {"b.png", 4, 0}, {"c.png", 0, 3}}},
        {{"--columns", "4"}, 16, 3, "#ffffff", {{"a.png", 0, 0}, {"b.png", 4, 0}}},
        {{"--gap", "2"}, 10, 3, "#ffffff", {{"a.png", 0, 0}, {"b.png", 6, 0}}},
        {{"--columns", "2", "--gap", "1", "--background", "#336699"}, 9, 7, "#336699",
         {{"a.png", 0, 0}, {"b.png", 5, 0}, {"c.png", 0, 4}}},
        // Half-transparent pixels over the background, not over white.
        {{"--background", "red"}, 8, 3, "#ff0000", {{"half.png", 0, 0}, {"a.png", 4, 0}}},
        {{"--vertical", "--gap", "3", "--background", "cyan"}, 4, 9, "#00ffff",
         {{"half.png", 0, 0}, {"half.png", 0, 6}}},
        // Mixed sizes: a row as tall as its tallest image, each alignment.
        {{"--mixed"}, 9, 5, "#ffffff", {{"a.png", 0, 0}, {"tall.png", 4, 0}, {"flat.png", 6, 0}}},
        {{"--mixed", "--align", "center"}, 9, 5, "#ffffff", {{"a.png", 0, 1}, {"tall.png", 4, 0}, {"flat.png", 6, 1}}},
        {{"--mixed", "--align", "end", "--background", "black"}, 9, 5, "#000000",
         {{"a.png", 0, 2}, {"tall.png", 4, 0}, {"flat.png", 6, 3}}},
        // A column as wide as its widest image.
        {{"--mixed", "--vertical", "--align", "center"}, 4, 10, "#ffffff",
         {{"a.png", 0, 0}, {"tall.png", 1, 3}, {"flat.png", 0, 8}}},
        {{"--mixed", "--vertical", "--align", "end", "--gap", "1"}, 4, 12, "#ffffff",
         {{"a.png", 0, 0}, {"tall.png", 2, 4}, {"flat.png", 1, 10}}},
        // Grid cells as large as the largest image (4 x 5).
        {{"--mixed", "--columns", "2", "--gap", "1", "--align", "end"}, 9, 11, "#ffffff",
         {{"a.png", 0, 2}, {"tall.png", 7, 0}, {"flat.png", 1, 9}}},
        {{"--mixed", "--columns", "2", "--align", "center", "--background", "#0a0b0c"}, 8, 10, "#0a0b0c",
         {{"a.png", 0, 1}, {"tall.png", 5, 0}, {"flat.png", 0, 6}}},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& option : c.options) name += option + " ";
        SCOPED_TRACE(name);
        std::vector<std::string> args{"join"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", "strip.png"});
        std::vector<std::string> oracleArgs{std::to_string(c.width), std::to_string(c.height), c.background};
        // One loop fills both argument lists, so the tool and Pillow get the same files in the
        // same order.
        for (const Placed& tile : c.tiles) {
            args.push_back(tile.file);
            oracleArgs.push_back(tile.file + ":" + std::to_string(tile.x) + ":" + std::to_string(tile.y));
        }
        Result r = RunTool(folder, args);
        // Stops the test on failure, because strip.png from the case before would still be there
        // and be taken for this one's result.
        ASSERT_EQ(r.status, 0) << r.err;
        const Picture strip = DecodeRgb(testpng::ReadFile(folder / "strip.png"));
        ASSERT_EQ(strip.width, c.width);
        ASSERT_EQ(strip.height, c.height);
        const std::string expected = RunPython(folder, CompositeScript, oracleArgs);
        // The codec's blend divides by 256 with a bias, Pillow rounds a division by 255.
        EXPECT_LE(LargestDifference(strip, Bytes(expected.begin(), expected.end())), 1);
        // A size mismatch is reported as -1, which the upper limit of 1 would let through.
        EXPECT_GE(LargestDifference(strip, Bytes(expected.begin(), expected.end())), 0);
    }
}

TEST_F(JoinLayoutTest, TransparentBackgroundKeepsEveryInputsColoursAndAlpha) {
    testpng::LibpngWriteOptions palette;
    // Three entries of RGB: (10, 20, 30), (40, 50, 60) and (70, 80, 90). The alpha list below is
    // shorter than the palette, and PNG takes entries without a value as opaque.
    palette.paletteRGB = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    palette.trns = {0, 128};  // the third entry opaque
    testpng::LibpngWriteOptions rgbKey;
    // Three 16-bit big-endian samples: the colour (1, 2, 3) is transparent.
    rgbKey.trns = {0, 1, 0, 2, 0, 3};
    testpng::LibpngWriteOptions grayKey;
    // One 16-bit sample: grey value 1, on the 2-bit scale of 0 to 3, is transparent.
    grayKey.trns = {0, 1};
    // Fully transparent pixels keep their own colours.
    Write("rgba.png", testpng::EncodeWithLibpng(3, 2, 6, 8, {10, 20, 30, 0, 200, 100, 50, 128, 1, 2, 3, 255,
                                                             90, 80, 70, 1, 0, 0, 0, 0, 255, 255, 255, 254}));
    // Two 4-bit indexes to a byte, and each row starts on a new byte: 0x01, 0x20 is 0, 1, 2 with
    // four unused bits, and 0x12, 0x00 is 1, 2, 0.
    Write("palette.png", testpng::EncodeWithLibpng(3, 2, 3, 4, {0x01, 0x20, 0x12, 0x00}, palette));
    // Grey and alpha of 16 bits each, so four bytes a pixel. The strip has 8 bits per channel, so
    // these samples must be reduced just as libpng reduces them for the expectation.
    Write("gray16.png", testpng::EncodeWithLibpng(2, 2, 4, 16, {0x12, 0x34, 0x00, 0xff, 0xab, 0xcd, 0x80, 0x01,
                                                               0x00, 0x00, 0xff, 0xff, 0x77, 0x00, 0x00, 0x00}));
    // (1, 2, 3) matches the key at three pixels, while (1, 2, 4) misses it by one and must stay
    // opaque.
    Write("rgbkey.png", testpng::EncodeWithLibpng(3, 2, 2, 8, {1, 2, 3, 4, 5, 6, 1, 2, 3, 1, 2, 4, 9, 9, 9, 1, 2, 3},
                                                  rgbKey));
    // Four 2-bit samples to a byte, the last one unused: the rows are 1, 2, 1 and 3, 1, 0. The
    // three pixels of value 1 are transparent.
    Write("graykey.png", testpng::EncodeWithLibpng(3, 2, 0, 2, {0b01100100, 0b11010000}, grayKey));
    // The largest input is 3 x 2, so with a gap of 1 the cells start at x 0, 4 and 8 and at y 0
    // and 3. The sixth cell has no input.
    const std::vector<Placed> tiles = {
        {"rgba.png", 0, 0}, {"palette.png", 4, 0}, {"gray16.png", 8, 0}, {"rgbkey.png", 0, 3}, {"graykey.png", 4, 3}};

    std::vector<std::string> args{"join", "--mixed", "--columns", "3", "--gap", "1", "--background", "transparent",
                                  "-o", "strip.png"};
    for (const Placed& tile : tiles) args.push_back(tile.file);
    Result r = RunTool(folder, args);
    ASSERT_EQ(r.status, 0) << r.err;

    // Gaps and the empty cell are transparent black.
    const uint32_t width = 11, height = 5;
    Bytes expected(size_t{width} * height * 4, 0);
    for (const Placed& tile : tiles) {
        // libpng expands palette, colour key and grey to RGBA here, so the expectation owes
        // nothing to the codec under test.
        const testpng::LibpngImage input = Decode(tile.file);
        // Copies the tile pixel by pixel to its place. Pixel (1, 1) of palette.png, placed at (4,
        // 0), goes to byte ((0 + 1) * 11 + 4 + 1) * 4 = 64.
        for (uint32_t y = 0; y < input.height; ++y)
            for (uint32_t x = 0; x < input.width; ++x)
                for (int k = 0; k < 4; ++k)
                    expected[((static_cast<size_t>(tile.y) + y) * width + tile.x + x) * 4 + k] =
                        input.rgba[(size_t{y} * input.width + x) * 4 + k];
    }
    const testpng::LibpngImage strip = Decode("strip.png");
    EXPECT_EQ(strip.colorType, 6);
    EXPECT_EQ(strip.bitDepth, 8);
    ASSERT_EQ(strip.width, width);
    ASSERT_EQ(strip.height, height);
    // Equal to the last byte, with no tolerance: nothing is blended on a transparent background,
    // so even colours under alpha 0 must survive.
    EXPECT_EQ(strip.rgba, expected);
}

TEST_F(JoinLayoutTest, SpriteMapRectanglesAreWhereEachInputsPixelsAre) {
    if (!HavePillow()) GTEST_SKIP() << "needs Pillow (python3-pil)";
    // Inputs, map and strip lie in three different folders, so a map that wrote names relative to
    // the working folder would fail the check.
    std::filesystem::create_directories(folder / "in");
    std::filesystem::create_directories(folder / "maps");
    for (const std::string name : {"a.png", "tall.png", "flat.png", "half.png"})
        std::filesystem::copy_file(folder / name, folder / ("in/" + name));
    // half.png is given by its full path and the others by relative ones. The script expects the
    // same form for all four once the names are joined to the map's folder.
    Result r = RunTool(folder, {"join", "--mixed", "--columns", "3", "--gap", "2", "--align", "center",
                                "--background", "transparent", "--map", "maps/sheet.json", "-o", "sheet.png",
                                "in/a.png", "in/tall.png", "in/flat.png", folder / "in/half.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Names are resolved against the map's folder; each rectangle crops out its
    // input's exact pixels.
    const std::string check = RunPython(folder, R"(
import json, os, sys
from PIL import Image
folder = 'maps'
m = json.load(open(os.path.join(folder, 'sheet.json')))
strip = Image.open(os.path.join(folder, m['image'])).convert('RGBA')
problems = []
if (m['width'], m['height']) != strip.size: problems.append('size %r' % (strip.size,))
names = [os.path.normpath(os.path.join(folder, s['file'])) for s in m['sprites']]
if names != [os.path.join('in', n) for n in ('a.png', 'tall.png', 'flat.png', 'half.png')]: problems.append('names %r' % names)
for s, name in zip(m['sprites'], names):
    image = Image.open(name).convert('RGBA')
    if (s['w'], s['h']) != image.size: problems.append('%s size' % name)
    crop = strip.crop((s['x'], s['y'], s['x'] + s['w'], s['y'] + s['h']))
    if crop.tobytes() != image.tobytes(): problems.append('%s pixels' % name)
print(' '.join(problems) or 'ok', json.dumps([[s['x'], s['y'], s['w'], s['h']] for s in m['sprites']]))
)", {});
    // Cells of 4 x 5 with centred images, three to a row.
    EXPECT_EQ(check, "ok [[0, 1, 4, 3], [7, 0, 2, 5], [12, 1, 3, 2], [0, 8, 4, 3]]\n");
}

TEST_F(JoinLayoutTest, SmallDecodesToTheSamePixelsAndIsSmallerOnAScreenshot) {
    // Flat areas, a title bar and rows of repeated glyphs, as a screen shot has.
    auto screen = [](uint32_t seed) {
        Picture p = Solid(320, 200, {240, 240, 240});
        for (uint32_t y = 0; y < 200; ++y)
            for (uint32_t x = 0; x < 320; ++x) {
                Rgb& c = p.pixels[size_t{y} * 320 + x];
                // Rows 0 to 19 are the bar. Below it, nine rows out of each 14 carry dark glyph
                // pixels between x 11 and 299, and columns 0 to 5 fade with y, their red going
                // from 190 at row 20 down to 101 at row 199.
                if (y < 20) c = {50, 80, static_cast<uint8_t>(160 + seed)};
                else if (y % 14 < 9 && x > 10 && x < 300 && ((x * 7 + (y % 14) * 3 + seed * (x / 40)) % 11) < 4)
                    c = {20, 20, 20};
                else if (x < 6) c = {static_cast<uint8_t>(200 - y / 2), 200, 210};
            }
        return p;
    };
    Write("shot1.png", RgbPng(screen(1)));
    Write("shot2.png", RgbPng(screen(2)));
    ASSERT_EQ(RunTool(folder, {"join", "-o", "plain.png", "shot1.png", "shot2.png"}).status, 0);
    // The strip written with default settings is the reference: the options below may change how
    // the pixels are stored, but never the pixels.
    const testpng::LibpngImage plain = Decode("plain.png");

    struct Case {
        std::vector<std::string> options;
        int interlace;
    };
    const std::vector<Case> cases = {
        {{"--small"}, 0},
        {{"--small", "--interlace", "1"}, 1},
        {{"--level", "0"}, 0},
        {{"--filters", "up,paeth", "--level", "9"}, 0},
        {{"--fast", "--interlace", "1"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        std::vector<std::string> args{"join"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", "set.png", "shot1.png", "shot2.png"});
        Result r = RunTool(folder, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const testpng::LibpngImage image = Decode("set.png");
        // Checks that the option reached the file's header; the pixels alone wouldn't show whether
        // interlacing was used.
        EXPECT_EQ(image.interlace, c.interlace);
        EXPECT_EQ(image.rgba, plain.rgba);
    }
    // Run again under a name of its own, since the later cases have written over set.png.
    ASSERT_EQ(RunTool(folder, {"join", "--small", "-o", "small.png", "shot1.png", "shot2.png"}).status, 0);
    EXPECT_LT(testpng::ReadFile(folder / "small.png").size(), testpng::ReadFile(folder / "plain.png").size());
}

TEST_F(JoinLayoutTest, DeleteSourcesWorksWithEveryLayoutAfterTheStripIsChecked) {
    struct Case {
        std::vector<std::string> options;
        std::vector<Picture> sources;
        uint32_t width, height;  // 0: the join fails
    };
    // The sizes follow from the sources: two columns of 4 x 3 tiles in two rows make 8 x 6, the
    // mixed column is 3 + 1 + 3 + 1 + 5 = 13 high, and three tiles in a row make 12 x 3.
    const std::vector<Case> cases = {
        {{"--columns", "2", "--background", "transparent", "--map", "map.json"},
         {Pattern(4, 3, 1), Pattern(4, 3, 2), Pattern(4, 3, 3)}, 8, 6},
        {{"--mixed", "--vertical", "--gap", "1"}, {Pattern(4, 3, 1), Pattern(4, 3, 2), Pattern(2, 5, 3)}, 4, 13},
        {{"--small", "--interlace", "1"}, {Pattern(4, 3, 1), Pattern(4, 3, 2), Pattern(4, 3, 3)}, 12, 3},
        // Sizes that differ without --mixed: nothing written, nothing deleted.
        {{"--gap", "1", "--map", "map.json"}, {Pattern(4, 3, 1), Pattern(4, 3, 2), Pattern(2, 5, 3)}, 0, 0},
    };
    const std::vector<std::string> sources = {"s1.png", "s2.png", "s3.png"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        // Written afresh for each case, because a successful join has deleted them.
        for (size_t k = 0; k < sources.size(); ++k) Write(sources[k], RgbPng(c.sources[k]));
        // Removes the output of the case before, so that the existence checks speak of this run.
        // Removing a file that isn't there is no error.
        std::filesystem::remove(folder / "out.png");
        std::filesystem::remove(folder / "map.json");
        std::vector<std::string> args{"join", "--delete-sources"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", "out.png"});
        args.insert(args.end(), sources.begin(), sources.end());
        Result r = RunTool(folder, args);
        // Looks at the last option only, so a case that asks for a map must put --map and its name
        // at the end.
        const bool withMap = c.options.back() == "map.json";
        if (c.width == 0) {
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
            EXPECT_FALSE(std::filesystem::exists(folder / "map.json"));
            // A failed join must leave all three sources, even though the first two had matching
            // sizes and could be read.
            for (const std::string& source : sources) EXPECT_TRUE(std::filesystem::exists(folder / source)) << source;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        const testpng::LibpngImage out = Decode("out.png");
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
        EXPECT_EQ(std::filesystem::exists(folder / "map.json"), withMap);
        // Checked after the strip has been decoded and measured, so the sources are gone and a
        // good strip stands in their place.
        for (const std::string& source : sources) EXPECT_FALSE(std::filesystem::exists(folder / source)) << source;
    }
}

TEST_F(JoinLayoutTest, BadValuesAreUsageErrorsAndWriteNothing) {
    struct Case {
        std::vector<std::string> options;
        std::string problem;
    };
    // 2147483648 is one more than a signed 32-bit integer holds; 2147483647 is still accepted as a
    // gap and fails later on the canvas size. The bad colours cover an unknown name, a missing
    // digit and a digit that isn't hexadecimal.
    const std::vector<Case> cases = {
        {{"--gap", "-1"}, "--gap takes a number of pixels, 0 or more"},
        {{"--gap", "two"}, "--gap takes a number of pixels, 0 or more"},
        {{"--gap", "2147483648"}, "--gap takes a number of pixels, 0 or more"},
        {{"--columns", "0"}, "--columns takes a number of columns, 1 or more"},
        {{"--columns", "-3"}, "--columns takes a number of columns, 1 or more"},
        {{"--columns", "2x"}, "--columns takes a number of columns, 1 or more"},
        {{"--background", "pink"}, "--background takes a colour name, #RRGGBB or transparent, not 'pink'"},
        {{"--background", "#12345"}, "--background takes a colour name, #RRGGBB or transparent, not '#12345'"},
        {{"--background", "#12345g"}, "--background takes a colour name, #RRGGBB or transparent, not '#12345g'"},
        {{"--align", "middle"}, "--align takes start, center or end"},
        {{"--level", "10"}, "--level takes 0 to 9"},
        {{"--filters", "sub,best"}, "--filters takes a list of none,sub,up,average,paeth"},
        {{"--interlace", "2"}, "--interlace takes 0 or 1"},
        {{"--vertical", "--columns", "2"}, "--vertical and --columns do not go together"},
        {{"--small", "--level", "3"}, "--small chooses the filters and level itself: no --level, --filters or --fast with it"},
        {{"--small", "--fast"}, "--small chooses the filters and level itself: no --level, --filters or --fast with it"},
        {{"--map", "a.png"}, "--map names an input: a.png"},
        {{"--map", "out.png"}, "--map names OUT itself"},
    };
    const auto before = folder.Names();
    // The names alone wouldn't show that an input was written over, which is what --map a.png
    // would do if it were let through.
    const Bytes a = testpng::ReadFile(folder / "a.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        std::vector<std::string> args{"join"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", "out.png", "a.png", "b.png"});
        Result r = RunTool(folder, args);
        // Status 2 stands for wrong usage; a join that was understood but failed gives 1, as the
        // tests around this one show.
        EXPECT_EQ(r.status, 2);
        const auto lines = tooltest::Lines(r.err);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "pngtool: " + c.problem);
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(lines[1].rfind("Usage: pngtool join ", 0), 0u);
        EXPECT_EQ(folder.Names(), before);
        EXPECT_EQ(testpng::ReadFile(folder / "a.png"), a);
    }
}

TEST_F(JoinLayoutTest, ImpossibleCanvasOrUncheckableMapFailsBeforeWriting) {
    const auto before = folder.Names();
    // 4 + 2147483647 + 4 pixels wide: more than a PNG row can be.
    Result r = RunTool(folder, {"join", "--gap", "2147483647", "-o", "out.png", "a.png", "b.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pngtool: A tira teria 2147483655 x 3 pixels: grande demais para uma imagem PNG\n");
    // All the columns count towards the width, even though two are filled: 2147483647 * 4 =
    // 8589934588, which doesn't fit in 32 bits at all.
    r = RunTool(folder, {"join", "--columns", "2147483647", "-o", "out.png", "a.png", "b.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pngtool: A tira teria 8589934588 x 3 pixels: grande demais para uma imagem PNG\n");
    // A map follows a strip that was read back; standard output cannot be.
    r = RunTool(folder, {"join", "--map", "map.json", "-o", "-", "a.png", "b.png"});
    EXPECT_EQ(r.status, 1);
    // Nothing reached standard output, so the refusal came before the first byte of the strip.
    EXPECT_EQ(r.out, "");
    // A failed join writes no map.
    r = RunTool(folder, {"join", "--map", "map.json", "-o", "out.png", "a.png", "tall.png"});
    EXPECT_EQ(r.status, 1);
    // One comparison covers all four runs, since a file left by one of them would still be there.
    EXPECT_EQ(folder.Names(), before);
}

#endif  // PNGTOOL_PATH

// pngtool pack and split end to end: the map read by a script as an engine reads it,
// the pages cropped with Pillow and compared with the inputs, the space between
// frames, the extruded edges, the round trip through split, and hostile maps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app_fixtures.h"
#include "support/libpng_oracle.h"
#include "support/png_builder.h"
#include "tool_runner.h"

using namespace apptest;

#ifdef PNGTOOL_PATH

namespace {

using tooltest::Result;
using tooltest::RunPython;
using tooltest::RunTool;

// The first page's map of a map a page: {n} as 0.
std::string PageOne(const std::string& map) {
    // The three characters of {n} give way to the digit 0, so "maps3/m-{n}.xml" becomes
    // "maps3/m-0.xml". A name without the mark comes back as it is, so callers may pass the name
    // of a map that covers all pages.
    const size_t at = map.find("{n}");
    return at == std::string::npos ? map : map.substr(0, at) + "0" + map.substr(at + 3);
}

// Reads the map as Phaser does (one page: frames and meta.image; several: textures),
// and checks with Pillow: each frame's pixels equal its input's trimmed pixels,
// extrusion repeats the edges, nothing else is drawn, rectangles keep the padding
// from each other and from the border, and every input is in the map.
// Arguments: map, input folder, padding, extrude. Prints "ok" or the faults.
constexpr const char* EngineScript = R"(
import json, os, sys
from PIL import Image
mapfile, folder, pad, ext = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
m = json.load(open(mapfile))
base = os.path.dirname(mapfile)
if 'textures' in m:
    pages = [(t['image'], t['size'], t['frames']) for t in m['textures']]
else:
    f = m['frames']
    frames = [dict(v, filename=k) for k, v in f.items()] if isinstance(f, dict) else f
    pages = [(m['meta']['image'], m['meta']['size'], frames)]
faults = []
seen = set()
for image, size, frames in pages:
    page = Image.open(os.path.join(base, image))
    if page.mode != 'RGBA' or page.size != (size['w'], size['h']):
        faults.append('page %s is %s %s' % (image, page.mode, page.size))
    covered = Image.new('L', page.size, 0)
    rects = []
    for fr in frames:
        name = fr['filename']
        seen.add(name)
        r, s, src = fr['frame'], fr['spriteSourceSize'], fr['sourceSize']
        source = Image.open(os.path.join(folder, name)).convert('RGBA')
        if source.size != (src['w'], src['h']) or fr['rotated']:
            faults.append(name + ': source size')
        trimmed = (s['w'], s['h']) != source.size
        if fr['trimmed'] != trimmed:
            faults.append(name + ': trimmed flag')
        want = source.crop((s['x'], s['y'], s['x'] + s['w'], s['y'] + s['h']))
        if (r['w'], r['h']) != want.size:
            faults.append(name + ': frame size')
            continue
        if page.crop((r['x'], r['y'], r['x'] + r['w'], r['y'] + r['h'])).tobytes() != want.tobytes():
            faults.append(name + ': pixels')
        # Whatever trimming cut off is clear.
        alpha = source.getchannel('A')
        cut = sum(alpha.histogram()[1:]) - sum(want.getchannel('A').histogram()[1:])
        if cut != 0:
            faults.append(name + ': trimmed away visible pixels')
        x0, y0, x1, y1 = r['x'] - ext, r['y'] - ext, r['x'] + r['w'] + ext, r['y'] + r['h'] + ext
        if x0 < pad or y0 < pad or x1 + pad > page.size[0] or y1 + pad > page.size[1]:
            faults.append(name + ': padding at the border')
        for k in range(1, ext + 1):
            for y in range(r['h']):
                if page.getpixel((r['x'] - k, r['y'] + y)) != want.getpixel((0, y)) or \
                   page.getpixel((r['x'] + r['w'] - 1 + k, r['y'] + y)) != want.getpixel((r['w'] - 1, y)):
                    faults.append(name + ': extruded columns')
                    break
            for x in range(-ext, r['w'] + ext):
                cx = min(max(x, 0), r['w'] - 1)
                if page.getpixel((r['x'] + x, r['y'] - k)) != want.getpixel((cx, 0)) or \
                   page.getpixel((r['x'] + x, r['y'] + r['h'] - 1 + k)) != want.getpixel((cx, r['h'] - 1)):
                    faults.append(name + ': extruded rows')
                    break
        if (x0, y0, x1, y1) not in rects:
            rects.append((x0, y0, x1, y1))
            covered.paste(255, (x0, y0, x1, y1))
    for i, a in enumerate(rects):
        for b in rects[i + 1:]:
            if not (a[2] + pad <= b[0] or b[2] + pad <= a[0] or a[3] + pad <= b[1] or b[3] + pad <= a[1]):
                faults.append('rectangles too close: %s %s' % (a, b))
    outside = Image.composite(Image.new('RGBA', page.size), page, covered)
    if outside.getbbox() is not None:
        faults.append(image + ': pixels outside the frames')
inputs = set(n for n in os.listdir(folder) if n.endswith('.png'))
if inputs != seen:
    faults.append('map names %s, inputs are %s' % (sorted(seen), sorted(inputs)))
print('\n'.join(faults) if faults else 'ok')
)";

// Compares two folders of PNGs by name, as RGBA pixels. Arguments: a, b. "ok" or faults.
constexpr const char* SameFramesScript = R"(
import os, sys
from PIL import Image
a, b = sys.argv[1], sys.argv[2]
faults = []
if sorted(os.listdir(a)) != sorted(os.listdir(b)):
    faults.append('names differ: %s %s' % (sorted(os.listdir(a)), sorted(os.listdir(b))))
for n in sorted(set(os.listdir(a)) & set(os.listdir(b))):
    x, y = Image.open(os.path.join(a, n)), Image.open(os.path.join(b, n))
    if y.mode != 'RGBA' or x.size != y.size or x.convert('RGBA').tobytes() != y.tobytes():
        faults.append(n)
print('\n'.join(faults) if faults else 'ok')
)";

using Pixels = std::vector<uint8_t>;  // RGBA, rows top-down

// The result is a PNG of 8 bits a sample and colour type 6 (RGBA). The caller must hand in w * h *
// 4 bytes: the rows are copied by iterator arithmetic with no check on the length.
testpng::Bytes RgbaFile(uint32_t w, uint32_t h, const Pixels& rgba) {
    testpng::Bytes raw;
    for (uint32_t y = 0; y < h; ++y) {
        // PNG puts a filter byte before each row; 0 means the row is stored unfiltered, so a row
        // of w pixels takes 1 + w * 4 bytes.
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + y * w * 4, rgba.begin() + (y + 1) * w * 4);
    }
    return testpng::SimplePng(w, h, 8, 6, raw);
}

// A sprite with a clear margin, and half-transparent pixels among opaque ones.
Pixels Sprite(uint32_t w, uint32_t h, uint32_t margin, uint32_t seed) {
    // The seed alone decides the samples, so two calls with the same arguments give the same
    // picture. PixelArt relies on this for its duplicate, and other tests pass different seeds to
    // keep pictures apart.
    std::mt19937 random(seed);
    // Pixels the loops below do not reach stay 0 in all four samples. Trimming loses whatever
    // colour lies under a clear margin, so exact comparisons after split depend on that colour
    // being zero.
    Pixels rgba(size_t{w} * h * 4, 0);
    // The left margin is one column wider than the others. For 24x32 with margin 3 the drawn part
    // is columns 4 to 20 and rows 3 to 28, 17x26. Even with margin 0 column 0 stays clear. Drawn
    // samples run from 1 to 255, so no drawn pixel is fully clear and the trimmed rectangle is
    // exactly the drawn one.
    for (uint32_t y = margin; y + margin < h; ++y)
        for (uint32_t x = margin + 1; x + margin < w; ++x)
            for (int c = 0; c < 4; ++c) rgba[(size_t{y} * w + x) * 4 + c] = static_cast<uint8_t>(random() % 255 + 1);
    return rgba;
}

// Each test gets its own scratch folder, with the inputs in its subfolder in and the tool's maps
// and pages beside it. The usual path is Put or PixelArt to make inputs, Pack to run the tool on
// them, then Engine or a Python script to judge the result. Since the inputs sit one level down,
// folder.Names() shows at once whether a refused run left something behind.
class PackSplitTest : public ::testing::Test {
protected:
    // A skip in SetUp also keeps gtest from running the test body, so the tests may take Pillow
    // and the folder in for granted.
    void SetUp() override {
        if (!tooltest::HavePillow()) GTEST_SKIP() << "needs Pillow (python3-pil)";
        std::filesystem::create_directory(folder / "in");
    }
    // The name may hold a subfolder, such as "hero/run_1.png", but that folder must have been made
    // before. An existing input of the same name is replaced.
    void Put(const std::string& name, uint32_t w, uint32_t h, const Pixels& rgba) {
        testpng::WriteFile(folder / ("in/" + name), RgbaFile(w, h, rgba));
    }
    // Frames of a walk cycle with margins, one frame twice, one fully clear.
    void PixelArt() {
        // The widths go 25, 26, 24 and round again, so the frames differ in size as well as in
        // pixels. Numbers past 9 make natural order and plain character order give different
        // lists.
        for (uint32_t k = 1; k <= 12; ++k) Put("walk_" + std::to_string(k) + ".png", 24 + k % 3, 32, Sprite(24 + k % 3, 32, 3, k));
        // For k = 1 the loop above used width 24 + 1 % 3 = 25 and seed 1, the same arguments as
        // here, so the two files hold equal pixels under different names.
        Put("walk_13.png", 25, 32, Sprite(25, 32, 3, 1));  // walk_1 again
        // With nothing visible there is no rectangle to trim to; the map test below expects a
        // frame 1 pixel wide that still records the 16x16 source.
        Put("clear.png", 16, 16, Pixels(16 * 16 * 4, 0));
        // Margin 0 still leaves the first column clear, so --trim has something to cut here too:
        // 20x9 becomes 19x9.
        Put("full.png", 20, 9, Sprite(20, 9, 0, 99));
    }
    // The two numbers must repeat what pack was told, because the script demands that much space
    // and that many repeated edge pixels. The answer to expect is "ok\n", with the line end that
    // print adds; anything else lists the faults.
    std::string Engine(const std::string& map, int padding, int extrude) {
        return RunPython(folder, EngineScript, {folder / map, folder / "in", std::to_string(padding), std::to_string(extrude)});
    }
    // Paths are relative to the scratch folder, where the tool runs. The listing does not go into
    // subfolders and would name a subfolder or a map as if it were an input, so tests that keep
    // such things in the folder name their inputs themselves.
    std::vector<std::string> Inputs() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "in"))
            names.push_back("in/" + entry.path().filename().string());
        // Directory order is unspecified, so sorting makes the command line the same on each run.
        // The order is by character, with walk_10 before walk_2, so a map in natural order shows
        // that the tool sorted the frames itself.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The inputs follow the options, so the last option given must already have its value. The
    // list is taken by value and the caller's copy does not grow, which lets a test run the same
    // list twice. The subcommand comes from the caller, so join can be run this way too.
    Result Pack(std::vector<std::string> args) {
        for (const std::string& input : Inputs()) args.push_back(input);
        return RunTool(folder, args);
    }
    // The loops within a test share this folder, and a later run may write over the files of an
    // earlier one.
    ScratchFolder folder;
};

TEST_F(PackSplitTest, PagesHoldEveryInputAsTheMapSays) {
    PixelArt();
    // The last two numbers restate the options for the script and must be changed together with
    // them.
    struct Case {
        std::vector<std::string> options;
        int padding, extrude;
    };
    // Extruded edges belong to a frame's rectangle and padding comes on top. With padding 2 and
    // extrude 1, neighbouring frames lie at least 1 + 2 + 1 = 4 pixels apart and at least 3 from
    // the page border; with extrude 3 and no padding the distances are 6 and 3.
    const Case cases[] = {
        {{}, 0, 0},
        {{"--trim"}, 0, 0},
        {{"--trim", "--padding", "2", "--extrude", "1", "--format", "array"}, 2, 1},
        {{"--extrude", "3", "--pot", "--square"}, 0, 3},
        {{"--trim", "--no-dedupe", "--padding", "1"}, 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"pack", "--map", "s.json", "-o", "s.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = Pack(args);
        // This has to stop the test: after a failed run the script would judge the map and page
        // left by the case before.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Engine("s.json", c.padding, c.extrude), "ok\n") << testing::PrintToString(c.options);
        // Every page is RGBA 8-bit, as libpng reads it.
        testpng::LibpngImage page;
        std::string error;
        // Pillow reports the mode RGBA for 16-bit pages as well, so the script cannot settle the
        // bit depth. The header values from libpng do.
        ASSERT_TRUE(testpng::DecodeWithLibpng(testpng::ReadFile(folder / "s.png"), page, error)) << error;
        EXPECT_EQ(page.colorType, 6);
        EXPECT_EQ(page.bitDepth, 8);
    }
}

TEST_F(PackSplitTest, FastAndSmallPagesHoldTheSamePixels) {
    // Sprites of four colours, one of them clear: the small page needs a 2-bit palette.
    const uint8_t colors[4][4] = {{0, 0, 0, 0}, {200, 40, 40, 255}, {30, 30, 90, 255}, {250, 250, 200, 128}};
    // The eight sprites have seeds of their own, so none is a duplicate. Each is drawn from the
    // same four colours, and the clear one matches the empty parts of a page, so the whole page
    // keeps to four values, which 2 bits can number.
    for (uint32_t k = 0; k < 8; ++k) {
        Pixels rgba;
        std::mt19937 random(k);
        for (uint32_t i = 0; i < 20 * 16; ++i) {
            const uint8_t* color = colors[random() % 4];
            rgba.insert(rgba.end(), color, color + 4);
        }
        Put("s" + std::to_string(k) + ".png", 20, 16, rgba);
    }
    // The page made with neither mode is the reference both for the pixels and for the size check
    // at the end.
    ASSERT_EQ(Pack({"pack", "-o", "plain.png"}).status, 0);
    testpng::LibpngImage plain;
    std::string error;
    ASSERT_TRUE(testpng::DecodeWithLibpng(testpng::ReadFile(folder / "plain.png"), plain, error)) << error;
    for (const char* mode : {"--fast", "--small"}) {
        const Result r = Pack({"pack", mode, "-o", "s.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        testpng::LibpngImage page;
        ASSERT_TRUE(testpng::DecodeWithLibpng(testpng::ReadFile(folder / "s.png"), page, error)) << error;
        // The comparison is on decoded RGBA, so a palette page and a truecolour page count as
        // equal when their pixels are.
        EXPECT_EQ(page.rgba, plain.rgba) << mode;
        // Colour type 3 is a palette and 6 is RGBA: --small is expected to change the storage,
        // --fast is not.
        EXPECT_EQ(page.colorType, std::string(mode) == "--small" ? 3 : 6) << mode;
    }
    // The file s.png is now the one from the last mode of the loop. The list must keep --small at
    // its end, or this would measure the fast page.
    EXPECT_LT(testpng::ReadFile(folder / "s.png").size(), testpng::ReadFile(folder / "plain.png").size());
}

TEST_F(PackSplitTest, TheMapListsFramesInNaturalOrderAndSharesDuplicates) {
    PixelArt();
    ASSERT_EQ(Pack({"pack", "--trim", "--map", "s.json", "-o", "s.png"}).status, 0);
    // Python's json keeps the keys of an object in file order, so joining them shows the order in
    // which pack wrote the frames. Comparing the frames of walk_1 and walk_13 shows that
    // duplicates share one place on the page while both names stay in the map.
    const std::string order = RunPython(folder, R"(
import json
m = json.load(open('s.json'))
print(' '.join(m['frames']))
f = m['frames']
print(f['walk_1.png']['frame'] == f['walk_13.png']['frame'], f['clear.png']['frame']['w'], f['clear.png']['sourceSize'])
print(m['meta']['image'], m['meta']['format'], m['meta']['scale'], m['meta']['app'])
)", {});
    EXPECT_EQ(order,
              "clear.png full.png walk_1.png walk_2.png walk_3.png walk_4.png walk_5.png walk_6.png walk_7.png "
              "walk_8.png walk_9.png walk_10.png walk_11.png walk_12.png walk_13.png\n"
              "True 1 {'w': 16, 'h': 16}\n"
              "s.png RGBA8888 1 pngtool\n");
    // By name the order is by character: clear, full, walk_1, walk_10, walk_11, walk_12 and so on.
    // The slice 2:6 skips the first two and takes the four names where this order departs from the
    // natural one.
    ASSERT_EQ(Pack({"pack", "--sort", "name", "--map", "s.json", "-o", "s.png"}).status, 0);
    EXPECT_EQ(RunPython(folder, "import json\nprint(' '.join(list(json.load(open('s.json'))['frames'])[2:6]))\n", {}),
              "walk_1.png walk_10.png walk_11.png walk_12.png\n");
}

TEST_F(PackSplitTest, TheSameRunGivesTheSameBytes) {
    PixelArt();
    const std::vector<std::string> args = {"pack", "--trim", "--padding", "1", "--map", "s.json", "-o", "s.png"};
    ASSERT_EQ(Pack(args).status, 0);
    // Both files are read into memory now because the second run writes to the same paths.
    const testpng::Bytes page = testpng::ReadFile(folder / "s.png"), map = testpng::ReadFile(folder / "s.json");
    // With the old page gone, the bytes compared below can only have been written by the second
    // run.
    std::filesystem::remove(folder / "s.png");
    ASSERT_EQ(Pack(args).status, 0);
    EXPECT_EQ(testpng::ReadFile(folder / "s.png"), page);
    EXPECT_EQ(testpng::ReadFile(folder / "s.json"), map);
}

TEST_F(PackSplitTest, SeveralPagesNeedNumberedNames) {
    // Thirty sprites 30 wide and 20 to 26 high cover 30 * 685 = 20550 pixels, while a page of
    // 64x80 has 5120. That is more than four pages' worth, so one page cannot do whatever the
    // layout.
    for (uint32_t k = 0; k < 30; ++k) Put("s" + std::to_string(k) + ".png", 30, 20 + k % 7, Sprite(30, 20 + k % 7, 1, k));
    Result r = Pack({"pack", "--max-size", "64x80", "--map", "m.json", "-o", "atlas.png"});
    // The run fails with 1, not with the 2 that bad options get: whether one name is enough
    // depends on how many pages the inputs fill.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("pages"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("{n}"), std::string::npos) << r.err;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in"}));  // nothing written

    // Trimmed, the sprites still cover 27 * 625 = 16875 pixels, more than three pages of 5120, so
    // this run needs several pages as well. The {n} in the page name gives each its own file,
    // counted from 0.
    r = Pack({"pack", "--max-size", "64x80", "--padding", "1", "--trim", "--map", "m.json", "-o", "atlas-{n}.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "atlas-0.png"));
    EXPECT_TRUE(std::filesystem::exists(folder / "atlas-1.png"));
    // A map of several pages has the key textures, so this goes through the script's other branch,
    // which opens each page under the name the map gives for it.
    EXPECT_EQ(Engine("m.json", 1, 0), "ok\n");
    EXPECT_EQ(RunPython(folder, "import json\nprint(len(json.load(open('m.json'))['textures']) > 1)\n", {}), "True\n");

    // ... and split gives every input back from the several pages.
    r = RunTool(folder, {"split", "-o", "out", "--map", "m.json"});
    // No page was named on the command line: split had to find them all through the map.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RunPython(folder, SameFramesScript, {folder / "in", folder / "out"}), "ok\n");
}

// Trimming, extrusion and padding are all on, so split must put the clear margins back and leave
// the repeated edge pixels out to arrive at the inputs.
TEST_F(PackSplitTest, SplitGivesBackEveryInput) {
    PixelArt();
    for (const char* format : {"hash", "array"}) {
        const std::string map = std::string(format) + ".json";
        ASSERT_EQ(Pack({"pack", "--trim", "--extrude", "2", "--padding", "1", "--format", format, "--map", map, "-o",
                        "s.png"}).status, 0);
        const std::string out = std::string("out-") + format;
        // The page is named here, while the two runs below leave it out and depend on the image
        // name in the map.
        const Result r = RunTool(folder, {"split", "-o", out, "--map", map, "s.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The script compares the lists of names as well as the pixels, so a missing or an extra
        // file in the output folder fails too.
        EXPECT_EQ(RunPython(folder, SameFramesScript, {folder / "in", folder / out}), "ok\n");
        // Again only with --force.
        const Result again = RunTool(folder, {"split", "-o", out, "--map", map});
        // The frames of the first split are still in the folder. The refusal must name the option
        // that lifts it, and the run after it shows that the option does.
        EXPECT_EQ(again.status, 1);
        EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
        EXPECT_EQ(RunTool(folder, {"split", "--force", "-o", out, "--map", map}).status, 0);
    }
}

// Colour within one level of the original once both are multiplied by alpha; alpha
// exact. Arguments: a, b. "ok" or faults.
constexpr const char* PremultipliedFramesScript = R"(
import os, sys
from PIL import Image
a, b = sys.argv[1], sys.argv[2]
faults = []
if sorted(os.listdir(a)) != sorted(os.listdir(b)):
    faults.append('names differ')
for n in sorted(set(os.listdir(a)) & set(os.listdir(b))):
    x, y = Image.open(os.path.join(a, n)).convert('RGBA'), Image.open(os.path.join(b, n)).convert('RGBA')
    if x.size != y.size:
        faults.append(n + ': size')
        continue
    for p, q in zip(x.getdata(), y.getdata()):
        if p[3] != q[3] or any(abs(p[c] * p[3] / 255 - q[c] * q[3] / 255) > 1 for c in range(3)):
            faults.append('%s: %s for %s' % (n, q, p))
            break
print('\n'.join(faults) if faults else 'ok')
)";

// Every format, trimmed or not, turned or not, on one page or several: split gives
// back every input exactly, by its name.
TEST_F(PackSplitTest, SplitRebuildsEveryInputFromEveryFormat) {
    PixelArt();
    // A name that starts with a digit is a hard case for css, where a class cannot start with one
    // unescaped.
    Put("1up.png", 9, 7, Sprite(9, 7, 1, 50));
    // This sprite and the next are long and thin in opposite directions, which gives --rotate
    // something to gain. Both fit a page of 64 either way round.
    Put("pole.png", 5, 44, Sprite(5, 44, 0, 51));
    Put("beam.png", 44, 5, Sprite(44, 5, 0, 52));
    struct Format {
        const char* name;
        const char* map;       // as pack is told it, several pages
        const char* mapToRead; // as split is told it, several pages
        // False for formats whose maps cannot hold a turned frame. Their runs with --rotate are
        // left out, and their maps must never show one.
        bool turns;
    };
    // Formats with {n} in the map name write one map a page. For pixi split is given the first map
    // alone and must reach the other pages from it; for starling it is given the pattern. The
    // other formats put all pages in one map.
    const Format formats[] = {
        {"hash", "m.json", "m.json", true},           {"array", "m.json", "m.json", true},
        {"textures", "m.json", "m.json", true},       {"pixi", "m-{n}.json", "m-0.json", true},
        {"libgdx", "m.atlas", "m.atlas", true},       {"starling", "m-{n}.xml", "m-{n}.xml", false},
        {"css", "m.css", "m.css", false},
    };
    // Five formats run with 2 * 2 * 2 = 8 combinations and the two that cannot turn with 4, which
    // makes 48 runs.
    int run = 0;
    for (const Format& format : formats) {
        bool sawTurned = false;
        for (const bool trim : {false, true}) {
            for (const bool rotate : {false, true}) {
                if (rotate && !format.turns) continue;
                for (const bool several : {false, true}) {
                    // Each run gets numbered folders of its own, so split meets no earlier frames
                    // that would need --force, and no leftover page can upset the check for
                    // p-1.png.
                    const std::string id = std::to_string(run++);
                    // One-page maps are all called m.map. The ending says nothing about the
                    // format, and split is not told it either, so it must recognise the format
                    // from the contents.
                    std::string map = std::string("maps") + id + "/" + (several ? format.map : "m.map");
                    std::vector<std::string> args = {"pack", "--format", format.name, "--map", map, "-o",
                                                     "pages" + id + "/p-{n}.png"};
                    std::filesystem::create_directories(folder / ("maps" + id));
                    std::filesystem::create_directories(folder / ("pages" + id));
                    if (trim) args.push_back("--trim");
                    if (rotate) args.push_back("--rotate");
                    // Even trimmed, the twelve walk frames cover 54 * 4 * 26 = 5616 pixels, while
                    // a page of 64x64 has 4096, so these options force a second page.
                    if (several) args.insert(args.end(), {"--max-size", "64", "--padding", "1"});
                    const std::string where = testing::PrintToString(args);
                    const Result packed = Pack(args);
                    ASSERT_EQ(packed.status, 0) << where << packed.err;
                    // Pages count from 0, so p-1.png exists exactly when there are at least two.
                    // Without this check a run meant for several pages could pass on one.
                    ASSERT_EQ(std::filesystem::exists(folder / ("pages" + id + "/p-1.png")), several) << where;
                    const std::string read = std::string("maps") + id + "/" + (several ? format.mapToRead : "m.map");
                    // The tool understands {n} in a name but the file system does not, so the test
                    // opens the map of page 0 in its place.
                    const std::string text = testpng::ReadText(folder / (several ? PageOne(read) : read));
                    // The JSON formats and libgdx spell a turned frame differently, hence two
                    // searches. The results are gathered over all runs of a format, because a
                    // single layout may have no use for a turn.
                    sawTurned = sawTurned || text.find("\"rotated\": true") != std::string::npos ||
                                text.find("rotate: 90") != std::string::npos;
                    const Result split = RunTool(folder, {"split", "-o", "out" + id, "--map", read});
                    ASSERT_EQ(split.status, 0) << where << split.err;
                    EXPECT_EQ(RunPython(folder, SameFramesScript, {folder / "in", folder / ("out" + id)}), "ok\n")
                        << where;
                }
            }
        }
        // This keeps the runs with --rotate honest: if pack ignored the option, the round trips
        // would still pass. For css and starling it checks the opposite, that no frame was marked
        // as turned.
        EXPECT_EQ(sawTurned, format.turns) << format.name;
    }
}

// The engines' own parsers (PixiJS 7, the Spine runtime, an XML DOM read as Phaser
// reads it, a CSS parser with jsdom's selectors) find every frame by its name with
// its pixels, trimmed or not, turned or not, on one page or several.
TEST_F(PackSplitTest, EnginesOwnParsersFindEveryFrame) {
    // A set variable wins over the folder compiled in, so the packages may be installed elsewhere
    // without a new build.
    const char* override = std::getenv("PNG_NPM_ORACLES");
    const std::string oracles = override ? override : NPM_ORACLES_DIR;
    if (!tooltest::HaveNode() || !std::filesystem::exists(oracles + "/node_modules"))
        GTEST_SKIP() << "needs node and the npm packages of scripts/npm-oracles.sh in " << oracles;
    PixelArt();
    Put("1up.png", 9, 7, Sprite(9, 7, 1, 50));
    Put("pole.png", 5, 44, Sprite(5, 44, 0, 51));
    // A space in a name tries each map's quoting, and in css the making of a class name.
    Put("a b.png", 12, 12, Sprite(12, 12, 2, 53));
    struct Case {
        const char* format;
        std::vector<std::string> options;
        const char* map;   // as pack writes it
        const char* read;  // as the check reads it
    };
    // Only turned takes the list; plain is left empty and so stands for pack's defaults.
    const std::vector<std::string> plain, turned = {"--trim", "--rotate"};
    const std::vector<std::string> several = {"--trim", "--max-size", "64", "--padding", "1", "--extrude", "1"};
    // Kept apart from several because starling and css refuse --rotate and so need the list
    // without it.
    std::vector<std::string> severalTurned = several;
    severalTurned.push_back("--rotate");
    const Case cases[] = {
        {"hash", plain, "m.json", "m.json"},          {"hash", severalTurned, "m.json", "m.json"},
        {"array", turned, "m.json", "m.json"},        {"textures", turned, "m.json", "m.json"},
        {"pixi", turned, "m.json", "m.json"},         {"pixi", severalTurned, "m-{n}.json", "m-0.json"},
        {"libgdx", plain, "m.atlas", "m.atlas"},      {"libgdx", severalTurned, "m.atlas", "m.atlas"},
        {"starling", plain, "m.xml", "m.xml"},        {"starling", several, "m-{n}.xml", "m-{n}.xml"},
        {"css", plain, "m.css", "m.css"},             {"css", several, "m.css", "m.css"},
    };
    int run = 0;
    for (const Case& c : cases) {
        const std::string id = std::to_string(run++);
        std::filesystem::create_directories(folder / id);
        std::vector<std::string> args = {"pack", "--format", c.format, "--map", id + "/" + c.map, "-o", id + "/p-{n}.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result packed = Pack(args);
        ASSERT_EQ(packed.status, 0) << packed.err;
        // The script gets the folder of the packages, the format, the map and the folder of the
        // inputs, the last two relative to the scratch folder.
        const std::string check = tooltest::RunNode(folder, ENGINE_CHECK_SCRIPT, {oracles, c.format, id + "/" + c.read, "in"});
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the answer begins with "skip:". The skip leaves the whole test, not just this case.
        if (check.rfind("skip:", 0) == 0) GTEST_SKIP() << check;
        EXPECT_EQ(check, "ok\n") << testing::PrintToString(args);
    }
}

TEST_F(PackSplitTest, PremultipliedPagesComeBackWithinOneLevel) {
    PixelArt();
    for (const char* format : {"hash", "libgdx"}) {
        // The format serves as the ending, so the maps are m.hash and m.libgdx; the script after
        // the loop opens the first by that name.
        const std::string map = std::string("m.") + format, out = std::string("out-") + format;
        // The second run writes over s.png, so the check after the loop reads m.hash against the
        // page of the libgdx run. That holds only while the format has no influence on the layout
        // or the pixels.
        ASSERT_EQ(Pack({"pack", "--premultiply", "--trim", "--rotate", "--format", format, "--map", map, "-o",
                        "s.png"}).status, 0);
        const std::string text = testpng::ReadText(folder / map);
        // The flag in the map is all that tells split to divide by alpha again, as no option is
        // passed to it below.
        EXPECT_NE(text.find(std::string(format) == "hash" ? "\"premultipliedAlpha\": true" : "pma: true"),
                  std::string::npos) << text;
        ASSERT_EQ(RunTool(folder, {"split", "-o", out, "--map", map}).status, 0);
        // An exact match is out of reach. Colour 200 at alpha 10 is stored as (2000 + 127) / 255 =
        // 8, which divides back to 204. Multiplied again the two are 7.84 and 8, well within the
        // one level the script allows.
        EXPECT_EQ(RunPython(folder, PremultipliedFramesScript, {folder / "in", folder / out}), "ok\n") << format;
    }
    // The page holds colour times alpha, rounded to nearest.
    EXPECT_EQ(RunPython(folder, R"(
import json
from PIL import Image
m = json.load(open('m.hash'))
page = Image.open('s.png')
bad = 0
for name, f in m['frames'].items():
    r, s = f['frame'], f['spriteSourceSize']
    src = Image.open('in/' + name).convert('RGBA')
    for y in range(s['h']):
        for x in range(s['w']):
            p = src.getpixel((s['x'] + x, s['y'] + y))
            # Turned clockwise: the top row is the right column.
            at = (r['x'] + s['h'] - 1 - y, r['y'] + x) if f['rotated'] else (r['x'] + x, r['y'] + y)
            q = page.getpixel(at)
            if q != tuple((p[c] * p[3] + 127) // 255 for c in range(3)) + (p[3],):
                bad += 1
print(bad)
)", {}), "0\n");
}

TEST_F(PackSplitTest, NamesByPathAnimationsAndEscapedClasses) {
    std::filesystem::create_directories(folder / "in/hero");
    std::filesystem::create_directories(folder / "in/enemy");
    // The seed is the length of the name, so hero/run_1 and hero/run_2 (14 characters with the
    // ending) have equal pixels, and so have hero/run_10 and enemy/run_1 (15). They are
    // duplicates, yet each must keep its own name in the map.
    for (const char* name : {"hero/run_1.png", "hero/run_2.png", "hero/run_10.png", "enemy/run_1.png", "1up.png"})
        Put(name, 6, 5, Sprite(6, 5, 0, static_cast<uint32_t>(std::strlen(name))));
    // Written out because Inputs does not look into subfolders and would list in/hero itself.
    const std::vector<std::string> inputs = {"in/hero/run_1.png", "in/hero/run_2.png", "in/hero/run_10.png",
                                             "in/enemy/run_1.png", "in/1up.png"};
    auto pack = [&](std::vector<std::string> args) {
        args.insert(args.end(), inputs.begin(), inputs.end());
        return RunTool(folder, args);
    };
    // By file name the two run_1 clash, both named.
    Result r = pack({"pack", "--map", "m.json", "-o", "s.png"});
    EXPECT_EQ(r.status, 2);
    // The message gives full paths in command-line order, since the file name alone would not tell
    // the two apart.
    EXPECT_NE(r.err.find("in/hero/run_1.png and in/enemy/run_1.png"), std::string::npos) << r.err;
    // The keys expected below lack the leading "in/": with no --root given, names start from the
    // folder that holds all the inputs.
    r = pack({"pack", "--names", "path", "--strip-extension", "--map", "m.json", "-o", "s.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // One animation is expected: the three hero frames share a name up to the number and come in
    // natural order, 2 before 10. A lone numbered frame such as enemy/run_1 makes none.
    EXPECT_EQ(RunPython(folder, R"(
import json
m = json.load(open('m.json'))
print(' '.join(m['frames']))
print(m['animations'])
)", {}),
              "1up enemy/run_1 hero/run_1 hero/run_2 hero/run_10\n{'hero/run': ['hero/run_1', 'hero/run_2', 'hero/run_10']}\n");
    r = pack({"pack", "--names", "path", "--no-animations", "--map", "m.json", "-o", "s.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testpng::ReadText(folder / "m.json").find("animations"), std::string::npos);
    // Split writes the path names back below its folder.
    ASSERT_EQ(RunTool(folder, {"split", "-o", "out", "--map", "m.json"}).status, 0);
    // Only the hero folders are compared, because the script opens each entry as a picture and the
    // folder above also holds subfolders.
    EXPECT_EQ(RunPython(folder, SameFramesScript, {folder / "in/hero", folder / "out/hero"}), "ok\n");
    // A root that does not hold every input.
    r = pack({"pack", "--names", "path", "--root", "in/hero", "-o", "s.png"});
    EXPECT_EQ(r.status, 2);
    // An input outside the root has no path below it to serve as a name, so the message must say
    // which one it was.
    EXPECT_NE(r.err.find("in/enemy/run_1.png"), std::string::npos) << r.err;
    // CSS: the class of 1up is escaped in its selector.
    r = pack({"pack", "--names", "path", "--map", "m.css", "--format", "css", "-o", "s.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string css = testpng::ReadText(folder / "m.css");
    // A CSS class cannot start with a bare digit. The 1 is written as its hexadecimal code 31
    // after a backslash, and the space ends the code without being part of the name. The backslash
    // is doubled here only for C++.
    EXPECT_NE(css.find(".\\31 up { "), std::string::npos) << css;
    // A slash would end the class name, so it takes a backslash. Neither class has the .png of its
    // file, although --strip-extension was not given.
    EXPECT_NE(css.find(".hero\\/run_10 { "), std::string::npos) << css;
}

TEST_F(PackSplitTest, FormatsRefuseWhatTheirEnginesCannotShow) {
    Put("a.png", 4, 4, Sprite(4, 4, 0, 1));
    for (const char* format : {"css", "starling"})
        for (const char* option : {"--rotate", "--premultiply"}) {
            // The input is one small sprite that fits anywhere, so the refusal can only come from
            // pairing the option with the format. The message must name that format.
            const Result r = RunTool(folder, {"pack", option, "--format", format, "--map", "m", "-o", "s.png", "in/a.png"});
            EXPECT_EQ(r.status, 2) << format << option;
            EXPECT_NE(r.err.find(format), std::string::npos) << r.err;
        }
    // Several pages of a map a page need {n} in the map's name.
    for (uint32_t k = 0; k < 6; ++k) Put("b" + std::to_string(k) + ".png", 40, 40, Sprite(40, 40, 0, k));
    // Two sprites of 40 do not fit side by side in 64, so the six need at least six pages. The
    // page name has {n} and the map name does not, which leaves the map as the only thing to
    // refuse.
    const Result r = Pack({"pack", "--format", "pixi", "--max-size", "64", "--map", "m.json", "-o", "s-{n}.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("{n}"), std::string::npos) << r.err;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in"}));
    // --pot lowers --max-size 1000 to 512, and says so once.
    const Result pot = Pack({"pack", "--pot", "--max-size", "1000", "-o", "s-{n}.png"});
    // The note goes to standard error but the run succeeds, so a script that looks at the status
    // alone is not disturbed.
    ASSERT_EQ(pot.status, 0) << pot.err;
    EXPECT_EQ(pot.err, "pngtool: pages of at most 512x512 (--max-size 1000x1000 with --pot)\n");
    // 1024 is already a power of two, so nothing is lowered and nothing is said.
    EXPECT_EQ(Pack({"pack", "--pot", "--max-size", "1024", "-o", "s-{n}.png"}).err, "");
}

TEST_F(PackSplitTest, SplitReadsPagesFromAnotherFolder) {
    PixelArt();
    std::filesystem::create_directories(folder / "maps");
    std::filesystem::create_directories(folder / "pages");
    ASSERT_EQ(Pack({"pack", "--trim", "--map", "maps/atlas.json", "-o", "pages/atlas.png"}).status, 0);
    // The page is named as seen from the map's own folder, not from the folder where pack ran.
    // This is what lets split find it from maps/atlas.json.
    EXPECT_NE(testpng::ReadText(folder / "maps/atlas.json").find("\"image\": \"../pages/atlas.png\""), std::string::npos);
    const Result r = RunTool(folder, {"split", "-o", "out", "--map", "maps/atlas.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RunPython(folder, SameFramesScript, {folder / "in", folder / "out"}), "ok\n");
}

TEST_F(PackSplitTest, SamplesAreTakenAsStoredWithoutGamma) {
    // A low gamma would lift dark samples if it were applied; Pillow reads them as stored.
    const Pixels rgba = Sprite(12, 10, 1, 7);
    // The rows are put together here because RgbaFile has no way to add a gAMA chunk.
    testpng::Bytes raw;
    for (uint32_t y = 0; y < 10; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + y * 12 * 4, rgba.begin() + (y + 1) * 12 * 4);
    }
    // The chunk stores gamma times 100000, so 0x4E20 = 20000 stands for 0.2. It must come before
    // the image data.
    testpng::WriteFile(folder / "in/dark.png",
                       testpng::Concat({testpng::Signature(), testpng::Ihdr(12, 10, 8, 6),
                                        testpng::Chunk("gAMA", {0, 0, 0x4E, 0x20}),
                                        testpng::Chunk("IDAT", testpng::Zlib(raw, 6)), testpng::Iend()}));
    ASSERT_EQ(Pack({"pack", "--map", "s.json", "-o", "s.png"}).status, 0);
    ASSERT_EQ(RunTool(folder, {"split", "-o", "out", "--map", "s.json"}).status, 0);
    // The comparison covers pack and split together: the dark samples must come back equal to what
    // the input file stores.
    EXPECT_EQ(RunPython(folder, SameFramesScript, {folder / "in", folder / "out"}), "ok\n");
}

TEST_F(PackSplitTest, GridSplitCutsWhatJoinLaidOut) {
    for (uint32_t k = 0; k < 5; ++k) Put("t" + std::to_string(k) + ".png", 6, 4, Sprite(6, 4, 0, k + 7));
    const std::vector<std::string> inputs = Inputs();
    // Five tiles of 6x4 in three columns make two rows, and with a gap of 2 the strip is 3 * 6 + 2
    // * 2 = 22 wide and 2 * 4 + 2 = 10 high. The transparent background keeps the alpha that the
    // comparison needs.
    std::vector<std::string> join = {"join", "--columns", "3", "--gap", "2", "--background", "transparent", "-o", "grid.png"};
    join.insert(join.end(), inputs.begin(), inputs.end());
    ASSERT_EQ(RunTool(folder, join).status, 0);
    // The cell size and gap must repeat those of join. Cell 4, second in the second row, then
    // starts at x = 6 + 2 = 8 and y = 4 + 2 = 6.
    const Result r = RunTool(folder, {"split", "-o", "cells", "grid.png", "--grid", "6x4", "--gap", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string check = RunPython(folder, R"(
from PIL import Image
for k in range(5):
    a, b = Image.open('in/t%d.png' % k).convert('RGBA'), Image.open('cells/grid_%d.png' % k)
    print(k, a.tobytes() == b.tobytes())
print(Image.open('cells/grid_5.png').getbbox())
)", {});
    // The grid has six places for five tiles. The last is written too, and getbbox gives None for
    // it because all its pixels are zero.
    EXPECT_EQ(check, "0 True\n1 True\n2 True\n3 True\n4 True\nNone\n");
}

TEST_F(PackSplitTest, HostileMapsAreRefusedBeforeAnythingIsWritten) {
    Put("a.png", 4, 4, Sprite(4, 4, 0, 1));
    // The page in/sheet.png really exists beside the maps, so the refusals below are due to the
    // frame names and not to a page that could not be read.
    ASSERT_EQ(RunTool(folder, {"pack", "--map", "in/a.json", "-o", "in/sheet.png", "in/a.png"}).status, 0);
    // This rectangle lies within the page, so it gives split no reason to refuse.
    const std::string good = R"({"frame": {"x": 0, "y": 0, "w": 4, "h": 4}})";
    // An absolute path, two ways of climbing out of the folder and a control character, which JSON
    // decodes from its escape. The fifth name is harmless by itself and is joined below by one
    // that goes through a link.
    const std::string frames[] = {
        R"("/tmp/evil.png": )",         R"("../evil.png": )",          R"("sub/../../evil.png": )",
        R"("bad\u0007name.png": )",      R"("ok.png": )",
    };
    int k = 0;
    for (const std::string& first : frames) {
        // A good frame first: it must not be written either.
        const std::string extra = k == 4 ? R"(, "link/evil.png": )" + good : "";
        // In the fifth round first.png and ok.png are both acceptable, so the refusal must come
        // from link/evil.png alone.
        const std::string map = R"({"frames": {"first.png": )" + good + ", " + first + good + extra +
                                R"(}, "meta": {"image": "sheet.png"}})";
        const std::string name = "in/hostile" + std::to_string(k++) + ".json";
        testpng::WriteFile(folder / name, testpng::Bytes(map.begin(), map.end()));
        std::filesystem::create_directories(folder / "out");
        // Making a link over an existing one is an error, so the one from the round before goes
        // first. Removing it takes away the link and leaves its target alone.
        std::filesystem::remove(folder / "out/link");
        std::filesystem::create_directory_symlink("/tmp", folder / "out/link");  // leads out of DIR
        const Result r = RunTool(folder, {"split", "-o", "out", "--map", name});
        EXPECT_EQ(r.status, 1) << map;
        EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
        // The good frame stands first in the map, so its absence shows that split checks all names
        // before it writes the first file.
        EXPECT_FALSE(std::filesystem::exists(folder / "out/first.png")) << map;
        EXPECT_FALSE(std::filesystem::exists(folder / "evil.png"));
    }
    // A page that is not there (names of pages read may climb out of the map's
    // folder), a frame off its page.
    for (const std::string& map : {std::string(R"({"frames": {"a.png": )") + good + R"(}, "meta": {"image": "../x.png"}})",
                                   std::string(R"({"frames": {"a.png": {"frame": {"x": 2, "y": 0, "w": 4, "h": 4}}}, "meta": {"image": "sheet.png"}})")}) {
        // The second map asks for columns 2 to 5 of a page made from a single 4x4 sprite, so the
        // frame runs past the right edge.
        testpng::WriteFile(folder / "in/h.json", testpng::Bytes(map.begin(), map.end()));
        const Result r = RunTool(folder, {"split", "-o", "out2", "--map", "in/h.json"});
        EXPECT_EQ(r.status, 1) << map;
        EXPECT_FALSE(std::filesystem::exists(folder / "out2/a.png")) << map;
    }
}

TEST_F(PackSplitTest, BadInputsAreClearErrors) {
    Put("big.png", 300, 20, Sprite(300, 20, 0, 1));
    Put("small.png", 4, 4, Sprite(4, 4, 0, 2));
    std::filesystem::create_directory(folder / "other");
    // Its seed differs from that of in/small.png, so the two files share a name but not their
    // pixels, and the clash cannot be settled by treating them as duplicates.
    testpng::WriteFile(folder / "other/small.png", RgbaFile(4, 4, Sprite(4, 4, 0, 3)));

    // One number for --max-size means a square, hence 256x256 in the message. The sprite is 300
    // wide, so no layout could hold it.
    Result r = RunTool(folder, {"pack", "--max-size", "256", "-o", "s.png", "in/small.png", "in/big.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("in/big.png"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("300x20"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("256x256"), std::string::npos) << r.err;

    r = RunTool(folder, {"pack", "-o", "s.png", "in/small.png", "other/small.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("in/small.png and other/small.png"), std::string::npos) << r.err;

    // The byte 0xFF occurs nowhere in UTF-8, which JSON requires of its text. In the literal the
    // escape ends at the dot, as that is not a hexadecimal digit.
    const std::string odd = "in/bad\xff.png";
    testpng::WriteFile(folder / odd, RgbaFile(4, 4, Sprite(4, 4, 0, 4)));
    r = RunTool(folder, {"pack", "--map", "s.json", "-o", "s.png", "in/small.png", odd});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("UTF-8"), std::string::npos) << r.err;

    // All of these are mistakes in the options themselves and give 2. Neither m.json nor s.png
    // exists here, and reading them would be another kind of failure, so options must be judged
    // before files are opened.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"pack", "--padding", "-1", "-o", "s.png", "in/small.png"},
          {"pack", "--max-size", "0", "-o", "s.png", "in/small.png"},
          {"pack", "--format", "xml", "--map", "m", "-o", "s.png", "in/small.png"},
          {"pack", "--sort", "random", "-o", "s.png", "in/small.png"},
          {"pack", "in/small.png"},
          {"pack", "--fast", "--small", "-o", "s.png", "in/small.png"},
          {"split", "-o", "x"},
          {"split", "-o", "x", "--map", "m.json", "--grid", "2x2", "s.png"},
          {"split", "-o", "x", "s.png", "--grid", "2"}}) {
        EXPECT_EQ(RunTool(folder, args).status, 2) << testing::PrintToString(args);
    }
    // This covers the failed runs above together: no page, no map and no output folder x.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in", "other"}));
}

TEST_F(PackSplitTest, CssRefusesTwoInputsOfOneClass) {
    Put("a b.png", 4, 4, Sprite(4, 4, 0, 1));
    Put("a_b.png", 4, 4, Sprite(4, 4, 0, 2));
    // The hyphen stays in a class name, so this file gets a class of its own and must not appear
    // in the complaint about the other two.
    Put("a-b.png", 4, 4, Sprite(4, 4, 0, 3));
    Result r = Pack({"pack", "--map", "s.css", "--format", "css", "-o", "s.png"});
    EXPECT_EQ(r.status, 2);
    // The space becomes an underscore, which gives "a b" and "a_b" the same class. The message
    // names that class and both files, since the class alone matches neither name for certain.
    EXPECT_NE(r.err.find(".a_b: in/a b.png and in/a_b.png"), std::string::npos) << r.err;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in"}));
    // The JSON layouts key frames by file name, where the two differ.
    r = Pack({"pack", "--map", "s.json", "-o", "s.png"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(PackSplitTest, AFailedSaveLeavesNoPageAndNoMap) {
    // A page of 100 takes two sprites of 40 each way, four in all, so six sprites need a second
    // page. Random samples hardly compress, which keeps the pages large.
    for (uint32_t k = 0; k < 6; ++k) Put("n" + std::to_string(k) + ".png", 40, 40, Sprite(40, 40, 0, k));
    const std::string old = "old map";
    // A map from an earlier run is in place, so the test can tell whether a failed save touches
    // it.
    testpng::WriteFile(folder / "s.json", testpng::Bytes(old.begin(), old.end()));
    std::vector<std::string> args = {"pack", "--max-size", "100", "--map", "s.json", "-o", "s-{n}.png"};
    // Added by hand because Pack has no way to pass on the third argument of RunTool used below.
    for (const std::string& input : Inputs()) args.push_back(input);
    // Pages of noise are larger than the device takes; the map is not.
    const Result r = RunTool(folder, args, 4000);
    EXPECT_EQ(r.status, 1);
    // The exact list also rules out a first page that was saved before the failure and any
    // temporary file.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in", "s.json"}));
    EXPECT_EQ(testpng::ReadText(folder / "s.json"), old);
}

TEST_F(PackSplitTest, JoinWritesTheMapsEnginesLoad) {
    PixelArt();
    for (const char* format : {"hash", "array"}) {
        const std::string map = std::string(format) + ".json";
        // Pack only appends the inputs, so it serves join as well. The frames differ in size,
        // hence --mixed, and the script insists on an RGBA page, hence the transparent background.
        const Result r = Pack({"join", "--columns", "4", "--gap", "1", "--mixed", "--align", "center", "--background",
                               "transparent", "--map", map, "--format", format, "-o", "s.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Padding is passed as 0 in spite of the gap of 1, because the script asks for padding at
        // the page border too, and a gap lies only between sprites.
        EXPECT_EQ(Engine(map, 0, 0), "ok\n") << format;
    }
    // Over a background the strip has no alpha, and the map says so; array keeps a
    // file given twice, hash refuses it, naming both, before anything is written.
    const Result r = RunTool(folder, {"join", "--map", "m.json", "--format", "array", "-o", "w.png", "in/full.png",
                                      "in/full.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Two sprites of 20x9 side by side make 40x9. An array can list the same file name twice,
    // while an object with file names as keys cannot, which is why hash must refuse below.
    EXPECT_EQ(RunPython(folder, R"(
import json
m = json.load(open('m.json'))
print([(f['filename'], f['frame']) for f in m['frames']])
print(m['meta']['image'], m['meta']['size'], m['meta']['format'], m['meta']['scale'], m['meta']['app'])
)", {}),
              "[('full.png', {'x': 0, 'y': 0, 'w': 20, 'h': 9}), ('full.png', {'x': 20, 'y': 0, 'w': 20, 'h': 9})]\n"
              "w.png {'w': 40, 'h': 9} RGB888 1 pngtool\n");
    std::filesystem::create_directory(folder / "other");
    testpng::WriteFile(folder / "other/full.png", RgbaFile(4, 4, Sprite(4, 4, 0, 3)));
    const std::string odd = "other/bad\xff.png";
    testpng::WriteFile(folder / odd, RgbaFile(4, 4, Sprite(4, 4, 0, 4)));
    // Taken once the odd input files are in place, so the last check of the test covers the
    // refused runs and nothing else.
    const auto before = folder.Names();
    const Result notUtf8 = RunTool(folder, {"join", "--mixed", "--map", "t.json", "--format", "array", "-o", "t.png",
                                            "in/full.png", odd});
    EXPECT_EQ(notUtf8.status, 1);
    EXPECT_NE(notUtf8.err.find("UTF-8"), std::string::npos) << notUtf8.err;
    const Result twice = RunTool(folder, {"join", "--mixed", "--map", "t.json", "--format", "hash", "-o", "t.png",
                                          "in/full.png", "other/full.png"});
    // Two inputs of one name give 2, as with pack, while the name that is not UTF-8 gave 1.
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.err.find("in/full.png and other/full.png"), std::string::npos) << twice.err;
    // A format without a map to write has no meaning, and css is a layout that pack knows but join
    // does not offer.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"join", "--format", "hash", "-o", "t.png", "in/full.png"},
          {"join", "--map", "t.json", "--format", "css", "-o", "t.png", "in/full.png"}})
        EXPECT_EQ(RunTool(folder, args).status, 2) << testing::PrintToString(args);
    EXPECT_EQ(folder.Names(), before);
}

TEST_F(PackSplitTest, InputsComeFromAList) {
    PixelArt();
    std::string list;
    // One input is left out of the list and given as an argument instead. The script wants every
    // input in the map, so it passes only if both sources are read.
    for (const std::string& input : Inputs())
        if (input != "in/full.png") list += input + "\n";
    testpng::WriteFile(folder / "list.txt", testpng::Bytes(list.begin(), list.end()));
    const Result r = RunTool(folder, {"pack", "--trim", "--map", "s.json", "-o", "s.png", "--from", "list.txt", "in/full.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Engine("s.json", 0, 0), "ok\n");

    // join takes a list too, after its arguments, and sorts when asked.
    const std::string names = "in/walk_10.png\nin/walk_9.png\n";
    testpng::WriteFile(folder / "two.txt", testpng::Bytes(names.begin(), names.end()));
    // Arguments come before the list, so unsorted the order would be 1, 10, 9. Natural sorting
    // must act on the combined inputs to give 1, 9, 10.
    ASSERT_EQ(RunTool(folder, {"join", "--mixed", "--sort", "natural", "--map", "j.json", "-o", "j.png", "--from",
                               "two.txt", "in/walk_1.png"}).status, 0);
    // With no --format join writes a layout of its own, with the key sprites, and names each file
    // by its path as given, "in/" included.
    EXPECT_EQ(RunPython(folder, "import json\nprint([s['file'] for s in json.load(open('j.json'))['sprites']])\n", {}),
              "['in/walk_1.png', 'in/walk_9.png', 'in/walk_10.png']\n");
}

}  // namespace

#endif

// Animations end to end, with independent players as the oracle: Pillow and ffmpeg play
// what pngtool copies and makes, frame for frame, and our composing of frames equals
// theirs on animations they made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app_fixtures.h"
#include "codec/image.h"
#include "support/apng_builder.h"
#include "support/png_builder.h"
#include "tool_runner.h"

using namespace apptest;

#ifdef PNGTOOL_PATH

namespace {

using testpng::ApngFrame;
using tooltest::Result;
using tooltest::RunPython;
using tooltest::RunTool;

// Every frame Pillow shows, composited on the canvas, as 8-bit RGBA into OUT; prints
// the frame count and whether the default image is part of the animation.
constexpr const char* PillowFrames = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
n = getattr(im, 'n_frames', 1)
with open(sys.argv[2], 'wb') as out:
    for i in range(n):
        im.seek(i)
        out.write(im.convert('RGBA').tobytes())
print(n, 0 if im.info.get('default_image') else 1)
)";

bool HaveFfmpeg() {
    static const bool have = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    return have;
}

std::vector<Bytes> Cut(const Bytes& all, size_t frameBytes) {
    std::vector<Bytes> frames;
    for (size_t at = 0; frameBytes > 0 && at + frameBytes <= all.size(); at += frameBytes)
        frames.emplace_back(all.begin() + static_cast<ptrdiff_t>(at), all.begin() + static_cast<ptrdiff_t>(at + frameBytes));
    return frames;
}

// The animation's frames as Pillow plays them (without a default image that is not
// part of it).
std::vector<Bytes> PlayedByPillow(const ScratchFolder& folder, const std::string& file, uint32_t w, uint32_t h) {
    const std::string said = RunPython(folder, PillowFrames, {file, "pillow.raw"});
    std::vector<Bytes> frames = Cut(testpng::ReadFile(folder / "pillow.raw"), size_t{w} * h * 4);
    if (said.find(" 0") != std::string::npos && !frames.empty()) frames.erase(frames.begin());
    return frames;
}

std::vector<Bytes> PlayedByFfmpeg(const ScratchFolder& folder, const std::string& file, uint32_t w, uint32_t h) {
    const std::string command = "cd '" + folder.Path() + "' && ffmpeg -v error -y -i '" + file +
                                "' -f rawvideo -pix_fmt rgba -fps_mode passthrough ffmpeg.raw";
    if (std::system(command.c_str()) != 0) return {};
    return Cut(testpng::ReadFile(folder / "ffmpeg.raw"), size_t{w} * h * 4);
}

std::vector<Bytes> Composed(const std::string& path) {
    const pngcodec::Image image = pngcodec::Image::Read(path);
    std::vector<Bytes> frames;
    for (size_t i = 0; i < (image.Animated() ? image.Frames().size() : 1); ++i) {
        const pngcodec::Image frame = pngcodec::ComposeFrame(image, i);
        Bytes rows;
        for (uint32_t y = 0; y < frame.Height(); ++y) rows.insert(rows.end(), frame.Row(y).begin(), frame.Row(y).end());
        frames.push_back(rows);
    }
    return frames;
}

Bytes Pattern(uint32_t w, uint32_t h, uint32_t seed, bool holes) {
    Bytes out;
    for (uint32_t i = 0; i < w * h; ++i) {
        const uint32_t v = (i + seed) * 2654435761u;
        out.insert(out.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(seed * 40), static_cast<uint8_t>(holes && v % 5 == 0 ? 0 : 255)});
    }
    return out;
}

// 24x20: a patterned first frame, a square cleared after it shows, one put back as it
// was, and one blended over with holes: every rule a player must follow, with alphas of
// 0 and 255 alone, which every player composes alike.
std::vector<ApngFrame> RuleFrames() {
    return {{24, 20, 0, 0, 1, 10, 0, 0, Pattern(24, 20, 1, false)},
            {10, 8, 3, 2, 1, 20, 1, 0, Pattern(10, 8, 2, true)},
            {7, 9, 12, 10, 3, 100, 2, 1, Pattern(7, 9, 3, true)},
            {24, 5, 0, 15, 1, 10, 0, 1, Pattern(24, 5, 4, true)}};
}

class AnimationToolTest : public ::testing::Test {
protected:
    ScratchFolder folder;
};

}  // namespace

// pngtool copy keeps every frame with every option: the players show the copy as they
// show the original (Pillow plays no interlaced animation; ffmpeg plays every one).
TEST_F(AnimationToolTest, CopyKeepsEveryFrameWithEveryOption) {
    const bool pillow = tooltest::HavePillow(), ffmpeg = HaveFfmpeg();
    if (!pillow && !ffmpeg) GTEST_SKIP() << "needs Pillow (python3-pil) or ffmpeg";
    for (const bool first : {true, false}) {
        // ffmpeg 5.1 plays no animation whose first frame after a default image apart
        // is smaller than the canvas: the frames are the same either way.
        const std::vector<ApngFrame> frames = RuleFrames();
        testpng::WriteFile(folder / "in.png", testpng::JoinChunks(testpng::ApngChunks(24, 20, frames, first,
                                                                                       Pattern(24, 20, 9, false), 2)));
        const std::vector<Bytes> byPillow = pillow ? PlayedByPillow(folder, "in.png", 24, 20) : std::vector<Bytes>{};
        const std::vector<Bytes> byFfmpeg = ffmpeg ? PlayedByFfmpeg(folder, "in.png", 24, 20) : std::vector<Bytes>{};
        ASSERT_EQ(byPillow.size(), pillow ? frames.size() : 0);
        ASSERT_EQ(byFfmpeg.size(), ffmpeg ? frames.size() : 0);
        // Ours shows it as they do.
        EXPECT_TRUE(Composed(folder / "in.png") == (pillow ? byPillow : byFfmpeg));
        for (const std::vector<std::string>& options :
             std::vector<std::vector<std::string>>{{}, {"--small"}, {"--fast"}, {"--interlace", "1"},
                                                   {"--small", "--interlace", "1"}, {"--level", "0"},
                                                   {"--filters", "paeth"}}) {
            std::string name = "copy";
            for (const std::string& o : options) name += " " + o;
            SCOPED_TRACE(name + (first ? "" : ", default image apart"));
            std::vector<std::string> args = {"copy"};
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), {"in.png", "out.png"});
            const Result r = RunTool(folder, args);
            ASSERT_EQ(r.status, 0) << r.err;
            const bool interlaced = options.size() >= 2 && options[options.size() - 1] == "1";
            if (pillow && !interlaced) {
                EXPECT_TRUE(PlayedByPillow(folder, "out.png", 24, 20) == byPillow);
            }
            if (ffmpeg) {
                EXPECT_TRUE(PlayedByFfmpeg(folder, "out.png", 24, 20) == byFfmpeg);
            }
            const pngcodec::Image in = pngcodec::Image::Read(folder / "in.png");
            const pngcodec::Image out = pngcodec::Image::Read(folder / "out.png");
            ASSERT_EQ(out.Frames().size(), in.Frames().size());
            EXPECT_EQ(out.Plays(), 2u);
            for (size_t k = 0; k < in.Frames().size(); ++k) {
                const pngcodec::FrameControl &a = in.Frames()[k].control, &b = out.Frames()[k].control;
                EXPECT_TRUE(a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
                            a.delayNum == b.delayNum && a.delayDen == b.delayDen && a.dispose == b.dispose &&
                            a.blend == b.blend)
                    << "frame " << k;
            }
        }
    }
}

// Animations Pillow wrote (it stores the changed rectangle of each frame and picks its
// own rules), in RGB, RGBA and palette: our composed frames are Pillow's, and ffmpeg
// plays their small copies as it plays them.
TEST_F(AnimationToolTest, ComposedFramesArePillowsOnAnimationsPillowMade) {
    if (!tooltest::HavePillow()) GTEST_SKIP() << "needs Pillow (python3-pil)";
    const std::string script = R"(
from PIL import Image, ImageDraw
def frames(mode):
    out = []
    for i in range(6):
        im = Image.new('RGBA', (40, 30), (0, 0, 0, 0) if mode == 'RGBA' else (20, 30, 40, 255))
        d = ImageDraw.Draw(im)
        d.rectangle([i * 5, 3, i * 5 + 12, 20], fill=(200, 40 * i, 10, 255))
        d.ellipse([30 - i * 4, 10, 39 - i * 3, 29], fill=(10, 200, 30 * i, 255))
        out.append(im if mode == 'RGBA' else im.convert('RGB').convert(mode) if mode == 'P' else im.convert(mode))
    return out
for mode in ['RGB', 'RGBA', 'P']:
    # Pillow 9 cannot write a palette animation that disposes its frames.
    for disposal in ([0] if mode == "P" else [0, 1, 2]):
        for blend in [0, 1]:
            f = frames(mode)
            f[0].save('pil-%s-%d-%d.png' % (mode, disposal, blend), save_all=True, append_images=f[1:],
                      duration=[40, 50, 60, 70, 80, 90], loop=3, disposal=disposal, blend=blend)
print('ok')
)";
    ASSERT_EQ(RunPython(folder, script, {}), "ok\n");
    for (const char* mode : {"RGB", "RGBA", "P"})
        for (int disposal = 0; disposal < (mode == std::string("P") ? 1 : 3); ++disposal)
            for (int blend = 0; blend < 2; ++blend) {
                const std::string name = std::string("pil-") + mode + "-" + std::to_string(disposal) + "-" +
                                         std::to_string(blend) + ".png";
                SCOPED_TRACE(name);
                const std::vector<Bytes> expected = PlayedByPillow(folder, name, 40, 30);
                ASSERT_EQ(expected.size(), 6u);
                std::vector<Bytes> composed = Composed(folder / name);
                // A cleared rectangle is transparent black; both players hold an RGB
                // animation without alpha, so they show it opaque black.
                if (mode == std::string("RGB"))
                    for (Bytes& frame : composed)
                        for (size_t p = 3; p < frame.size(); p += 4) frame[p] = 255;
                EXPECT_TRUE(composed == expected);
                EXPECT_EQ(pngcodec::Image::Read(folder / name).Plays(), 3u);
                // Few colours: the small copy may take a palette, but never one whose
                // transparency a player would have to blend over (ffmpeg does not).
                if (!HaveFfmpeg()) continue;
                ASSERT_EQ(RunTool(folder, {"copy", "--small", name, "small.png"}).status, 0);
                EXPECT_TRUE(PlayedByFfmpeg(folder, "small.png", 40, 30) == PlayedByFfmpeg(folder, name, 40, 30));
            }
}


// Animations apngasm made from frames of every kind (it stores each frame's changed
// rectangle and chooses its own dispose, blend and format: RGBA, palette with
// transparency, gray, RGB with a colour key): our composed frames are Pillow's, and
// ffmpeg's where a colour key is blended over, which Pillow does not follow.
TEST_F(AnimationToolTest, ComposedFramesArePlayersOnAnimationsApngasmMade) {
    if (!tooltest::HavePillow()) GTEST_SKIP() << "needs Pillow (python3-pil)";
    if (std::system("command -v apngasm >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs apngasm";
    const std::string script = R"(
import random
from PIL import Image, ImageDraw
def save(im, kind, i):
    im.save('%s_%d.png' % (kind, i))
noise = random.Random(9)
ground = [noise.randrange(256) for _ in range(64 * 48)]
for i in range(6):
    # A soft sprite with a translucent glow on clear ground.
    big = Image.new('RGBA', (256, 192), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    d.ellipse([20 + i * 20, 50, 100 + i * 20, 130], fill=(220, 60, 40, 255))
    d.ellipse([130, 20, 200, 90], fill=(255, 255, 160, 60 + 25 * i))
    save(big.resize((64, 48), Image.LANCZOS), 'sprite', i)
    # Palette art: a still scene above a strip that cycles its colours.
    im = Image.new('P', (64, 48))
    im.putpalette([c for k in range(8) for c in (k * 30, 255 - k * 30, (k * 77) % 256)])
    im.putdata([((x // 3 + y // 3) % 3) if y < 34 else 3 + (x // 2 + i) % 5 for y in range(48) for x in range(64)])
    save(im, 'art', i)
    # RGB: two squares moving over noise.
    im = Image.new('RGB', (64, 48))
    im.putdata([(v, 100, 50) for v in ground])
    d = ImageDraw.Draw(im)
    d.rectangle([i * 6, 5, i * 6 + 10, 15], fill=(0, 0, 255))
    d.rectangle([50 - i * 4, 30, 58 - i * 4, 40], fill=(0, 255, 255))
    save(im, 'motion', i)
    # Shapes that come and go on clear ground, one translucent.
    im = Image.new('RGBA', (64, 48), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    if i % 2:
        d.rectangle([2, 2, 20, 20], fill=(0, 200, 0, 255))
    d.rectangle([30, 3 + i * 4, 60, 18 + i * 4], fill=(200, 0, 200, 255))
    d.rectangle([5, 30, 15 + i * 5, 45], fill=(250, 200, 0, 128))
    save(im, 'shapes', i)
    # Gray: a gradient with a light disc moving and a dark one falling.
    im = Image.new('L', (64, 48))
    im.putdata([(x * 7 + y * 13) % 256 for y in range(48) for x in range(64)])
    d = ImageDraw.Draw(im)
    d.ellipse([i * 8, 4, i * 8 + 16, 20], fill=200)
    d.ellipse([40, 24 + i * 3, 56, 40 + i * 3], fill=10)
    save(im, 'gray', i)
print('ok')
)";
    ASSERT_EQ(RunPython(folder, script, {}), "ok\n");
    bool keyedOver = false;
    for (const std::string kind : {"sprite", "art", "motion", "shapes", "gray"}) {
        SCOPED_TRACE(kind);
        std::string command = "cd '" + folder.Path() + "' && apngasm " + kind + ".png";
        for (int i = 0; i < 6; ++i) command += " " + kind + "_" + std::to_string(i) + ".png";
        ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0);
        const std::string file = kind + ".png";
        const pngcodec::Image made = pngcodec::Image::Read(folder / file, pngcodec::SampleFormat::AsStored);
        ASSERT_EQ(made.Frames().size(), 6u);
        const uint8_t type = made.Info().colorType;
        bool over = false;
        for (const pngcodec::Frame& f : made.Frames()) over |= f.control.blend == 1;
        const bool keyed = (type == 0 || type == 2) && !made.Transparency().empty();
        keyedOver |= keyed && over;
        std::vector<Bytes> composed = Composed(folder / file);
        // Without alpha, a cleared rectangle shows opaque black in both players.
        if ((type == 0 || type == 2) && !keyed)
            for (Bytes& frame : composed)
                for (size_t p = 3; p < frame.size(); p += 4) frame[p] = 255;
        if (!(keyed && over)) {
            EXPECT_TRUE(composed == PlayedByPillow(folder, file, 64, 48));
        }
        if (HaveFfmpeg()) {
            EXPECT_TRUE(composed == PlayedByFfmpeg(folder, file, 64, 48));
        }
    }
    // apngasm blends the moving squares' colour key over the noise.
    EXPECT_TRUE(keyedOver);
}

namespace {

// Twelve 48x40 frames: a ball moving over a fixed scene, a translucent glow, holes and
// an opaque and a clear frame; written by Pillow as RGBA files frame_0.png ...
constexpr const char* DrawFrames = R"(
from PIL import Image, ImageDraw
for i in range(12):
    im = Image.new('RGBA', (48, 40), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.rectangle([0, 30, 47, 39], fill=(40, 160, 60, 255))
    d.ellipse([2 + i * 3, 5, 16 + i * 3, 19], fill=(220, 120, 30, 255))
    d.ellipse([30 - i, 2, 40 - i, 12], fill=(255, 255, 200, 90 + i * 10))
    if i == 7:
        d.rectangle([0, 0, 47, 39], fill=(10, 20, 30, 255))
    if i == 9:
        d.rectangle([0, 0, 47, 39], fill=(0, 0, 0, 0))
    im.save('frame_%d.png' % i)
print('ok')
)";

std::vector<Bytes> InputFrames(const ScratchFolder& folder, size_t count) {
    std::vector<Bytes> frames;
    for (size_t k = 0; k < count; ++k) {
        const pngcodec::Image image = pngcodec::Image::Read(folder / ("frame_" + std::to_string(k) + ".png"));
        Bytes rows;
        for (uint32_t y = 0; y < image.Height(); ++y) rows.insert(rows.end(), image.Row(y).begin(), image.Row(y).end());
        frames.push_back(rows);
    }
    return frames;
}

}  // namespace

// anim's frames play as the inputs in both players, whatever it chose, with every
// option; split gives them back.
TEST_F(AnimationToolTest, AnimPlaysAsItsFramesAndSplitGivesThemBack) {
    if (!tooltest::HavePillow()) GTEST_SKIP() << "needs Pillow (python3-pil)";
    ASSERT_EQ(RunPython(folder, DrawFrames, {}), "ok\n");
    const std::vector<Bytes> inputs = InputFrames(folder, 12);
    std::vector<std::string> names;
    for (int k = 11; k >= 0; --k) names.push_back("frame_" + std::to_string(k) + ".png");  // natural order restores them
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
             {}, {"--small"}, {"--fast"}, {"--fps", "25", "--loops", "3"}}) {
        std::string label = "anim";
        for (const std::string& o : options) label += " " + o;
        SCOPED_TRACE(label);
        std::vector<std::string> args = {"anim", "-o", "anim.png"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), names.begin(), names.end());
        const Result r = RunTool(folder, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(PlayedByPillow(folder, "anim.png", 48, 40) == inputs);
        if (HaveFfmpeg()) {
            EXPECT_TRUE(PlayedByFfmpeg(folder, "anim.png", 48, 40) == inputs);
        }
        const pngcodec::Image anim = pngcodec::Image::Read(folder / "anim.png");
        ASSERT_EQ(anim.Frames().size(), 12u);
        EXPECT_EQ(anim.Plays(), options.size() == 4 ? 3u : 0u);
        EXPECT_EQ(anim.Frames()[1].control.delayNum, 1);  // 1/10 s by default
        EXPECT_EQ(anim.Frames()[1].control.delayDen, options.size() == 4 ? 25 : 10);
        // The moving ball is stored as what changed.
        EXPECT_LT(uint64_t{anim.Frames()[1].control.width} * anim.Frames()[1].control.height, 48u * 40u / 2);
    }
    ASSERT_EQ(RunTool(folder, {"split", "-o", "back", "anim.png"}).status, 0);
    for (size_t k = 0; k < 12; ++k) {
        const pngcodec::Image image = pngcodec::Image::Read(folder / ("back/anim_" + std::to_string(k) + ".png"));
        Bytes rows;
        for (uint32_t y = 0; y < image.Height(); ++y) rows.insert(rows.end(), image.Row(y).begin(), image.Row(y).end());
        EXPECT_TRUE(rows == inputs[k]) << "frame " << k;
    }
    // Again: the frames are there; --force replaces them.
    EXPECT_EQ(RunTool(folder, {"split", "-o", "back", "anim.png"}).status, 1);
    EXPECT_EQ(RunTool(folder, {"split", "--force", "-o", "back", "anim.png"}).status, 0);
    EXPECT_EQ(RunTool(folder, {"split", "-o", "back", "frame_0.png"}).status, 1);  // a still image
}

// Held frames: with --small a frame the same as the one before is stored once with both
// delays, so that the animation shows the inputs for as long, and the file is no larger
// than the default's, which keeps every frame.
TEST_F(AnimationToolTest, SmallAnimStoresAHeldFrameOnceForLonger) {
    const uint32_t w = 20, h = 16;
    const uint32_t shows[] = {1, 1, 2, 2, 2, 3};  // which pattern each input frame shows
    std::vector<std::string> names;
    std::vector<Bytes> inputs;
    for (size_t k = 0; k < std::size(shows); ++k) {
        inputs.push_back(Pattern(w, h, shows[k], true));
        names.push_back("held_" + std::to_string(k) + ".png");
        pngcodec::Image::FromPixels(w, h, pngcodec::SampleFormat::Rgba8, inputs.back()).Write(folder / names.back());
    }
    std::vector<size_t> sizes;
    for (const char* mode : {"", "--small"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {"anim", "-o", "held.png", "--delay", "40"};
        if (*mode) args.push_back(mode);
        args.insert(args.end(), names.begin(), names.end());
        ASSERT_EQ(RunTool(folder, args).status, 0);
        sizes.push_back(testpng::ReadFile(folder / "held.png").size());
        const pngcodec::Image anim = pngcodec::Image::Read(folder / "held.png");
        const std::vector<Bytes> frames = Composed(folder / "held.png");
        // Over time: each frame shown for its delay, in steps of 40 ms.
        std::vector<Bytes> shown;
        for (size_t i = 0; i < frames.size(); ++i) {
            const pngcodec::FrameControl& c = anim.Frames()[i].control;
            ASSERT_EQ(c.delayNum % 40, 0) << c.delayNum << "/" << c.delayDen;
            EXPECT_EQ(c.delayDen, 1000);
            for (int step = 0; step < c.delayNum / 40; ++step) shown.push_back(frames[i]);
        }
        EXPECT_TRUE(shown == inputs);
        EXPECT_EQ(frames.size(), *mode ? 3u : 6u);
    }
    EXPECT_LE(sizes[1], sizes[0]);
}

// Opaque gray frames with two discs moving apart: blending over would leave clear
// pixels that need alpha; anim keeps the animation without it (gray, no transparency),
// by default and small, and both players show the inputs.
TEST_F(AnimationToolTest, AnimKeepsOpaqueFramesWithoutAlpha) {
    if (!tooltest::HavePillow()) GTEST_SKIP() << "needs Pillow (python3-pil)";
    ASSERT_EQ(RunPython(folder, R"(
from PIL import Image, ImageDraw
for i in range(6):
    im = Image.new('L', (64, 48))
    im.putdata([(x * 7 + y * 13) % 256 for y in range(48) for x in range(64)])
    d = ImageDraw.Draw(im)
    d.ellipse([i * 8, 4, i * 8 + 16, 20], fill=200)
    d.ellipse([40, 24 + i * 3, 56, 40 + i * 3], fill=10)
    im.save('gray_%d.png' % i)
print('ok')
)", {}), "ok\n");
    std::vector<Bytes> inputs;
    std::vector<std::string> names;
    for (int k = 0; k < 6; ++k) {
        names.push_back("gray_" + std::to_string(k) + ".png");
        inputs.push_back(Composed(folder / names.back())[0]);
    }
    for (const char* mode : {"", "--small"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {"anim", "-o", "gray.png"};
        if (*mode) args.push_back(mode);
        args.insert(args.end(), names.begin(), names.end());
        ASSERT_EQ(RunTool(folder, args).status, 0);
        const pngcodec::Image out = pngcodec::Image::Read(folder / "gray.png", pngcodec::SampleFormat::AsStored);
        EXPECT_EQ(out.Info().colorType, 0);
        EXPECT_TRUE(out.Transparency().empty());
        EXPECT_TRUE(PlayedByPillow(folder, "gray.png", 64, 48) == inputs);
        if (HaveFfmpeg()) {
            EXPECT_TRUE(PlayedByFfmpeg(folder, "gray.png", 64, 48) == inputs);
        }
    }
}

// A sheet's grid and a pack map give the same animation as the frames themselves;
// frames of other sizes are refused naming both, or centred with --mixed.
TEST_F(AnimationToolTest, AnimFromSheetsAndFramesOfOtherSizes) {
    if (!tooltest::HavePillow()) GTEST_SKIP() << "needs Pillow (python3-pil)";
    ASSERT_EQ(RunPython(folder, DrawFrames, {}), "ok\n");
    const std::vector<Bytes> inputs = InputFrames(folder, 12);
    std::vector<std::string> join = {"join", "--columns", "4", "--background", "transparent", "-o", "sheet.png"};
    std::vector<std::string> pack = {"pack", "--trim", "--map", "atlas.json", "-o", "atlas.png"};
    for (size_t k = 0; k < 12; ++k) {
        join.push_back("frame_" + std::to_string(k) + ".png");
        pack.push_back("frame_" + std::to_string(k) + ".png");
    }
    ASSERT_EQ(RunTool(folder, join).status, 0);
    ASSERT_EQ(RunTool(folder, pack).status, 0);
    ASSERT_EQ(RunTool(folder, {"anim", "-o", "grid.png", "--grid", "48x40", "sheet.png"}).status, 0);
    EXPECT_TRUE(Composed(folder / "grid.png") == inputs);
    const Result fromMap = RunTool(folder, {"anim", "-o", "map.png", "--map", "atlas.json", "--frames", "frame_"});
    ASSERT_EQ(fromMap.status, 0) << fromMap.err;
    EXPECT_TRUE(Composed(folder / "map.png") == inputs);
    EXPECT_EQ(RunTool(folder, {"anim", "-o", "none.png", "--map", "atlas.json", "--frames", "walk_"}).status, 1);

    ASSERT_EQ(RunPython(folder, "from PIL import Image\nImage.new('RGBA', (45, 43), (9, 9, 9, 255)).save('odd.png')\nprint('ok')\n", {}), "ok\n");
    const Result refused = RunTool(folder, {"anim", "-o", "mixed.png", "frame_0.png", "odd.png"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("odd.png"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("frame_0.png"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "mixed.png"));
    ASSERT_EQ(RunTool(folder, {"anim", "--mixed", "-o", "mixed.png", "frame_0.png", "odd.png"}).status, 0);
    const pngcodec::Image mixed = pngcodec::Image::Read(folder / "mixed.png");
    EXPECT_EQ(mixed.Width(), 48u);
    EXPECT_EQ(mixed.Height(), 43u);
    const std::vector<Bytes> shown = Composed(folder / "mixed.png");
    ASSERT_EQ(shown.size(), 2u);
    // 45 wide on 48: one column clear on the left, two on the right; 40 high on 43:
    // one row clear above, two below.
    auto alpha = [&](size_t frame, uint32_t x, uint32_t y) { return shown[frame][(size_t{y} * 48 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(1, 0, 5), 0);
    EXPECT_EQ(alpha(1, 1, 5), 255);
    EXPECT_EQ(alpha(1, 45, 5), 255);
    EXPECT_EQ(alpha(1, 46, 5), 0);
    EXPECT_EQ(alpha(0, 10, 1), 0);                 // frame_0's top is clear: row 0 of it lies at row 1
    EXPECT_EQ(alpha(0, 10, 32), 255);              // its grass, rows 30 to 39, from row 31
    EXPECT_EQ(alpha(0, 10, 41), 0);
}

namespace {

// Eight 60x45 frames of 16-colour pixel art in 3-pixel blocks on an opaque scene:
// water cycling its colours at the bottom and a torch flickering at the top, far apart,
// so that a frame blends its changes over what stays; written as palette files.
constexpr const char* PaletteArtFrames = R"(
from PIL import Image
palette = [(20, 16, 36), (48, 40, 80), (90, 80, 120), (140, 130, 160), (20, 60, 120), (30, 90, 170),
           (60, 140, 210), (140, 200, 240), (90, 60, 30), (140, 100, 50), (200, 60, 20), (240, 140, 30),
           (255, 220, 80), (40, 100, 40), (70, 150, 60), (250, 250, 240)]
for i in range(8):
    cells = []
    for by in range(15):
        row = []
        for bx in range(20):
            c = (bx * 7 + by * 3) % 4
            if 2 <= bx <= 3 and 1 <= by <= 4:
                c = 8 if by > 2 else (10, 11, 12)[(bx + by + i) % 3]
            elif by >= 11:
                c = 4 + (bx // 2 + by - i) % 4
            elif by >= 9:
                c = 13 if (bx + by) % 3 else 14
            row.append(c)
        cells.append(row)
    im = Image.new('P', (60, 45))
    im.putpalette([c for rgb in palette for c in rgb])
    im.putdata([cells[y // 3][x // 3] for y in range(45) for x in range(60)])
    im.save('art_%d.png' % i)
print('ok')
)";

}  // namespace

// A palette with transparency where frames blend over, and where a cleared canvas shows
// (its first entry clear black, as Pillow clears to it): both players show the frames
// as the inputs, from anim by default and small, and from copy --small.
TEST_F(AnimationToolTest, PaletteAnimationsPlayAlikeInBothPlayers) {
    if (!tooltest::HavePillow() || !HaveFfmpeg()) GTEST_SKIP() << "needs Pillow (python3-pil) and ffmpeg";
    ASSERT_EQ(RunPython(folder, PaletteArtFrames, {}), "ok\n");
    const std::vector<Bytes> art = [&] {
        std::vector<Bytes> frames;
        for (int k = 0; k < 8; ++k) frames.push_back(Composed(folder / ("art_" + std::to_string(k) + ".png"))[0]);
        return frames;
    }();
    // Translucent colours, cleared after they show, then opaque ones on half the canvas.
    auto scattered = [](uint32_t w, uint32_t h, uint8_t alpha) {
        Bytes out;
        for (uint32_t i = 0; i < w * h; ++i) {
            const uint32_t pick = ((i * 2654435761u) >> 30) % 3;
            out.insert(out.end(), {static_cast<uint8_t>(pick == 0 ? 255 : 0), static_cast<uint8_t>(pick == 1 ? 255 : 0),
                                   static_cast<uint8_t>(pick == 2 ? 255 : 0), alpha});
        }
        return out;
    };
    testpng::WriteFile(folder / "cleared.png",
                       testpng::JoinChunks(testpng::ApngChunks(
                           32, 24, {{32, 24, 0, 0, 1, 10, 1, 0, scattered(32, 24, 128)}, {16, 24, 0, 0, 1, 10, 0, 0, scattered(16, 24, 255)}},
                           true)));
    const struct Case {
        std::vector<std::string> args;
        std::vector<Bytes> expected;
        uint32_t w, h;
        bool blendsOver;
    } cases[] = {
        {{"anim", "-o", "out.png", "art_0.png", "art_1.png", "art_2.png", "art_3.png", "art_4.png", "art_5.png",
          "art_6.png", "art_7.png"}, art, 60, 45, true},
        {{"anim", "--small", "-o", "out.png", "art_0.png", "art_1.png", "art_2.png", "art_3.png", "art_4.png",
          "art_5.png", "art_6.png", "art_7.png"}, art, 60, 45, true},
        {{"copy", "--small", "cleared.png", "out.png"}, Composed(folder / "cleared.png"), 32, 24, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.args[0] + " " + test.args[1]);
        const Result r = RunTool(folder, test.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const pngcodec::Image out = pngcodec::Image::Read(folder / "out.png", pngcodec::SampleFormat::AsStored);
        EXPECT_EQ(out.Info().colorType, 3);
        EXPECT_FALSE(out.Transparency().empty());
        bool over = false, cleared = false;
        for (const pngcodec::Frame& f : out.Frames()) {
            over |= f.control.blend == 1;
            cleared |= f.control.dispose == 1;
        }
        EXPECT_EQ(over, test.blendsOver);
        if (cleared) {
            ASSERT_GE(out.Palette().size(), 3u);
            EXPECT_EQ(Bytes(out.Palette().begin(), out.Palette().begin() + 3), (Bytes{0, 0, 0}));
        }
        EXPECT_TRUE(PlayedByPillow(folder, "out.png", test.w, test.h) == test.expected);
        EXPECT_TRUE(PlayedByFfmpeg(folder, "out.png", test.w, test.h) == test.expected);
        EXPECT_TRUE(Composed(folder / "out.png") == test.expected);
    }
}

#endif  // PNGTOOL_PATH

// Animations read: every frame decoded in its rectangle and the image's format, the
// animation's rules checked (a broken one dropped, or refused when strict), and frames
// composed as a player shows them.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "codec/format/apng.h"
#include "codec/image.h"
#include "support/apng_builder.h"
#include "support/push_compare.h"
#include "support/png_builder.h"

using namespace testpng;
using testpng::ReadTrace;
using pngcodec::AnimationAccess;
using pngcodec::EPngError;
using pngcodec::Exception;
using pngcodec::Frame;
using pngcodec::Image;
using pngcodec::ReadOptions;
using pngcodec::SampleFormat;
using pngcodec::TMemoryStream;

namespace {

Bytes Solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Bytes out;
    for (uint32_t i = 0; i < w * h; ++i) out.insert(out.end(), {r, g, b, a});
    return out;
}

Bytes RowsOf(const Image& image) {
    Bytes out;
    for (uint32_t y = 0; y < image.Height(); ++y) out.insert(out.end(), image.Row(y).begin(), image.Row(y).end());
    return out;
}

Image ReadStrictly(const Bytes& file) {
    TMemoryStream stream(file.data(), file.size());
    ReadOptions strict;
    strict.strict = true;
    return AnimationAccess::Read(stream, SampleFormat::Rgba8, strict);
}

// A 4x3 canvas: red everywhere, then a 2x2 green square at 1,1 over it, then a 1x1
// half-transparent blue pixel at 3,2.
std::vector<ApngFrame> ThreeFrames() {
    return {{4, 3, 0, 0, 1, 10, 0, 0, Solid(4, 3, 255, 0, 0, 255)},
            {2, 2, 1, 1, 3, 100, 1, 0, Solid(2, 2, 0, 255, 0, 255)},
            {1, 1, 3, 2, 0, 0, 2, 1, Solid(1, 1, 0, 0, 255, 128)}};
}

}  // namespace

TEST(AnimationRead, EveryFrameInItsRectangleAndTheImagesFormat) {
    const std::vector<ApngFrame> frames = ThreeFrames();
    const Bytes file = JoinChunks(ApngChunks(4, 3, frames, true, {}, 3));
    for (const SampleFormat format : {SampleFormat::AsStored, SampleFormat::Rgba8}) {
        const Image image = Image::Read(file, format);
        ASSERT_TRUE(image.Animated());
        EXPECT_EQ(image.Plays(), 3u);
        EXPECT_TRUE(image.DefaultImageIsFirstFrame());
        ASSERT_EQ(image.Frames().size(), 3u);
        // The first frame's rows are the image's own.
        EXPECT_EQ(image.Frames()[0].image.Row(0).data(), image.Row(0).data());
        for (size_t k = 0; k < 3; ++k) {
            const Frame& f = image.Frames()[k];
            EXPECT_EQ(f.control.width, frames[k].width);
            EXPECT_EQ(f.control.x, frames[k].x);
            EXPECT_EQ(f.control.y, frames[k].y);
            EXPECT_EQ(f.control.delayNum, frames[k].delayNum);
            EXPECT_EQ(f.control.delayDen, frames[k].delayDen);
            EXPECT_EQ(f.control.dispose, frames[k].dispose);
            EXPECT_EQ(f.control.blend, frames[k].blend);
            EXPECT_EQ(f.image.Format(), format);
            EXPECT_EQ(f.image.Info().colorType, 6);
            EXPECT_EQ(RowsOf(f.image), frames[k].rgba) << "frame " << k;
        }
        // The animation chunks are the frames now, not chunks to copy.
        for (const pngcodec::Chunk& chunk : image.Chunks())
            EXPECT_FALSE(pngcodec::IsAnimationChunk(chunk.type)) << std::string(chunk.type.data(), 4);
    }
}

TEST(AnimationRead, DefaultImageOutsideTheAnimation) {
    std::vector<ApngFrame> frames = ThreeFrames();
    frames.erase(frames.begin());
    const Bytes still = Solid(4, 3, 9, 9, 9, 255);
    const Image image = Image::Read(JoinChunks(ApngChunks(4, 3, frames, false, still)));
    ASSERT_TRUE(image.Animated());
    EXPECT_FALSE(image.DefaultImageIsFirstFrame());
    ASSERT_EQ(image.Frames().size(), 2u);
    EXPECT_EQ(RowsOf(image), still);
    EXPECT_EQ(RowsOf(image.Frames()[1].image), frames[1].rgba);
}

namespace {

struct BrokenCase {
    const char* name;
    std::function<void(std::vector<Bytes>&)> edit;
    bool dataFault;  // strict raises the frame data's own exception
};

// Each way an animation breaks, as an edit of ApngChunks(ThreeFrames(), true).
std::vector<BrokenCase> BrokenCases() {
    // Chunk indices of ApngChunks(ThreeFrames(), true): 0 IHDR, 1 acTL, 2 fcTL 0,
    // 3 IDAT, 4 fcTL 1, 5 fdAT 2, 6 fcTL 3, 7 fdAT 4, 8 IEND.
    static const auto setFctl = [](std::vector<Bytes>& c, size_t at, uint32_t sequence, ApngFrame f) {
        c[at] = Chunk("fcTL", FctlData(sequence, f));
    };
    return {
        {"sequence gap", [](auto& c) { auto f = ThreeFrames()[1]; setFctl(c, 4, 7, f); }, false},
        {"sequence repeated", [](auto& c) { auto f = ThreeFrames()[2]; setFctl(c, 6, 2, f); }, false},
        {"rectangle leaves the canvas", [](auto& c) { auto f = ThreeFrames()[1]; f.x = 3; setFctl(c, 4, 1, f); }, false},
        {"rectangle wraps around 2^32", [](auto& c) { auto f = ThreeFrames()[1]; f.x = 0xFFFFFFFFu; setFctl(c, 4, 1, f); }, false},
        {"empty rectangle", [](auto& c) { auto f = ThreeFrames()[1]; f.width = 0; setFctl(c, 4, 1, f); }, false},
        {"dispose 3", [](auto& c) { auto f = ThreeFrames()[1]; f.dispose = 3; setFctl(c, 4, 1, f); }, false},
        {"blend 2", [](auto& c) { auto f = ThreeFrames()[1]; f.blend = 2; setFctl(c, 4, 1, f); }, false},
        {"missing fcTL", [](auto& c) { c.erase(c.begin() + 4); }, false},
        {"frame without data", [](auto& c) { c.erase(c.begin() + 7); }, false},
        {"acTL counts too many", [](auto& c) { Bytes d; AppendBE32(d, 4); AppendBE32(d, 0); c[1] = Chunk("acTL", d); }, false},
        {"acTL counts none", [](auto& c) { Bytes d; AppendBE32(d, 0); AppendBE32(d, 0); c[1] = Chunk("acTL", d); }, false},
        {"no acTL", [](auto& c) { c.erase(c.begin() + 1); }, false},
        {"acTL after the image data", [](auto& c) { std::swap(c[1], c[3]); std::swap(c[1], c[2]); }, false},
        {"default frame smaller than the canvas", [](auto& c) { auto f = ThreeFrames()[0]; f.width = 3; setFctl(c, 2, 0, f); }, false},
        {"short fcTL", [](auto& c) { c[4] = Chunk("fcTL", Bytes(25, 0)); }, false},
        {"frame data not zlib", [](auto& c) { Bytes d; AppendBE32(d, 4); d.insert(d.end(), {1, 2, 3, 4, 5, 6}); c[7] = Chunk("fdAT", d); }, true},
        {"frame data cut short", [](auto& c) {
             Bytes d;
             AppendBE32(d, 4);
             const Bytes z = Zlib(Bytes(16, 0));  // rows of a 2x2 frame, not 1x1's
             d.insert(d.end(), z.begin(), z.begin() + 4);
             c[7] = Chunk("fdAT", d);
         }, true},
    };
}

// Where the file's first animation chunk starts.
uint64_t FirstAnimationChunkAt(const Bytes& file) {
    for (size_t at = 8; at + 8 <= file.size();) {
        const uint32_t length = uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 | file[at + 3];
        const std::array<char, 4> type{char(file[at + 4]), char(file[at + 5]), char(file[at + 6]), char(file[at + 7])};
        if (pngcodec::IsAnimationChunk(type)) return at;
        at += size_t{length} + 12;
    }
    return 0;
}

Bytes BrokenFile(const BrokenCase& test) {
    std::vector<Bytes> chunks = ApngChunks(4, 3, ThreeFrames(), true);
    test.edit(chunks);
    return JoinChunks(chunks);
}

}  // namespace

// Each way an animation breaks: the default read keeps the IDAT image and drops the
// animation with its reason; the strict read refuses the file.
TEST(AnimationRead, BrokenAnimationsDropOrRefuse) {
    for (const BrokenCase& test : BrokenCases()) {
        SCOPED_TRACE(test.name);
        const Bytes file = BrokenFile(test);
        const Image image = Image::Read(file);
        EXPECT_FALSE(image.Animated());
        EXPECT_EQ(RowsOf(image), ThreeFrames()[0].rgba);
        const std::string& why = AnimationAccess::DroppedAnimation(image);
        EXPECT_FALSE(why.empty());
        // A caller of the library sees it among the warnings, at the first animation chunk.
        ASSERT_EQ(image.Warnings().size(), 1u);
        const pngcodec::ReadWarning& warning = image.Warnings()[0];
        EXPECT_EQ(warning.offset, FirstAnimationChunkAt(file));
        EXPECT_TRUE(pngcodec::IsAnimationChunk(warning.chunk));
        EXPECT_EQ(warning.what.rfind("animation dropped at chunk ", 0), 0u) << warning.what;
        EXPECT_NE(warning.what.find(" at byte " + std::to_string(warning.offset) + ": " + why), std::string::npos)
            << warning.what;
        for (const pngcodec::Chunk& chunk : image.Chunks()) EXPECT_FALSE(pngcodec::IsAnimationChunk(chunk.type));
        try {
            ReadStrictly(file);
            ADD_FAILURE() << "strict read accepted it";
        } catch (const EPngError& error) {
            EXPECT_FALSE(test.dataFault) << error.Message();
            EXPECT_NE(error.Message().find("animation is not valid"), std::string::npos) << error.Message();
        } catch (const Exception& error) {
            EXPECT_TRUE(test.dataFault) << error.Message();
            EXPECT_NE(error.Reason().find("frame 2"), std::string::npos) << error.Reason();
        }
    }
}

TEST(AnimationRead, StillImagesAreTheirOwnFrame) {
    const Bytes file = JoinChunks({Ihdr(2, 1, 8, 6), Chunk("IDAT", Zlib(UnfilteredRows(Solid(2, 1, 1, 2, 3, 4), 2, 1))), Iend()});
    const Image image = ReadStrictly(file);
    EXPECT_FALSE(image.Animated());
    EXPECT_TRUE(AnimationAccess::DroppedAnimation(image).empty());
    EXPECT_TRUE(image.Warnings().empty());
    EXPECT_EQ(RowsOf(pngcodec::ComposeFrame(image, 0)), Solid(2, 1, 1, 2, 3, 4));
    EXPECT_THROW(pngcodec::ComposeFrame(image, 1), EPngError);
    EXPECT_THROW(pngcodec::ComposeFrame(image, 0, SampleFormat::Rgb8), EPngError);
}

// Dispose and blend worked out by hand on the three frames: after frame 1 (dispose
// background) its square is clear again; frame 2 blends over, then dispose previous.
TEST(AnimationCompose, DisposeAndBlendAsAPlayerShowsThem) {
    std::vector<ApngFrame> frames = ThreeFrames();
    frames.push_back({4, 1, 0, 0, 1, 10, 0, 0, Solid(4, 1, 0, 0, 0, 0)});  // shows what frame 2 left
    frames.back().blend = 1;
    const Image image = Image::Read(JoinChunks(ApngChunks(4, 3, frames, true)));
    auto pixel = [](const Image& canvas, uint32_t x, uint32_t y) {
        const uint8_t* p = canvas.Row(y).data() + x * 4;
        return Bytes(p, p + 4);
    };
    const Image f1 = pngcodec::ComposeFrame(image, 1);
    EXPECT_EQ(pixel(f1, 0, 0), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(pixel(f1, 2, 2), (Bytes{0, 255, 0, 255}));
    const Image f2 = pngcodec::ComposeFrame(image, 2);
    EXPECT_EQ(pixel(f2, 2, 2), (Bytes{0, 0, 0, 0}));  // frame 1's square cleared
    EXPECT_EQ(pixel(f2, 3, 1), (Bytes{255, 0, 0, 255}));
    // Blue at alpha 128 over opaque red.
    EXPECT_EQ(pixel(f2, 3, 2), (Bytes{127, 0, 128, 255}));
    const Image f3 = pngcodec::ComposeFrame(image, 3);
    EXPECT_EQ(pixel(f3, 3, 2), (Bytes{255, 0, 0, 255}));  // back as before frame 2
    EXPECT_EQ(pixel(f3, 2, 2), (Bytes{0, 0, 0, 0}));
    // Over a clear pixel, the frame's own colour and alpha.
    const Image deep = pngcodec::ComposeFrame(image, 2, SampleFormat::Rgba16);
    const auto* p16 = reinterpret_cast<const uint16_t*>(deep.Row(2).data()) + 3 * 4;
    EXPECT_EQ(p16[3], 65535);
    EXPECT_EQ(p16[2], 32896);  // 128 widened, over opaque red
}

namespace {

Bytes Written(const Image& image, const pngcodec::WriteOptions& options) {
    TMemoryStream out;
    image.Write(out, options);
    return out.Bytes();
}

// Frames as 16-bit RGBA and their controls, for comparing animations whatever their format.
struct Shown {
    std::vector<Bytes> frames;
    std::vector<Bytes> controls;
    uint32_t plays = 0;
    bool first = false;
    bool operator==(const Shown&) const = default;
};

Shown ShownOf(const Bytes& file) {
    const Image image = ReadStrictly(file);
    Shown shown{{}, {}, image.Plays(), image.DefaultImageIsFirstFrame()};
    const Image deep = Image::Read(file, SampleFormat::Rgba16);
    for (const Frame& f : deep.Frames()) {
        shown.frames.push_back(RowsOf(f.image));
        shown.controls.push_back(pngcodec::FrameControlData(0, f.control));
    }
    shown.frames.push_back(RowsOf(deep));
    return shown;
}

// Four colours in the first frames, a gradient of many in the last one.
std::vector<ApngFrame> ManyColouredFrames(uint32_t w, uint32_t h) {
    std::vector<ApngFrame> frames = {{w, h, 0, 0, 1, 10, 0, 0, Solid(w, h, 0, 0, 0, 255)},
                                     {w / 2, h / 2, 1, 1, 1, 10, 1, 1, Solid(w / 2, h / 2, 255, 255, 255, 255)},
                                     {w - 2, h - 1, 2, 1, 2, 0, 2, 1, {}},
                                     {w, h, 0, 0, 65535, 1, 0, 1, Solid(w, h, 40, 40, 40, 64)}};
    for (uint32_t i = 0; i < (w - 2) * (h - 1); ++i)
        frames[2].rgba.insert(frames[2].rgba.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7),
                                                     static_cast<uint8_t>(i / 3), static_cast<uint8_t>(i % 3 ? 255 : 0)});
    return frames;
}

}  // namespace

// Every option applies to every frame; the frames, their rules and the plays read back
// as they were, in fresh sequence (the strict read checks it).
TEST(AnimationWrite, EveryOptionKeepsEveryFrame) {
    const Bytes still = Solid(20, 17, 9, 9, 9, 255);
    for (const bool first : {true, false}) {
        std::vector<ApngFrame> frames = ManyColouredFrames(20, 17);
        if (!first) frames.erase(frames.begin());
        const Bytes file = JoinChunks(ApngChunks(20, 17, frames, first, still, 5));
        const Shown expected = ShownOf(file);
        pngcodec::WriteOptions plain, interlaced, small, fast, stored, smallInterlaced, several;
        interlaced.interlace = true;
        several.filters = 0x1F;  // each frame's filter chosen among them
        small.small = true;
        fast.fast = true;
        fast.filters = 0x1F;
        stored.level = 0;
        smallInterlaced.small = true;
        smallInterlaced.interlace = true;
        for (const pngcodec::WriteOptions& options : {plain, interlaced, small, fast, stored, smallInterlaced, several}) {
            SCOPED_TRACE(testing::Message() << "first " << first << " small " << options.small << " interlace "
                                            << options.interlace.value_or(false) << " fast " << options.fast);
            for (const SampleFormat format : {SampleFormat::AsStored, SampleFormat::Rgba8}) {
                const Bytes out = Written(Image::Read(file, format), options);
                EXPECT_TRUE(ShownOf(out) == expected);
                const Image again = Image::Read(out, SampleFormat::AsStored);
                EXPECT_EQ(again.Info().interlaced, options.interlace.value_or(false));
            }
        }
    }
}

// The small file's one format holds every frame: gray frames with one coloured frame
// are colour, and black and white frames gray (of 8 bits: some players misplace frames
// of fewer). The quick reduction (anim's default) keeps to the same formats.
TEST(AnimationWrite, SmallChoosesOneFormatForAllFrames) {
    std::vector<ApngFrame> frames = {{8, 8, 0, 0, 1, 10, 0, 0, Solid(8, 8, 0, 0, 0, 255)},
                                     {4, 4, 2, 2, 1, 10, 0, 0, Solid(4, 4, 255, 255, 255, 255)},
                                     {2, 2, 0, 0, 1, 10, 0, 0, Solid(2, 2, 200, 10, 200, 255)}};
    pngcodec::WriteOptions small;
    small.small = true;
    const Bytes file = JoinChunks(ApngChunks(8, 8, frames, true));
    Image image = Image::Read(Written(Image::Read(file), small), SampleFormat::AsStored);
    EXPECT_NE(image.Info().colorType, 0);
    EXPECT_TRUE(ShownOf(Written(image, {})) == ShownOf(file));
    frames.pop_back();
    const Bytes twoColours = JoinChunks(ApngChunks(8, 8, frames, true));
    image = Image::Read(Written(Image::Read(twoColours), small), SampleFormat::AsStored);
    EXPECT_EQ(image.Info().colorType, 0);
    EXPECT_EQ(image.Info().bitDepth, 8);
    EXPECT_TRUE(ShownOf(Written(image, {})) == ShownOf(twoColours));

    for (const auto& [source, colorType] : {std::pair{file, 3}, std::pair{twoColours, 0}}) {
        const Image reduced = AnimationAccess::Reduced(Image::Read(source));
        EXPECT_EQ(reduced.Info().colorType, colorType);
        EXPECT_EQ(reduced.Info().bitDepth, 8);
        TMemoryStream out;
        AnimationAccess::WriteReduced(Image::Read(source), out, {});
        EXPECT_EQ(Image::Read(out.Bytes(), SampleFormat::AsStored).Info().colorType, colorType);
        EXPECT_TRUE(ShownOf(out.Bytes()) == ShownOf(source));
    }
}

// Few colours make the small file a palette, with its transparency, also when frames
// blend over (ffmpeg and Pillow both blend a palette's clear entries). Where a cleared
// canvas shows, entry 0 is clear black: Pillow clears a palette canvas to entry 0.
TEST(AnimationWrite, SmallPaletteUnderBlendingAndClearedCanvas) {
    pngcodec::WriteOptions small;
    small.small = true;
    // Three colours scattered (a palette is much the smallest), then a frame of red
    // pixels among clear ones that leave the canvas as it was.
    auto scattered = [](uint32_t w, uint32_t h, bool holes, uint8_t alpha = 255) {
        static const uint8_t colours[3][3] = {{0, 0, 255}, {255, 255, 0}, {255, 0, 0}};
        Bytes out;
        for (uint32_t i = 0; i < w * h; ++i) {
            const uint32_t pick = (i * 2654435761u) >> 30;
            if (holes && pick != 2) out.insert(out.end(), {0, 0, 0, 0});
            else out.insert(out.end(), {colours[pick % 3][0], colours[pick % 3][1], colours[pick % 3][2], alpha});
        }
        return out;
    };
    const std::vector<ApngFrame> over = {{32, 24, 0, 0, 1, 10, 0, 0, scattered(32, 24, false)},
                                         {16, 12, 8, 6, 1, 10, 0, 1, scattered(16, 12, true)}};
    // Translucent colours (no clear black among them), cleared after they show, and
    // opaque ones on half the canvas.
    const std::vector<ApngFrame> cleared = {{32, 24, 0, 0, 1, 10, 1, 0, scattered(32, 24, false, 128)},
                                            {16, 24, 0, 0, 1, 10, 0, 0, scattered(16, 24, false)}};
    for (const auto& [name, frames, canvasShows] :
         {std::tuple{"blend over", over, false}, std::tuple{"cleared canvas", cleared, true}}) {
        SCOPED_TRACE(name);
        const Bytes file = JoinChunks(ApngChunks(32, 24, frames, true));
        const Bytes out = Written(Image::Read(file), small);
        const Image image = Image::Read(out, SampleFormat::AsStored);
        EXPECT_EQ(image.Info().colorType, 3);
        EXPECT_EQ(image.Info().bitDepth, 8);
        EXPECT_FALSE(image.Transparency().empty());
        if (canvasShows && image.Palette().size() >= 3 && !image.Transparency().empty()) {
            EXPECT_EQ(Bytes(image.Palette().begin(), image.Palette().begin() + 3), (Bytes{0, 0, 0}));
            EXPECT_EQ(image.Transparency()[0], 0);
        }
        EXPECT_TRUE(ShownOf(out) == ShownOf(file));
        for (size_t k = 0; k < frames.size(); ++k)
            EXPECT_EQ(RowsOf(pngcodec::ComposeFrame(image, k)), RowsOf(pngcodec::ComposeFrame(Image::Read(file), k)));
    }
}

// ---- Frames one at a time (ImageReader, PushReader) -------------------------------

namespace {

// What a reader of frames one at a time gives: the animation's header, the image's rows
// and each frame's control and rows as stored.
struct Streamed {
    bool animated = false, first = false;
    uint32_t count = 0, plays = 0;
    Bytes rows;
    std::vector<Bytes> controls, frames;
    std::vector<std::array<uint32_t, 5>> infos;  // each frame's header
    bool operator==(const Streamed&) const = default;
    void Add(const Frame& f) {
        controls.push_back(pngcodec::FrameControlData(0, f.control));
        frames.push_back(RowsOf(f.image));
        const pngcodec::ImageInfo& i = f.image.Info();
        infos.push_back({i.width, i.height, i.bitDepth, i.colorType, i.interlaced});
    }
};

// Image::Read's frames, as a reader of frames one at a time should give them: the IDAT
// frame's control up front, its rows the image's.
Streamed WholeRead(const Bytes& file) {
    const Image image = Image::Read(file, SampleFormat::AsStored);
    Streamed s{image.Animated(), image.DefaultImageIsFirstFrame(), static_cast<uint32_t>(image.Frames().size()),
               image.Plays(), RowsOf(image), {}, {}, {}};
    for (size_t k = 0; k < image.Frames().size(); ++k) {
        if (k == 0 && s.first) {
            s.controls.push_back(pngcodec::FrameControlData(0, image.Frames()[0].control));
            continue;
        }
        s.Add(image.Frames()[k]);
    }
    return s;
}

template <class Reader>
void TakeHead(const Reader& reader, Streamed& s) {
    s.animated = reader.Animated();
    s.first = reader.DefaultImageIsFirstFrame();
    s.count = reader.FrameCount();
    s.plays = reader.Plays();
    if (s.first) s.controls.push_back(pngcodec::FrameControlData(0, reader.FirstFrameControl()));
}

Streamed ReadOneAtATime(const Bytes& file, const ReadOptions& options = {},
                        std::vector<pngcodec::ReadWarning>* warnings = nullptr) {
    TMemoryStream stream(file.data(), file.size());
    pngcodec::ImageReader reader(stream, options);
    Streamed s;
    TakeHead(reader, s);
    for (uint32_t y = 0; y < reader.Info().height; ++y) {
        const auto row = reader.NextRow();
        s.rows.insert(s.rows.end(), row.begin(), row.end());
    }
    while (std::optional<Frame> f = reader.NextFrame()) {
        s.Add(*f);
        // Only the frame handed out is held: the frame data is not among the chunks.
        for (const pngcodec::Chunk& chunk : reader.Chunks()) EXPECT_NE(std::string(chunk.type.data(), 4), "fdAT");
    }
    EXPECT_FALSE(reader.NextFrame());
    reader.Finish();
    if (warnings) *warnings = reader.Warnings();
    return s;
}

// The file fed in pieces of step bytes, frames taken as they come.
Streamed PushOneAtATime(const Bytes& file, size_t step) {
    pngcodec::PushReader reader;
    Streamed s;
    bool headTaken = false;
    auto take = [&] {
        if (!reader.HeaderReady()) return;
        if (!headTaken) TakeHead(reader, s), headTaken = true;
        while (auto row = reader.NextRow()) s.rows.insert(s.rows.end(), row->begin(), row->end());
        if (s.rows.size() == reader.RowBytes() * reader.Info().height)
            while (std::optional<Frame> f = reader.NextFrame()) s.Add(*f);
    };
    for (size_t at = 0; at < file.size(); at += step) {
        reader.Feed(std::span<const uint8_t>(file).subspan(at, std::min(step, file.size() - at)));
        take();
    }
    reader.EndInput();
    take();
    EXPECT_TRUE(reader.Done());
    reader.Finish();
    return s;
}

// Animations: the IDAT image first or apart, frames interlaced, reduced by the small
// write (to gray for black and white), and a still image.
std::vector<std::pair<std::string, Bytes>> AnimationFixtures() {
    std::vector<std::pair<std::string, Bytes>> files;
    files.push_back({"three frames", JoinChunks(ApngChunks(4, 3, ThreeFrames(), true, {}, 3))});
    std::vector<ApngFrame> apart = ThreeFrames();
    apart.erase(apart.begin());
    files.push_back({"default apart", JoinChunks(ApngChunks(4, 3, apart, false, Solid(4, 3, 9, 9, 9, 255)))});
    const Bytes many = JoinChunks(ApngChunks(20, 17, ManyColouredFrames(20, 17), true, {}, 5));
    pngcodec::WriteOptions interlaced, small;
    interlaced.interlace = true;
    small.small = true;
    files.push_back({"interlaced", Written(Image::Read(many, SampleFormat::AsStored), interlaced)});
    files.push_back({"small", Written(Image::Read(many, SampleFormat::AsStored), small)});
    // Black and white frames become a gray or palette file.
    std::vector<ApngFrame> bw = ManyColouredFrames(20, 17);
    bw.resize(2);
    files.push_back({"black and white", Written(Image::Read(JoinChunks(ApngChunks(20, 17, bw, true)), SampleFormat::AsStored), small)});
    files.push_back({"still", JoinChunks({Ihdr(2, 1, 8, 6), Chunk("IDAT", Zlib(UnfilteredRows(Solid(2, 1, 1, 2, 3, 4), 2, 1))), Iend()})});
    return files;
}

}  // namespace

// Frames handed out one at a time are Image::Read's, from a reader pulling and from one
// fed in pieces down to single bytes.
TEST(AnimationFrames, OneAtATimeAsTheWholeRead) {
    for (const auto& [name, file] : AnimationFixtures()) {
        SCOPED_TRACE(name);
        const Streamed expected = WholeRead(file);
        EXPECT_EQ(expected.animated, name != "still");
        EXPECT_TRUE(ReadOneAtATime(file) == expected);
        ReadOptions strict;
        strict.strict = true;
        EXPECT_TRUE(ReadOneAtATime(file, strict) == expected);
        for (const size_t step : {size_t{1}, size_t{7}, file.size()}) EXPECT_TRUE(PushOneAtATime(file, step) == expected) << step;
    }
}

// Frames asked for before the rows are taken: the rows are passed over, the frames the
// same; Finish before the frames passes them over; a reader that never asks reads on.
TEST(AnimationFrames, RowsAndFramesPassedOver) {
    const Bytes file = JoinChunks(ApngChunks(20, 17, ManyColouredFrames(20, 17), true));
    const Streamed expected = WholeRead(file);
    {
        TMemoryStream stream(file.data(), file.size());
        pngcodec::ImageReader reader(stream);
        reader.NextRow();
        size_t n = 0;
        while (std::optional<Frame> f = reader.NextFrame()) EXPECT_EQ(RowsOf(f->image), expected.frames[n++]);
        EXPECT_EQ(n, expected.frames.size());
        reader.Finish();
    }
    {
        TMemoryStream stream(file.data(), file.size());
        pngcodec::ImageReader reader(stream);
        ASSERT_TRUE(reader.NextFrame());
        reader.Finish();
        EXPECT_FALSE(reader.NextFrame());
        EXPECT_TRUE(reader.Warnings().empty());
    }
    {
        TMemoryStream stream(file.data(), file.size());
        pngcodec::ImageReader reader(stream);
        reader.Finish();
        EXPECT_FALSE(reader.NextFrame());
        EXPECT_TRUE(reader.Warnings().empty());
    }
    {
        // Pushed: frames asked for amid the rows, and a rows-only reader finishing.
        pngcodec::PushReader reader;
        reader.Feed(file);
        ASSERT_TRUE(reader.NextRow());
        size_t n = 0;
        while (std::optional<Frame> f = reader.NextFrame()) EXPECT_EQ(RowsOf(f->image), expected.frames[n++]);
        EXPECT_EQ(n, expected.frames.size());
        EXPECT_TRUE(reader.Done());
        pngcodec::PushReader rowsOnly;
        rowsOnly.Feed(file);
        while (rowsOnly.NextRow()) {}
        rowsOnly.Finish();
        EXPECT_TRUE(rowsOnly.Done());
    }
}

// A broken animation: the strict reader raises what the strict Image::Read raises; the
// lenient one hands out the sound frames before the fault, then none, and says why.
TEST(AnimationFrames, BrokenAnimationsAsTheWholeRead) {
    const std::vector<ApngFrame> sound = ThreeFrames();
    for (const BrokenCase& test : BrokenCases()) {
        SCOPED_TRACE(test.name);
        const Bytes file = BrokenFile(test);
        std::vector<pngcodec::ReadWarning> warnings;
        const Streamed lenient = ReadOneAtATime(file, {}, &warnings);
        EXPECT_EQ(lenient.rows, sound[0].rgba);
        ASSERT_LE(lenient.frames.size(), 1u);  // every case breaks frame 1 or 2
        if (!lenient.frames.empty()) {
            EXPECT_EQ(lenient.frames[0], sound[1].rgba);
        }
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].what.find("animation stopped"), std::string::npos) << warnings[0].what;

        std::string whole, oneByOne;
        try {
            ReadStrictly(file);
        } catch (const Exception& error) {
            whole = error.Message() + " | " + error.Reason();
        }
        ReadOptions strict;
        strict.strict = true;
        try {
            ReadOneAtATime(file, strict);
        } catch (const Exception& error) {
            oneByOne = error.Message() + " | " + error.Reason();
        }
        EXPECT_FALSE(whole.empty());
        EXPECT_EQ(oneByOne, whole);
        // Pushed, strictly: the same fault raised by the NextFrame (or Feed) that meets it.
        std::string pushed;
        try {
            pngcodec::PushReader reader(strict);
            reader.Feed(file);
            while (reader.NextRow()) {}
            while (reader.NextFrame()) {}
            reader.Finish();
        } catch (const Exception& error) {
            pushed = error.Message() + " | " + error.Reason();
        }
        EXPECT_EQ(pushed, whole);
    }
}

// Only the frame handed out is held: a pixel limit too small for every frame at once,
// which Image::Read refuses, lets every frame through one at a time.
TEST(AnimationFrames, OnlyOneFrameHeld) {
    std::vector<ApngFrame> frames;
    for (uint8_t k = 0; k < 12; ++k) frames.push_back({32, 32, 0, 0, 1, 10, 0, 0, Solid(32, 32, k, 0, 0, 255)});
    const Bytes file = JoinChunks(ApngChunks(32, 32, frames, false, Solid(32, 32, 1, 1, 1, 255)));
    ReadOptions limited;
    limited.maxPixelBytes = 3 * 32 * 32 * 4;  // three frames' rows
    EXPECT_THROW(Image::Read(file, SampleFormat::AsStored, limited), pngcodec::EPNGSizeExceeds);
    const Streamed s = ReadOneAtATime(file, limited);
    ASSERT_EQ(s.frames.size(), 12u);
    for (uint8_t k = 0; k < 12; ++k) EXPECT_EQ(s.frames[k], frames[k].rgba);
}

// Fed in pieces, down to single bytes, the push reader gives the pull reader's rows,
// frames, chunks and failure, for sound and broken animations alike.
TEST(AnimationFrames, PushedAsPulled) {
    std::vector<std::pair<std::string, Bytes>> files = AnimationFixtures();
    for (const BrokenCase& test : BrokenCases()) files.push_back({test.name, BrokenFile(test)});
    const Bytes sound = JoinChunks(ApngChunks(4, 3, ThreeFrames(), true));
    files.push_back({"cut inside frame data", Bytes(sound.begin(), sound.end() - 20)});
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        const ReadTrace pulled = PullTrace(file, true);
        EXPECT_NE(pulled.animation.find(name == "still" ? "animated 0" : "animated 1"), std::string::npos);
        std::vector<size_t> everyByte;
        for (size_t at = 1; at <= file.size(); ++at) everyByte.push_back(at);
        for (const std::vector<size_t>& cuts : {std::vector<size_t>{file.size()}, everyByte}) {
            const ReadTrace pushed = PushTrace(file, cuts, true);
            EXPECT_TRUE(pushed == pulled) << TraceDifference(pulled, pushed);
        }
    }
}

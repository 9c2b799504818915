// Reads a PNG from memory with its animation, by default and strictly, composes its
// frames as a player shows them, writes it back with settings taken from the input's
// last bytes and reads that again.
//
// What must hold for every input: no crash, leak or undefined behaviour; failures are
// the codec's exceptions; the strict read refuses exactly the files whose animation
// the default read drops (saying why) or where it passes over a chunk; every frame lies on the canvas in the
// image's format and its control's size; every frame composes; the written animation
// reads back strictly with the same plays, controls and pixels in every frame; frames
// taken one at a time from ImageReader are the read's, or stop with a warning exactly
// where the default read dropped the animation.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>

#include "codec/format/apng.h"
#include "codec/image.h"
#include "codec/pngimage.h"

using namespace pngcodec;

namespace {

constexpr int64_t StoreLimit = int64_t{64} << 20;
// Pixels composed at most for one input: composing frame i draws frames 0 to i, each
// on a canvas of its own, so every frame is composed only below this.
constexpr uint64_t ComposeBudget = uint64_t{1} << 22;
// The small write and the quick reduction look at every frame composed; above this
// many pixels in all the frames, and for the small write's slow deflater, plain writes.
constexpr uint64_t ReduceBudget = uint64_t{1} << 16;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

Image ReadStrictly(std::span<const uint8_t> file, SampleFormat format) {
    ReadOptions strict;
    strict.strict = true;
    return Image::Read(file, format, strict);
}

enum class Writer { Plain, Small, Reduced };

WriteOptions OptionsFrom(const uint8_t* data, size_t size, Writer& writer) {
    WriteOptions options;
    writer = Writer::Plain;
    if (size < 3) return options;
    const uint8_t* b = data + size - 3;
    options.level = b[0] % 10;
    options.filters = b[1] & 0x1F;
    options.fast = (b[2] & 1) != 0;
    if (b[2] & 4) options.interlace = (b[2] & 8) != 0;
    if (b[2] & 2) writer = (b[2] & 16) ? Writer::Reduced : Writer::Small;
    options.small = writer == Writer::Small;
    if (options.small) options.fast = false;
    return options;
}

bool SameRows(const Image& a, const Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.RowBytes() != b.RowBytes()) return false;
    for (uint32_t y = 0; y < a.Height(); ++y) {
        const auto ra = a.Row(y), rb = b.Row(y);
        if (!std::equal(ra.begin(), ra.end(), rb.begin(), rb.end())) return false;
    }
    return true;
}

bool SameControl(const FrameControl& a, const FrameControl& b) {
    return a.width == b.width && a.height == b.height && a.x == b.x && a.y == b.y && a.delayNum == b.delayNum &&
           a.delayDen == b.delayDen && a.dispose == b.dispose && a.blend == b.blend;
}

// The frames of one read as the codec hands them out.
void CheckFrames(const Image& image) {
    const ImageInfo& info = image.Info();
    for (size_t k = 0; k < image.Frames().size(); ++k) {
        const Frame& f = image.Frames()[k];
        const FrameControl& c = f.control;
        if (c.width == 0 || c.height == 0 || uint64_t{c.x} + c.width > info.width ||
            uint64_t{c.y} + c.height > info.height)
            Fail("a frame leaves the canvas");
        if (c.dispose > 2 || c.blend > 1) Fail("a frame's dispose or blend is out of range");
        if (f.image.Width() != c.width || f.image.Height() != c.height) Fail("a frame's image is not its control's size");
        if (f.image.Info().colorType != info.colorType || f.image.Info().bitDepth != info.bitDepth ||
            f.image.Format() != image.Format())
            Fail("a frame is not in the image's format");
    }
    if (image.DefaultImageIsFirstFrame() && !SameRows(image.Frames().front().image, image))
        Fail("the first frame is not the image's own rows");
}

// Frames one at a time, leniently: the whole read's frames when it kept them; when it
// dropped the animation, a prefix of them ending in one warning.
void CheckOneAtATime(std::span<const uint8_t> file, const Image& image, bool dropped) {
    TMemoryStream stream(file.data(), file.size());
    ImageReader reader(stream);
    if (!reader.Animated()) {
        if (image.Animated()) Fail("an animation read whole is not one read a frame at a time");
        return;
    }
    // The whole read says a dropped animation among its warnings, once; the reader says
    // where its frames stopped instead.
    size_t drops = 0;
    for (const ReadWarning& w : image.Warnings()) drops += w.what.rfind("animation dropped at chunk ", 0) == 0;
    if (drops != (dropped ? 1u : 0u)) Fail("the read's warnings do not say the animation was dropped");
    const size_t warned = image.Warnings().size() - drops;
    const size_t first = image.DefaultImageIsFirstFrame() ? 1 : 0;
    if (image.Animated() && (reader.FrameCount() != image.Frames().size() || reader.Plays() != image.Plays() ||
                             reader.DefaultImageIsFirstFrame() != image.DefaultImageIsFirstFrame()))
        Fail("the reader's animation header is not the read's");
    size_t k = first;
    while (std::optional<Frame> f = reader.NextFrame()) {
        if (!image.Animated()) continue;  // frames before the fault
        if (k >= image.Frames().size()) Fail("the reader hands out more frames than the read has");
        if (!SameControl(f->control, image.Frames()[k].control) || !SameRows(f->image, image.Frames()[k].image))
            Fail("a frame handed out is not the read's");
        ++k;
    }
    reader.Finish();
    const size_t stops = reader.Warnings().size() - warned;
    if (dropped ? stops != 1 : stops != 0) Fail("the reader's warnings are not the read's");
    if (image.Animated() && k != image.Frames().size()) Fail("the reader hands out fewer frames than the read has");
}

// Both reads' frames and default image as 16-bit RGBA.
void ComparePixels(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    const Image x = Image::Read(a, SampleFormat::Rgba16), y = Image::Read(b, SampleFormat::Rgba16);
    if (!SameRows(x, y)) Fail("the written default image has other pixels");
    if (x.Frames().size() != y.Frames().size()) Fail("the written animation has another frame count");
    for (size_t k = 0; k < x.Frames().size(); ++k)
        if (!SameRows(x.Frames()[k].image, y.Frames()[k].image)) Fail("a written frame has other pixels");
    const size_t last = x.Animated() ? x.Frames().size() - 1 : 0;
    if (!SameRows(ComposeFrame(x, last, SampleFormat::Rgba16), ComposeFrame(y, last, SampleFormat::Rgba16)))
        Fail("the written animation composes otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TPNGObject::SetPixelStoreLimit(StoreLimit);
    const std::span<const uint8_t> file(data, size);
    std::optional<Image> read;
    try {
        read.emplace(Image::Read(file, SampleFormat::AsStored));
    } catch (const Exception&) {
        try {
            ReadStrictly(file, SampleFormat::AsStored);
        } catch (const Exception&) {
            return 0;
        }
        Fail("the strict read took a file the default read refused");
    } catch (const std::bad_alloc&) {
        Fail("bad_alloc escaped the codec");
    }
    const Image& image = *read;
    const bool dropped = !AnimationAccess::DroppedAnimation(image).empty();
    if (dropped && image.Animated()) Fail("an animation both kept and dropped");
    // The strict read fails where the default read dropped the animation or passed
    // over a chunk, and only there.
    const bool lenient = dropped || !image.Warnings().empty();
    try {
        const Image strict = ReadStrictly(file, SampleFormat::AsStored);
        if (lenient) Fail("the strict read took what the default read dropped or passed over");
        if (strict.Frames().size() != image.Frames().size()) Fail("the strict read has other frames");
    } catch (const Exception&) {
        if (!lenient) Fail("the strict read refused a file the default read took whole");
    } catch (const std::bad_alloc&) {
        Fail("bad_alloc escaped the codec");
    }
    try {
        CheckOneAtATime(file, image, dropped);
    } catch (const EPNGSizeExceeds&) {
        // A frame's rows may pass the limit alone only where the read's did.
    } catch (const Exception&) {
        Fail("the reader of frames one at a time refused what the read took");
    } catch (const std::bad_alloc&) {
        Fail("bad_alloc escaped the codec");
    }
    if (!image.Animated()) return 0;
    CheckFrames(image);

    uint64_t framePixels = 0;
    for (const Frame& f : image.Frames()) framePixels += uint64_t{f.control.width} * f.control.height;
    const uint64_t canvas = uint64_t{image.Width()} * image.Height();
    const size_t count = image.Frames().size();
    try {
        if (canvas * count <= ComposeBudget) {
            for (size_t k = 0; k < count; ++k) ComposeFrame(image, k);
        } else if (canvas <= StoreLimit / 8) {
            ComposeFrame(image, count - 1, SampleFormat::Rgba16);
        }

        Writer writer;
        WriteOptions options = OptionsFrom(data, size, writer);
        const bool reduce = writer != Writer::Plain && canvas * count <= ReduceBudget && framePixels <= ReduceBudget;
        if (!reduce) {
            writer = Writer::Plain;
            options.small = false;
        }
        TMemoryStream out;
        if (writer == Writer::Reduced) AnimationAccess::WriteReduced(image, out, options);
        else image.Write(out, options);
        const std::span<const uint8_t> written(out.Bytes());
        const Image again = ReadStrictly(written, SampleFormat::AsStored);
        if (again.Plays() != image.Plays() || again.DefaultImageIsFirstFrame() != image.DefaultImageIsFirstFrame() ||
            again.Frames().size() != count)
            Fail("the written animation reads back otherwise");
        for (size_t k = 0; k < count; ++k)
            if (!SameControl(again.Frames()[k].control, image.Frames()[k].control)) Fail("a written frame's control differs");
        if (writer == Writer::Plain) {
            if (!SameRows(again, image)) Fail("the written default image has other samples");
            for (size_t k = 0; k < count; ++k)
                if (!SameRows(again.Frames()[k].image, image.Frames()[k].image)) Fail("a written frame has other samples");
            if (again.Palette() != image.Palette() || again.Transparency() != image.Transparency())
                Fail("written palette or transparency differs");
        } else {
            ComparePixels(file, written);
        }
    } catch (const EPNGSizeExceeds&) {
        // Rows widened to 16-bit RGBA may pass the limit where the stored ones did not.
    } catch (const Exception&) {
        Fail("an animation that was read could not be composed, written or read again");
    } catch (const std::bad_alloc&) {
        Fail("bad_alloc escaped the codec");
    }
    return 0;
}

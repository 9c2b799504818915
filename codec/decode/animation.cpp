// An image's animation: given to it, and its frames composed as a player shows them.
#include <algorithm>
#include <cstring>
#include <new>

#include "codec/decode/apng_read.h"
#include "codec/format/apng.h"
#include "codec/format/pixel_format.h"
#include "codec/format/png_format.h"
#include "codec/format/stored_rows.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

// Pixels of Rgba8 (T = uint8_t) or Rgba16 (uint16_t) rows.
template <class T>
struct Canvas {
    // Full opacity for the sample type, held in 64 bits so the blend's products fit: the largest,
    // 65535 * 65535 * 65535, is about 2.8e14, far past 32 bits.
    static constexpr uint64_t One = sizeof(T) == 1 ? 255 : 65535;
    Image& image;
    T* Pixel(uint32_t x, uint32_t y) {
        // The offset counts samples, four to a pixel: x = 3 starts at sample 12 of its row.
        // Nothing is bounds-checked here, so a frame's rectangle must already lie inside the
        // canvas.
        return reinterpret_cast<T*>(AnimationAccess::MutableRow(image, y)) + size_t{x} * 4;
    }
    void Clear(const FrameControl& c) {
        for (uint32_t y = c.y; y < c.y + c.height; ++y) std::memset(Pixel(c.x, y), 0, size_t{c.width} * 4 * sizeof(T));
    }
    // Frame pixels (in the canvas's format) onto the canvas at row y of the frame.
    void Put(const FrameControl& c, uint32_t y, const T* from) {
        T* to = Pixel(c.x, c.y + y);
        // Source replaces the canvas pixels outright, alpha included, so a transparent frame pixel
        // makes a hole where blending over would leave the canvas as it was.
        if (c.blend == BlendSource) {
            std::memcpy(to, from, size_t{c.width} * 4 * sizeof(T));
            return;
        }
        for (uint32_t x = 0; x < c.width; ++x, from += 4, to += 4) {
            const uint64_t sa = from[3];
            if (sa == One) {
                std::memcpy(to, from, 4 * sizeof(T));
                continue;
            }
            // Besides saving work this keeps the division below defined: with sa = 0 on a clear
            // canvas pixel, outA would be 0.
            if (sa == 0) continue;
            // Over, on colours not premultiplied: out alpha (times One) and colours
            // weighted by the alpha each side brings.
            const uint64_t da = to[3];
            // The weights are scaled by One twice over, so nothing is rounded before the final
            // divisions. In 8 bits, sa = 128 on an opaque pixel gives src = 32640, dst = 32385 and
            // outA = 65025; a frame colour of 200 over 100 then becomes 150.
            const uint64_t src = sa * One, dst = da * (One - sa), outA = src + dst;
            for (int k = 0; k < 3; ++k) to[k] = static_cast<T>((from[k] * src + to[k] * dst + outA / 2) / outA);
            // Adding half the divisor rounds to nearest. On a clear canvas pixel dst is 0, so the
            // result is exactly the frame's own colour and alpha.
            to[3] = static_cast<T>((outA + One / 2) / One);
        }
    }
};

// Composes frames 0 to last onto out; shown(k) is told of each frame once it is drawn.
template <class T, class Shown>
void Compose(const Image& animation, size_t last, Image& out, SampleFormat format, Shown&& shown) {
    // The canvas is drawn straight into out and is not cleared first, so out must arrive zeroed,
    // with four samples of type T to a pixel.
    Canvas<T> canvas{out};
    const std::vector<Frame>& frames = animation.Frames();
    std::vector<T> row, saved;
    // A frame builds on what the earlier ones left, so there is no starting in the middle: showing
    // frame 5 draws 0 to 5. Disposal waits for the next turn of the loop, which leaves the last
    // frame on the canvas undisposed.
    for (size_t k = 0; k <= last; ++k) {
        const FrameControl& c = frames[k].control;
        if (k > 0) {
            // What the frame before left: its rectangle cleared or as it was before it.
            // The first frame's "previous" is the clear canvas, so previous there acts as
            // background.
            const FrameControl& p = frames[k - 1].control;
            if (p.dispose == DisposeBackground) canvas.Clear(p);
            if (p.dispose == DisposePrevious)
                for (uint32_t y = 0; y < p.height; ++y)
                    std::memcpy(canvas.Pixel(p.x, p.y + y), saved.data() + size_t{y} * p.width * 4,
                                size_t{p.width} * 4 * sizeof(T));
        }
        // The copy has to be taken after the previous frame's disposal and before this frame is
        // drawn. One buffer is enough because the next turn restores it before saving again; for
        // the last frame nothing would read it.
        if (c.dispose == DisposePrevious && k < last) {
            saved.resize(size_t{c.width} * c.height * 4);
            for (uint32_t y = 0; y < c.height; ++y)
                std::memcpy(saved.data() + size_t{y} * c.width * 4, canvas.Pixel(c.x, c.y + y),
                            size_t{c.width} * 4 * sizeof(T));
        }
        const Image& frame = frames[k].image;
        // Size and depth come from the frame, palette and transparency from the animation, which
        // holds them for all its frames.
        const RowConverter converter(frame.Info(), format, animation.Palette(), animation.Transparency());
        row.resize(size_t{c.width} * 4);
        for (uint32_t y = 0; y < c.height; ++y) {
            // Converting from the stored rows makes the result independent of the sample format
            // the frame was decoded to.
            converter.Convert(AnimationAccess::StoredRow(frame, y), reinterpret_cast<uint8_t*>(row.data()));
            canvas.Put(c, y, row.data());
        }
        shown(k);
    }
}

}  // namespace

bool Image::Animated() const { return !frames_.empty(); }

// Every frame is checked before any member changes, so a refused frame leaves the image as it was.
// The frames are taken by value and adjusted in that copy; an empty list removes the animation.
void Image::SetAnimation(std::vector<Frame> frames, uint32_t plays, bool defaultImageIsFirstFrame) {
    for (size_t k = 0; k < frames.size(); ++k) {
        const FrameControl& c = frames[k].control;
        const Image& image = frames[k].image;
        // Each later check runs only while problem is empty, so the text names the first rule
        // broken.
        std::string problem = FrameControlProblem(c, info_.width, info_.height);
        if (problem.empty() && (image.info_.colorType != info_.colorType || image.info_.bitDepth != info_.bitDepth))
            problem = "its colour type " + std::to_string(image.info_.colorType) + " and bit depth " +
                      std::to_string(image.info_.bitDepth) + " are not the image's (" +
                      std::to_string(info_.colorType) + " and " + std::to_string(info_.bitDepth) + ")";
        if (problem.empty() && (image.Width() != c.width || image.Height() != c.height))
            problem = "its image is " + std::to_string(image.Width()) + "x" + std::to_string(image.Height()) +
                      ", its control says " + std::to_string(c.width) + "x" + std::to_string(c.height);
        // A frame may come without a palette or transparency and is given the image's further
        // down; one that brings its own must match exactly.
        if (problem.empty() && !image.palette_.empty() && image.palette_ != palette_)
            problem = "its palette is not the image's";
        if (problem.empty() && !image.transparency_.empty() && image.transparency_ != transparency_)
            problem = "its transparency is not the image's";
        if (problem.empty() && defaultImageIsFirstFrame && k == 0 &&
            (c.x != 0 || c.y != 0 || c.width != info_.width || c.height != info_.height))
            problem = "as the image's own rows it must cover the whole canvas";
        if (!problem.empty()) throw EPngError(pnglang::FrameRefusedText(k, problem));
    }
    OutOfMemoryAsError([&] {
        for (Frame& frame : frames) {
            // Keeps rows, header, palette and transparency and leaves the rest of the frame's
            // image behind, such as its warnings or an animation of its own.
            frame.image = AnimationAccess::RowsOnly(frame.image);
            frame.image.palette_ = palette_;
            frame.image.transparency_ = transparency_;
            frame.image.info_.interlaced = info_.interlaced;
        }
    });
    // The image's own rows and frame 0 are then one picture, so the image takes over the frame's
    // buffers and everything that describes them. Replacing only some of these would leave row
    // sizes that don't fit the rows.
    if (!frames.empty() && defaultImageIsFirstFrame) {
        const Image& first = frames[0].image;
        format_ = first.format_;
        rowBytes_ = first.rowBytes_;
        storedRowBytes_ = first.storedRowBytes_;
        pixels_ = first.pixels_;
        stored_ = first.stored_;
        changed_ = first.changed_;
    }
    frames_ = std::move(frames);
    // Without frames the play count and the first-frame flag go back to 0 and false, whatever was
    // passed.
    plays_ = frames_.empty() ? 0 : plays;
    defaultIsFirstFrame_ = !frames_.empty() && defaultImageIsFirstFrame;
    droppedAnimation_.clear();
}

Image AnimationAccess::Read(TStream& stream, SampleFormat format, const ReadOptions& options) {
    return OutOfMemoryAsError([&] {
        ImageReader reader(stream, options);
        Image image = Image::ReadFrom(reader, format);
        // Runs after the whole image is read, since it needs the chunks from both sides of the
        // image data and the decoded rows for a first frame that shares them.
        TakeAnimation(image, options);
        std::array<char, 4> type{};
        uint64_t offset = 0;
        if (!image.droppedAnimation_.empty() && reader.FirstAnimationChunk(type, offset)) {
            // Said among the warnings too, in file order, for callers who only look there.
            const ReadWarning dropped{type, offset,
                                      pnglang::AnimationDroppedReason(reinterpret_cast<const uint8_t*>(type.data()),
                                                                      static_cast<int64_t>(offset),
                                                                      image.droppedAnimation_)};
            // This relies on the warnings being sorted by offset. With warnings at 40, 90 and 200,
            // one for offset 90 goes in just before 200, after its equal.
            auto at = std::upper_bound(image.warnings_.begin(), image.warnings_.end(), offset,
                                       [](uint64_t o, const ReadWarning& w) { return o < w.offset; });
            image.warnings_.insert(at, dropped);
        }
        return image;
    });
}

Image AnimationAccess::Blank(const ImageInfo& info, SampleFormat format, const std::vector<uint8_t>& palette,
                             const std::vector<uint8_t>& transparency) {
    Image image;
    image.info_ = info;
    image.format_ = format;
    const int64_t storedRow = StoredRowBytes(info, info.width);
    const int64_t row = FormatRowBytes(info, format, info.width);
    // 8-bit RGBA rows are stored as they are held.
    const bool sameRows = format == SampleFormat::AsStored ||
                          (format == SampleFormat::Rgba8 && info.colorType == ctRgba && info.bitDepth == 8);
    // Counts what will really be allocated: a 100x50 image with 400-byte rows needs 20000 bytes
    // when both views share one buffer, and the stored rows on top when they don't. The limit is
    // tested before any allocation.
    const int64_t bytes = row * info.height + (sameRows ? 0 : storedRow * info.height);
    const int64_t limit = ProcessPixelStoreLimit();
    if (bytes > limit) throw EPNGSizeExceeds(pnglang::ImageTooLargeText(info.width, info.height, bytes, limit));
    return OutOfMemoryAsError([&] {
        image.rowBytes_ = static_cast<size_t>(row);
        image.storedRowBytes_ = static_cast<size_t>(storedRow);
        image.pixels_ = AllocateRows(row * info.height, true);
        if (format != SampleFormat::AsStored)
            image.stored_ = sameRows ? image.pixels_ : AllocateRows(storedRow * info.height, true);
        image.palette_ = palette;
        image.transparency_ = transparency;
        return image;
    });
}

uint8_t* AnimationAccess::MutableRow(Image& image, uint32_t y) {
    return image.pixels_.get() + int64_t{y} * static_cast<int64_t>(image.rowBytes_);
}

// When the stored rows and the pixels share a buffer, a write here changes both.
uint8_t* AnimationAccess::MutableStoredRow(Image& image, uint32_t y) { return const_cast<uint8_t*>(image.StoredRow(y)); }

bool AnimationAccess::ShowsTranslucency(const Image& animation) {
    if (!animation.Animated()) return false;
    ImageInfo info{animation.Width(), animation.Height(), 16, ctRgba, false};
    Image canvas = Blank(info, SampleFormat::Rgba16, {}, {});
    bool translucent = false;
    OutOfMemoryAsError([&] {
        // The alpha is looked at after each frame, not just at the end, because a hole in one
        // frame may be covered by the next. Once one is found the scans stop, though the remaining
        // frames are still composed.
        Compose<uint16_t>(animation, animation.Frames().size() - 1, canvas, SampleFormat::Rgba16, [&](size_t) {
            for (uint32_t y = 0; y < info.height && !translucent; ++y) {
                const auto* p = reinterpret_cast<const uint16_t*>(MutableRow(canvas, y));
                for (uint32_t x = 0; x < info.width; ++x) translucent |= p[size_t{x} * 4 + 3] != 65535;
            }
        });
    });
    return translucent;
}

// The buffers are shared with the source rather than copied, so this is cheap, but a write through
// one image shows in the other.
Image AnimationAccess::RowsOnly(const Image& image) {
    Image rows;
    rows.info_ = image.info_;
    rows.format_ = image.format_;
    rows.rowBytes_ = image.rowBytes_;
    rows.storedRowBytes_ = image.storedRowBytes_;
    rows.pixels_ = image.pixels_;
    rows.stored_ = image.stored_;
    rows.changed_ = image.changed_;
    rows.palette_ = image.palette_;
    rows.transparency_ = image.transparency_;
    return rows;
}

Image ComposeFrame(const Image& animation, size_t i, SampleFormat format) {
    if (format != SampleFormat::Rgba8 && format != SampleFormat::Rgba16) throw EPngError(pnglang::EPNGComposeFormatText);
    // A still image counts as one frame, so index 0 works for it and any other index is refused.
    const size_t count = animation.Animated() ? animation.Frames().size() : 1;
    if (i >= count) throw EPngError(pnglang::EPNGNoSuchFrameText);
    const bool deep = format == SampleFormat::Rgba16;
    ImageInfo info{animation.Width(), animation.Height(), static_cast<uint8_t>(deep ? 16 : 8), ctRgba, false};
    Image out = AnimationAccess::Blank(info, format, {}, {});
    OutOfMemoryAsError([&] {
        if (!animation.Animated()) {
            const RowConverter converter(animation.Info(), format, animation.Palette(), animation.Transparency());
            // A still picture has nothing to blend with or dispose of, so its rows are converted
            // directly into the result.
            for (uint32_t y = 0; y < info.height; ++y)
                converter.Convert(AnimationAccess::StoredRow(animation, y), AnimationAccess::MutableRow(out, y));
        } else if (deep) {
            Compose<uint16_t>(animation, i, out, format, [](size_t) {});
        } else {
            Compose<uint8_t>(animation, i, out, format, [](size_t) {});
        }
        // The stored rows of 16-bit samples are big-endian.
        if (deep)
            for (uint32_t y = 0; y < info.height; ++y) {
                // Only 16-bit output needs this pass, as 8-bit RGBA shares one buffer for both
                // views. Shifting gives the same bytes on any host: 0x1234 is stored as 0x12,
                // 0x34.
                const auto* from = reinterpret_cast<const uint16_t*>(AnimationAccess::MutableRow(out, y));
                uint8_t* to = AnimationAccess::MutableStoredRow(out, y);
                for (size_t s = 0; s < size_t{info.width} * 4; ++s) {
                    to[2 * s] = static_cast<uint8_t>(from[s] >> 8);
                    to[2 * s + 1] = static_cast<uint8_t>(from[s]);
                }
            }
    });
    return out;
}

}  // namespace pngcodec

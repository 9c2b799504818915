// The animation chunks written around the image data.
#include "codec/encode/apng_write.h"

#include <algorithm>
#include <bit>
#include <new>

#include "codec/encode/idat_writer.h"
#include "codec/format/apng.h"
#include "codec/format/chunk_io.h"
#include "codec/format/layout.h"
#include "codec/format/stored_rows.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

void PutChunk(TStream& stream, const char* type, const std::vector<uint8_t>& data) {
    WriteChunk(stream, reinterpret_cast<const uint8_t*>(type), data.data(), static_cast<uint32_t>(data.size()));
}

// The deflate level that ranks a frame's filters.
constexpr int FrameTrialLevel = 3;

// The frames written after the image data, in order.
std::span<const Frame> LaterFrames(const Image& image) {
    const std::vector<Frame>& frames = image.Frames();
    return std::span<const Frame>(frames).subspan(image.DefaultImageIsFirstFrame() ? 1 : 0);
}

// A frame's rows as the writer's options encode them, gathered from the IDAT chunks the
// one writer of image data makes.
std::vector<uint8_t> EncodeFrameWith(const Image& frame, const WriteOptions& options, bool interlaced) {
    TMemoryStream chunks;
    {
        IdatWriter idat(chunks, IdatSettingsFor(options, frame.Info(), static_cast<int64_t>(StoredRowBytes(frame.Info(), frame.Width())), interlaced));
        WriteStoredRows(idat, frame.Info(), interlaced,
                        [&frame](uint32_t y) { return AnimationAccess::StoredRow(frame, y); });
    }
    std::vector<uint8_t> stream;
    const std::vector<uint8_t>& bytes = chunks.Bytes();
    for (size_t at = 0; at + 12 <= bytes.size();) {
        const uint32_t length = ReadBigEndian32(bytes.data() + at);
        stream.insert(stream.end(), bytes.begin() + static_cast<ptrdiff_t>(at + 8),
                      bytes.begin() + static_cast<ptrdiff_t>(at + 8 + length));
        at += size_t{length} + 12;
    }
    return stream;
}

// Of several filters, a frame takes the per-row choice among them or one of them for
// every row, whichever a quick level ranks smallest: frames that hold what changed are
// mostly clear, where one filter often beats the per-row choice.
std::vector<uint8_t> EncodeFrame(const Image& frame, const WriteOptions& options, bool interlaced) {
    if (options.fast || options.level == 0 || std::popcount(options.filters) < 2)
        return EncodeFrameWith(frame, options, interlaced);
    WriteOptions trial = options;
    trial.level = std::min(options.level, FrameTrialLevel);
    size_t bestSize = 0;
    uint8_t bestFilters = options.filters;
    std::vector<uint8_t> best;
    for (int t = -1; t <= pfPaeth; ++t) {
        trial.filters = t < 0 ? options.filters : FilterBit(static_cast<TFilterType>(t));
        if ((trial.filters & options.filters) == 0) continue;
        std::vector<uint8_t> stream = EncodeFrameWith(frame, trial, interlaced);
        if (best.empty() || stream.size() < bestSize) {
            bestSize = stream.size();
            bestFilters = trial.filters;
            best = std::move(stream);
        }
    }
    if (trial.level == options.level) return best;
    trial.filters = bestFilters;
    trial.level = options.level;
    return EncodeFrameWith(frame, trial, interlaced);
}

// The image and the frames after its data, as the small file's sources.
std::vector<SmallSource> SourcesOf(const Image& image) {
    std::vector<SmallSource> sources{{image.Info(), [&image](uint32_t y) { return AnimationAccess::StoredRow(image, y); }}};
    for (const Frame& frame : LaterFrames(image)) {
        const Image* rows = &frame.image;
        sources.push_back({rows->Info(), [rows](uint32_t y) { return AnimationAccess::StoredRow(*rows, y); }});
    }
    return sources;
}

// What the one format of the animation's frames must keep for players to show them alike.
SmallSetRules RulesOf(const Image& image) {
    SmallSetRules rules;
    rules.eightBitsAtLeast = true;
    const std::vector<Frame>& frames = image.Frames();
    for (size_t k = 0; k < frames.size(); ++k) {
        const FrameControl& c = frames[k].control;
        // What a frame disposes of shows the canvas to the next one (the last frame's to
        // the first of the next play); so does a first frame that leaves part of it.
        rules.canvasShows |= c.dispose != DisposeNone ||
                             (k == 0 && (c.x != 0 || c.y != 0 || c.width != image.Width() || c.height != image.Height()));
    }
    // Where every frame shows opaque, what shows through was covered again.
    if (rules.canvasShows) rules.canvasShows = AnimationAccess::ShowsTranslucency(image);
    return rules;
}

}  // namespace

void WriteAnimationControl(TStream& stream, const Image& image) {
    PutChunk(stream, "acTL", AnimationControlData(static_cast<uint32_t>(image.Frames().size()), image.Plays()));
}

void WriteFirstFrameControl(TStream& stream, const Image& image) {
    PutChunk(stream, "fcTL", FrameControlData(0, image.Frames().front().control));
}

void WriteFrames(TStream& stream, const Image& image, const WriteOptions& options, bool interlaced,
                 const std::vector<std::vector<uint8_t>>* smallStreams) {
    uint32_t sequence = image.DefaultImageIsFirstFrame() ? 1 : 0;
    // An fdAT chunk holds its sequence number beside a piece of the stream.
    const size_t piece = std::min<size_t>(std::clamp(options.idatLimit, MinIdatChunkLimit, MaxChunkLength),
                                          MaxChunkLength - SequenceBytes);
    const std::span<const Frame> frames = LaterFrames(image);
    for (size_t k = 0; k < frames.size(); ++k) {
        PutChunk(stream, "fcTL", FrameControlData(sequence++, frames[k].control));
        const std::vector<uint8_t> encoded =
            smallStreams ? std::vector<uint8_t>() : EncodeFrame(frames[k].image, options, interlaced);
        const std::vector<uint8_t>& data = smallStreams ? (*smallStreams)[k] : encoded;
        std::vector<uint8_t> chunk;
        for (size_t at = 0; at < data.size(); at += piece) {
            const size_t size = std::min(piece, data.size() - at);
            chunk.resize(SequenceBytes + size);
            WriteBigEndian32(chunk.data(), sequence++);
            std::copy_n(data.begin() + static_cast<ptrdiff_t>(at), size, chunk.begin() + SequenceBytes);
            PutChunk(stream, "fdAT", chunk);
        }
    }
}

SmallImageData CompressSmallestAnimation(const Image& image, bool interlaced,
                                         std::vector<std::vector<uint8_t>>& frameStreams) {
    SmallImageSet set = CompressSmallestSet(SourcesOf(image), interlaced, image.Palette(), image.Transparency(),
                                            image.Chunks(), RulesOf(image));
    SmallImageData result;
    result.colorType = set.colorType;
    result.bitDepth = set.bitDepth;
    result.palette = std::move(set.palette);
    result.transparency = std::move(set.transparency);
    result.stream = std::move(set.streams.front());
    result.significantBits = std::move(set.significantBits);
    result.background = std::move(set.background);
    frameStreams.assign(std::make_move_iterator(set.streams.begin() + 1), std::make_move_iterator(set.streams.end()));
    return result;
}

Image AnimationAccess::Reduced(const Image& animation) {
    const std::vector<ReducedFormat> formats = SetFormats(SourcesOf(animation), animation.Palette(),
                                                          animation.Transparency(), animation.Chunks(), RulesOf(animation));
    const ReducedFormat& format = formats.front();
    // An image's rows (or a frame's) in the format: shared when it is their own.
    auto convert = [&](const Image& from) {
        if (format.asStored) return RowsOnly(from);
        ImageInfo info = from.Info();
        info.colorType = format.colorType;
        info.bitDepth = format.bitDepth;
        Image to = Blank(info, SampleFormat::AsStored, format.palette, format.transparency);
        const RowConverter toRgba(from.Info(), SampleFormat::Rgba16, animation.Palette(), animation.Transparency());
        const RowReducer reducer(format);
        std::vector<uint16_t> rgba(size_t{info.width} * 4);
        for (uint32_t y = 0; y < info.height; ++y) {
            toRgba.Convert(StoredRow(from, y), reinterpret_cast<uint8_t*>(rgba.data()));
            reducer.Convert(rgba.data(), info.width, MutableRow(to, y));
        }
        return to;
    };
    return OutOfMemoryAsError([&] {
        Image reduced = convert(animation);
        std::vector<Frame> frames;
        for (size_t k = 0; k < animation.Frames().size(); ++k) {
            const Frame& frame = animation.Frames()[k];
            const bool own = k == 0 && animation.DefaultImageIsFirstFrame();
            frames.push_back({frame.control, own ? RowsOnly(reduced) : convert(frame.image)});
        }
        reduced.SetAnimation(std::move(frames), animation.Plays(), animation.DefaultImageIsFirstFrame());
        return reduced;
    });
}

void AnimationAccess::WriteReduced(const Image& animation, TStream& stream, const WriteOptions& options) {
    const Image reduced = Reduced(animation);
    WriteOptions write = options;
    write.level = 9;
    write.filters = reduced.Info().colorType == ctPalette ? FilterBit(pfNone)
                                                          : FilterBit(pfNone) | FilterBit(pfSub) | FilterBit(pfUp);
    reduced.Write(stream, write);
}

}  // namespace pngcodec

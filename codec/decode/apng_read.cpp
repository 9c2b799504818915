// The animation chunks of a file checked in their order and decoded into frames.
#include "codec/decode/apng_read.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "codec/format/apng.h"
#include "codec/format/chunk_io.h"
#include "codec/format/layout.h"
#include "codec/format/png_format.h"
#include "codec/format/stored_rows.h"
#include "codec/pnglang.h"

namespace pngcodec {

// Chunks must come in file order, and only animation chunks: whatever is neither acTL nor fcTL is
// handled as frame data. Any broken rule throws BrokenAnimation.
void FrameGatherer::Take(const Chunk& chunk) {
    const bool afterData = chunk.place == ChunkPlace::AfterImageData;
    if (IsChunkType(chunk.type, "acTL")) {
        if (sawControl_) throw BrokenAnimation{"it has two acTL chunks"};
        if (afterData) throw BrokenAnimation{"its acTL chunk follows the image data"};
        if (chunk.data.size() != ActlBytes)
            throw BrokenAnimation{"its acTL chunk holds " + std::to_string(chunk.data.size()) + " bytes, not 8"};
        sawControl_ = true;
        count_ = ReadBigEndian32(chunk.data.data());
        plays_ = ReadBigEndian32(chunk.data.data() + 4);
        return;
    }
    const bool isControl = IsChunkType(chunk.type, "fcTL");
    // Both remaining kinds open with a sequence number, so the length is checked before four bytes
    // are read.
    if (chunk.data.size() < SequenceBytes) throw BrokenAnimation{"an fdAT chunk has no sequence number"};
    const uint32_t sequence = ReadBigEndian32(chunk.data.data());
    // fcTL and fdAT share one counter, without gaps or repeats: fcTL 0, fcTL 1, fdAT 2, fcTL 3.
    // acTL has returned above and takes no number.
    if (sequence != nextSequence_)
        throw BrokenAnimation{"sequence number " + std::to_string(sequence) + " stands where " +
                              std::to_string(nextSequence_) + " was due"};
    ++nextSequence_;
    if (isControl) {
        PendingFrame frame;
        if (!ParseFrameControl(chunk.data, frame.header))
            throw BrokenAnimation{"an fcTL chunk holds " + std::to_string(chunk.data.size()) + " bytes, not 26"};
        // A control ahead of the image data describes the image itself. Only one may stand there,
        // so such a frame can only be frame 0.
        frame.isImageData = !afterData;
        if (frame.isImageData && begun_ > 0) throw BrokenAnimation{"two fcTL chunks precede the image data"};
        frames.push_back(std::move(frame));
        ++begun_;
        lastIsImageData_ = !afterData;
        return;
    }
    if (!afterData) throw BrokenAnimation{"frame data precedes the image data"};
    // A frame that is the image data gets its pixels from there, so frame data following it needs
    // a new fcTL first.
    if (begun_ == 0 || lastIsImageData_ || frames.empty())
        throw BrokenAnimation{"frame data (sequence number " + std::to_string(sequence) + ") has no fcTL before it"};
    PendingFrame& frame = frames.back();
    // A frame's compressed data may be split over several chunks at any byte; the parts are joined
    // in order without their sequence numbers.
    frame.stream.insert(frame.stream.end(), chunk.data.begin() + SequenceBytes, chunk.data.end());
    ++frame.dataChunks;
}

void FrameGatherer::CheckEnd() const {
    if (!sawControl_) throw BrokenAnimation{"it has frames but no acTL chunk"};
    // Tested on its own because a count of 0 with no fcTL at all would pass the comparison below.
    if (count_ == 0) throw BrokenAnimation{"its acTL chunk names no frame"};
    if (count_ != begun_)
        throw BrokenAnimation{"its acTL chunk names " + std::to_string(count_) + " frames, the file holds " +
                              std::to_string(begun_)};
}

void FrameGatherer::CheckFrame(const PendingFrame& frame, size_t k) const {
    const FrameControl& c = frame.header.control;
    if (const std::string problem = FrameControlProblem(c, info_.width, info_.height); !problem.empty())
        throw BrokenAnimation{"frame " + std::to_string(k) + ": " + problem};
    if (frame.isImageData && (c.x != 0 || c.y != 0 || c.width != info_.width || c.height != info_.height))
        throw BrokenAnimation{"frame 0 is the image data but its rectangle is not the whole canvas"};
    if (!frame.isImageData && frame.dataChunks == 0)
        throw BrokenAnimation{"frame " + std::to_string(k) + " has no fdAT chunk"};
}

namespace {

// The frames the chunks describe, in order, with every rule of their order checked.
// Throws BrokenAnimation.
std::vector<PendingFrame> GatherFrames(const std::vector<Chunk>& chunks, const ImageInfo& info, uint32_t& plays) {
    FrameGatherer gatherer(info);
    for (const Chunk& chunk : chunks)
        if (IsAnimationChunk(chunk.type)) gatherer.Take(chunk);
    // The totals are known only after the last chunk, so the count is compared here, before the
    // frames are looked at one by one.
    gatherer.CheckEnd();
    plays = gatherer.Plays();
    for (size_t k = 0; k < gatherer.frames.size(); ++k) gatherer.CheckFrame(gatherer.frames[k], k);
    // Moves the frames out, so their compressed data isn't copied; the gatherer is done with them
    // by now.
    return {std::make_move_iterator(gatherer.frames.begin()), std::make_move_iterator(gatherer.frames.end())};
}

void PutChunk(TMemoryStream& out, const char* type, const std::vector<uint8_t>& data) {
    WriteChunk(out, reinterpret_cast<const uint8_t*>(type), data.data(), static_cast<uint32_t>(data.size()));
}

}  // namespace

// Wraps the frame's data in a small PNG file in memory and reads that, so frames go through the
// same decoder as any image. The frame supplies only its size and data; depth, colour type,
// interlacing, palette and transparency are the image's.
Image DecodeFrame(const ImageInfo& info, SampleFormat format, const std::vector<uint8_t>& palette,
                  const std::vector<uint8_t>& transparency, const FrameControl& control,
                  const std::vector<uint8_t>& stream, const ReadOptions& options) {
    // The joined data is written as a single IDAT, so it must fit the length one chunk may have.
    if (stream.size() > MaxChunkLength) throw EPngInvalidCRC(pnglang::EPngInvalidCRCText);
    TMemoryStream file;
    file.Write(PngSignature.data(), 8);
    // The vector starts zeroed, which leaves bytes 10 and 11, the compression and filter methods,
    // at 0, the only values PNG defines.
    std::vector<uint8_t> header(13);
    WriteBigEndian32(header.data(), control.width);
    WriteBigEndian32(header.data() + 4, control.height);
    header[8] = info.bitDepth;
    header[9] = info.colorType;
    header[12] = info.interlaced ? 1 : 0;
    PutChunk(file, "IHDR", header);
    if (!palette.empty()) PutChunk(file, "PLTE", palette);
    if (!transparency.empty()) PutChunk(file, "tRNS", transparency);
    PutChunk(file, "IDAT", stream);
    PutChunk(file, "IEND", {});
    return Image::Read(std::span<const uint8_t>(file.Bytes()), format, options);
}

// Either all frames are taken or none. A broken animation throws when strict; otherwise the still
// image is kept and the reason is recorded on it.
void TakeAnimation(Image& image, const ReadOptions& options) {
    const bool strict = options.strict;
    std::vector<Chunk>& chunks = AnimationAccess::Chunks(image);
    bool animated = false;
    for (const Chunk& chunk : chunks) animated |= IsAnimationChunk(chunk.type);
    if (!animated) return;

    std::optional<std::string> dropped;
    std::vector<Frame> frames;
    uint32_t plays = 0;
    bool defaultIsFirst = false;
    try {
        std::vector<PendingFrame> pending = GatherFrames(chunks, image.Info(), plays);
        // Every frame's rows beside the image's, within the one limit.
        const ImageInfo& info = image.Info();
        int64_t bytes = int64_t{static_cast<int64_t>(image.RowBytes())} * info.height;
        for (const PendingFrame& frame : pending) {
            // This frame shares the image's rows, which the sum already starts with.
            if (frame.isImageData) continue;
            const FrameControl& c = frame.header.control;
            int64_t perRow = FormatRowBytes(info, image.Format(), c.width);
            if (image.Format() != SampleFormat::AsStored) perRow += StoredRowBytes(info, c.width);
            bytes += perRow * c.height;
        }
        const int64_t limit = PixelByteLimit(options);
        // The total is tested before any frame is decoded. This error isn't a BrokenAnimation, so
        // it reaches the caller even when the read isn't strict.
        if (bytes > limit) throw EPNGSizeExceeds(pnglang::ImageTooLargeText(info.width, info.height, bytes, limit));
        for (size_t k = 0; k < pending.size(); ++k) {
            PendingFrame& frame = pending[k];
            const FrameControl& c = frame.header.control;
            if (frame.isImageData) {
                defaultIsFirst = true;
                frames.push_back({c, AnimationAccess::RowsOnly(image)});
                continue;
            }
            try {
                frames.push_back({c, DecodeFrame(image.Info(), image.Format(), image.Palette(), image.Transparency(), c,
                                                  frame.stream, options)});
            } catch (Exception& error) {
                // A strict caller gets the decoder's own error, type intact, with the frame number
                // added. Otherwise it becomes a BrokenAnimation, which the outer handler turns
                // into a dropped animation.
                if (strict) {
                    error.SetReason("in frame " + std::to_string(k) + " of the animation");
                    throw;
                }
                throw BrokenAnimation{"frame " + std::to_string(k) + ": " + error.Message()};
            }
            frame.stream = {};
        }
    } catch (const BrokenAnimation& broken) {
        if (strict) throw EPngError(pnglang::EPNGBrokenAnimationText + broken.why);
        dropped = broken.why;
        // Frames decoded before the broken one are discarded too, so no partial animation is left.
        frames.clear();
    }

    // The chunks are gone either way: the frames are written from the frames. tRNS
    // follows as many of those left as it followed before.
    size_t& transparencyAfter = AnimationAccess::TransparencyAfter(image);
    size_t before = 0, keptBefore = 0;
    std::vector<Chunk> kept;
    for (Chunk& chunk : chunks) {
        const bool middle = chunk.place == ChunkPlace::BeforeImageData;
        const bool animation = IsAnimationChunk(chunk.type);
        // before counts every chunk in this place, animation or not, while keptBefore counts the
        // survivors ahead of tRNS. If tRNS followed two chunks, an acTL and a plain one, the new
        // value is 1.
        if (middle && before++ < transparencyAfter && !animation) ++keptBefore;
        if (!animation) kept.push_back(std::move(chunk));
    }
    chunks = std::move(kept);
    transparencyAfter = keptBefore;
    if (dropped) {
        AnimationAccess::SetDroppedAnimation(image, *dropped);
        return;
    }
    AnimationAccess::Frames(image) = std::move(frames);
    AnimationAccess::SetPlays(image, plays);
    AnimationAccess::SetDefaultIsFirstFrame(image, defaultIsFirst);
}

}  // namespace pngcodec

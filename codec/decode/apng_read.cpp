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

namespace {

// A frame as its chunks give it: its control, and its zlib stream gathered from its
// fdAT chunks (none for the IDAT image).
struct PendingFrame {
    FrameHeader header;
    bool isImageData = false;
    size_t dataChunks = 0;
    std::vector<uint8_t> stream;
};

struct Broken {
    std::string why;
};

// The frames the chunks describe, in order, with every rule of their order checked.
// Throws Broken.
std::vector<PendingFrame> GatherFrames(const std::vector<Chunk>& chunks, const ImageInfo& info, uint32_t& plays) {
    const Chunk* control = nullptr;
    std::vector<PendingFrame> frames;
    uint32_t nextSequence = 0;
    for (const Chunk& chunk : chunks) {
        if (!IsAnimationChunk(chunk.type)) continue;
        const bool afterData = chunk.place == ChunkPlace::AfterImageData;
        if (IsChunkType(chunk.type, "acTL")) {
            if (control) throw Broken{"it has two acTL chunks"};
            if (afterData) throw Broken{"its acTL chunk follows the image data"};
            if (chunk.data.size() != ActlBytes)
                throw Broken{"its acTL chunk holds " + std::to_string(chunk.data.size()) + " bytes, not 8"};
            control = &chunk;
            continue;
        }
        const bool isControl = IsChunkType(chunk.type, "fcTL");
        if (chunk.data.size() < SequenceBytes) throw Broken{"an fdAT chunk has no sequence number"};
        const uint32_t sequence = ReadBigEndian32(chunk.data.data());
        if (sequence != nextSequence)
            throw Broken{"sequence number " + std::to_string(sequence) + " stands where " +
                         std::to_string(nextSequence) + " was due"};
        ++nextSequence;
        if (isControl) {
            PendingFrame frame;
            if (!ParseFrameControl(chunk.data, frame.header))
                throw Broken{"an fcTL chunk holds " + std::to_string(chunk.data.size()) + " bytes, not 26"};
            frame.isImageData = !afterData;
            if (frame.isImageData && !frames.empty()) throw Broken{"two fcTL chunks precede the image data"};
            frames.push_back(std::move(frame));
            continue;
        }
        if (!afterData) throw Broken{"frame data precedes the image data"};
        if (frames.empty() || frames.back().isImageData)
            throw Broken{"frame data (sequence number " + std::to_string(sequence) + ") has no fcTL before it"};
        PendingFrame& frame = frames.back();
        frame.stream.insert(frame.stream.end(), chunk.data.begin() + SequenceBytes, chunk.data.end());
        ++frame.dataChunks;
    }
    if (!control) throw Broken{"it has frames but no acTL chunk"};
    const uint32_t count = ReadBigEndian32(control->data.data());
    plays = ReadBigEndian32(control->data.data() + 4);
    if (count == 0) throw Broken{"its acTL chunk names no frame"};
    if (count != frames.size())
        throw Broken{"its acTL chunk names " + std::to_string(count) + " frames, the file holds " +
                     std::to_string(frames.size())};
    for (size_t k = 0; k < frames.size(); ++k) {
        const FrameControl& c = frames[k].header.control;
        if (const std::string problem = FrameControlProblem(c, info.width, info.height); !problem.empty())
            throw Broken{"frame " + std::to_string(k) + ": " + problem};
        if (frames[k].isImageData && (c.x != 0 || c.y != 0 || c.width != info.width || c.height != info.height))
            throw Broken{"frame 0 is the image data but its rectangle is not the whole canvas"};
        if (!frames[k].isImageData && frames[k].dataChunks == 0)
            throw Broken{"frame " + std::to_string(k) + " has no fdAT chunk"};
    }
    return frames;
}

void PutChunk(TMemoryStream& out, const char* type, const std::vector<uint8_t>& data) {
    WriteChunk(out, reinterpret_cast<const uint8_t*>(type), data.data(), static_cast<uint32_t>(data.size()));
}

// A frame's data decoded as the image data of a file of the frame's size and the
// image's format: the one decoder of rows serves frames too.
Image DecodeFrame(const Image& image, const FrameControl& control, const std::vector<uint8_t>& stream,
                  const ReadOptions& options) {
    const ImageInfo& info = image.Info();
    if (stream.size() > MaxChunkLength) throw EPngInvalidCRC(pnglang::EPngInvalidCRCText);
    TMemoryStream file;
    file.Write(PngSignature.data(), 8);
    std::vector<uint8_t> header(13);
    WriteBigEndian32(header.data(), control.width);
    WriteBigEndian32(header.data() + 4, control.height);
    header[8] = info.bitDepth;
    header[9] = info.colorType;
    header[12] = info.interlaced ? 1 : 0;
    PutChunk(file, "IHDR", header);
    if (!image.Palette().empty()) PutChunk(file, "PLTE", image.Palette());
    if (!image.Transparency().empty()) PutChunk(file, "tRNS", image.Transparency());
    PutChunk(file, "IDAT", stream);
    PutChunk(file, "IEND", {});
    return Image::Read(std::span<const uint8_t>(file.Bytes()), image.Format(), options);
}

}  // namespace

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
            if (frame.isImageData) continue;
            const FrameControl& c = frame.header.control;
            int64_t perRow = FormatRowBytes(info, image.Format(), c.width);
            if (image.Format() != SampleFormat::AsStored) perRow += StoredRowBytes(info, c.width);
            bytes += perRow * c.height;
        }
        const int64_t limit = PixelByteLimit(options);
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
                frames.push_back({c, DecodeFrame(image, c, frame.stream, options)});
            } catch (Exception& error) {
                if (strict) {
                    error.SetReason("in frame " + std::to_string(k) + " of the animation");
                    throw;
                }
                throw Broken{"frame " + std::to_string(k) + ": " + error.Message()};
            }
            frame.stream = {};
        }
    } catch (const Broken& broken) {
        if (strict) throw EPngError(pnglang::EPNGBrokenAnimationText + broken.why);
        dropped = broken.why;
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

// Animated PNG: the layouts of the acTL, fcTL and fdAT chunks, the rules a frame
// follows, and the codec's own access to an image's animation. Private to the codec.
//
// acTL (8 bytes, before the image data): number of frames, number of plays (0: forever).
// fcTL (26 bytes): sequence number, width, height, x, y (32 bits each), delay numerator
// and denominator (16 bits each), dispose and blend (a byte each).
// fdAT: a sequence number, then a piece of the frame's zlib stream, as IDAT holds one.
// fcTL and fdAT share one sequence, from 0 up without gaps. One fcTL before the image
// data makes the IDAT image the first frame; it then covers the whole canvas.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codec/image.h"

namespace pngcodec {

inline constexpr uint8_t DisposeNone = 0, DisposeBackground = 1, DisposePrevious = 2;
inline constexpr uint8_t BlendSource = 0, BlendOver = 1;
inline constexpr size_t ActlBytes = 8, FctlBytes = 26, SequenceBytes = 4;

inline bool IsChunkType(const std::array<char, 4>& type, const char* text) {
    return type[0] == text[0] && type[1] == text[1] && type[2] == text[2] && type[3] == text[3];
}
inline bool IsAnimationChunk(const std::array<char, 4>& type) {
    return IsChunkType(type, "acTL") || IsChunkType(type, "fcTL") || IsChunkType(type, "fdAT");
}
// Bit 5 of the fourth type byte: set when a program that does not know the chunk may
// copy it into a file whose image it changed.
inline bool IsSafeToCopy(const std::array<char, 4>& type) { return (type[3] & 0x20) != 0; }
// The standard ancillary chunks: the codec knows what they mean, and writes them back
// only where their meaning survives (a chunk that depends on the colour type keeps the
// image in it, see LimitsOfChunks). The animation chunks are written from the frames.
bool IsKnownChunk(const std::array<char, 4>& type);

struct FrameHeader {
    uint32_t sequence = 0;
    FrameControl control{};
};

// False when data is not an fcTL's length.
bool ParseFrameControl(std::span<const uint8_t> data, FrameHeader& out);
std::vector<uint8_t> FrameControlData(uint32_t sequence, const FrameControl& control);
std::vector<uint8_t> AnimationControlData(uint32_t frames, uint32_t plays);

// What is wrong with a frame's control on a canvas, or "" when nothing is.
std::string FrameControlProblem(const FrameControl& control, uint32_t canvasWidth, uint32_t canvasHeight);

// The codec's readers, writers and compositing reach the image's animation here.
struct AnimationAccess {
    static std::vector<Frame>& Frames(Image& image) { return image.frames_; }
    static void SetPlays(Image& image, uint32_t plays) { image.plays_ = plays; }
    static void SetDefaultIsFirstFrame(Image& image, bool first) { image.defaultIsFirstFrame_ = first; }
    static std::vector<Chunk>& Chunks(Image& image) { return image.chunks_; }
    static size_t& TransparencyAfter(Image& image) { return image.transparencyAfter_; }
    static const std::string& DroppedAnimation(const Image& image) { return image.droppedAnimation_; }
    static void SetDroppedAnimation(Image& image, std::string why) { image.droppedAnimation_ = std::move(why); }
    static const uint8_t* StoredRow(const Image& image, uint32_t y) { return image.StoredRow(y); }

    // The whole image read from stream; a broken animation raises (options.strict) or
    // is dropped with its reason kept.
    static Image Read(TStream& stream, SampleFormat format, const ReadOptions& options);
    // A new image of info's size and format with rows to fill (MutableRow), stored rows
    // beside them when the format is not AsStored; no chunks. EPNGSizeExceeds beyond
    // the pixel store limit, EPNGOutMemory when memory cannot be had.
    static Image Blank(const ImageInfo& info, SampleFormat format, const std::vector<uint8_t>& palette,
                       const std::vector<uint8_t>& transparency);
    static uint8_t* MutableRow(Image& image, uint32_t y);
    static uint8_t* MutableStoredRow(Image& image, uint32_t y);
    // Whether a player shows anything not opaque in some frame of the animation (the
    // canvas through a cleared rectangle, or a frame's own alpha).
    static bool ShowsTranslucency(const Image& animation);
    // The image (or one of its frames) without its animation and chunks: rows, palette,
    // transparency and format alone, the rows shared.
    static Image RowsOnly(const Image& image);
    // The animation in one colour type, bit depth and palette that holds every frame
    // without loss, chosen at once (no trials) as the likely smallest among those the
    // small file's rules for players allow; stored rows, no chunks.
    static Image Reduced(const Image& animation);
    // Reduced's animation written with options, but at zlib's strongest level and each
    // frame's filter chosen among a few (none alone for a palette, whose indices filter
    // badly): a quick write that is seldom much larger than the small file.
    static void WriteReduced(const Image& animation, TStream& stream, const WriteOptions& options);
};

}  // namespace pngcodec

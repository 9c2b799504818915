// Reading an animation: the acTL, fcTL and fdAT chunks an image was read with, checked
// and decoded into its frames. Private to the codec.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "codec/format/apng.h"
#include "codec/image.h"

namespace pngcodec {

// Takes the animation chunks out of the image's chunks and, when they make a sound
// animation, gives the image its frames, decoded in the image's format. A broken one
// raises EPngError (or the frame data's own fault) when options.strict; otherwise the
// image is left still, with the reason kept (AnimationAccess::DroppedAnimation). Frames
// that would not fit the read's pixel limit beside the image raise EPNGSizeExceeds
// either way.
void TakeAnimation(Image& image, const ReadOptions& options);

// What is wrong with an animation (after EPNGBrokenAnimationText).
struct BrokenAnimation {
    std::string why;
};

// A frame as its chunks give it: its control, and its zlib stream gathered from its
// fdAT chunks (none for the IDAT image).
struct PendingFrame {
    FrameHeader header;
    bool isImageData = false;
    size_t dataChunks = 0;
    std::vector<uint8_t> stream;
};

// The animation chunks of a file taken in file order, each rule of their order checked
// as it comes (BrokenAnimation): the whole read gathers every frame before checking
// them, the reader of frames one at a time takes each out once the next has begun.
class FrameGatherer {
public:
    explicit FrameGatherer(const ImageInfo& info) : info_(info) {}
    // The next animation chunk (acTL, fcTL or fdAT).
    void Take(const Chunk& chunk);
    // After the last chunk: the acTL there and its count of frames.
    void CheckEnd() const;
    // Frame k's rectangle, dispose and blend, and its data.
    void CheckFrame(const PendingFrame& frame, size_t k) const;

    uint32_t Plays() const { return plays_; }
    size_t Begun() const { return begun_; }  // frames begun so far, taken out or not
    // The frames begun and not taken out; the last may still take data.
    std::deque<PendingFrame> frames;

private:
    ImageInfo info_;
    bool sawControl_ = false;
    uint32_t count_ = 0, plays_ = 0;
    uint32_t nextSequence_ = 0;
    size_t begun_ = 0;
    bool lastIsImageData_ = false;
};

// A frame's data decoded as the image data of a file of the frame's size and the
// canvas's colour type, depth, interlace, palette and transparency, in format: the one
// decoder of rows serves frames too. Raises what Image::Read raises for that file.
Image DecodeFrame(const ImageInfo& info, SampleFormat format, const std::vector<uint8_t>& palette,
                  const std::vector<uint8_t>& transparency, const FrameControl& control,
                  const std::vector<uint8_t>& stream, const ReadOptions& options);

}  // namespace pngcodec

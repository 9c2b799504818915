// Writing an animation: acTL before the image data, fcTL before it when the image is
// the first frame, and after it the other frames as fcTL and fdAT chunks with fresh
// sequence numbers, each frame encoded with the write's options. Private to the codec.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/encode/small_save.h"
#include "codec/image.h"
#include "platform/streams.h"

namespace pngcodec {

void WriteAnimationControl(TStream& stream, const Image& image);
// fcTL 0, when the image is the first frame.
void WriteFirstFrameControl(TStream& stream, const Image& image);
// The frames after the image data. smallStreams: the zlib streams of those frames in the
// small file's format (CompressSmallestAnimation), or null to encode each as stored with
// options.
void WriteFrames(TStream& stream, const Image& image, const WriteOptions& options, bool interlaced,
                 const std::vector<std::vector<uint8_t>>* smallStreams);

// The one format holding the image and every frame without loss in which they are
// smallest together: the image's data as CompressSmallest gives it, and the frames
// after the image data in frameStreams.
SmallImageData CompressSmallestAnimation(const Image& image, bool interlaced,
                                         std::vector<std::vector<uint8_t>>& frameStreams);

}  // namespace pngcodec

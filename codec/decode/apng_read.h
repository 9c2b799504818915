// Reading an animation: the acTL, fcTL and fdAT chunks an image was read with, checked
// and decoded into its frames. Private to the codec.
#pragma once

#include "codec/image.h"

namespace pngcodec {

// Takes the animation chunks out of the image's chunks and, when they make a sound
// animation, gives the image its frames, decoded in the image's format. A broken one
// raises EPngError (or the frame data's own fault) when options.strict; otherwise the
// image is left still, with the reason kept (AnimationAccess::DroppedAnimation). Frames
// that would not fit the read's pixel limit beside the image raise EPNGSizeExceeds
// either way.
void TakeAnimation(Image& image, const ReadOptions& options);

}  // namespace pngcodec

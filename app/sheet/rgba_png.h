// Saving an RGBA image as a PNG of colour type 6, 8 bits, with the join's encoding.
#pragma once

#include "app/sheet/rgba_image.h"
#include "platform/streams.h"

namespace sheet {

void WriteRgbaPng(const RgbaImage& image, pngcodec::TStream& stream);

}  // namespace sheet

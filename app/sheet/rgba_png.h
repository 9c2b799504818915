// Saving an RGBA image as a PNG of colour type 6, 8 bits, with the join's encoding
// (the default's, or as the settings say: the small file may be of another type).
#pragma once

#include "app/join/join_options.h"
#include "app/sheet/rgba_image.h"
#include "platform/streams.h"

namespace sheet {

void WriteRgbaPng(const RgbaImage& image, pngcodec::TStream& stream, const join::SaveSettings& settings = {});

}  // namespace sheet

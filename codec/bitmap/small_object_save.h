// The bitmap image's small save. Private to the bitmap image.
#pragma once

#include "codec/pngimage.h"

namespace pngcodec {

// The image saved as Image::Write with WriteOptions::small saves it: its rows as its
// file would store them, then the smallest file found. Holds those rows, quickly
// compressed and then as stored, beside the image while it runs.
void SaveSmallest(TPNGObject& image, TStream& stream);

}  // namespace pngcodec

// What a writer refuses before it writes a byte: a header PNG does not have, options
// outside their values, a palette, transparency or chunk the image cannot carry. Each
// refusal names the field and the values it allows. Private to the codec.
#pragma once

#include <vector>

#include "codec/format/chunk_layout.h"
#include "codec/image.h"

namespace pngcodec {

// EPngInvalidIHDR, its reason naming the field: a colour type and bit depth PNG has, 1
// to 2^31 - 1 pixels each way, rows shorter than 2^31 - 1 bytes.
void CheckHeader(const ImageInfo& info);
// EPngError: level 0 to 9, filters 0 to 31.
void CheckWriteOptions(const WriteOptions& options);
// EPngError: the palette and transparency the colour type and depth take (unless as
// read), chunks of four letters, ancillary, not written by the writer itself, with
// data a chunk holds.
void CheckImageChunks(const ImageInfo& info, const ImageChunks& image);

}  // namespace pngcodec

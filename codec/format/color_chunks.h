// The colour chunks (gAMA, cHRM, sRGB, iCCP, cICP, mDCV, cLLI, sBIT) read into a
// ColorInfo and made from one. Private to the codec.
#pragma once

#include <vector>

#include "codec/image.h"

namespace pngcodec {

bool IsColorChunk(const std::array<char, 4>& type);

// The chunks that say what color says, placed before the palette, for an image of
// info's colour type and depth. Raises EPngError naming the field that its chunk cannot
// hold.
std::vector<Chunk> MakeColorChunks(const ColorInfo& color, const ImageInfo& info);

// Replaces the colour chunks among chunks by those of color: where the first of them
// stood, or first when there was none.
void ReplaceColorChunks(std::vector<Chunk>& chunks, std::vector<Chunk> color);

}  // namespace pngcodec

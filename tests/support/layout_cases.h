// Files whose chunks stand where a reader that streams rows must still give what the
// bitmap image's load gives: a broken cHRM it passes over, a second header, a palette
// or transparency after the image data, a file cut short inside a chunk after rows that
// cannot be drawn; and sets of tiles whose second fails in drawing and has another
// size. Built byte by byte with zlib alone.
#pragma once

#include <string>
#include <vector>

#include "support/png_builder.h"

namespace testpng {

struct LayoutCase {
    std::string name;
    std::vector<Bytes> tiles;  // joined in this order
};

// Each case; the single files among them also as the second of two tiles after a good
// one of their size.
std::vector<LayoutCase> LayoutCases();

// A good 8-bit gray file of the size the cases' tiles have, 6 x 5.
Bytes GoodLayoutTile(uint8_t shade);

}  // namespace testpng

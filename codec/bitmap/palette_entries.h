// What each index of an indexed store shows: the one table drawing and decoded rows
// both read. Private to the codec.
#pragma once

#include <cstdint>

namespace pngcodec {

class TPNGObject;
class TChunkIHDR;

// Per-entry colour (blue, green, red) and alpha.
struct TEntryTable {
    uint8_t Bgr[256][3] = {};
    uint8_t Alpha[256] = {};
    int32_t Count = 0;  // indexes from Count on have no entry
};

// Palette images: the entries of the palette chunk (none without one), each with its
// tRNS alpha (255 past the tRNS data, or without tRNS). Other indexed stores: the
// 2^bits entries of the colour table, opaque. The store must have 1, 4 or 8 bits.
void FillEntryTable(const TPNGObject& image, const TChunkIHDR& header, TEntryTable& table);

}  // namespace pngcodec

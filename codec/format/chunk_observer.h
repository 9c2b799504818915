// What a load tells a caller about each chunk it is done with.
#pragma once

#include <cstdint>

#include "codec/png_types.h"

namespace pngcodec {

class TChunk;

// Told of each chunk a load is done with, in file order: read whole with its CRC
// checked, or passed over unread. A chunk whose reading fails is not reported.
class TChunkLoadObserver {
public:
    virtual ~TChunkLoadObserver() = default;
    // chunk: the object that holds it; nullptr for image data and chunks passed over.
    virtual void ChunkLoaded(const TChunkType& type, uint32_t length, const TChunk* chunk) = 0;
};

}  // namespace pngcodec

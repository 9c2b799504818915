// The order in which a writer puts an image's chunks around its image data. Private to
// the codec.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "codec/image.h"

namespace pngcodec {

// What an image writes besides its rows. A palette or tRNS as read from a file is
// written back as the file had it, unchecked: readers such as libpng take a file
// whose palette is longer than its depth needs.
struct ImageChunks {
    const std::vector<uint8_t>& palette;
    const std::vector<uint8_t>& transparency;
    size_t transparencyAfter;  // tRNS follows this many chunks placed before the image data
    const std::vector<Chunk>& chunks;
    bool paletteAsRead = false;
    bool transparencyAsRead = false;
};

struct ChunkRef {
    std::array<char, 4> type;
    const std::vector<uint8_t>* data;
};

struct ChunkLayout {
    std::vector<ChunkRef> beforeImageData;  // after the header
    std::vector<ChunkRef> afterImageData;   // before the end chunk
};

// The chunks by their places, each place in the order of chunks: those placed before
// the palette, PLTE (when palette holds one), those placed before the image data with
// tRNS (when transparency holds one) after the first transparencyAfter of them (all,
// when fewer; never before PLTE), then after the image data those placed there.
// paletteAfter likewise puts PLTE among the chunks placed before the image data.
ChunkLayout LayOutChunks(const std::vector<uint8_t>& palette, size_t paletteAfter,
                         const std::vector<uint8_t>& transparency, size_t transparencyAfter,
                         const std::vector<Chunk>& chunks);

}  // namespace pngcodec

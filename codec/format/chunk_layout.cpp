// Chunks laid out by their places.
#include "codec/format/chunk_layout.h"

#include <algorithm>

namespace pngcodec {

ChunkLayout LayOutChunks(const std::vector<uint8_t>& palette, size_t paletteAfter,
                         const std::vector<uint8_t>& transparency, size_t transparencyAfter,
                         const std::vector<Chunk>& chunks) {
    ChunkLayout layout;
    // The references point into the caller's vectors, so the layout is valid only while those live
    // unchanged.
    for (const Chunk& chunk : chunks)
        if (chunk.place == ChunkPlace::BeforePalette) layout.beforeImageData.push_back({chunk.type, &chunk.data});
    std::vector<ChunkRef> middle;
    for (const Chunk& chunk : chunks)
        if (chunk.place == ChunkPlace::BeforeImageData) middle.push_back({chunk.type, &chunk.data});
    // paletteAfter is bounded first because it is the lower limit of the clamp, which needs low <=
    // high. With 3 chunks, paletteAfter 2 and transparencyAfter 0, tRNS moves to 2.
    paletteAfter = std::min(paletteAfter, middle.size());
    transparencyAfter = std::clamp(transparencyAfter, paletteAfter, middle.size());
    // One step past the last chunk lets PLTE or tRNS follow all of them. At equal places PLTE is
    // tested first, so it precedes tRNS.
    for (size_t k = 0; k <= middle.size(); ++k) {
        if (k == paletteAfter && !palette.empty()) layout.beforeImageData.push_back({{'P', 'L', 'T', 'E'}, &palette});
        if (k == transparencyAfter && !transparency.empty())
            layout.beforeImageData.push_back({{'t', 'R', 'N', 'S'}, &transparency});
        if (k < middle.size()) layout.beforeImageData.push_back(middle[k]);
    }
    for (const Chunk& chunk : chunks)
        if (chunk.place == ChunkPlace::AfterImageData) layout.afterImageData.push_back({chunk.type, &chunk.data});
    return layout;
}

}  // namespace pngcodec

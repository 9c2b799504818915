#include "app/join/size_probe.h"

#include "codec/pngimage.h"

using namespace pngcodec;

namespace join {

namespace {

struct HeaderRead {
    TileSize Size;
};

// Ends the load once the header chunk was read and checked. Its pixel store is
// prepared but never touched, so it costs no memory.
class HeaderStop : public TChunkLoadObserver {
public:
    void ChunkLoaded(const TChunkType&, uint32_t, const TChunk* chunk) override {
        if (const auto* header = dynamic_cast<const TChunkIHDR*>(chunk))
            throw HeaderRead{{static_cast<int32_t>(header->Width), static_cast<int32_t>(header->Height)}};
    }
};

}  // namespace

TileSize ProbeTileSize(const std::string& path) {
    HeaderStop stop;
    TPNGObject image;
    image.LoadObserver = &stop;
    try {
        image.LoadFromFile(path);
    } catch (const HeaderRead& read) {
        return read.Size;
    } catch (Exception& error) {
        if (error.File().empty()) error.SetFile(path);
        throw;
    }
    // IHDR is the first chunk of any file that loads.
    return {image.GetWidth(), image.GetHeight()};
}

}  // namespace join

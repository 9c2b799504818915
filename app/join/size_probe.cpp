#include "app/join/size_probe.h"

#include "codec/pngimage.h"

using namespace pngcodec;

namespace join {

TileSize ProbeTileSize(const std::string& path) {
    try {
        TFileStream stream(path, TFileMode::fmOpenRead);
        try {
            TPNGObject image;
            const std::array<uint32_t, 2> size = image.LoadHeaderFromStream(stream);
            return {static_cast<int32_t>(size[0]), static_cast<int32_t>(size[1])};
        } catch (Exception& error) {
            // As a load from the file: the file may say why it could not be read.
            if (error.Reason().empty()) error.SetReason(stream.ReadFailureReason());
            throw;
        }
    } catch (Exception& error) {
        if (error.File().empty()) error.SetFile(path);
        throw;
    }
}

}  // namespace join

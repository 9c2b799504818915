// Decodes one tile of a join on another core while this one decodes or draws another.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "codec/pngimage.h"

namespace join {

using pngcodec::TPNGObject;

class TileLoader {
public:
    TileLoader() = default;
    TileLoader(const TileLoader&) = delete;
    TileLoader& operator=(const TileLoader&) = delete;
    ~TileLoader();  // waits for a load still running

    // Starts loading a file that will be asked for later; ignored while another load
    // is pending. Without a thread to run on, the file is simply loaded at its turn.
    void Expect(const std::string& path);
    bool Expects(const std::string& path) const { return pending_ && pending_->path == path; }

    // The image of path: the pending load's when it is that file, else loaded now
    // (the pending load is kept). A failed load raises its exception here, at its
    // file's turn, as loading it now would.
    std::unique_ptr<TPNGObject> Take(const std::string& path);

    // Forgets the pending load, when the run took another way.
    void Drop();

private:
    struct Load {
        std::string path;
        std::future<std::unique_ptr<TPNGObject>> image;
    };
    std::optional<Load> pending_;
};

}  // namespace join

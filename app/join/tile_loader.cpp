#include "app/join/tile_loader.h"

using namespace pngcodec;

namespace join {

namespace {

// A failure names the file it concerns, besides its message.
std::unique_ptr<TPNGObject> LoadNow(const std::string& path) {
    try {
        auto image = std::make_unique<TPNGObject>();
        image->LoadFromFile(path);
        return image;
    } catch (Exception& error) {
        if (error.File().empty()) error.SetFile(path);
        throw;
    }
}

}  // namespace

TileLoader::~TileLoader() { Drop(); }

void TileLoader::Expect(const std::string& path) {
    if (pending_) return;
    try {
        pending_ = Load{path, std::async(std::launch::async, LoadNow, path)};
    } catch (const std::exception&) {
        pending_.reset();
    }
}

std::unique_ptr<TPNGObject> TileLoader::Take(const std::string& path) {
    if (!Expects(path)) return LoadNow(path);
    auto image = std::move(pending_->image);
    pending_.reset();
    return image.get();
}

void TileLoader::Drop() {
    // A dropped load's image, or its failure, goes unseen.
    if (pending_ && pending_->image.valid()) pending_->image.wait();
    pending_.reset();
}

}  // namespace join

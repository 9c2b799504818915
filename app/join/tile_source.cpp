/*
 * Serves a fixed list of paths, where an input's position is its index.
 */
#include "app/join/tile_source.h"

namespace join {

std::optional<SourceItem> PathListSource::Next(int32_t from) const {
    if (from < 0) from = 0;
    if (from >= Count()) return std::nullopt;
    return SourceItem{from, paths_[static_cast<size_t>(from)]};
}

}  // namespace join

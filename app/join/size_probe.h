// An image's size before its turn: the header of a PNG file read with the codec's own
// checks, without making room for its pixels or decoding them.
#pragma once

#include <string>

#include "app/join/layout.h"

namespace join {

// Raises what loading the file would raise up to its header (the file named in it).
TileSize ProbeTileSize(const std::string& path);

}  // namespace join

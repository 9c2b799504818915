// pngtool split: a sheet cut back into its frames, by its map or by a grid.
#pragma once

#include <cstdint>
#include <string>

namespace sheet {

struct SplitOptions {
    std::string folder;  // made when missing
    bool force = false;  // replace files already there
};

// Writes each frame of the map (any format pack writes) as folder/NAME, .png added
// where NAME has none: a PNG of its source size, its pixels at their place in it,
// turned upright, colour divided by alpha again for a premultiplied map, clear
// around. A JSON map's related_multi_packs are read with it; {n} in mapFile reads
// the maps of pages 0, 1, ... while they exist. The pages are the images the maps
// name, from the maps' folders (they need only be PNG files), or sheet for a one-page
// map when not empty. Every frame name is judged, every page read and every frame
// checked against its page before the first file is written; a refused name, a
// frame off its page or an existing file (without force) raises ESheetError naming it.
void SplitByMap(const std::string& mapFile, const std::string& sheet, const SplitOptions& options);

// Cuts sheet into cells of cellW x cellH, gap pixels apart, row by row, as
// folder/STEM_0.png, folder/STEM_1.png, ...
void SplitByGrid(const std::string& sheet, uint32_t cellW, uint32_t cellH, uint32_t gap, const SplitOptions& options);

}  // namespace sheet

// pngtool anim: frames of one size (files, a sheet's grid cells, or the frames a map
// names) made into an animated PNG, each stored as the rectangle that changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/sheet/rgba_image.h"
#include "codec/image.h"

namespace sheet {

struct AnimFrame {
    std::string name;  // where it came from, for messages
    RgbaImage image;
};

struct AnimOptions {
    uint16_t delayNum = 1, delayDen = 10;  // each frame shows delayNum / delayDen seconds
    uint32_t loops = 0;                    // plays; 0 forever
    bool mixed = false;  // frames of other sizes centred on the largest, clear around
    pngcodec::WriteOptions write;
};

// The files in the order given (the caller sorts them).
std::vector<AnimFrame> FramesFromFiles(const std::vector<std::string>& paths);
// The cells of cellW x cellH of a sheet, row by row (as split --grid cuts them).
std::vector<AnimFrame> FramesFromGrid(const std::string& sheet, uint32_t cellW, uint32_t cellH);
// The frames a pack map names whose names start with prefix, in natural order, each at
// its source size with trimmed pixels back at their offset; from sheet, or the page the
// map names (a map of one page).
std::vector<AnimFrame> FramesFromMap(const std::string& map, const std::string& prefix, const std::string& sheet);

// Writes the animation to output (replaced only when whole). Frames of different sizes
// raise ESheetError naming the first two unless options.mixed. The first frame is the
// image itself; each later one is stored as the rectangle that changed, with the
// dispose of the one before and its own blend chosen to make it smallest among those
// every common player shows alike.
void WriteAnimation(std::vector<AnimFrame> frames, const AnimOptions& options, const std::string& output);

// Writes every frame of an animated PNG as a player shows it, as folder/STEM_0.png,
// folder/STEM_1.png, ... (STEM: the file's name without extension), as anim takes them
// back. A still image, or a file whose name is already there (without force), raises
// ESheetError before anything is written.
void SplitAnimation(const std::string& file, const std::string& folder, bool force);

// The frames the animation is made of (for WriteAnimation and its tests): as they
// would be written, on the image of the first.
pngcodec::Image BuildAnimation(const std::vector<AnimFrame>& frames, const AnimOptions& options, bool allowOver);

}  // namespace sheet

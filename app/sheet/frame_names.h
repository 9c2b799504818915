// What frames are called: the inputs' file names or their paths below a folder, and
// the animations that numbered names make.
#pragma once

#include <string>
#include <vector>

#include "app/join/atlas_map.h"

namespace sheet {

enum class NameSource {
    File,  // walk_2.png
    Path,  // hero/walk_2.png: the path below the root folder
};

// file or path.
bool ParseNameSource(const std::string& text, NameSource& out);

struct NameOptions {
    NameSource source = NameSource::File;
    std::string root;             // for Path; empty: the inputs' nearest common folder
    bool stripExtension = false;  // drop a final .png (any case)
};

// Each input's frame name, in input order, names as '/'-separated text; standard
// input's copy (files::StandardInputFile) is join::StandardInputFrame. Raises
// ESheetError, naming the input, for one outside the root (a path name never holds
// .. nor starts at /), and for two inputs that get one name, naming both.
std::vector<std::string> FrameNames(const std::vector<std::string>& inputs, const NameOptions& options);

// name without its final .png (any case); name itself when it has none.
std::string WithoutPngExtension(const std::string& name);

using join::MapAnimation;

// Runs of two or more names that differ only by the number before the extension
// (run_1.png ... run_12.png, walk-01.png, walk-02.png), in natural order of their
// numbers; a run whose numbers repeat (run_1, run_01) is none. An animation is named
// by the common part without its trailing _, -, ., / or space (run, walk), or by the
// common part itself where that leaves nothing or two runs would share a name.
// Animations come in the order of their names.
std::vector<MapAnimation> FindAnimations(const std::vector<std::string>& names);

// The number that ends name (before a .png), as FindAnimations reads it.
bool TrailingNumber(const std::string& name, std::string& prefix, std::string& digits);

}  // namespace sheet

// The maps of a sheet that engines load: JSON hash and array (Phaser, PixiJS), the
// multi-page texture list (Phaser 3), and CSS classes; and reading them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/sheet/rgba_image.h"

namespace sheet {

enum class MapFormat { Hash, Array, Css };

// hash, array or css.
bool ParseMapFormat(const std::string& text, MapFormat& out);

struct MapFrame {
    std::string name;  // the file name, extension kept
    uint32_t page = 0;
    Box frame;        // its rectangle on its page
    bool trimmed = false;
    Box placed;       // where the frame lies in its source image (spriteSourceSize)
    uint32_t sourceW = 0, sourceH = 0;
};

struct MapPage {
    std::string image;  // as the map names it
    uint32_t w = 0, h = 0;
};

struct SheetMap {
    std::vector<MapPage> pages;
    std::vector<MapFrame> frames;  // in map order, page by page
};

struct MapMaker {
    std::string app;
    std::string version;
};

// The map's text. One page gives the hash or array layout, several the texture list
// (its frames listed as in array). Names must be valid UTF-8.
std::string MapText(const SheetMap& map, MapFormat format, const MapMaker& maker);

// The CSS class of a file name: its name without extension, every character other
// than a letter, digit, - or _ as _.
std::string CssClassOf(const std::string& name);

bool IsUtf8(const std::string& text);

// Reads any layout MapText writes (hash, array, texture list). Raises ESheetError for
// text that is not such a map: not JSON, a missing or wrong field, a rotated frame, a
// size past 2^31 - 1, a trimmed frame outside its source size. Names are not judged
// here (see CheckOutputName).
SheetMap ReadMap(const std::string& text);

// Why a name from a map may not be written under a folder: empty, absolute, with a
// .. part, a control character or invalid UTF-8. Empty when it may.
std::string ProblemWithName(const std::string& name);

}  // namespace sheet

// The maps of a sheet that engines load: JSON hash and array (Phaser, PixiJS), the
// multi-page texture list (Phaser 3), and CSS classes; and reading them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/join/atlas_map.h"
#include "app/sheet/rgba_image.h"

namespace sheet {

enum class MapFormat { Hash, Array, Css };

// hash, array or css.
bool ParseMapFormat(const std::string& text, MapFormat& out);

using join::MapFrame;
using join::MapMaker;
using join::MapPage;
using join::SheetMap;

// The map's text: the JSON layouts as join writes them (see AtlasJson), or CSS.
std::string MapText(const SheetMap& map, MapFormat format, const MapMaker& maker);

// The CSS class of a file name: its name without extension, every character other
// than a letter, digit, - or _ as _.
std::string CssClassOf(const std::string& name);

using join::IsUtf8;

// Reads any layout MapText writes (hash, array, texture list). Raises ESheetError for
// text that is not such a map: not JSON, a missing or wrong field, a rotated frame, a
// size past 2^31 - 1, a trimmed frame outside its source size. Names are not judged
// here (see CheckOutputName).
SheetMap ReadMap(const std::string& text);

// Why a name from a map may not be written under a folder: empty, absolute, with a
// .. part, a control character or invalid UTF-8. Empty when it may.
std::string ProblemWithName(const std::string& name);

}  // namespace sheet

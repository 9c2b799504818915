// The maps of a sheet that engines load: JSON hash and array (Phaser, PixiJS), the
// multi-page texture list (Phaser 3), PixiJS's linked maps, the libGDX / Spine text
// atlas, the Starling / Sparrow XML and CSS classes; and reading each of them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/join/atlas_map.h"
#include "app/sheet/rgba_image.h"

namespace sheet {

enum class MapFormat { Hash, Array, Textures, Pixi, Libgdx, Starling, Css };

// hash, array, textures, pixi, libgdx, starling or css.
bool ParseMapFormat(const std::string& text, MapFormat& out);
const char* FormatName(MapFormat format);

// Whether a sheet of this many pages gets one map file a page (PixiJS reads one
// JSON a page; Starling one XML a texture).
bool MapPerPage(MapFormat format, size_t pages);
// Whether the format's readers draw frames stored turned (not CSS, not Starling's as
// Phaser reads it), and hold premultiplied pages.
bool HoldsRotated(MapFormat format);
bool HoldsPremultiplied(MapFormat format);
// Which way a rotated frame is turned on its page: clockwise in the JSON maps (as
// PixiJS draws them), counter-clockwise in the libGDX atlas (as libGDX and Spine do).
bool TurnsClockwise(MapFormat format);

using join::MapAnimation;
using join::MapFrame;
using join::MapMaker;
using join::MapPage;
using join::SheetMap;

// The map's text; for the formats with a map a page, the text of a one-page map.
std::string MapText(const SheetMap& map, MapFormat format, const MapMaker& maker);

// What page of map holds, as a one-page map: its frames, the part of each animation
// on it (no animation that has no frame there), the premultiplied flag.
SheetMap PagePart(const SheetMap& map, uint32_t page);

// Why a frame or page name cannot stand in a map of this format (not UTF-8 for the
// text formats; a control character in XML; a colon, a control character or spaces
// at either end in the libGDX atlas). Empty when it can.
std::string ProblemInFormat(const std::string& name, MapFormat format);

// The libGDX region of a frame: its name without .png and, for a frame of an
// animation, the animation's name and the frame's number as its index (-1: none).
struct Region {
    std::string name;
    int64_t index = -1;
};
std::vector<Region> RegionsOf(const SheetMap& map);
// The frame name a region comes back as: NAME.png, or NAME_INDEX.png when numbered.
std::string FrameNameOfRegion(const Region& region);

// The CSS class of a frame name: the name without its extension, a white space as _
// (a class attribute cannot hold one); every other character kept.
std::string CssClassOf(const std::string& name);
// The class as a selector names it: escaped by CSS's rules (a leading digit, a
// leading - before a digit, every character other than a letter, digit, -, _ or one
// past ASCII), with the dot.
std::string CssSelectorOf(const std::string& cssClass);

using join::IsUtf8;

struct ReadSheet {
    SheetMap map;
    MapFormat format = MapFormat::Hash;  // Hash for the JSON maps other than array and the texture list
};

// Reads any map MapText writes, of any format, told apart by their text. Raises
// ESheetError for text that is not such a map: a missing or wrong field, a size past
// 2^31 - 1, a trimmed frame outside its source size, a turn other than a quarter.
// Names are not judged here (see ProblemWithName).
ReadSheet ReadMap(const std::string& text);
// The whole text of a map file; ESheetError "Cannot open the map" with the system's
// reason when it cannot be read.
std::string ReadMapFile(const std::string& path);

// Why a name from a map may not be written under a folder: empty, absolute, with a
// .. part, a control character or invalid UTF-8. Empty when it may.
std::string ProblemWithName(const std::string& name);

}  // namespace sheet

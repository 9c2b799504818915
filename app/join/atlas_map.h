// The JSON maps that sprite-sheet tools write and Phaser and PixiJS load: frames by
// name (hash) or in a list (array), and the multi-page texture list (Phaser 3).
// Animations, rotated frames, premultiplied pages and linked maps are written only
// when a map has them (the join's maps never do).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace join {

struct Box {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Box&) const = default;
};

enum class AtlasLayout { Hash, Array, Textures };  // Textures: the texture list even for one page

struct MapFrame {
    std::string name;  // the file name, extension kept
    uint32_t page = 0;
    Box frame;        // its rectangle on its page
    bool trimmed = false;
    Box placed;       // where the frame lies in its source image (spriteSourceSize)
    uint32_t sourceW = 0, sourceH = 0;
    // Stored turned a quarter: frame.w x frame.h is the frame upright, it covers
    // frame.h x frame.w on the page (which way it turns is the map format's rule).
    bool rotated = false;
};

// Frames whose names differ only by a trailing number, in the order they play.
struct MapAnimation {
    std::string name;
    std::vector<std::string> frames;
};

struct MapPage {
    std::string image;  // as the map names it
    uint32_t w = 0, h = 0;
    std::string format = "RGBA8888";  // the page's pixel format, as engines name it
};

struct SheetMap {
    std::vector<MapPage> pages;
    std::vector<MapFrame> frames;  // in map order, page by page
    std::vector<MapAnimation> animations;
    bool premultiplied = false;    // colour stored multiplied by alpha
    std::vector<std::string> related;  // other maps of the same sheet, as this one names them
};

struct MapMaker {
    std::string app;
    std::string version;
};

// The map's JSON text. One page gives the hash or array layout, several (or Textures)
// the texture list (its frames listed as in array). Animations go into the hash and
// texture list layouts, premultiplied and related into meta (premultipliedAlpha,
// related_multi_packs). Names must be valid UTF-8 (see IsUtf8).
std::string AtlasJson(const SheetMap& map, AtlasLayout layout, const MapMaker& maker);

// How a map names the input read from standard input: as the command line named it.
inline constexpr const char* StandardInputFrame = "-";

// The name a frame has in an atlas: the file name without its folder, extension kept;
// StandardInputFrame for standard input.
std::string FrameNameOf(const std::string& path);

bool IsUtf8(const std::string& text);

}  // namespace join

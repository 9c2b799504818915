// The JSON maps that sprite-sheet tools write and Phaser and PixiJS load: frames by
// name (hash) or in a list (array), and the multi-page texture list (Phaser 3).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace join {

struct Box {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Box&) const = default;
};

enum class AtlasLayout { Hash, Array };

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
    std::string format = "RGBA8888";  // the page's pixel format, as engines name it
};

struct SheetMap {
    std::vector<MapPage> pages;
    std::vector<MapFrame> frames;  // in map order, page by page
};

struct MapMaker {
    std::string app;
    std::string version;
};

// The map's JSON text. One page gives the hash or array layout, several the texture
// list (its frames listed as in array). Names must be valid UTF-8 (see IsUtf8).
std::string AtlasJson(const SheetMap& map, AtlasLayout layout, const MapMaker& maker);

// The name a frame has in an atlas: the file name without its folder, extension kept.
std::string FrameNameOf(const std::string& path);

bool IsUtf8(const std::string& text);

}  // namespace join

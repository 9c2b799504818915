// The sprite map of a strip: a JSON file naming the strip, its size, and each input
// with the rectangle its pixels cover.
#pragma once

#include <string>
#include <vector>

#include "app/join/atlas_map.h"
#include "app/join/layout.h"

namespace join {

struct Sprite {
    std::string File;
    TileRect Rect;
};

// {"image": ..., "width": W, "height": H, "sprites": [{"file": ..., "x": X, "y": Y,
// "w": W, "h": H}, ...]}, one sprite a line.
std::string SpriteMapJson(const std::string& image, int32_t width, int32_t height,
                          const std::vector<Sprite>& sprites);

// Writes the map of the strip saved as image to mapFile, safely; sprite files and
// the image are named as seen from the map's folder. Raises with mapFile named.
void SaveSpriteMap(const std::string& mapFile, const std::string& image, int32_t width, int32_t height,
                   std::vector<Sprite> sprites);

// The same map in a layout engines load (see AtlasJson): one page, each sprite a frame
// named by its file name, untrimmed; pixelFormat as engines name it (RGB888, RGBA8888).
void SaveAtlasMap(const std::string& mapFile, const std::string& image, int32_t width, int32_t height,
                  const std::vector<Sprite>& sprites, AtlasLayout layout, const MapMaker& maker,
                  const std::string& pixelFormat);

// path as seen from the folder of the map: what a reader of the map resolves
// against the map's own place; StandardInputFrame for standard input.
std::string NameFromMap(const std::string& mapPath, const std::string& path);

}  // namespace join

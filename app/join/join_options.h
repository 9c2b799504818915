// What a join may be asked beyond the window's plain strip: the layout, the encoding
// of the saved file and a sprite map. The defaults are the window's join.
#pragma once

#include <cstdint>
#include <string>

#include "app/join/atlas_map.h"
#include "app/join/layout.h"
#include "codec/pngimage.h"

namespace join {

using pngcodec::FilterBit;
using pngcodec::pfAverage;
using pngcodec::pfNone;
using pngcodec::pfPaeth;
using pngcodec::pfSub;
using pngcodec::pfUp;

struct SaveSettings {
    uint8_t DeflateLevel = 7;
    uint8_t FilterSet = FilterBit(pfSub);
    uint8_t Interlace = 0;  // 0 none, 1 Adam7
    // The fast encoder in place of DeflateLevel: much quicker to save, other bytes than
    // the default's.
    bool Fast = false;
    // The smallest file the codec finds in place of DeflateLevel, FilterSet and Fast:
    // colour type and depth reduced where no pixel changes, many times slower.
    bool Small = false;
};

// The smallest file the codec makes (TPNGObject::SmallFile).
inline SaveSettings SmallestFile() {
    SaveSettings settings;
    settings.Small = true;
    return settings;
}

// The fast encoder, choosing each row's filter among all five by the cost of its
// residuals: the filter choice does most of what a slower deflate's search would.
inline SaveSettings FastestSave() {
    SaveSettings settings;
    settings.Fast = true;
    settings.FilterSet = FilterBit(pfNone) | FilterBit(pfSub) | FilterBit(pfUp) | FilterBit(pfAverage) |
                         FilterBit(pfPaeth);
    return settings;
}

// The sprite map's layout: the join's own, or the JSON hash or array that sprite-sheet
// tools write and engines load (frames named by file name, which must be UTF-8 and,
// for Hash, unique).
enum class MapFormat { Strip, Hash, Array };

struct JoinOptions {
    LayoutOptions Layout;
    SaveSettings Encoding;
    // Also write the sprite map there, after the strip was saved and read back.
    std::string MapFile;
    MapFormat MapLayout = MapFormat::Strip;
    MapMaker MapWriter;  // the app and version the JSON layouts name
};

}  // namespace join

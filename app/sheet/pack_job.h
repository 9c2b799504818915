// pngtool pack as a job: read the inputs and plan the pages, then compose them and
// save pages and map together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/join/join_options.h"
#include "app/sheet/frame_names.h"
#include "app/sheet/frame_pixels.h"
#include "app/sheet/natural_order.h"
#include "app/sheet/page_packer.h"
#include "app/sheet/sheet_map.h"

namespace sheet {

struct PackOptions {
    std::string sheet;    // the page file; {n} stands for the page number
    std::string mapFile;  // empty: no map; "-": standard output; {n} as in sheet for a map a page
    MapFormat format = MapFormat::Hash;
    SortOrder sort = SortOrder::Natural;
    PageLimits limits;
    uint32_t extrude = 0;
    bool trim = false;
    bool dedupe = true;
    NameOptions naming;
    bool animations = true;   // list runs of numbered frames
    bool rotate = false;      // frames may be stored turned, where that saves area
    bool premultiply = false; // pages hold colour times alpha
    MapMaker maker;
    join::SaveSettings encoding;  // of the pages
};

// The name of page n: sheet with every {n} replaced by n.
std::string PageName(const std::string& sheet, uint32_t page);

// Frames are named as options.naming says (see FrameNames). Raises ESheetError for
// two inputs of one name, an input larger than a page, several pages without {n} in
// the sheet's name (or the map's, for a map a page), names the map's format cannot
// hold, and turned or premultiplied frames in a format that cannot show them, all
// before writing anything; the codec's and the files layer's errors for the rest.
// Pages and maps are saved together: a failure leaves none of them.
class PackJob {
public:
    PackJob(std::vector<std::string> inputs, PackOptions options);

    // Reads every input once: its size, the box it keeps, its duplicates; packs.
    void Plan();
    // Reads the kept inputs again onto their pages; saves pages and map.
    void Compose();
    void Save();

    size_t PageCount() const { return pages_.pages.size(); }
    const SheetMap& Map() const { return map_; }
    // The map files written: one, or one a page.
    std::vector<std::string> MapFiles() const;

private:
    struct Entry {
        std::string path;
        std::string name;
        uint32_t sourceW = 0, sourceH = 0;
        Box kept;
        uint32_t stored = 0;  // the stored rectangle it shares
    };
    struct Stored {
        size_t entry;  // the first input with these pixels
        Size size;     // with the extrusion around it
    };

    void BuildMap();
    void CheckNames() const;

    std::vector<std::string> inputs_;
    PackOptions options_;
    std::vector<Entry> entries_;
    std::vector<Stored> stored_;
    std::vector<Fingerprint> prints_;  // of each stored rectangle
    PackedPages pages_;
    std::vector<RgbaImage> composed_;
    SheetMap map_;
};

}  // namespace sheet

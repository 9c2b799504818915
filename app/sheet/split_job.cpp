/*
 * Cuts a packed sheet back into single PNG files, either by the rectangles of a map or by a
 * regular grid. SplitByMap loads the map or maps and joins their pages and frames into two flat
 * lists; the output paths are then planned and the frames checked against their pages before the
 * first write. SplitByGrid makes up names from the sheet's own and goes through the same planning
 * and writing. In both, output k belongs to frame or cell k, so these lists must keep the same
 * order.
 */
#include "app/sheet/split_job.h"

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <set>
#include <vector>

#include "app/files/safe_file.h"
#include "app/sheet/frame_names.h"
#include "app/sheet/frame_pixels.h"
#include "app/sheet/pack_job.h"
#include "app/sheet/rgba_png.h"
#include "app/sheet/sheet_error.h"
#include "app/sheet/sheet_map.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

using namespace pngcodec;
namespace fs = std::filesystem;

namespace sheet {

namespace {

// The folder's own path, links resolved as far as it exists.
fs::path Resolved(const fs::path& path) {
    std::error_code ec;
    // weakly_canonical accepts a path whose last parts do not exist yet, as an output folder may
    // not. When it fails, the fallback folds . and .. in the text alone and leaves links as they
    // are.
    fs::path resolved = fs::weakly_canonical(fs::absolute(path), ec);
    return ec ? fs::absolute(path).lexically_normal() : resolved;
}

// Compares the parts of the paths as text, so both must have gone through Resolved. For the folder
// /out, /out/a/b.png gives a/b.png and passes, /tmp/x gives ../tmp/x and fails, and /out itself
// gives . and fails. An empty result means that no relative path exists between the two.
bool Inside(const fs::path& folder, const fs::path& file) {
    const fs::path relative = file.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

struct Output {
    // The path as it is written, with links unresolved; the resolved form serves the checks alone.
    fs::path path;
    std::string name;
};

// Judges every name before anything is written: what it says, where it lands, and
// whether a file is there.
std::vector<Output> PlanOutputs(const std::vector<std::string>& names, const SplitOptions& options) {
    const fs::path folder = Resolved(options.folder);
    std::set<std::string> taken;
    std::vector<Output> outputs;
    for (const std::string& name : names) {
        if (const std::string problem = ProblemWithName(name); !problem.empty())
            RefuseFile(options.folder, "the frame name '" + name + "' is refused (" + problem + "); nothing was written");
        const fs::path path = Resolved(fs::path(options.folder) / name);
        if (!Inside(folder, path))
            RefuseFile(options.folder, "the frame name '" + name + "' is refused (it would land outside the folder); nothing was written");
        // The set holds resolved paths, so two spellings of one place clash as well as two equal
        // names.
        if (!taken.insert(path.string()).second)
            RefuseFile(options.folder, "the frame name '" + name + "' is given twice; nothing was written");
        std::error_code ec;
        // symlink_status does not follow a link, so a link that points to nothing still counts as
        // an existing file. So does a path whose state cannot be read, as its type is then none
        // and not not_found.
        if (!options.force && fs::symlink_status(fs::path(options.folder) / name, ec).type() != fs::file_type::not_found)
            RefuseFile((fs::path(options.folder) / name).string(), "exists already (--force replaces it); nothing was written");
        outputs.push_back({fs::path(options.folder) / name, name});
    }
    return outputs;
}

// A frame name may hold folders, as in walk/0.png, so the parent of each file is made and not just
// the output folder. Folders that are there already are no error.
void MakeFolderFor(const fs::path& file) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) RefuseFile(file.parent_path().string(), "Cannot create the folder: " + ec.message());
}

void WriteFrame(const fs::path& path, const RgbaImage& image) {
    MakeFolderFor(path);
    try {
        files::ReplaceFile(path.string(), [&image](TStream& stream) { WriteRgbaPng(image, stream); });
    } catch (Exception& error) {
        // A file named deeper down is kept; an error without one gets the frame's path, so the
        // message tells which output failed.
        if (error.File().empty()) error.SetFile(path.string());
        throw;
    }
}

}  // namespace

namespace {

// One map file's reading: its sheet, and where its pages are named from.
struct LoadedMap {
    std::string file;
    ReadSheet sheet;
};

LoadedMap LoadMap(const std::string& mapFile) {
    try {
        return {mapFile, ReadMap(ReadMapFile(mapFile))};
    } catch (Exception& error) {
        // ReadMap gets the text and not its path, so an error from it is given the map's file
        // here.
        if (error.File().empty()) error.SetFile(mapFile);
        throw;
    }
}

// The map, the maps it links (PixiJS's related_multi_packs), or with {n} in its
// name the maps of every page from 0 on.
std::vector<LoadedMap> LoadMaps(const std::string& mapFile) {
    std::vector<LoadedMap> maps;
    if (mapFile.find("{n}") != std::string::npos) {
        for (uint32_t page = 0;; ++page) {
            const std::string file = PageName(mapFile, page);
            std::error_code ec;
            // Page 0 is loaded without this test, so a pattern that matches nothing raises the
            // reason why the map cannot be opened instead of giving an empty list. Reading stops
            // at the first gap: with maps 0, 1 and 3 there, 3 is not read.
            if (page > 0 && !fs::exists(file, ec)) break;
            maps.push_back(LoadMap(file));
        }
        return maps;
    }
    maps.push_back(LoadMap(mapFile));
    // Copied, because push_back may move the storage of maps and leave a reference into its first
    // element dangling. The links of the linked maps are not followed, so maps that name each
    // other cause no endless loop.
    const std::vector<std::string> related = maps.front().sheet.map.related;
    for (const std::string& name : related) maps.push_back(LoadMap((fs::path(mapFile).parent_path() / name).string()));
    return maps;
}

// The file a frame comes back as: its name, with .png where it has none.
std::string FileNameOf(const std::string& name) {
    return WithoutPngExtension(name) == name ? name + ".png" : name;
}

}  // namespace

void SplitByMap(const std::string& mapFile, const std::string& sheet, const SplitOptions& options) {
    const std::vector<LoadedMap> maps = LoadMaps(mapFile);
    // Every page of every map, and what its map says of its frames.
    struct Page {
        std::string path;
        bool clockwise = true;
        bool premultiplied = false;
    };
    std::vector<Page> pageFiles;
    std::vector<MapFrame> frames;
    for (const LoadedMap& loaded : maps) {
        const SheetMap& map = loaded.sheet.map;
        // Frames count pages within their own map, so they are shifted by the pages collected
        // before it: after a map of two pages, page 0 of the next map becomes page 2.
        const auto first = static_cast<uint32_t>(pageFiles.size());
        // Pages are only read: wherever the map names them, they need only be PNG files.
        for (const MapPage& page : map.pages)
            pageFiles.push_back({(fs::path(loaded.file).parent_path() / page.image).string(),
                                 TurnsClockwise(loaded.sheet.format), map.premultiplied});
        for (MapFrame frame : map.frames) {
            frame.page += first;
            frames.push_back(std::move(frame));
        }
    }
    if (!sheet.empty()) {
        if (pageFiles.size() != 1)
            RefuseFile(mapFile, "names " + std::to_string(pageFiles.size()) +
                                " pages; they are read beside the map, not from SHEET");
        // The path alone is replaced; the direction of turned frames and the premultiplied flag
        // still come from the map.
        pageFiles.front().path = sheet;
    }
    std::vector<std::string> names;
    for (const MapFrame& frame : frames) names.push_back(FileNameOf(frame.name));
    // Planned before the pages are decoded, so a refused name costs no decoding.
    const std::vector<Output> outputs = PlanOutputs(names, options);

    std::vector<RgbaImage> pages;
    for (const Page& page : pageFiles) pages.push_back(LoadRgba(page.path));
    const int64_t storeLimit = TPNGObject::PixelStoreLimit();
    for (const MapFrame& frame : frames) {
        const RgbaImage& page = pages[frame.page];
        // A turned frame covers h x w on its page.
        const uint64_t coverW = frame.rotated ? frame.frame.h : frame.frame.w;
        const uint64_t coverH = frame.rotated ? frame.frame.w : frame.frame.h;
        // The covered sizes are 64-bit, so the sums cannot wrap. A turned frame of 10 x 30 at x 90
        // covers 30 columns and does not fit a page 100 wide, though upright it would. Frames
        // without width or height are refused here too.
        if (frame.frame.w == 0 || frame.frame.h == 0 || frame.frame.x + coverW > page.width ||
            frame.frame.y + coverH > page.height)
            RefuseFile(mapFile, "the frame '" + frame.name + "' does not lie on its page; nothing was written");
        if (static_cast<int64_t>(uint64_t{frame.sourceW} * frame.sourceH * 4) > storeLimit)
            RefuseFile(mapFile, "the frame '" + frame.name + "' claims a source of " + std::to_string(frame.sourceW) + "x" +
                                std::to_string(frame.sourceH) + " pixels, more than the pixel store limit");
    }
    for (size_t k = 0; k < frames.size(); ++k) {
        const MapFrame& frame = frames[k];
        const Page& page = pageFiles[frame.page];
        RgbaImage image = RgbaImage::Blank(frame.sourceW, frame.sourceH);
        if (frame.rotated) {
            // The box is the area on the page, hence h before w, and the turn goes against the one
            // the frame is stored with.
            const RgbaImage upright = Turned(pages[frame.page], {frame.frame.x, frame.frame.y, frame.frame.h, frame.frame.w},
                                             !page.clockwise);
            PutFrame(image, frame.placed.x, frame.placed.y, upright, {0, 0, upright.width, upright.height}, 0);
        } else {
            PutFrame(image, frame.placed.x, frame.placed.y, pages[frame.page], frame.frame, 0);
        }
        // Done on the frame's own image and not on the page, since other frames are still to be
        // cut from that page.
        if (page.premultiplied) Unpremultiply(image);
        WriteFrame(outputs[k].path, image);
    }
}

void SplitByGrid(const std::string& sheet, uint32_t cellW, uint32_t cellH, uint32_t gap, const SplitOptions& options) {
    const RgbaImage image = LoadRgba(sheet);
    // One gap is added to the side because the last cell has none behind it: a sheet 70 wide with
    // cells of 16 and a gap of 2 gives 72 / 18 = 4 columns, where 70 / 18 would give 3. Cell and
    // gap together are the divisor and must not be 0.
    const uint64_t columns = (uint64_t{image.width} + gap) / (uint64_t{cellW} + gap);
    const uint64_t rows = (uint64_t{image.height} + gap) / (uint64_t{cellH} + gap);
    if (columns == 0 || rows == 0)
        RefuseFile(sheet, "is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                          " pixels, smaller than one cell of " + std::to_string(cellW) + "x" + std::to_string(cellH));
    const std::string stem = fs::path(sheet).stem().string();
    std::vector<std::string> names;
    // Clear cells get a file as well; a rest at the right or bottom that is smaller than a cell is
    // left out.
    for (uint64_t k = 0; k < columns * rows; ++k) names.push_back(stem + "_" + std::to_string(k) + ".png");
    const std::vector<Output> outputs = PlanOutputs(names, options);
    // One image serves all cells, which relies on PutFrame replacing every pixel of it, clear ones
    // included.
    RgbaImage cell = RgbaImage::Blank(cellW, cellH);
    for (uint64_t k = 0; k < outputs.size(); ++k) {
        // With 4 columns, cells of 16 x 16 and a gap of 2, cell 5 lies in column 1 of row 1, so
        // its box starts at 18, 18.
        const Box box{static_cast<uint32_t>((k % columns) * (uint64_t{cellW} + gap)),
                      static_cast<uint32_t>((k / columns) * (uint64_t{cellH} + gap)), cellW, cellH};
        PutFrame(cell, 0, 0, image, box, 0);
        WriteFrame(outputs[k].path, cell);
    }
}

}  // namespace sheet

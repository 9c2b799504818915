/*
 * Turns a list of images into sheet pages and a map that says where each frame lies. Plan loads
 * each image to measure and fingerprint it, packs the pixels to be stored onto pages and builds
 * the map, raising its errors before anything is written. Compose loads the images again and draws
 * the pages in memory, and Save writes pages and maps as one set. They must run in that order, as
 * Compose reads the places Plan found and Save the pages Compose drew. One index k ties together
 * stored_[k], prints_[k] and pages_.places[k].
 */
#include "app/sheet/pack_job.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "app/files/safe_file.h"
#include "app/join/sprite_map.h"
#include "app/sheet/frame_pixels.h"
#include "app/sheet/output_set.h"
#include "app/sheet/rgba_png.h"
#include "app/sheet/sheet_error.h"
#include "platform/exceptions.h"

using namespace pngcodec;

namespace sheet {

namespace {

constexpr const char* PageNumber = "{n}";

std::string SizeText(uint64_t w, uint64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

struct FingerprintHash {
    size_t operator()(const Fingerprint& print) const {
        // Only picks a bucket: fingerprints that collide here are still told apart by their ==, so
        // a weak mix costs time, not correctness.
        return static_cast<size_t>(print.first ^ (print.second << 1) ^ print.w ^ (uint64_t{print.h} << 32));
    }
};

bool Before(const std::string& a, const std::string& b, SortOrder order) {
    if (order == SortOrder::Natural) return NaturalLess(a, b);
    return a < b;
}

// The map names files as seen from its own folder; standard output sees them from here.
std::string NameInMap(const std::string& mapFile, const std::string& path) {
    namespace fs = std::filesystem;
    if (mapFile.empty() || mapFile == "-") return join::NameFromMap((fs::current_path() / "map").string(), fs::absolute(path).string());
    return join::NameFromMap(fs::absolute(mapFile).string(), fs::absolute(path).string());
}

}  // namespace

std::string PageName(const std::string& sheet, uint32_t page) {
    std::string name = sheet;
    const std::string number = std::to_string(page);
    // Every {n} is replaced, and the search resumes behind the number put in. For page 2,
    // atlas-{n}.png becomes atlas-2.png; a name without {n} comes back unchanged.
    for (size_t at = name.find(PageNumber); at != std::string::npos; at = name.find(PageNumber, at + number.size()))
        name.replace(at, std::strlen(PageNumber), number);
    return name;
}

PackJob::PackJob(std::vector<std::string> inputs, PackOptions options)
    : inputs_(std::move(inputs)), options_(std::move(options)) {}

void PackJob::Plan() {
    const bool haveMap = !options_.mapFile.empty();
    // Without a map neither refusal applies: Plan then turns nothing, and there is no map to
    // misstate the pages.
    if (haveMap && options_.rotate && !HoldsRotated(options_.format))
        throw ESheetError(std::string("turned frames cannot be drawn from a ") + FormatName(options_.format) + " map");
    if (haveMap && options_.premultiply && !HoldsPremultiplied(options_.format))
        throw ESheetError(std::string("a ") + FormatName(options_.format) + " map cannot say its pages are premultiplied");
    const std::vector<std::string> names = FrameNames(inputs_, options_.naming);
    const uint32_t extrude = options_.extrude;
    std::unordered_map<Fingerprint, uint32_t, FingerprintHash> seen;
    std::vector<Fingerprint> prints;
    entries_.clear();
    stored_.clear();
    for (size_t input = 0; input < inputs_.size(); ++input) {
        const std::string& path = inputs_[input];
        Entry entry;
        entry.path = path;
        entry.name = names[input];
        if (const std::string problem = haveMap ? ProblemInFormat(entry.name, options_.format) : std::string();
            !problem.empty()) {
            ESheetError error("the frame name " + entry.name + ": " + problem + "; nothing was written");
            error.SetFile(path);
            throw error;
        }
        // Each image is released at the end of its turn, so the loop holds one decoded image at a
        // time; Compose has to load them again.
        const RgbaImage image = LoadRgba(path);
        entry.sourceW = image.width;
        entry.sourceH = image.height;
        entry.kept = options_.trim ? AlphaBox(image) : Box{0, 0, image.width, image.height};
        const Fingerprint print = FingerprintOf(image, entry.kept);
        const auto found = options_.dedupe ? seen.find(print) : seen.end();
        if (found != seen.end()) {
            // A repeat keeps its own entry, with its own name and source size, and shares only the
            // stored pixels and their place.
            entry.stored = found->second;
        } else {
            // The size to pack includes the extruded border: 30 x 20 with extrude 2 takes 34 x 24.
            // The casts may cut off high bits, so size is used only once the 64-bit sums below
            // have passed the range test, which || evaluates first.
            const Size size{static_cast<uint32_t>(uint64_t{entry.kept.w} + 2 * uint64_t{extrude}),
                            static_cast<uint32_t>(uint64_t{entry.kept.h} + 2 * uint64_t{extrude})};
            if (uint64_t{entry.kept.w} + 2 * uint64_t{extrude} > UINT32_MAX ||
                uint64_t{entry.kept.h} + 2 * uint64_t{extrude} > UINT32_MAX || !FitsPage(size, options_.limits)) {
                const Size largest = LargestPage(options_.limits);
                std::string message = "its " + SizeText(entry.kept.w, entry.kept.h) + " pixels";
                if (extrude != 0 || options_.limits.padding != 0)
                    message += " (" +
                               SizeText(uint64_t{entry.kept.w} + 2 * uint64_t{extrude} + 2 * uint64_t{options_.limits.padding},
                                        uint64_t{entry.kept.h} + 2 * uint64_t{extrude} + 2 * uint64_t{options_.limits.padding}) +
                               " with extrusion and padding)";
                message += " do not fit on a page of at most " + SizeText(largest.w, largest.h);
                ESheetError error(message);
                error.SetFile(path);
                throw error;
            }
            entry.stored = static_cast<uint32_t>(stored_.size());
            // entries_.size() is the index this entry gets when it is pushed below, so the two
            // pushes must stay in this order.
            stored_.push_back({entries_.size(), size});
            prints.push_back(print);
            if (options_.dedupe) seen.emplace(print, entry.stored);
        }
        entries_.push_back(std::move(entry));
    }
    prints_ = std::move(prints);

    std::vector<Size> sizes;
    sizes.reserve(stored_.size());
    for (const Stored& stored : stored_) sizes.push_back(stored.size);
    // A turned frame can be drawn only by a reader told of the turn, so rotation needs a map.
    pages_ = PackPages(sizes, options_.limits, options_.rotate && haveMap);
    if (pages_.pages.size() > 1 && options_.sheet.find(PageNumber) == std::string::npos) {
        const Size largest = LargestPage(options_.limits);
        throw ESheetError("the frames need " + std::to_string(pages_.pages.size()) + " pages of at most " +
                          SizeText(largest.w, largest.h) + "; put {n} in the sheet's name to number them (" +
                          "pages from 0, e.g. atlas-{n}.png); nothing was written");
    }
    if (haveMap && pages_.pages.size() > 1 && MapPerPage(options_.format, pages_.pages.size()) &&
        (options_.mapFile == "-" || options_.mapFile.find(PageNumber) == std::string::npos))
        throw ESheetError("the frames need " + std::to_string(pages_.pages.size()) + " pages, and a " +
                          FormatName(options_.format) + " map is one file a page; put {n} in the map's name " +
                          "(e.g. atlas-{n}." + (options_.format == MapFormat::Starling ? "xml" : "json") +
                          "); nothing was written");
    BuildMap();
    if (haveMap) CheckNames();
}

std::vector<std::string> PackJob::MapFiles() const {
    if (options_.mapFile.empty()) return {};
    // One map names all pages unless the format wants a map for each; the files then come in page
    // order, and Save uses their index as the page number.
    if (!MapPerPage(options_.format, pages_.pages.size())) return {options_.mapFile};
    std::vector<std::string> files;
    for (uint32_t page = 0; page < pages_.pages.size(); ++page) files.push_back(PageName(options_.mapFile, page));
    return files;
}

// Page names as the format must hold them; libGDX regions that would come back as
// one frame name.
void PackJob::CheckNames() const {
    for (const MapPage& page : map_.pages)
        if (const std::string problem = ProblemInFormat(page.image, options_.format); !problem.empty())
            throw ESheetError("the page name " + page.image + ": " + problem + "; nothing was written");
    if (options_.format != MapFormat::Libgdx) return;
    // The message below pairs regions[k] with map_.frames[k], so it relies on RegionsOf keeping
    // the frames' order.
    const std::vector<Region> regions = RegionsOf(map_);
    std::unordered_map<std::string, size_t> seen;
    for (size_t k = 0; k < regions.size(); ++k) {
        // emplace leaves an existing key alone, so at->second is the earlier frame with the same
        // name and the message can name both.
        const auto [at, added] = seen.emplace(FrameNameOfRegion(regions[k]), k);
        if (!added)
            throw ESheetError("the frames " + map_.frames[at->second].name + " and " + map_.frames[k].name +
                              " would both be the region " + regions[k].name + " index " +
                              std::to_string(regions[k].index) + " in a libgdx atlas; nothing was written");
    }
}

void PackJob::BuildMap() {
    map_ = SheetMap{};
    const bool perPage = MapPerPage(options_.format, pages_.pages.size());
    for (uint32_t page = 0; page < pages_.pages.size(); ++page) {
        // A map a page names its page from its own place.
        const std::string mapFile = perPage ? PageName(options_.mapFile, page) : options_.mapFile;
        map_.pages.push_back({NameInMap(mapFile, PageName(options_.sheet, page)), pages_.pages[page].w,
                              pages_.pages[page].h});
    }
    map_.premultiplied = options_.premultiply;
    // Sorts indices rather than entries_ itself, because stored_ refers to entries by their
    // position.
    std::vector<size_t> order(entries_.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        const uint32_t pageA = pages_.places[entries_[a].stored].page, pageB = pages_.places[entries_[b].stored].page;
        if (pageA != pageB) return pageA < pageB;
        // Calling every pair equal makes the stable sort keep input order within a page.
        if (options_.sort == SortOrder::None) return false;
        return Before(entries_[a].name, entries_[b].name, options_.sort);
    });
    for (size_t k : order) {
        const Entry& entry = entries_[k];
        const Placement& place = pages_.places[entry.stored];
        MapFrame frame;
        frame.name = entry.name;
        frame.page = place.page;
        // The place covers the extruded rectangle, so the frame starts extrude further in: a place
        // at (10, 10) with extrude 2 gives (12, 12). Width and height stay those before a turn.
        frame.frame = {place.x + options_.extrude, place.y + options_.extrude, entry.kept.w, entry.kept.h};
        // The kept box lies inside the image, so an equal size means nothing was cut.
        frame.trimmed = entry.kept.w != entry.sourceW || entry.kept.h != entry.sourceH;
        frame.placed = entry.kept;
        frame.sourceW = entry.sourceW;
        frame.sourceH = entry.sourceH;
        frame.rotated = place.turned;
        map_.frames.push_back(std::move(frame));
    }
    if (options_.animations) {
        std::vector<std::string> names;
        for (const MapFrame& frame : map_.frames) names.push_back(frame.name);
        map_.animations = FindAnimations(names);
    }
}

void PackJob::Compose() {
    composed_.clear();
    for (const Size& page : pages_.pages) composed_.push_back(RgbaImage::Blank(page.w, page.h));
    // Walks stored_ rather than entries_, so pixels that several frames share are drawn once.
    for (size_t k = 0; k < stored_.size(); ++k) {
        const Entry& entry = entries_[stored_[k].entry];
        const RgbaImage image = LoadRgba(entry.path);
        // The sizes are compared first: the kept box is sure to lie inside the image only if they
        // still match, and FingerprintOf reads through it unchecked.
        if (image.width != entry.sourceW || image.height != entry.sourceH ||
            !(FingerprintOf(image, entry.kept) == prints_[k])) {
            ESheetError error("the file changed while the sheet was made; nothing was written");
            error.SetFile(entry.path);
            throw error;
        }
        const Placement& place = pages_.places[k];
        if (place.turned) {
            // The turned image is already cropped to the kept box, hence a box from (0, 0) over
            // all of it.
            const RgbaImage turned = Turned(image, entry.kept, TurnsClockwise(options_.format));
            PutFrame(composed_[place.page], place.x + options_.extrude, place.y + options_.extrude, turned,
                     {0, 0, turned.width, turned.height}, options_.extrude);
        } else {
            PutFrame(composed_[place.page], place.x + options_.extrude, place.y + options_.extrude, image, entry.kept,
                     options_.extrude);
        }
    }
    // Done once all frames are drawn, so that each page pixel, extruded copies included, is
    // multiplied exactly once.
    if (options_.premultiply)
        for (RgbaImage& page : composed_) Premultiply(page);
}

void PackJob::Save() {
    std::vector<PlannedOutput> outputs;
    const bool mapToOutput = options_.mapFile == "-";
    const std::vector<std::string> mapFiles = MapFiles();
    std::vector<std::string> mapTexts;
    // A single map for all pages is written whole; a format with a map per page takes the other
    // branch even for one page. With no map file, mapTexts stays empty.
    if (mapFiles.size() == 1 && !MapPerPage(options_.format, map_.pages.size())) {
        mapTexts.push_back(MapText(map_, options_.format, options_.maker));
    } else {
        for (uint32_t page = 0; page < mapFiles.size(); ++page) {
            SheetMap part = PagePart(map_, page);
            // The first map links the others, named from its own folder.
            if (page == 0)
                for (uint32_t other = 1; other < mapFiles.size(); ++other)
                    part.related.push_back(NameInMap(mapFiles[0], mapFiles[other]));
            mapTexts.push_back(MapText(part, options_.format, options_.maker));
        }
    }
    // The maps are renamed last, after every page they name is in place.
    if (!mapToOutput)
        for (size_t k = 0; k < mapFiles.size(); ++k) {
            // The writers hold references into mapTexts, which must therefore be full by now and
            // outlive SaveTogether; growing it later could move the strings.
            const std::string& text = mapTexts[k];
            // SaveTogether renames its first output last, which is why maps go into the list
            // before pages.
            outputs.push_back({mapFiles[k],
                               [&text](TStream& stream) { stream.Write(text.data(), static_cast<int64_t>(text.size())); },
                               {}});
        }
    for (uint32_t page = 0; page < composed_.size(); ++page) {
        const RgbaImage& pixels = composed_[page];
        outputs.push_back({PageName(options_.sheet, page),
                           [this, &pixels](TStream& stream) { WriteRgbaPng(pixels, stream, options_.encoding); },
                           [&pixels](const std::string& written) {
                               // Decodes the finished temporary file and compares it with the
                               // pixels in memory, so a page that was written wrongly stops the
                               // whole set before any rename.
                               const RgbaImage back = LoadRgba(written);
                               if (back.width != pixels.width || back.height != pixels.height || back.rgba != pixels.rgba)
                                   throw ESheetError("the page written does not read back as it was made");
                           }});
    }
    // Standard output cannot be taken back: the map goes out in full once every page
    // is written and checked, before any takes its name, so that a map that fails
    // leaves the old pages.
    if (mapToOutput && !outputs.empty()) {
        PlannedOutput& last = outputs.back();
        // The last output's check runs innermost, when all other temporaries are complete and
        // checked. The page's own check is copied into the capture before the assignment replaces
        // it, and still runs first.
        last.check = [check = last.check, &text = mapTexts.front()](const std::string& written) {
            if (check) check(written);
            try {
                files::ReplaceFile("-", [&text](TStream& stream) {
                    stream.Write(text.data(), static_cast<int64_t>(text.size()));
                });
            } catch (Exception& error) {
                // Named here because SaveFrom would otherwise fill in the page's path for an error
                // from the map.
                if (error.File().empty()) error.SetFile("-");
                throw;
            }
        };
    }
    SaveTogether(outputs);
}

}  // namespace sheet

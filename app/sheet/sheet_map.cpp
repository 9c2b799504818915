/*
 * Turns a sheet map into the text of a chosen format and reads such text back. Going out, the
 * format questions say whether a map must be split by page and what it can hold, PagePart cuts out
 * one page, and MapText picks the writer. Coming in, ReadMap tells the format from the first
 * characters and hands the text to a reader; the JSON one is here. Malformed JSON content ends in
 * an ESheetError through NotAMap, while the name checks return a phrase, empty when nothing is
 * wrong.
 */
#include "app/sheet/sheet_map.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/sheet/frame_names.h"
#include "app/sheet/sheet_error.h"
#include "app/sheet/text_maps.h"

namespace sheet {

using Json = nlohmann::ordered_json;

namespace {

constexpr uint64_t LargestSide = std::numeric_limits<int32_t>::max();  // PNG's limit

struct FormatEntry {
    MapFormat format;
    const char* name;
};
// The one list behind both ParseMapFormat and FormatName, so a name read is also the name shown. A
// new format needs a row here as well as a case in MapText.
constexpr FormatEntry Formats[] = {
    {MapFormat::Hash, "hash"},         {MapFormat::Array, "array"},   {MapFormat::Textures, "textures"},
    {MapFormat::Pixi, "pixi"},         {MapFormat::Libgdx, "libgdx"}, {MapFormat::Starling, "starling"},
    {MapFormat::Css, "css"},
};

}  // namespace

// Matches the whole name, case included. On false, out is left as it was.
bool ParseMapFormat(const std::string& text, MapFormat& out) {
    for (const FormatEntry& entry : Formats)
        if (text == entry.name) {
            out = entry.format;
            return true;
        }
    return false;
}

// Points at a string literal, so there is nothing to free; a format without a row gives an empty
// string.
const char* FormatName(MapFormat format) {
    for (const FormatEntry& entry : Formats)
        if (entry.format == format) return entry.name;
    return "";
}

// Starling gets a map a page even for a single page, Pixi only from two pages on.
bool MapPerPage(MapFormat format, size_t pages) {
    return format == MapFormat::Starling || (format == MapFormat::Pixi && pages > 1);
}

bool HoldsRotated(MapFormat format) { return format != MapFormat::Css && format != MapFormat::Starling; }
bool HoldsPremultiplied(MapFormat format) { return format != MapFormat::Css && format != MapFormat::Starling; }
// Libgdx alone has its turned frames the other way round, so code that turns pixels has to ask
// before doing so.
bool TurnsClockwise(MapFormat format) { return format != MapFormat::Libgdx; }

// Hash and Pixi give the same text; they differ in MapPerPage. The maker reaches the JSON layouts
// only.
std::string MapText(const SheetMap& map, MapFormat format, const MapMaker& maker) {
    switch (format) {
        case MapFormat::Hash:
        case MapFormat::Pixi: return join::AtlasJson(map, join::AtlasLayout::Hash, maker);
        case MapFormat::Array: return join::AtlasJson(map, join::AtlasLayout::Array, maker);
        case MapFormat::Textures: return join::AtlasJson(map, join::AtlasLayout::Textures, maker);
        case MapFormat::Libgdx: return LibgdxText(map);
        case MapFormat::Starling: return StarlingText(map);
        case MapFormat::Css: return CssText(map);
    }
    return {};
}

// A map of one page alone. An unknown page number raises std::out_of_range from at, and the
// related list of the part stays empty.
SheetMap PagePart(const SheetMap& map, uint32_t page) {
    SheetMap part;
    part.pages.push_back(map.pages.at(page));
    part.premultiplied = map.premultiplied;
    std::set<std::string> here;
    for (const MapFrame& frame : map.frames) {
        if (frame.page != page) continue;
        part.frames.push_back(frame);
        // The part has a single page, so its frames must point at index 0, whatever page they came
        // from.
        part.frames.back().page = 0;
        here.insert(frame.name);
    }
    for (const MapAnimation& animation : map.animations) {
        // An animation keeps those of its frames that are on this page, in order. If walk has two
        // frames on page 0 and a third on page 1, the part for page 1 lists walk with the third
        // only; an animation with none here is dropped.
        MapAnimation kept{animation.name, {}};
        for (const std::string& frame : animation.frames)
            if (here.count(frame) != 0) kept.frames.push_back(frame);
        if (!kept.frames.empty()) part.animations.push_back(std::move(kept));
    }
    return part;
}

// The phrase returned is meant to follow a mention of the name. UTF-8 is required for every
// format; the other rules belong to Starling and Libgdx.
std::string ProblemInFormat(const std::string& name, MapFormat format) {
    if (!IsUtf8(name)) return "it is not UTF-8, which a " + std::string(FormatName(format)) + " map cannot hold";
    // Without the cast, bytes of multi-byte UTF-8 characters could be negative where char is
    // signed, and would count as control characters.
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    if (format == MapFormat::Starling && control) return "it holds a control character, which XML cannot hold";
    if (format == MapFormat::Libgdx) {
        if (control) return "it holds a control character, which a libgdx atlas cannot hold";
        if (name.find(':') != std::string::npos) return "it holds a colon, which a libgdx atlas reads as a field";
        // Emptiness is tested first, because front and back are undefined on an empty string.
        if (name.empty() || name.front() == ' ' || name.back() == ' ')
            return "it starts or ends with a space, which a libgdx atlas drops";
    }
    return {};
}

// Returns one region per frame, in the order of map.frames. A frame listed in an animation takes
// the animation's name and its own number; any other takes its name without the PNG extension and
// index -1. If several animations list a frame, the last one counts.
std::vector<Region> RegionsOf(const SheetMap& map) {
    std::map<std::string, Region> numbered;
    for (const MapAnimation& animation : map.animations)
        for (const std::string& frame : animation.frames) {
            std::string prefix, digits;
            if (!TrailingNumber(frame, prefix, digits)) continue;
            // Digits past what an index holds leave the frame unnumbered.
            if (digits.size() > 9 && digits.find_first_not_of('0') < digits.size() - 9) continue;
            // At most nine significant digits get here, so the conversion cannot overflow:
            // 0000000012 becomes 12, while 1234567890 was passed over.
            numbered[frame] = {animation.name, static_cast<int64_t>(std::stoll(digits))};
        }
    std::vector<Region> regions;
    regions.reserve(map.frames.size());
    for (const MapFrame& frame : map.frames) {
        const auto found = numbered.find(frame.name);
        regions.push_back(found != numbered.end() ? found->second : Region{WithoutPngExtension(frame.name), -1});
    }
    return regions;
}

// Index 3 of walk gives walk_3.png, and tree with index -1 gives tree.png. Leading zeros are not
// in the index and so do not come back.
std::string FrameNameOfRegion(const Region& region) {
    return region.index < 0 ? region.name + ".png" : region.name + "_" + std::to_string(region.index) + ".png";
}

// Drops the last extension but keeps folders: ui/ok.png becomes ui/ok. A dot in a folder name, or
// one that starts the file name, does not begin an extension. White space becomes an underscore
// because it separates classes in HTML.
std::string CssClassOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string stem = dot != std::string::npos && dot > nameStart ? name.substr(0, dot) : name;
    for (char& c : stem)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') c = '_';
    return stem;
}

// Escapes a class for use in a selector. An identifier may not start with a digit, or with a
// hyphen and a digit, so 1up becomes .\31 up with the digit as its hex code. Bytes from 0x80 up
// pass unchanged, which leaves UTF-8 characters whole.
std::string CssSelectorOf(const std::string& cssClass) {
    static const char* Hex = "0123456789abcdef";
    auto codePoint = [](unsigned char c) {
        // The closing space ends the escape. Without it, a following hex digit would be read as
        // part of the code: 1a must become \31 a, as \31a is another character.
        std::string out = "\\";
        if (c >= 0x10) out += Hex[c >> 4];
        out += Hex[c & 15];
        return out + " ";
    };
    std::string out = ".";
    for (size_t k = 0; k < cssClass.size(); ++k) {
        const auto c = static_cast<unsigned char>(cssClass[k]);
        const bool digit = c >= '0' && c <= '9';
        if (c == 0) out += "\xEF\xBF\xBD";  // U+FFFD, as CSS reads a NUL
        else if (c < 0x20 || c == 0x7F) out += codePoint(c);
        else if (digit && (k == 0 || (k == 1 && cssClass[0] == '-'))) out += codePoint(c);
        else if (k == 0 && c == '-' && cssClass.size() == 1) out += "\\-";
        else if (c >= 0x80 || digit || c == '-' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) out += char(c);
        else out += std::string("\\") + char(c);
    }
    return out;
}

namespace {

// Never returns, which lets the readers below use a found member right after the check without an
// else.
[[noreturn]] void NotAMap(const std::string& why) { throw ESheetError("not a sprite map: " + why); }

// Refuses a missing member, a negative number and anything written as a fraction, 3.0 included.
// The upper bound makes the cast to 32 bits exact.
uint32_t Number(const Json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned() || found->get<uint64_t>() > LargestSide)
        NotAMap(where + ": " + key + " is not a whole number from 0 to 2147483647");
    return static_cast<uint32_t>(found->get<uint64_t>());
}

// The reference points into object, which has to outlive it.
const Json& Member(const Json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_object()) NotAMap(where + ": no " + key + " object");
    return *found;
}

Box ReadBox(const Json& object, const std::string& where) {
    return {Number(object, "x", where), Number(object, "y", where), Number(object, "w", where),
            Number(object, "h", where)};
}

// Only the frame rectangle is required. A rotated or trimmed that is not a boolean is ignored, but
// a spriteSourceSize or sourceSize that is present has to be well formed.
MapFrame ReadFrame(const std::string& name, const Json& fields, uint32_t page) {
    const std::string where = "frame '" + name + "'";
    if (!fields.is_object()) NotAMap(where + " is not an object");
    MapFrame frame;
    frame.name = name;
    frame.page = page;
    frame.frame = ReadBox(Member(fields, "frame", where), where);
    if (const auto rotated = fields.find("rotated"); rotated != fields.end() && rotated->is_boolean())
        frame.rotated = rotated->get<bool>();
    if (const auto trimmed = fields.find("trimmed"); trimmed != fields.end() && trimmed->is_boolean())
        frame.trimmed = trimmed->get<bool>();
    // Defaults of an untrimmed frame: a 20x30 rectangle sits at 0,0 in a 20x30 source, which
    // passes CheckPlaced.
    frame.placed = {0, 0, frame.frame.w, frame.frame.h};
    frame.sourceW = frame.frame.w;
    frame.sourceH = frame.frame.h;
    if (fields.contains("spriteSourceSize")) frame.placed = ReadBox(Member(fields, "spriteSourceSize", where), where);
    if (fields.contains("sourceSize")) {
        const Json& size = Member(fields, "sourceSize", where);
        frame.sourceW = Number(size, "w", where);
        frame.sourceH = Number(size, "h", where);
    }
    CheckPlaced(frame);
    return frame;
}

void ReadFrames(const Json& frames, uint32_t page, SheetMap& map) {
    if (frames.is_object()) {
        // The ordered JSON type keeps members as written, so frames come out in file order.
        for (const auto& [name, fields] : frames.items()) map.frames.push_back(ReadFrame(name, fields, page));
    } else if (frames.is_array()) {
        for (const Json& entry : frames) {
            // An entry that is not an object takes the end iterator, so the test below refuses it
            // before name is followed.
            const auto name = entry.is_object() ? entry.find("filename") : entry.end();
            if (name == entry.end() || !name->is_string()) NotAMap("a frame without a filename");
            map.frames.push_back(ReadFrame(name->get<std::string>(), entry, page));
        }
    } else {
        NotAMap("frames is neither an object nor a list");
    }
}

MapPage ReadPage(const Json& holder, const std::string& where) {
    const auto image = holder.find("image");
    if (image == holder.end() || !image->is_string()) NotAMap(where + " names no image");
    MapPage page;
    page.image = image->get<std::string>();
    // Size is optional; without it the page keeps the default width and height of MapPage.
    if (holder.contains("size")) {
        const Json& size = Member(holder, "size", where);
        page.w = Number(size, "w", where);
        page.h = Number(size, "h", where);
    }
    return page;
}

void ReadMeta(const Json& root, SheetMap& map) {
    const auto meta = root.find("meta");
    // No meta is no error here, since a map with textures can do without; ReadJson demands it
    // where the image name depends on it.
    if (meta == root.end() || !meta->is_object()) return;
    if (const auto pma = meta->find("premultipliedAlpha"); pma != meta->end() && pma->is_boolean())
        map.premultiplied = pma->get<bool>();
    if (const auto related = meta->find("related_multi_packs"); related != meta->end()) {
        if (!related->is_array()) NotAMap("meta.related_multi_packs is not a list of names");
        for (const Json& name : *related) {
            if (!name.is_string()) NotAMap("meta.related_multi_packs is not a list of names");
            map.related.push_back(name.get<std::string>());
        }
    }
}

ReadSheet ReadJson(const std::string& text) {
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::exception& error) {
        NotAMap(error.what());
    }
    if (!root.is_object()) NotAMap("the top is not an object");
    ReadSheet sheet;
    SheetMap& map = sheet.map;
    ReadMeta(root, map);
    // Checked before frames, so textures win when a map has both.
    if (const auto textures = root.find("textures"); textures != root.end()) {
        if (!textures->is_array() || textures->empty()) NotAMap("textures is not a list of pages");
        sheet.format = MapFormat::Textures;
        for (const Json& texture : *textures) {
            if (!texture.is_object()) NotAMap("a texture is not an object");
            // Taken before the page is added, so the count so far is the index of the new page.
            const auto page = static_cast<uint32_t>(map.pages.size());
            map.pages.push_back(ReadPage(texture, "texture " + std::to_string(page)));
            const auto frames = texture.find("frames");
            if (frames == texture.end()) NotAMap("texture " + std::to_string(page) + " has no frames");
            ReadFrames(*frames, page, map);
        }
        return sheet;
    }
    const auto frames = root.find("frames");
    if (frames == root.end()) NotAMap("no frames and no textures");
    // A Pixi map has the same text as a hash map and is reported as Hash. Frames of any other kind
    // are refused by ReadFrames below.
    sheet.format = frames->is_array() ? MapFormat::Array : MapFormat::Hash;
    map.pages.push_back(ReadPage(Member(root, "meta", "the map"), "meta"));
    ReadFrames(*frames, 0, map);
    return sheet;
}

}  // namespace

// The placed box must have the frame's size and may touch the source's edge: x 5 and width 10 fit
// a source 15 wide, not 14. Sizes are compared without regard to rotated, so a turned frame gives
// its upright width and height too. The sums are 64-bit so that they cannot wrap.
void CheckPlaced(const MapFrame& frame) {
    if (frame.placed.w != frame.frame.w || frame.placed.h != frame.frame.h ||
        uint64_t{frame.placed.x} + frame.placed.w > frame.sourceW ||
        uint64_t{frame.placed.y} + frame.placed.h > frame.sourceH)
        NotAMap("frame '" + frame.name + "': its rectangle does not lie in its source size");
}

ReadSheet ReadMap(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) NotAMap("the file is empty");
    // The mark would hide the first character, from which the format is told, so it is cut off and
    // the rest judged anew.
    if (text.compare(first, 3, "\xEF\xBB\xBF") == 0) return ReadMap(text.substr(first + 3));  // a byte order mark
    if (text[first] == '{') return ReadJson(text);
    if (text[first] == '<') return {ReadStarling(text), MapFormat::Starling};
    // A libGDX atlas starts with its first page's name, which may start with a dot
    // too (../pages/atlas.png); a CSS rule's first line holds its brace.
    const std::string firstLine = text.substr(first, text.find_first_of("\r\n", first) - first);
    if (text.compare(first, 2, "/*") == 0 || (text[first] == '.' && firstLine.find('{') != std::string::npos))
        return {ReadCss(text), MapFormat::Css};
    // The last resort: text that looks like none of the others is read as a libGDX atlas.
    return {ReadLibgdx(text), MapFormat::Libgdx};
}

std::string ProblemWithName(const std::string& name) {
    if (name.empty()) return "an empty name";
    if (!IsUtf8(name)) return "not UTF-8";
    if (name.front() == '/') return "an absolute name";
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a control character";
    // Compares whole path parts, so a/../b is refused while a..b passes.
    for (const auto& part : std::filesystem::path(name))
        if (part == "..") return "a .. in it";
    if (name.back() == '/') return "names a folder";
    return {};
}

std::string ReadMapFile(const std::string& path) {
    // Binary mode hands the bytes on as stored, with no line ends translated.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Kept at once, before building the message can change errno. Zero means no reason is
        // known, and none is added.
        const int reason = errno;
        RefuseFile(path, "Cannot open the map" + (reason != 0 ? ": " + pngcodec::SystemReason(reason) : std::string()));
    }
    std::ostringstream text;
    // An empty file inserts nothing and sets the fail bit of text, but str still returns an empty
    // string, which ReadMap reports.
    text << in.rdbuf();
    return text.str();
}

}  // namespace sheet

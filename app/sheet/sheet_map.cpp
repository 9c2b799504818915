/*
 * Writes sprite maps as CSS or JSON and reads JSON maps back. ReadMap parses the text, then
 * ReadPage and ReadFrames fill a SheetMap whose frames refer to pages by index; a malformed map
 * ends in an ESheetError that says where. Names come back as the map spells them, and
 * ProblemWithName is a separate check for callers.
 */
#include "app/sheet/sheet_map.h"

#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/sheet/sheet_error.h"

namespace sheet {

using Json = nlohmann::ordered_json;

namespace {

constexpr uint64_t LargestSide = std::numeric_limits<int32_t>::max();  // PNG's limit

// The offsets are negative because the page image is shifted behind the element: a 32 x 16 frame
// at 10, 20 gives -10px -20px with width 32px and height 16px.
std::string CssText(const SheetMap& map) {
    std::string out;
    for (const MapFrame& frame : map.frames) {
        out += "." + CssClassOf(frame.name) + " { background: url(" + map.pages[frame.page].image + ") -" +
               std::to_string(frame.frame.x) + "px -" + std::to_string(frame.frame.y) +
               "px; width: " + std::to_string(frame.frame.w) + "px; height: " + std::to_string(frame.frame.h) +
               "px; }\n";
    }
    return out;
}

}  // namespace

// Matches exact lower-case words; on failure out keeps its value.
bool ParseMapFormat(const std::string& text, MapFormat& out) {
    if (text == "hash") out = MapFormat::Hash;
    else if (text == "array") out = MapFormat::Array;
    else if (text == "css") out = MapFormat::Css;
    else return false;
    return true;
}

std::string MapText(const SheetMap& map, MapFormat format, const MapMaker& maker) {
    if (format == MapFormat::Css) return CssText(map);
    return join::AtlasJson(map, format == MapFormat::Hash ? join::AtlasLayout::Hash : join::AtlasLayout::Array, maker);
}

// Drops folders and the last extension, then replaces each other byte by an underscore: "ui/play
// button.png" gives "play_button", and a two-byte UTF-8 letter gives two underscores.
std::string CssClassOf(const std::string& name) {
    std::string stem = std::filesystem::path(name).stem().string();
    for (char& c : stem) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        if (!kept) c = '_';
    }
    return stem;
}

namespace {

[[noreturn]] void NotAMap(const std::string& why) { throw ESheetError("not a sprite map: " + why); }

uint32_t Number(const Json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    // The type is tested before the value is read, so -1, 5.0 and "5" are all refused. The upper
    // limit also makes the cast to 32 bits lossless.
    if (found == object.end() || !found->is_number_unsigned() || found->get<uint64_t>() > LargestSide)
        NotAMap(where + ": " + key + " is not a whole number from 0 to 2147483647");
    return static_cast<uint32_t>(found->get<uint64_t>());
}

// The result points into the parsed tree and is valid only as long as that tree.
const Json& Member(const Json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_object()) NotAMap(where + ": no " + key + " object");
    return *found;
}

Box ReadBox(const Json& object, const std::string& where) {
    return {Number(object, "x", where), Number(object, "y", where), Number(object, "w", where),
            Number(object, "h", where)};
}

MapFrame ReadFrame(const std::string& name, const Json& fields, uint32_t page) {
    const std::string where = "frame '" + name + "'";
    if (!fields.is_object()) NotAMap(where + " is not an object");
    MapFrame frame;
    frame.name = name;
    frame.page = page;
    frame.frame = ReadBox(Member(fields, "frame", where), where);
    if (const auto rotated = fields.find("rotated"); rotated != fields.end() && rotated->is_boolean() &&
                                                     rotated->get<bool>())
        throw ESheetError(where + " is rotated; rotated frames are not supported");
    if (const auto trimmed = fields.find("trimmed"); trimmed != fields.end() && trimmed->is_boolean())
        frame.trimmed = trimmed->get<bool>();
    // Without the optional fields, the frame counts as untrimmed: it sits at 0, 0 in a source of
    // its own size.
    frame.placed = {0, 0, frame.frame.w, frame.frame.h};
    frame.sourceW = frame.frame.w;
    frame.sourceH = frame.frame.h;
    if (fields.contains("spriteSourceSize")) frame.placed = ReadBox(Member(fields, "spriteSourceSize", where), where);
    if (fields.contains("sourceSize")) {
        const Json& size = Member(fields, "sourceSize", where);
        frame.sourceW = Number(size, "w", where);
        frame.sourceH = Number(size, "h", where);
    }
    // Trimming may move a frame but not scale it. A 30 x 40 frame placed at 1, 2 passes in a 32 x
    // 64 source, as 31 <= 32 and 42 <= 64; without sourceSize, a nonzero offset fails. The sums
    // are 64-bit so they cannot wrap.
    if (frame.placed.w != frame.frame.w || frame.placed.h != frame.frame.h ||
        uint64_t{frame.placed.x} + frame.placed.w > frame.sourceW ||
        uint64_t{frame.placed.y} + frame.placed.h > frame.sourceH)
        NotAMap(where + ": its rectangle does not lie in its source size");
    return frame;
}

void ReadFrames(const Json& frames, uint32_t page, SheetMap& map) {
    if (frames.is_object()) {
        // In this layout the keys are the names; ordered_json keeps them in the order of the text.
        for (const auto& [name, fields] : frames.items()) map.frames.push_back(ReadFrame(name, fields, page));
    } else if (frames.is_array()) {
        for (const Json& entry : frames) {
            // An entry that is not an object yields end() too, so one test covers it and a missing
            // filename.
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
    // The size is optional; without it the page keeps MapPage's defaults.
    if (holder.contains("size")) {
        const Json& size = Member(holder, "size", where);
        page.w = Number(size, "w", where);
        page.h = Number(size, "h", where);
    }
    return page;
}

}  // namespace

SheetMap ReadMap(const std::string& text) {
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::exception& error) {
        NotAMap(error.what());
    }
    if (!root.is_object()) NotAMap("the top is not an object");
    SheetMap map;
    // A textures list takes precedence over frames at the top, and its maps need no meta.
    if (const auto textures = root.find("textures"); textures != root.end()) {
        if (!textures->is_array() || textures->empty()) NotAMap("textures is not a list of pages");
        for (const Json& texture : *textures) {
            if (!texture.is_object()) NotAMap("a texture is not an object");
            // Taken before the push, so it is the index the new page gets and its frames refer to.
            const auto page = static_cast<uint32_t>(map.pages.size());
            map.pages.push_back(ReadPage(texture, "texture " + std::to_string(page)));
            const auto frames = texture.find("frames");
            if (frames == texture.end()) NotAMap("texture " + std::to_string(page) + " has no frames");
            ReadFrames(*frames, page, map);
        }
        return map;
    }
    const auto frames = root.find("frames");
    if (frames == root.end()) NotAMap("no frames and no textures");
    map.pages.push_back(ReadPage(Member(root, "meta", "the map"), "meta"));
    ReadFrames(*frames, 0, map);
    return map;
}

// An empty result means the name is acceptable. The test for an empty name must come first, since
// front() and back() need a character.
std::string ProblemWithName(const std::string& name) {
    if (name.empty()) return "an empty name";
    if (!IsUtf8(name)) return "not UTF-8";
    if (name.front() == '/') return "an absolute name";
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a control character";
    // Compares whole path parts, so "a/../b.png" is refused while "a..b.png" passes.
    for (const auto& part : std::filesystem::path(name))
        if (part == "..") return "a .. in it";
    if (name.back() == '/') return "names a folder";
    return {};
}

}  // namespace sheet

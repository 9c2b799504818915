/*
 * Turns a SheetMap into JSON text, and supplies the frame names and the UTF-8 test that go with
 * it. The page count and the layout choose between a single-page document and a texture list; both
 * fill their frames through the same helper. Keys come out in the order they are assigned, because
 * the JSON type is the ordered one, so moving an assignment changes the output. Text must pass
 * IsUtf8 beforehand, since the library's dump throws on invalid bytes.
 */
#include "app/join/atlas_map.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/files/standard_input.h"

namespace join {

using Json = nlohmann::ordered_json;

namespace {

constexpr int Indent = 2;

// Each inner pair starts with a string, which makes the library build an object rather than an
// array of arrays.
Json Rectangle(const Box& box) { return {{"x", box.x}, {"y", box.y}, {"w", box.w}, {"h", box.h}}; }
Json Extent(uint32_t w, uint32_t h) { return {{"w", w}, {"h", h}}; }

// The fields engines read, after the file name where the layout lists frames.
void AddFrameFields(Json& entry, const MapFrame& frame) {
    entry["frame"] = Rectangle(frame.frame);
    entry["rotated"] = frame.rotated;
    entry["trimmed"] = frame.trimmed;
    entry["spriteSourceSize"] = Rectangle(frame.placed);
    entry["sourceSize"] = Extent(frame.sourceW, frame.sourceH);
}

// The hash layout has the name as the key, so the entry itself leaves it out.
Json FrameFields(const MapFrame& frame) {
    Json entry = Json::object();
    AddFrameFields(entry, frame);
    return entry;
}

Json ArrayFrame(const MapFrame& frame) {
    Json entry = Json::object();
    entry["filename"] = frame.name;
    AddFrameFields(entry, frame);
    return entry;
}

Json Meta(const MapMaker& maker) { return {{"app", maker.app}, {"version", maker.version}}; }

void AddMetaFlags(Json& meta, const SheetMap& map) {
    if (map.premultiplied) meta["premultipliedAlpha"] = true;
    if (!map.related.empty()) meta["related_multi_packs"] = map.related;
}

void AddAnimations(Json& root, const SheetMap& map) {
    if (map.animations.empty()) return;
    Json animations = Json::object();
    // A repeated name keeps its first position but takes the later frames.
    for (const MapAnimation& animation : map.animations) animations[animation.name] = animation.frames;
    root["animations"] = std::move(animations);
}

}  // namespace

std::string AtlasJson(const SheetMap& map, AtlasLayout layout, const MapMaker& maker) {
    Json root;
    // A map with no pages also takes the other branch and gives an empty texture list; two pages
    // do so even when Hash or Array was asked for.
    if (map.pages.size() == 1 && layout != AtlasLayout::Textures) {
        const MapPage& page = map.pages.front();
        // Set explicitly so that a map without frames writes {} or [] instead of null.
        Json frames = layout == AtlasLayout::Hash ? Json::object() : Json::array();
        for (const MapFrame& frame : map.frames) {
            // Frames that share a name collapse into one key here, the last one winning; the array
            // layout keeps them all.
            if (layout == AtlasLayout::Hash) frames[frame.name] = FrameFields(frame);
            else frames.push_back(ArrayFrame(frame));
        }
        root["frames"] = std::move(frames);
        if (layout == AtlasLayout::Hash) AddAnimations(root, map);
        Json meta = Meta(maker);
        meta["image"] = page.image;
        meta["format"] = page.format;
        meta["size"] = Extent(page.w, page.h);
        // A string here, but the number 1 in the texture list.
        meta["scale"] = "1";
        AddMetaFlags(meta, map);
        root["meta"] = std::move(meta);
    } else {
        Json textures = Json::array();
        for (const MapPage& page : map.pages) {
            textures.push_back({{"image", page.image},
                                {"format", page.format},
                                {"size", Extent(page.w, page.h)},
                                {"scale", 1},
                                {"frames", Json::array()}});
        }
        // The page must be below the number of pages: past the end, this operator[] grows the
        // array instead of raising.
        for (const MapFrame& frame : map.frames) textures[frame.page]["frames"].push_back(ArrayFrame(frame));
        root["textures"] = std::move(textures);
        AddAnimations(root, map);
        Json meta = Meta(maker);
        AddMetaFlags(meta, map);
        root["meta"] = std::move(meta);
    }
    return root.dump(Indent) + "\n";
}

std::string FrameNameOf(const std::string& path) {
    // Tested first because the path of the copy ends in a descriptor number: /proc/self/fd/5 would
    // give the name "5".
    if (files::IsStandardInput(path)) return StandardInputFrame;
    return std::filesystem::path(path).filename().string();
}

// Decodes one sequence per round and checks its value; empty text passes. Lead bytes C0 and C1
// could only begin overlong two-byte forms and are refused at once, so the later range test needs
// no case for length 2. For example, E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC, which is
// at least 0x800 and no surrogate.
bool IsUtf8(const std::string& text) {
    size_t k = 0;
    while (k < text.size()) {
        const auto lead = static_cast<unsigned char>(text[k]);
        size_t length = 0;
        uint32_t code = 0;
        if (lead < 0x80) {
            ++k;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end of the text, and keeps the loop below within it.
        if (k + length > text.size()) return false;
        for (size_t j = 1; j < length; ++j) {
            const auto next = static_cast<unsigned char>(text[k + j]);
            if ((next & 0xC0u) != 0x80u) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        k += length;
    }
    return true;
}

}  // namespace join

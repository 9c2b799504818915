/*
 * Builds the JSON text that describes a saved strip and writes it to the map file. SaveSpriteMap
 * and SaveAtlasMap name the image through NameFromMap, get the whole text from SpriteMapJson or
 * AtlasJson, and pass it to WriteMapText. The text is complete before the file is touched, so a
 * failure while building it leaves an existing map alone.
 */
#include "app/join/sprite_map.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/files/safe_file.h"
#include "app/files/standard_input.h"

using namespace pngcodec;

namespace join {

namespace {

// A JSON string: UTF-8 passes as it is, quotes, backslashes and control characters
// are escaped, and a byte that is not UTF-8 becomes U+FFFD (a JSON text cannot hold it).
void AppendString(std::string& out, const std::string& text) {
    // Indent -1 keeps the string on one line; the default error handler would throw on invalid
    // UTF-8 instead of replacing it.
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void WriteMapText(const std::string& mapFile, const std::string& text) {
    try {
        files::ReplaceFile(mapFile, [&text](TStream& stream) {
            stream.Write(text.data(), static_cast<int64_t>(text.size()));
        });
    } catch (Exception& error) {
        // A file already named by the failure is kept. The error is caught by reference, so the
        // rethrown one carries the name set here.
        if (error.File().empty()) error.SetFile(mapFile);
        throw;
    }
}

uint32_t Side(int32_t value) { return static_cast<uint32_t>(value); }  // never negative in a strip

}  // namespace

std::string SpriteMapJson(const std::string& image, int32_t width, int32_t height,
                          const std::vector<Sprite>& sprites) {
    std::string out = "{\n  \"image\": ";
    AppendString(out, image);
    out += ",\n  \"width\": " + std::to_string(width) + ",\n  \"height\": " + std::to_string(height) +
           ",\n  \"sprites\": [";
    for (size_t k = 0; k < sprites.size(); ++k) {
        const TileRect& r = sprites[k].Rect;
        // The comma goes before each sprite but the first, so none trails the last.
        out += k == 0 ? "\n    {\"file\": " : ",\n    {\"file\": ";
        AppendString(out, sprites[k].File);
        out += ", \"x\": " + std::to_string(r.X) + ", \"y\": " + std::to_string(r.Y) +
               ", \"w\": " + std::to_string(r.Width) + ", \"h\": " + std::to_string(r.Height) + "}";
    }
    out += sprites.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

std::string NameFromMap(const std::string& mapPath, const std::string& path) {
    namespace fs = std::filesystem;
    if (files::IsStandardInput(path)) return StandardInputFrame;
    // Paths are compared as text, without resolving links: from map "out/maps/m.json",
    // "out/img/b.png" becomes "../img/b.png".
    fs::path folder = fs::path(mapPath).lexically_normal().parent_path();
    std::error_code ec;
    // A bare "m.json" has no parent, so the current folder stands in. An absolute input can then
    // be made relative, while a relative "a.png" gives an empty result and stays as it is.
    if (folder.empty()) folder = fs::current_path(ec);
    const fs::path relative = fs::path(path).lexically_normal().lexically_relative(folder);
    return relative.empty() ? path : relative.string();
}

void SaveSpriteMap(const std::string& mapFile, const std::string& image, int32_t width, int32_t height,
                   std::vector<Sprite> sprites) {
    // The list is a copy, so the caller keeps the paths that open its files.
    for (Sprite& sprite : sprites) sprite.File = NameFromMap(mapFile, sprite.File);
    WriteMapText(mapFile, SpriteMapJson(NameFromMap(mapFile, image), width, height, sprites));
}

void SaveAtlasMap(const std::string& mapFile, const std::string& image, int32_t width, int32_t height,
                  const std::vector<Sprite>& sprites, AtlasLayout layout, const MapMaker& maker,
                  const std::string& pixelFormat) {
    SheetMap map;
    map.pages.push_back({NameFromMap(mapFile, image), Side(width), Side(height), pixelFormat});
    map.frames.reserve(sprites.size());
    for (const Sprite& sprite : sprites) {
        const TileRect& r = sprite.Rect;
        const Box rect{Side(r.X), Side(r.Y), Side(r.Width), Side(r.Height)};
        // Page 0 is the only one. A 16x16 tile at x 32, y 0 gives the rectangle {32, 0, 16, 16},
        // then {0, 0, 16, 16} and 16, 16: nothing was cut off.
        map.frames.push_back({FrameNameOf(sprite.File), 0, rect, false, {0, 0, rect.w, rect.h}, rect.w, rect.h});
    }
    WriteMapText(mapFile, AtlasJson(map, layout, maker));
}

}  // namespace join

// libpng as an independent oracle: decode a PNG to plain samples, and write PNG
// fixtures in any format.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/png_builder.h"

namespace testpng {

struct LibpngImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = 0;  // as in the file's header
    int bitDepth = 0;   // as in the file's header
    int interlace = 0;
    // De-interlaced rows, unfiltered, in the file's own sample layout: packed sub-byte
    // samples, 16-bit samples big-endian. rowBytes per row, top row first.
    size_t rowBytes = 0;
    Bytes raw;
    // The same pixels as 8-bit RGBA: palette expanded, gray widened, 16-bit reduced
    // to the high byte, tRNS applied as alpha.
    Bytes rgba;
    std::vector<std::pair<std::string, std::string>> texts;  // keyword, text
    bool hasTime = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::vector<std::string> unknownChunks;  // types of chunks libpng kept as unknown
    std::vector<Bytes> unknownData;          // and their data
    // Every text chunk as libpng gives it: compression -1 tEXt, 0 zTXt, 1 iTXt, 2 iTXt
    // compressed; text UTF-8 for iTXt, Latin-1 otherwise.
    struct Text {
        std::string key, text, language, translatedKey;
        int compression = 0;
    };
    std::vector<Text> allTexts;
    // The colour chunks libpng took: each -1 (or empty) when it has none.
    long gammaFixed = -1;  // gAMA times 100000
    std::vector<long> chromaticitiesFixed;  // white x, y, red, green, blue x, y times 100000
    int srgbIntent = -1;
    bool hasIcc = false;
    std::string iccName;
    Bytes iccProfile;
    Bytes significantBits;  // sBIT: red, green, blue, gray, alpha as libpng keeps them
};

// Decodes with libpng; false with libpng's message when it refuses the file.
bool DecodeWithLibpng(const Bytes& png, LibpngImage& out, std::string& error);

// Decodes with libpng's transforms to one of the formats the codec's Image offers:
// the rows as stored; or expanded (palette, gray, tRNS) to RGB or RGBA, 8-bit by the
// high byte, RGBA 16-bit in host byte order with alpha 65535 where the file has none.
// All rows back to back, top first. False with libpng's message when it refuses the file.
enum class LibpngFormat { Stored, Rgb8, Rgba8, Rgba16 };
bool DecodeWithLibpngAs(const Bytes& png, LibpngFormat format, Bytes& rows, std::string& error);

struct LibpngWriteOptions {
    int interlace = 0;
    int compressionLevel = 6;
    int filters = -1;  // libpng filter flags (PNG_ALL_FILTERS when -1)
    std::vector<uint8_t> paletteRGB;  // for colour type 3
    std::vector<uint8_t> trns;        // raw tRNS payload
    std::vector<std::pair<std::string, std::string>> texts;  // tEXt
    std::vector<std::pair<std::string, std::string>> ztexts; // zTXt
    bool withTime = false;
    int year = 2003, month = 12, day = 31, hour = 23, minute = 59, second = 59;
    double gamma = 0;  // written as gAMA when not 0
};

// Writes a PNG with libpng from rows in the file's sample layout (as LibpngImage::raw,
// rowBytes = the packed row length for width).
Bytes EncodeWithLibpng(uint32_t width, uint32_t height, int colorType, int bitDepth,
                       const Bytes& raw, const LibpngWriteOptions& options = {});

// Bytes of one packed row of the format (no filter byte).
size_t PackedRowLength(uint32_t width, int colorType, int bitDepth);

}  // namespace testpng

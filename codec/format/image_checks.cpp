// The checks every writer makes before its first byte.
#include "codec/format/image_checks.h"

#include <cstdio>
#include <cstring>

#include "codec/format/pixel_format.h"
#include "codec/format/text_chunks.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

constexpr uint32_t MaxPngLength = 0x7FFFFFFFu;

// Header faults are raised as EPngInvalidIHDR with the field as its reason; Refuse, for everything
// else a writer is given, raises plain EPngError.
[[noreturn]] void RefuseHeader(const std::string& field, const std::string& value, const std::string& allowed) {
    EPngInvalidIHDR error(pnglang::EPNGInvalidIHDRText);
    error.SetReason(pnglang::FieldText(field, value, allowed));
    throw error;
}

[[noreturn]] void Refuse(const std::string& field, const std::string& value, const std::string& allowed) {
    throw EPngError(pnglang::WriteRefusedText(field, value, allowed));
}

std::string Bytes(size_t count) { return count == 1 ? "1 byte" : std::to_string(count) + " bytes"; }

std::string DepthsOf(uint8_t colorType) {
    std::string depths;
    // Asks DescribePixelFormat for each depth, so the message lists just what CheckHeader accepts:
    // "8, 16" for RGB.
    for (const uint8_t depth : {1, 2, 4, 8, 16})
        if (DescribePixelFormat(colorType, depth).Supported) depths += (depths.empty() ? "" : ", ") + std::to_string(depth);
    return depths;
}

// Spelled out because std::isalpha depends on the locale and is undefined for a negative char,
// which a chunk type's bytes can be.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// The order matters: the row size is worked out only once the colour type, the depth and the width
// are known to be good.
void CheckHeader(const ImageInfo& info) {
    const PixelFormat format = DescribePixelFormat(info.colorType, info.bitDepth);
    if (!format.KnownColorType)
        RefuseHeader("ImageInfo::colorType", std::to_string(info.colorType),
                     "0 gray, 2 RGB, 3 palette, 4 gray with alpha, 6 RGBA");
    if (!format.Supported)
        RefuseHeader("ImageInfo::bitDepth", std::to_string(info.bitDepth),
                     DepthsOf(info.colorType) + " for colour type " + std::to_string(info.colorType));
    if (info.width == 0 || info.width > MaxPngLength)
        RefuseHeader("ImageInfo::width", std::to_string(info.width), "1 to 2147483647");
    if (info.height == 0 || info.height > MaxPngLength)
        RefuseHeader("ImageInfo::height", std::to_string(info.height), "1 to 2147483647");
    // The encoder's row buffers and counts are 32-bit.
    const int64_t rowBytes = format.RowBytes(info.width);
    // A stricter limit than the width's own. At 8 bytes a pixel (16-bit RGBA) a width of 268435455
    // gives 2147483640 and passes, while 268435456 gives 2147483648 and is refused.
    if (rowBytes >= INT32_MAX)
        RefuseHeader("ImageInfo::width", std::to_string(info.width),
                     "rows of fewer than 2147483647 bytes (" + std::to_string(rowBytes) + " at this colour type and depth)");
}

void CheckWriteOptions(const WriteOptions& options) {
    if (options.level < 0 || options.level > 9)
        Refuse("WriteOptions::level", std::to_string(options.level), "0 to 9");
    // Five bits, one for each filter type from pfNone to pfPaeth, make 0x1F. An empty set passes,
    // as it leaves the choice to the encoder.
    if (options.filters > 0x1F) {
        char value[8];
        std::snprintf(value, sizeof value, "0x%02X", unsigned{options.filters});
        Refuse("WriteOptions::filters", value,
               "0 (the encoder's choice) or a set of FilterBit(pfNone), FilterBit(pfSub), FilterBit(pfUp), "
               "FilterBit(pfAverage) and FilterBit(pfPaeth), 1 to 31");
    }
}

// Expects a header that has passed CheckHeader, since the shifts by bitDepth below rely on a
// supported depth. The first rule broken throws.
void CheckImageChunks(const ImageInfo& info, const ImageChunks& image) {
    const std::vector<uint8_t>& palette = image.palette;
    const std::vector<uint8_t>& transparency = image.transparency;
    const PixelFormat format = DescribePixelFormat(info.colorType, info.bitDepth);
    const std::string type = "colour type " + std::to_string(info.colorType);
    // The division drops a remainder: 7 bytes count as 2 entries. That is why the palette rules
    // test size % 3 as well.
    const size_t entries = palette.size() / 3;
    // A palette kept as it was read takes this empty branch and so skips all the palette rules.
    // Its entry count is still used for the transparency below.
    if (image.paletteAsRead) {
    } else if (format.IsPalette) {
        // Depth 2 allows 4 entries, so at most 12 bytes; more could not be reached by an index.
        const size_t most = size_t{1} << info.bitDepth;
        if (palette.empty() || palette.size() % 3 != 0 || entries > most)
            Refuse("the palette", Bytes(palette.size()),
                   "1 to " + std::to_string(most) + " entries of 3 bytes (red, green, blue) for a palette image of bit depth " +
                       std::to_string(info.bitDepth));
    } else if (format.IsGray) {
        if (!palette.empty()) Refuse("the palette", Bytes(palette.size()), "none for " + type + " (gray)");
    } else if (palette.size() % 3 != 0 || entries > 256) {
        // An empty palette passes both tests, as it is optional for these colour types.
        Refuse("the palette", Bytes(palette.size()),
               "none, or a suggested palette of 1 to 256 entries of 3 bytes (red, green, blue) for " + type);
    }

    if (!transparency.empty() && !image.transparencyAsRead) {
        // The largest sample at this depth: 15 at depth 4, 65535 at depth 16. It applies to the
        // gray or RGB key; the palette's alpha bytes are held to their count alone.
        const uint32_t most = (1u << info.bitDepth) - 1;
        const std::string samples = " of 0 to " + std::to_string(most) + ", big-endian 16-bit";
        if (format.IsPalette) {
            // Fewer alpha bytes than entries are fine: PNG takes the entries left over as opaque.
            if (transparency.size() > entries)
                Refuse("the transparency (tRNS)", Bytes(transparency.size()),
                       "at most one alpha byte for each of the palette's " + std::to_string(entries) + " entries");
        } else if (format.HasAlpha) {
            Refuse("the transparency (tRNS)", Bytes(transparency.size()),
                   "none for " + type + ", which has an alpha channel");
        } else {
            const size_t wanted = 2 * static_cast<size_t>(format.KeySamples);
            const std::string allowed = format.IsGray ? "2 bytes: one gray sample" + samples
                                                      : "6 bytes: red, green and blue samples" + samples;
            // Has to come before the loop, which reads wanted bytes without looking at the size
            // again.
            if (transparency.size() != wanted) Refuse("the transparency (tRNS)", Bytes(transparency.size()), allowed);
            for (size_t k = 0; k < wanted; k += 2) {
                // Samples take two bytes at every depth. At depth 4 the bytes 0, 15 give 15 and
                // pass; 1, 0 give 256, as when a 1 is written low byte first, and are refused.
                const uint32_t sample = uint32_t{transparency[k]} << 8 | transparency[k + 1];
                if (sample > most) Refuse("the transparency (tRNS)", "a sample of " + std::to_string(sample), allowed);
            }
        }
    }

    for (const Chunk& chunk : image.chunks) {
        // The length is given because the four characters have no terminator.
        const std::string name(chunk.type.data(), 4);
        const std::string field = "the chunk type " + Shown(name);
        for (const char c : chunk.type)
            if (!IsLetter(c)) Refuse(field, "not four letters", "four ASCII letters");
        for (const char* owned : {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"})
            if (name == owned)
                Refuse(field, "one the writer writes itself",
                       "another than IHDR, PLTE, tRNS, IDAT and IEND (Image::SetPalette and SetTransparency set "
                       "the palette and tRNS)");
        // Bit 0x20 is what sets ASCII lower case apart: 'g' is 0x67, 'G' 0x47. This says something
        // only about letters, so the letter test has to come first.
        if ((chunk.type[0] & 0x20) == 0)
            Refuse(field, "critical (its first letter upper case)", "ancillary chunks (first letter lower case): "
                   "readers refuse a critical chunk they do not know");
        if (chunk.data.size() > MaxPngLength)
            Refuse("the data of chunk " + Shown(name), Bytes(chunk.data.size()), "at most 2147483647 bytes");
        // An enum can be given a number outside its named values by a cast, so the place is
        // compared with each of the three.
        if (chunk.place != ChunkPlace::BeforePalette && chunk.place != ChunkPlace::BeforeImageData &&
            chunk.place != ChunkPlace::AfterImageData)
            Refuse("the place of chunk " + Shown(name), std::to_string(static_cast<int>(chunk.place)),
                   "BeforePalette, BeforeImageData, AfterImageData");
    }
}

}  // namespace pngcodec

// Colour chunks: their payloads read into numbers and written from them.
#include "codec/format/color_chunks.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/format/text_chunks.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

// PNG's four-byte unsigned numbers stop at 2^31 - 1.
constexpr double MaxPngNumber = 2147483647.0;

// The units each chunk stores its numbers in.
constexpr double GammaScale = 100000;      // gAMA and cHRM
// A white x of 0.3127 is stored as 15635. The field has 16 bits, so the largest value it can hold
// is 65535 / 50000 = 1.3107.
constexpr double MasteringXyScale = 50000;  // mDCV chromaticities: 0.00002
constexpr double LuminanceScale = 10000;   // mDCV and cLLI: 0.0001 cd/m2

// IsColorChunk goes by this list, and through it ReplaceColorChunks decides what to drop. A type
// that MakeColorChunks writes but that is missing here would stay in the image beside its
// replacement each time the colour is set.
constexpr const char* ColorTypes[] = {"gAMA", "cHRM", "sRGB", "iCCP", "cICP", "mDCV", "cLLI", "sBIT"};

bool Is(const std::array<char, 4>& type, const char* name) { return std::memcmp(type.data(), name, 4) == 0; }

uint32_t Big32(const uint8_t* p) { return ReadBigEndian32(p); }
uint32_t Big16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    WriteBigEndian32(b, v);
    out.insert(out.end(), b, b + 4);
}
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// value in units of 1 / scale, rounded to nearest; refused when negative, not a number
// or above most.
uint32_t Scaled(double value, double scale, double most, const char* field) {
    // Rounding comes before the range check, so the check sees the number that would be stored. A
    // gamma of 0.45455 becomes 45455; a value of -0.000001 at scale 100000 rounds to zero and
    // passes.
    const double scaled = std::round(value * scale);
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // check must stay ahead of the cast, because converting a double outside uint32_t's range is
    // undefined.
    if (!(scaled >= 0 && scaled <= most))
        throw EPngError(pnglang::ColorRefusedText(field, Number(value), "0 to " + Number(most / scale)));
    return static_cast<uint32_t>(scaled);
}

// type must have at least four characters; exactly four are copied, without a terminator. Every
// colour chunk gets the same place, before the palette.
Chunk Named(const char* type, std::vector<uint8_t> data) {
    Chunk chunk;
    std::memcpy(chunk.type.data(), type, 4);
    chunk.data = std::move(data);
    chunk.place = ChunkPlace::BeforePalette;
    return chunk;
}

// white x, y, then red, green and blue x, y.
void PutChromaticities(std::vector<uint8_t>& out, const Chromaticities& c, double scale, bool wide,
                       const char* field) {
    // The order of the fields decides the order of the bytes, and the names don't matter here. The
    // mDCV caller relies on this and passes a struct whose members have been shifted round.
    const double values[8] = {c.whiteX, c.whiteY, c.redX, c.redY, c.greenX, c.greenY, c.blueX, c.blueY};
    for (const double v : values) {
        // Wide makes 8 x 4 = 32 bytes for cHRM, narrow 8 x 2 = 16 for mDCV. The upper limit
        // follows the width, so that Put16 never drops high bits.
        if (wide) Put32(out, Scaled(v, scale, MaxPngNumber, field));
        else Put16(out, Scaled(v, scale, 65535, field));
    }
}

// Expects the white point first, so a chunk stored in another order has to be rearranged by the
// caller. At cHRM's scale 31270 becomes 0.3127.
Chromaticities ReadChromaticities(const uint32_t (&v)[8], double scale) {
    Chromaticities c;
    c.whiteX = v[0] / scale;
    c.whiteY = v[1] / scale;
    c.redX = v[2] / scale;
    c.redY = v[3] / scale;
    c.greenX = v[4] / scale;
    c.greenY = v[5] / scale;
    c.blueX = v[6] / scale;
    c.blueY = v[7] / scale;
    return c;
}

// Channels sBIT has a byte for: gray, or red, green and blue; then alpha.
int SignificantChannels(const PixelFormat& format) {
    return (format.IsGray ? 1 : 3) + (format.HasAlpha ? 1 : 0);
}

}  // namespace

bool IsColorChunk(const std::array<char, 4>& type) {
    for (const char* name : ColorTypes)
        if (Is(type, name)) return true;
    return false;
}

// The first usable chunk of each type wins. One of the wrong size is passed over without an error
// and leaves its field unset, so a later chunk of the same type can still fill it.
ColorInfo ColorOf(std::span<const Chunk> chunks) {
    ColorInfo color;
    for (const Chunk& chunk : chunks) {
        const uint8_t* d = chunk.data.data();
        const size_t size = chunk.data.size();
        if (Is(chunk.type, "gAMA") && size == 4 && !color.gamma) {
            color.gamma = Big32(d) / GammaScale;
        } else if (Is(chunk.type, "cHRM") && size == 32 && !color.chromaticities) {
            uint32_t v[8];
            for (int k = 0; k < 8; ++k) v[k] = Big32(d + 4 * k);
            color.chromaticities = ReadChromaticities(v, GammaScale);
        } else if (Is(chunk.type, "sRGB") && size == 1 && !color.srgbIntent) {
            color.srgbIntent = d[0];
        } else if (Is(chunk.type, "iCCP") && !color.icc) {
            const void* zero = std::memchr(d, 0, size);
            if (!zero) continue;
            // With the name "Test" the zero stands at index 4, the compression method at 5 and the
            // deflated profile starts at 6. At least nameLength + 2 bytes are therefore needed,
            // which is tested before the method byte is read.
            const size_t nameLength = static_cast<size_t>(static_cast<const uint8_t*>(zero) - d);
            IccProfile icc;
            icc.name = Latin1ToUtf8(d, nameLength);
            // The compression method (0, deflate), then the profile.
            if (nameLength + 2 > size || d[nameLength + 1] != 0) continue;
            // The profile is built in a local, so a stream that does not inflate leaves color.icc
            // empty rather than half filled, and the next iCCP chunk gets its turn.
            if (!InflateWhole(d + nameLength + 2, size - nameLength - 2, icc.profile)) continue;
            color.icc = std::move(icc);
        } else if (Is(chunk.type, "cICP") && size == 4 && !color.cicp) {
            // Any nonzero last byte counts as full range; MakeColorChunks writes it back as 1.
            color.cicp = Cicp{d[0], d[1], d[2], d[3] != 0};
        } else if (Is(chunk.type, "mDCV") && size == 24 && !color.masteringDisplay) {
            // Red, green and blue x, y, then the white point: the order of cHRM but for
            // the white point, which comes last.
            uint32_t v[8];
            // Bytes 12 to 15 hold the white point and go to the front, where ReadChromaticities
            // looks for it; bytes 0 to 11, the three primaries, fill v[2] to v[7].
            v[0] = Big16(d + 12);
            v[1] = Big16(d + 14);
            for (int k = 0; k < 6; ++k) v[2 + k] = Big16(d + 2 * k);
            MasteringDisplay display;
            display.primaries = ReadChromaticities(v, MasteringXyScale);
            // A stored 10000000 is 1000 cd/m2. The maximum comes before the minimum, as
            // MakeColorChunks writes them.
            display.maxLuminance = Big32(d + 16) / LuminanceScale;
            display.minLuminance = Big32(d + 20) / LuminanceScale;
            color.masteringDisplay = display;
        } else if (Is(chunk.type, "cLLI") && size == 8 && !color.contentLight) {
            color.contentLight = ContentLight{Big32(d) / LuminanceScale, Big32(d + 4) / LuminanceScale};
        } else if (Is(chunk.type, "sBIT") && size >= 1 && size <= 4 && !color.significantBits) {
            // Only the range of 1 to 4 bytes is checked, since the colour type is not known here.
            // MakeColorChunks, which has the header, holds the count and the values to the format.
            color.significantBits = chunk.data;
        }
    }
    return color;
}

// Each field that is set gives one chunk, in a fixed order, and an unset field gives none. The
// chunks are gathered in a new vector, so a refusal part way through leaves the caller's chunks as
// they were.
std::vector<Chunk> MakeColorChunks(const ColorInfo& color, const ImageInfo& info) {
    std::vector<Chunk> chunks;
    if (color.gamma) {
        std::vector<uint8_t> data;
        const uint32_t value = Scaled(*color.gamma, GammaScale, MaxPngNumber, "ColorInfo::gamma");
        // Tested after rounding, since a small positive gamma can still end up as 0: 0.000004 x
        // 100000 is 0.4, which rounds to 0. Scaled alone would let that through.
        if (value == 0) throw EPngError(pnglang::ColorRefusedText("ColorInfo::gamma", Number(*color.gamma), "0.00001 to 21474.83647"));
        Put32(data, value);
        chunks.push_back(Named("gAMA", std::move(data)));
    }
    if (color.chromaticities) {
        std::vector<uint8_t> data;
        PutChromaticities(data, *color.chromaticities, GammaScale, true, "ColorInfo::chromaticities");
        chunks.push_back(Named("cHRM", std::move(data)));
    }
    if (color.srgbIntent) {
        if (*color.srgbIntent > 3)
            throw EPngError(pnglang::ColorRefusedText("ColorInfo::srgbIntent", std::to_string(*color.srgbIntent),
                                                      "0 perceptual, 1 relative colorimetric, 2 saturation, "
                                                      "3 absolute colorimetric"));
        chunks.push_back(Named("sRGB", {*color.srgbIntent}));
    }
    if (color.icc) {
        std::string name;
        if (!KeywordToLatin1(color.icc->name, name))
            throw EPngError(pnglang::ColorRefusedText("IccProfile::name", Shown(color.icc->name), KeywordRule));
        std::vector<uint8_t> data(name.begin(), name.end());
        // Ends the name. ColorOf finds the name's length by this byte, and the compression method
        // has to follow it directly.
        data.push_back(0);
        data.push_back(0);  // deflate
        const std::vector<uint8_t> deflated = DeflateWhole(color.icc->profile.data(), color.icc->profile.size());
        data.insert(data.end(), deflated.begin(), deflated.end());
        // The limit applies to the whole chunk: name, two bytes and the deflated profile. It can
        // only be tested once the profile is compressed, while the message gives the profile's
        // size before compression.
        if (data.size() > 0x7FFFFFFFu)
            throw EPngError(pnglang::ColorRefusedText("IccProfile::profile", std::to_string(color.icc->profile.size()) + " bytes",
                                                      "a chunk of at most 2147483647 bytes"));
        chunks.push_back(Named("iCCP", std::move(data)));
    }
    if (color.cicp) {
        const Cicp& c = *color.cicp;
        chunks.push_back(Named("cICP", {c.primaries, c.transfer, c.matrix, static_cast<uint8_t>(c.fullRange ? 1 : 0)}));
    }
    if (color.masteringDisplay) {
        const MasteringDisplay& m = *color.masteringDisplay;
        const Chromaticities& p = m.primaries;
        // Red, green, blue, white: cHRM's order with the white point moved last.
        const Chromaticities reordered{p.redX, p.redY, p.greenX, p.greenY, p.blueX, p.blueY, p.whiteX, p.whiteY};
        std::vector<uint8_t> data;
        // In reordered the member names no longer fit their contents: whiteX holds the red x. The
        // 16 bytes written here and the two luminances of 4 bytes make the 24 that ColorOf asks
        // for.
        PutChromaticities(data, reordered, MasteringXyScale, false, "MasteringDisplay::primaries");
        Put32(data, Scaled(m.maxLuminance, LuminanceScale, MaxPngNumber, "MasteringDisplay::maxLuminance"));
        Put32(data, Scaled(m.minLuminance, LuminanceScale, MaxPngNumber, "MasteringDisplay::minLuminance"));
        chunks.push_back(Named("mDCV", std::move(data)));
    }
    if (color.contentLight) {
        std::vector<uint8_t> data;
        Put32(data, Scaled(color.contentLight->maxCll, LuminanceScale, MaxPngNumber, "ContentLight::maxCll"));
        Put32(data, Scaled(color.contentLight->maxFall, LuminanceScale, MaxPngNumber, "ContentLight::maxFall"));
        chunks.push_back(Named("cLLI", std::move(data)));
    }
    if (color.significantBits) {
        const PixelFormat format = DescribePixelFormat(info.colorType, info.bitDepth);
        const int channels = SignificantChannels(format);
        // A palette image's bit depth is that of its indexes, while the palette's own samples have
        // 8 bits. An image of depth 2 may thus state up to 8 significant bits per channel.
        const int most = format.IsPalette ? 8 : info.bitDepth;
        const std::vector<uint8_t>& bits = *color.significantBits;
        const std::string allowed = std::to_string(channels) + " bytes of 1 to " + std::to_string(most) +
                                    " for colour type " + std::to_string(info.colorType) + " at bit depth " +
                                    std::to_string(info.bitDepth);
        std::string shown;
        for (const uint8_t b : bits) shown += (shown.empty() ? "" : " ") + std::to_string(b);
        // For 8-bit RGB {5 6 5} passes, {5 6} is refused for its count and {5 6 9} by the loop
        // below for its last value.
        if (static_cast<int>(bits.size()) != channels)
            throw EPngError(pnglang::ColorRefusedText("ColorInfo::significantBits", "{" + shown + "}", allowed));
        for (const uint8_t b : bits)
            if (b < 1 || b > most)
                throw EPngError(pnglang::ColorRefusedText("ColorInfo::significantBits", "{" + shown + "}", allowed));
        chunks.push_back(Named("sBIT", bits));
    }
    return chunks;
}

// Chunks of other types keep their order. With tEXt, gAMA, tIME, sRGB the position noted is 1, so
// the result is tEXt, the new colour chunks, tIME. An empty color just removes the old ones.
void ReplaceColorChunks(std::vector<Chunk>& chunks, std::vector<Chunk> color) {
    std::optional<size_t> at;
    std::vector<Chunk> kept;
    kept.reserve(chunks.size() + color.size());
    for (Chunk& chunk : chunks) {
        if (!IsColorChunk(chunk.type)) kept.push_back(std::move(chunk));
        else if (!at) at = kept.size();
    }
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at.value_or(0)), std::make_move_iterator(color.begin()),
                std::make_move_iterator(color.end()));
    chunks = std::move(kept);
}

}  // namespace pngcodec

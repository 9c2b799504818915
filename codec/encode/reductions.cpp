// Lossless colour-type and bit-depth reductions.
#include "codec/encode/reductions.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "codec/format/pixel_format.h"

namespace pngcodec {

namespace {

// Finds formats that hold an image's exact pixels in fewer bits, and converts rows into them.
// PixelSurveyor reads rows of 16-bit RGBA and notes whether they are opaque, gray, of 8-bit
// precision and of at most 256 colours; MergeSurveys joins the surveys of separate parts.
// LimitsOfChunks works out what the image's chunks forbid, and CandidateFormats turns survey and
// limits into formats to try. RowReducer then packs rows into one of them. Surveyor and reducer
// share Pack8, HashSlot and a table layout in which a key is the colour plus one and zero marks an
// empty slot.
constexpr size_t MaxPaletteEntries = 256;
// Slots run from 0 to 511. The surveyor stores at most 256 colours, so a probe for an absent
// colour meets an empty slot and ends.
constexpr uint32_t SlotMask = 511;

// Takes the high byte of each sample, red lowest and alpha highest: opaque red is 0xFF0000FF. This
// loses nothing only when both bytes of each sample are equal, which the survey records as
// eightBit.
uint32_t Pack8(const uint16_t* p) {
    return uint32_t{static_cast<uint8_t>(p[0] >> 8)} | uint32_t{static_cast<uint8_t>(p[1] >> 8)} << 8 |
           uint32_t{static_cast<uint8_t>(p[2] >> 8)} << 16 | uint32_t{static_cast<uint8_t>(p[3] >> 8)} << 24;
}

// A multiplicative hash: the shift by 23 keeps the top 9 of 32 bits, giving 0 to 511. It has to
// change together with SlotMask.
uint32_t HashSlot(uint32_t color) { return (color * 0x9E3779B1u) >> 23; }

// The least depth of 1, 2, 4 or 8 whose gray levels, widened by repeating the bits,
// include the 8-bit value.
uint8_t GrayDepthOf(uint8_t value) {
    // The 2-bit levels widen to 0, 85, 170 and 255, and the 4-bit ones to multiples of 17. So 170
    // needs 2 bits, 34 needs 4 and 35 needs 8.
    if (value == 0 || value == 255) return 1;
    if (value % 85 == 0) return 2;
    if (value % 17 == 0) return 4;
    return 8;
}

// The least palette depth for count entries.
uint8_t PaletteDepthFor(size_t count) {
    if (count <= 2) return 1;
    if (count <= 4) return 2;
    if (count <= 16) return 4;
    return 8;
}

// Writes value (of depth bits) as the x-th sample of a packed row.
inline void PutPacked(uint8_t* out, uint32_t x, uint8_t depth, uint8_t value) {
    const uint32_t perByte = 8u / depth;
    // The leftmost sample takes the highest bits. At depth 2, x = 5 falls in byte 1 as its second
    // sample, with a shift of 8 - 2 * 2 = 4. The value is ORed in, so the row must be zeroed
    // beforehand.
    const uint32_t shift = 8u - depth * (x % perByte + 1);
    out[x / perByte] |= static_cast<uint8_t>(value << shift);
}

}  // namespace

PixelSurveyor::PixelSurveyor(uint32_t width) : width_(width) {}

// Returns the slot holding the colour or, if it is absent, the empty slot where it belongs; the
// caller tells them apart by the key. Adding one in 64 bits keeps 0xFFFFFFFF from wrapping to the
// empty mark.
int32_t PixelSurveyor::Slot(uint32_t color) const {
    const uint64_t key = uint64_t{color} + 1;
    for (uint32_t slot = HashSlot(color);; slot = (slot + 1) & SlotMask)
        if (keys_[slot] == key || keys_[slot] == 0) return static_cast<int32_t>(slot);
}

void PixelSurveyor::AddRow(const uint16_t* rgba) {
    PixelSurvey& s = survey_;
    uint16_t alphaAnd = 0xFFFF;
    uint16_t grayDiff = 0;
    uint16_t lowDiff = 0;
    for (uint32_t x = 0; x < width_; ++x) {
        const uint16_t* p = rgba + size_t{x} * 4;
        alphaAnd &= p[3];
        // Differences are ORed together over the row, so a single pixel with unequal R, G and B
        // leaves a bit set.
        grayDiff |= static_cast<uint16_t>((p[0] ^ p[1]) | (p[0] ^ p[2]));
        // Zero only if the low byte repeats the high one, as in a widened 8-bit sample: 0xABAB
        // gives 0, while 0x1234 gives 0x34 ^ 0x12 = 0x26.
        for (int c = 0; c < 4; ++c) lowDiff |= static_cast<uint16_t>((p[c] ^ (p[c] >> 8)) & 0xFF);
    }
    s.opaque &= alphaAnd == 0xFFFF;
    s.gray &= grayDiff == 0;
    s.eightBit &= lowDiff == 0;
    // Gray depth and palette matter only for 8-bit samples. The flag does not return to true, so
    // later rows stop here as well.
    if (!s.eightBit) return;
    if (s.gray && s.grayDepth < 8)
        for (uint32_t x = 0; x < width_ && s.grayDepth < 8; ++x)
            s.grayDepth = std::max(s.grayDepth, GrayDepthOf(static_cast<uint8_t>(rgba[size_t{x} * 4] >> 8)));
    if (s.manyColors) return;
    // Runs of one colour are common; they cost one look-up.
    uint32_t last = 0;
    // Marks that no colour has been seen in this row. The zero in last cannot do so, because it is
    // also the packed form of transparent black.
    int32_t lastSlot = -1;
    for (uint32_t x = 0; x < width_; ++x) {
        const uint32_t color = Pack8(rgba + size_t{x} * 4);
        if (lastSlot >= 0 && color == last) {
            ++slotCounts_[static_cast<size_t>(lastSlot)];
            continue;
        }
        const int32_t slot = Slot(color);
        auto& key = keys_[static_cast<size_t>(slot)];
        if (key == 0) {
            // This is the 257th distinct colour: no palette can hold the image, so the lists are
            // dropped and later rows skip the counting.
            if (s.colors.size() == MaxPaletteEntries) {
                s.manyColors = true;
                s.colors.clear();
                s.counts.clear();
                return;
            }
            key = uint64_t{color} + 1;
            s.colors.push_back(color);
        }
        ++slotCounts_[static_cast<size_t>(slot)];
        last = color;
        lastSlot = slot;
    }
}

PixelSurvey PixelSurveyor::Result() const {
    PixelSurvey result = survey_;
    // Pack8 may have merged colours that differ only in their low bytes, so a list gathered before
    // a finer sample turned up cannot be used.
    if (!result.eightBit) {
        result.manyColors = true;
        result.colors.clear();
    }
    result.counts.clear();
    // Counts are kept by slot while surveying; looking each colour up again puts them in the order
    // of colors, as MergeSurveys and CandidateFormats expect.
    for (const uint32_t color : result.colors) result.counts.push_back(slotCounts_[static_cast<size_t>(Slot(color))]);
    return result;
}

// Joins two surveys as if one surveyor had seen both parts. Colours of a keep their places and new
// ones of b follow: red 3, blue 1 merged with blue 2, green 5 gives red 3, blue 3, green 5. More
// than 256 distinct colours empties both lists, as in AddRow.
PixelSurvey MergeSurveys(const PixelSurvey& a, const PixelSurvey& b) {
    PixelSurvey merged;
    merged.opaque = a.opaque && b.opaque;
    merged.gray = a.gray && b.gray;
    merged.eightBit = a.eightBit && b.eightBit;
    merged.grayDepth = std::max(a.grayDepth, b.grayDepth);
    merged.manyColors = a.manyColors || b.manyColors || !merged.eightBit;
    if (merged.manyColors) return merged;
    merged.colors = a.colors;
    merged.counts = a.counts;
    for (size_t i = 0; i < b.colors.size(); ++i) {
        const auto at = std::find(merged.colors.begin(), merged.colors.end(), b.colors[i]);
        if (at != merged.colors.end()) {
            merged.counts[static_cast<size_t>(at - merged.colors.begin())] += b.counts[i];
            continue;
        }
        if (merged.colors.size() == MaxPaletteEntries) {
            merged.manyColors = true;
            merged.colors.clear();
            merged.counts.clear();
            return merged;
        }
        merged.colors.push_back(b.colors[i]);
        merged.counts.push_back(b.counts[i]);
    }
    return merged;
}

ReductionLimits LimitsOfChunks(const std::vector<Chunk>& chunks, const ImageInfo& source,
                               const std::vector<uint8_t>& palette) {
    ReductionLimits limits;
    for (const Chunk& chunk : chunks) {
        const std::string type(chunk.type.data(), 4);
        // A histogram holds one count for each palette entry in order, so it would be wrong for a
        // reordered or replaced palette.
        if (type == "hIST") limits.typeMayChange = false;
        if (type == "bKGD") {
            limits.background = BackgroundColorOf(chunk.data, source, palette);
            // A background that cannot be read cannot be translated to another format either, so
            // the format has to stay.
            if (!limits.background) limits.typeMayChange = false;
        }
        // Asking for the bits in the source's own format serves as a validity test: an empty
        // answer means the chunk is malformed and cannot be adapted.
        if (type == "sBIT" && SignificantBitsFor(chunk.data, source, source.colorType, source.bitDepth).empty())
            limits.typeMayChange = false;
        if (type == "iCCP") limits.grayAllowed = false;
    }
    return limits;
}

namespace {

// 16-bit samples are a whole multiple of every smaller depth's: 65535 / (2^depth - 1).
uint16_t SampleStep(uint8_t depth) { return static_cast<uint16_t>(65535u / ((1u << depth) - 1)); }

// Grows a format until it can name the background: a palette gains an opaque entry of
// its colour, gray becomes colour, samples gain bits. False when no such change helps.
bool FitBackground(ReducedFormat& format, const Color16& color) {
    // Each round makes one change and tests again. With 2-bit gray and background 0x2222, the step
    // 0x5555 does not divide it; the depth goes to 8, where the step 257 gives 0x22. The loop ends
    // because each change only grows the format, up to 16 bits or a full palette.
    for (;;) {
        if (!BackgroundFor(color, format.colorType, format.bitDepth, format.palette, format.transparency).empty())
            return true;
        if (format.colorType == ctPalette) {
            // Palette entries have 8 bits, and 65535 / 255 = 257, so other values have no exact
            // entry.
            if (color[0] % 257 != 0 || color[1] % 257 != 0 || color[2] % 257 != 0) return false;
            if (format.palette.size() / 3 >= MaxPaletteEntries) return false;
            for (const uint16_t sample : color) format.palette.push_back(static_cast<uint8_t>(sample / 257));
            // The extra entry can cost a depth: a palette of 4 colours at 2 bits becomes 5 colours
            // at 4 bits. Added at the end, it lies past the tRNS entries and is thus opaque.
            format.bitDepth = PaletteDepthFor(format.palette.size() / 3);
        } else if ((format.colorType == ctGray || format.colorType == ctGrayAlpha) &&
                   (color[0] != color[1] || color[0] != color[2])) {
            format.colorType = format.colorType == ctGray ? ctRgb : ctRgba;
            format.bitDepth = std::max<uint8_t>(format.bitDepth, 8);
        } else if (format.bitDepth < 16) {
            format.bitDepth = format.bitDepth < 8 ? uint8_t{8} : uint8_t{16};
        } else {
            return false;
        }
    }
}

}  // namespace

// Reads bKGD into 16-bit RGB so that backgrounds compare across formats; BackgroundFor is the way
// back. No value comes back when the size does not suit the colour type, the index lies past the
// palette or a sample exceeds its depth.
std::optional<Color16> BackgroundColorOf(const std::vector<uint8_t>& data, const ImageInfo& source,
                                         const std::vector<uint8_t>& palette) {
    auto sample = [&data](size_t i) { return static_cast<uint16_t>(data[i * 2] << 8 | data[i * 2 + 1]); };
    if (source.colorType == ctPalette) {
        if (data.size() != 1 || size_t{data[0]} * 3 + 3 > palette.size()) return std::nullopt;
        const uint8_t* entry = palette.data() + size_t{data[0]} * 3;
        return Color16{static_cast<uint16_t>(entry[0] * 257), static_cast<uint16_t>(entry[1] * 257),
                       static_cast<uint16_t>(entry[2] * 257)};
    }
    const bool gray = source.colorType == ctGray || source.colorType == ctGrayAlpha;
    if (data.size() != (gray ? 2u : 6u)) return std::nullopt;
    const uint32_t top = (1u << source.bitDepth) - 1;
    Color16 color{};
    for (size_t c = 0; c < 3; ++c) {
        const uint16_t v = sample(gray ? 0 : c);
        if (v > top) return std::nullopt;
        // Scales to the full 16-bit range: a 4-bit 10 becomes 10 * 4369 = 43690, or 0xAAAA. The
        // check against top keeps the product within 16 bits.
        color[c] = static_cast<uint16_t>(v * SampleStep(source.bitDepth));
    }
    return color;
}

// Gives the bKGD bytes that name the colour exactly in the given format, or nothing when it has no
// such value. FitBackground relies on the empty answer to know that the format must grow.
std::vector<uint8_t> BackgroundFor(const Color16& color, uint8_t colorType, uint8_t bitDepth,
                                   const std::vector<uint8_t>& palette, const std::vector<uint8_t>& transparency) {
    if (colorType == ctPalette) {
        if (color[0] % 257 != 0 || color[1] % 257 != 0 || color[2] % 257 != 0) return {};
        std::optional<size_t> found;
        for (size_t i = 0; i * 3 + 3 <= palette.size(); ++i) {
            if (palette[i * 3] != color[0] / 257 || palette[i * 3 + 1] != color[1] / 257 ||
                palette[i * 3 + 2] != color[2] / 257)
                continue;
            const bool opaque = i >= transparency.size() || transparency[i] == 0xFF;
            // The first entry of the right colour is kept, but an opaque one replaces it and ends
            // the search. Entries past the end of tRNS count as opaque.
            if (!found || opaque) found = i;
            if (opaque) break;
        }
        if (!found) return {};
        return {static_cast<uint8_t>(*found)};
    }
    const bool gray = colorType == ctGray || colorType == ctGrayAlpha;
    if (gray && (color[0] != color[1] || color[0] != color[2])) return {};
    const uint16_t step = SampleStep(bitDepth);
    std::vector<uint8_t> data;
    for (size_t c = 0; c < (gray ? 1u : 3u); ++c) {
        if (color[c] % step != 0) return {};
        const uint16_t v = static_cast<uint16_t>(color[c] / step);
        data.insert(data.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }
    return data;
}

// Adapts sBIT, one byte for each channel, to another format. An empty result means that the source
// bytes have the wrong count, or hold a zero or more bits than the samples have.
std::vector<uint8_t> SignificantBitsFor(const std::vector<uint8_t>& bits, const ImageInfo& source,
                                        uint8_t colorType, uint8_t bitDepth) {
    // Samples of a palette image are its palette's, of 8 bits.
    auto sampleDepth = [](uint8_t type, uint8_t depth) { return type == ctPalette ? uint8_t{8} : depth; };
    auto isGray = [](uint8_t type) { return type == ctGray || type == ctGrayAlpha; };
    auto hasAlpha = [](uint8_t type) { return type == ctGrayAlpha || type == ctRgba; };
    const size_t colors = isGray(source.colorType) ? 1 : 3;
    if (bits.size() != colors + (hasAlpha(source.colorType) ? 1 : 0)) return {};
    const uint8_t fromDepth = sampleDepth(source.colorType, source.bitDepth);
    for (const uint8_t b : bits)
        if (b == 0 || b > fromDepth) return {};
    const uint8_t toDepth = sampleDepth(colorType, bitDepth);
    const uint8_t red = bits[0], green = bits[colors == 3 ? 1 : 0], blue = bits[colors == 3 ? 2 : 0];
    // An alpha channel that the source lacked is declared significant at its full depth.
    const uint8_t alpha = hasAlpha(source.colorType) ? bits[colors] : toDepth;
    std::vector<uint8_t> result;
    // Gray takes the largest of the three so that no channel's precision is understated: 5, 6, 5
    // becomes 6, and the cap below makes that 4 for 4-bit gray.
    if (isGray(colorType)) result.push_back(std::max({red, green, blue}));
    else result.insert(result.end(), {red, green, blue});
    if (hasAlpha(colorType)) result.push_back(alpha);
    for (uint8_t& b : result) b = std::min(b, toDepth);
    return result;
}

std::vector<ReducedFormat> CandidateFormats(const PixelSurvey& survey, const ImageInfo& source,
                                            const std::vector<uint8_t>& palette,
                                            const std::vector<uint8_t>& transparency,
                                            const ReductionLimits& limits) {
    ReducedFormat stored;
    stored.asStored = true;
    stored.colorType = source.colorType;
    stored.bitDepth = source.bitDepth;
    stored.palette = palette;
    stored.transparency = transparency;
    // Chunks that tie the image to its format leave a single candidate, the source's own with its
    // palette and tRNS.
    if (!limits.typeMayChange) return {stored};

    std::vector<ReducedFormat> formats;
    // Gray, RGB, with or without alpha.
    ReducedFormat direct;
    const bool gray = survey.gray && limits.grayAllowed;
    direct.colorType = static_cast<uint8_t>(gray ? (survey.opaque ? ctGray : ctGrayAlpha)
                                                 : (survey.opaque ? ctRgb : ctRgba));
    // Only gray without alpha can go below 8 bits here; PNG has gray with alpha, RGB and RGBA at 8
    // and 16 bits alone.
    direct.bitDepth = !survey.eightBit ? 16 : (direct.colorType == ctGray ? survey.grayDepth : 8);

    if (!survey.manyColors) {
        ReducedFormat indexed;
        indexed.colorType = ctPalette;
        indexed.bitDepth = PaletteDepthFor(survey.colors.size());
        // Translucent entries first, so tRNS ends at the last of them; then by how often
        // they occur, which keeps the common colours at small indices.
        std::vector<size_t> order(survey.colors.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const bool opaqueA = (survey.colors[a] >> 24) == 0xFF, opaqueB = (survey.colors[b] >> 24) == 0xFF;
            // True when a is translucent and b opaque, which puts a first. Colours of equal count
            // are ordered by value below, so the palette does not depend on the order in which
            // pixels were met.
            if (opaqueA != opaqueB) return opaqueB;
            if (survey.counts[a] != survey.counts[b]) return survey.counts[a] > survey.counts[b];
            return survey.colors[a] < survey.colors[b];
        });
        size_t translucent = 0;
        for (const size_t i : order) {
            const uint32_t color = survey.colors[i];
            for (int c = 0; c < 3; ++c) indexed.palette.push_back(static_cast<uint8_t>(color >> (8 * c)));
            if ((color >> 24) != 0xFF) {
                // Translucent entries lead the order, so the n-th alpha belongs to the n-th
                // palette entry, and opaque entries need none.
                indexed.transparency.push_back(static_cast<uint8_t>(color >> 24));
                ++translucent;
            }
        }
        indexed.transparency.resize(translucent);
        // Gray at a depth no larger needs no palette and is never the larger file.
        if (!(direct.colorType == ctGray && direct.bitDepth <= indexed.bitDepth)) formats.push_back(std::move(indexed));
    }
    formats.push_back(std::move(direct));
    // Formats that cannot be made to name the background drop out. If none is left, the stored
    // format below becomes the only candidate, so the result is not empty.
    if (limits.background) {
        std::vector<ReducedFormat> fitting;
        for (ReducedFormat& f : formats)
            if (FitBackground(f, *limits.background)) fitting.push_back(std::move(f));
        formats = std::move(fitting);
    }
    // A source palette may be ordered better than ours.
    if (source.colorType == ctPalette || formats.empty()) formats.push_back(stored);
    return formats;
}

RowReducer::RowReducer(const ReducedFormat& format) : format_(format) {
    const size_t entries = format.palette.size() / 3;
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t alpha = i < format.transparency.size() ? format.transparency[i] : 0xFF;
        const uint32_t color = uint32_t{format.palette[i * 3]} | uint32_t{format.palette[i * 3 + 1]} << 8 |
                               uint32_t{format.palette[i * 3 + 2]} << 16 | uint32_t{alpha} << 24;
        // Equal palette entries each take a slot. The earlier one comes first on the probe path,
        // so Index returns the lower number.
        uint32_t slot = HashSlot(color);
        while (keys_[slot] != 0) slot = (slot + 1) & SlotMask;
        keys_[slot] = uint64_t{color} + 1;
        indices_[slot] = static_cast<uint8_t>(i);
    }
}

uint8_t RowReducer::Index(uint32_t color) const {
    const uint64_t key = uint64_t{color} + 1;
    for (uint32_t slot = HashSlot(color);; slot = (slot + 1) & SlotMask) {
        if (keys_[slot] == key) return indices_[slot];
        if (keys_[slot] == 0) return 0;  // not in the palette: the caller's survey was of other pixels
    }
}

// Packs one surveyed row into the format, and is exact only if the format came from a survey
// covering these pixels. The out buffer must hold the format's row bytes for width.
void RowReducer::Convert(const uint16_t* rgba, uint32_t width, uint8_t* out) const {
    const uint8_t depth = format_.bitDepth;
    const PixelFormat pixel = DescribePixelFormat(format_.colorType, depth);
    if (depth < 8) std::memset(out, 0, static_cast<size_t>(pixel.RowBytes(width)));
    if (format_.colorType == ctPalette) {
        uint32_t last = 0;
        // Starting from the index of colour 0 makes last and lastIndex agree before the first
        // pixel. If the palette lacks that colour, the 0 returned here goes unused unless such a
        // pixel occurs.
        uint8_t lastIndex = Index(0);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t color = Pack8(rgba + size_t{x} * 4);
            if (color != last) {
                last = color;
                lastIndex = Index(color);
            }
            if (depth == 8) out[x] = lastIndex;
            else PutPacked(out, x, depth, lastIndex);
        }
        return;
    }
    if (format_.colorType == ctGray && depth < 8) {
        // The top bits of a widened sample are the original one: at depth 2, 0xAAAA >> 14 gives 2.
        for (uint32_t x = 0; x < width; ++x)
            PutPacked(out, x, depth, static_cast<uint8_t>(rgba[size_t{x} * 4] >> (16 - depth)));
        return;
    }
    // Samples taken from R (gray) or R, G, B, then alpha when the format has it.
    const int colors = format_.colorType == ctGray || format_.colorType == ctGrayAlpha ? 1 : 3;
    const bool alpha = format_.colorType == ctGrayAlpha || format_.colorType == ctRgba;
    uint8_t* o = out;
    for (uint32_t x = 0; x < width; ++x) {
        const uint16_t* p = rgba + size_t{x} * 4;
        for (int c = 0; c < colors; ++c) {
            // PNG stores the high byte first. At 8 bits just the low byte is written, which equals
            // the high one in pixels surveyed as eightBit.
            if (depth == 16) *o++ = static_cast<uint8_t>(p[c] >> 8);
            *o++ = static_cast<uint8_t>(p[c]);
        }
        if (alpha) {
            if (depth == 16) *o++ = static_cast<uint8_t>(p[3] >> 8);
            *o++ = static_cast<uint8_t>(p[3]);
        }
    }
}

}  // namespace pngcodec

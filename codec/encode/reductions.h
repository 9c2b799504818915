// Colour types and bit depths an image can be written in without changing one pixel:
// what its pixels allow, found in one pass, and its rows made into such a format.
// Private to the codec.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "codec/image.h"

namespace pngcodec {

// What every pixel of an image allows. Pixels are looked at as 16-bit RGBA (as
// SampleFormat::Rgba16 gives them), so a tRNS key counts as alpha 0.
struct PixelSurvey {
    bool opaque = true;    // every alpha is the largest
    bool gray = true;      // R = G = B everywhere
    bool eightBit = true;  // every sample's low byte repeats its high byte
    uint8_t grayDepth = 1;  // the least gray depth that holds every gray value (eightBit)
    // The distinct colours as 8-bit RGBA (R in the low byte), with how often each
    // occurs; only when eightBit and at most 256 of them (manyColors otherwise).
    std::vector<uint32_t> colors;
    std::vector<uint64_t> counts;
    bool manyColors = false;
};

// Looks at rows one after another; each row width pixels of 16-bit RGBA.
class PixelSurveyor {
public:
    explicit PixelSurveyor(uint32_t width);
    void AddRow(const uint16_t* rgba);
    PixelSurvey Result() const;

private:
    int32_t Slot(uint32_t color) const;

    uint32_t width_;
    PixelSurvey survey_;
    // Open addressing over 512 slots for at most 256 colours; 0 marks an empty slot,
    // so a colour is kept as its value + 1 (in 64 bits, as 0xFFFFFFFF is a colour).
    std::array<uint64_t, 512> keys_{};
    std::array<uint64_t, 512> slotCounts_{};
};

// What two sets of pixels allow together, as if surveyed as one.
PixelSurvey MergeSurveys(const PixelSurvey& a, const PixelSurvey& b);

// A format to write: colour type, bit depth, and the PLTE and tRNS data it needs.
// asStored writes the source's own rows, palette and tRNS.
struct ReducedFormat {
    uint8_t colorType = 0;
    uint8_t bitDepth = 8;
    bool asStored = false;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> transparency;
};

// A colour in 16-bit samples, red, green, blue.
using Color16 = std::array<uint16_t, 3>;

// What the other chunks of the image allow: chunks whose contents depend on the colour
// type (hIST, and a bKGD or sBIT that does not fit the source's format) forbid any
// change of it; a colour profile (iCCP) forbids gray. A sound sBIT and a sound bKGD
// are written anew for the format chosen (SignificantBitsFor, BackgroundFor); only
// formats that hold the background colour exactly are tried.
struct ReductionLimits {
    bool typeMayChange = true;
    bool grayAllowed = true;
    std::optional<Color16> background;  // a sound bKGD's colour
};
ReductionLimits LimitsOfChunks(const std::vector<Chunk>& chunks, const ImageInfo& source,
                               const std::vector<uint8_t>& palette);

// The colour bKGD data names for the source (its palette's entry for a palette image);
// nullopt when the data does not fit the source's format.
std::optional<Color16> BackgroundColorOf(const std::vector<uint8_t>& data, const ImageInfo& source,
                                         const std::vector<uint8_t>& palette);
// bKGD data naming color in a format: a palette's index of an entry of that colour (an
// opaque one first), samples of the format's depth otherwise. Empty when the format
// cannot name it exactly.
std::vector<uint8_t> BackgroundFor(const Color16& color, uint8_t colorType, uint8_t bitDepth,
                                   const std::vector<uint8_t>& palette, const std::vector<uint8_t>& transparency);

// The sBIT data of the source's (bits, for the source's format) for the same pixels in
// colorType and bitDepth: gray takes the most of red, green and blue, no count is above
// the new sample depth, an alpha without one in the source counts whole. Empty when
// bits does not fit the source's format.
std::vector<uint8_t> SignificantBitsFor(const std::vector<uint8_t>& bits, const ImageInfo& source,
                                        uint8_t colorType, uint8_t bitDepth);

// The formats worth trying for an image, the likely smallest first; the source's own
// format alone when the limits allow no change.
std::vector<ReducedFormat> CandidateFormats(const PixelSurvey& survey, const ImageInfo& source,
                                            const std::vector<uint8_t>& palette,
                                            const std::vector<uint8_t>& transparency,
                                            const ReductionLimits& limits);

// Makes rows of 16-bit RGBA into rows of a format other than asStored (whose pixels
// must all be in its palette when it has one).
class RowReducer {
public:
    explicit RowReducer(const ReducedFormat& format);
    void Convert(const uint16_t* rgba, uint32_t width, uint8_t* out) const;

private:
    uint8_t Index(uint32_t color) const;

    ReducedFormat format_;
    std::array<uint64_t, 512> keys_{};  // as PixelSurveyor's
    std::array<uint8_t, 512> indices_{};
};

}  // namespace pngcodec

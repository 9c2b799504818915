// Rows as a file stores them: bits per pixel, Adam7 passes scattered into and gathered
// from whole rows, and conversion to the formats Image offers. Private to the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/format/pixel_format.h"
#include "codec/image.h"

namespace pngcodec {

// Entries of the chunk order that are not ancillary chunks (those are their index).
inline constexpr int32_t OrderPalette = -1;
inline constexpr int32_t OrderTransparency = -2;
inline constexpr int32_t OrderImageData = -3;

inline int BitsPerPixel(const ImageInfo& info) { return DescribePixelFormat(info.colorType, info.bitDepth).BitsPerPixel; }
// Bytes of a stored row of width pixels (no filter byte); 64-bit, never trusted to fit.
inline int64_t StoredRowBytes(const ImageInfo& info, int64_t width) {
    return (width * BitsPerPixel(info) + 7) / 8;
}
// Bytes between filter neighbours: a pixel, at least one byte.
inline int32_t FilterDistance(const ImageInfo& info) {
    return DescribePixelFormat(info.colorType, info.bitDepth).FilterDistance;
}

// Pass row of an Adam7 pass to and from its pixels in a whole stored row.
void ScatterAdam7Row(const uint8_t* passRow, int pass, uint32_t width, int bitsPerPixel, uint8_t* row);
void GatherAdam7Row(const uint8_t* row, int pass, uint32_t width, int bitsPerPixel, uint8_t* passRow);

// Memory for rows, freed with the last owner; zeroed costs no more than not, as fresh
// pages from the system are zero. Raises bad_alloc.
std::shared_ptr<uint8_t> AllocateRows(int64_t bytes, bool zeroed);

// The bytes of pixels a read with these options may hold.
int64_t PixelByteLimit(const ReadOptions& options);

// Bytes of a row of width pixels in format.
int64_t FormatRowBytes(const ImageInfo& info, SampleFormat format, int64_t width);

// Converts stored rows to a format; built once per image.
class RowConverter {
public:
    RowConverter(const ImageInfo& info, SampleFormat format, const std::vector<uint8_t>& palette,
                 const std::vector<uint8_t>& transparency);
    void Convert(const uint8_t* stored, uint8_t* out) const;

private:
    ImageInfo info_;
    SampleFormat format_;
    // Palette colours and alphas, 256 entries each; a missing entry is opaque black.
    std::array<uint8_t, 256 * 3> colors_{};
    std::array<uint8_t, 256> alphas_{};
    bool keyed_ = false;            // a gray or colour key from tRNS
    std::array<uint16_t, 3> key_{};
};

// Whether rows in format hold all that the stored rows do, so that StoredRowMaker gives
// them back: not for palette indices, 16-bit samples in 8-bit formats, or alpha that
// Rgb8 drops.
bool FormatKeepsStoredRows(const ImageInfo& info, SampleFormat format);

// Converts rows in a format back to stored rows: a colour made gray by its luminance
// (BT.709 weights; a gray stays as it is), samples rounded to the depth, alpha dropped
// where the colour type has none, a palette image's pixel to the nearest palette entry
// with its tRNS alpha. Built once per image.
class StoredRowMaker {
public:
    StoredRowMaker(const ImageInfo& info, SampleFormat format, const std::vector<uint8_t>& palette,
                   const std::vector<uint8_t>& transparency);
    void Convert(const uint8_t* row, uint8_t* stored) const;

private:
    uint8_t NearestEntry(uint32_t r, uint32_t g, uint32_t b, uint32_t a) const;

    ImageInfo info_;
    SampleFormat format_;
    std::vector<std::array<uint8_t, 4>> entries_;  // palette colours with their alphas
    mutable uint32_t lastColor_ = 0;               // the last colour looked up, and its entry
    mutable uint8_t lastEntry_ = 0;
    mutable bool haveLast_ = false;
};

}  // namespace pngcodec

// A decoded image's rows as its own colours and alpha, with nothing under it: what a
// transparent strip holds. Colours are those the image draws with (gamma applied,
// 16-bit samples by their high byte); alpha is the alpha plane's, the palette's
// transparency entries, or 0 where a pixel shows the transparent key colour.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/pngimage.h"

namespace join {

using pngcodec::TChunkIHDR;
using pngcodec::TPNGObject;

class TileRowReader {
public:
    // The image must stay alive and unchanged while the reader is used. Raises
    // EPNGNoImageData for an image without pixels.
    explicit TileRowReader(TPNGObject& image);

    // Row y (0 at the top) into bgr (blue, green, red per pixel) and alpha (one byte
    // per pixel), Width() pixels each. A palette index without an entry raises the
    // codec's palette entry error.
    void Read(int32_t y, uint8_t* bgr, uint8_t* alpha);
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

private:
    enum class Kind { Bgr, GrayAlpha, Indexed };

    TPNGObject& image_;
    const TChunkIHDR& header_;
    Kind kind_ = Kind::Bgr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool keyed_ = false;  // Bgr: pixels of the key colour are transparent
    uint8_t key_[3] = {};  // blue, green, red
    // Indexed: each entry's colour and alpha; entries from entryCount_ on do not exist.
    uint8_t entryBgr_[256][3] = {};
    uint8_t entryAlpha_[256] = {};
    uint32_t entryCount_ = 0;
    std::vector<uint32_t> indexes_;  // one row, unpacked
};

}  // namespace join

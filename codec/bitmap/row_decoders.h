// Row decoders: one unfiltered PNG row into the pixel store and the alpha plane.
// Private to the codec.
#pragma once

#include <cstdint>

namespace pngcodec {

class TChunkIHDR;

// What a row decoder needs of the image, fixed for one read.
struct RowDecodeContext {
    const uint8_t* Gamma;  // 256 entries: file sample -> stored colour byte
    int32_t Width;         // image width in pixels
    int32_t RowLength;     // packed bytes of one full-width row, without the filter byte
    int32_t RowStride;     // bytes of one store row
    bool LinearGamma;      // Gamma maps every byte to itself
};

// Full rows of non-interlaced images. row holds RowLength bytes; store is the store row
// that shows the image row; alpha is that row of the alpha plane (Width bytes, only
// used by formats with alpha).
using RowDecoder = void (*)(const RowDecodeContext& context, const uint8_t* row,
                            uint8_t* store, uint8_t* alpha);
// Rows of Adam7 pass 0 to 6: pixel j goes to column
// Adam7ColumnStart[pass] + j * Adam7ColumnStep[pass]. Sub-byte pixels are or-ed into
// their store byte, which must be zero beforehand.
using Adam7RowDecoder = void (*)(const RowDecodeContext& context, int pass, const uint8_t* row,
                                 uint8_t* store, uint8_t* alpha);

struct RowDecoderPair {
    RowDecoder Full;
    Adam7RowDecoder Adam7;
};

// The decoders for a colour type and bit depth; nullptr for a pair that has none.
const RowDecoderPair* FindRowDecoder(uint8_t colorType, uint8_t bitDepth);

// Fills the colour table of gray images, with or without alpha, with the gray ramp
// of the store's bit count, through gamma; palette images keep their colours.
void BuildGrayColorTable(TChunkIHDR& header, const uint8_t* gamma);

}  // namespace pngcodec

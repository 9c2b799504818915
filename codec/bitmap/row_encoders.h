// Row encoders: one row of the pixel store to one PNG row, per colour type and bit
// depth, and the test that decides whether an image can be written at all.
#pragma once

#include <cstdint>

namespace pngcodec {

class TPNGObject;
class TChunkIHDR;

struct TRowEncodeParams {
    int32_t Width;          // pixels of the whole image row
    int32_t RowLength;      // bytes of the whole PNG row (the plain form writes this many)
    int32_t BitCount;       // store bits per pixel; the packed formats use it
    const uint8_t* Gamma;   // 256 entries, applied to red, green and blue only
    bool LinearGamma;       // Gamma maps every value to itself
};

// Writes the PNG row of the whole image width: exactly RowLength bytes.
using TRowEncoder = void (*)(const TRowEncodeParams& params, const uint8_t* source,
                             const uint8_t* alpha, uint8_t* dest);
// Writes the pixels of one Adam7 pass (0 to 6) row, packed from the start of dest;
// the bits after the last pixel of a packed row are 0.
using TAdam7RowEncoder = void (*)(const TRowEncodeParams& params, int pass,
                                  const uint8_t* source, const uint8_t* alpha, uint8_t* dest);

struct TRowEncoderEntry {
    TRowEncoder Plain;
    TAdam7RowEncoder Adam7;
};

// The encoders of a colour type / bit depth pair as the header holds it when the
// image data is written (WrittenBitDepth has been applied by then); nullptr when
// the pair has none.
const TRowEncoderEntry* FindRowEncoder(uint8_t colorType, uint8_t bitDepth);

// Raises the codec exception that refuses the write when the image data of this
// header cannot be encoded with the owner's settings: no encoder for the format, a
// pixel store that does not match the header, an interlace setting other than 0
// and 1, or a compression level outside 0 to 9. bitDepth is the depth the data will
// be written with. Nothing is written before this passes.
void CheckEncodable(const TPNGObject& owner, const TChunkIHDR& header, uint8_t bitDepth);

// Runs CheckEncodable before a save writes its first byte, when the image has image
// data to write.
void CheckImageBeforeSave(const TPNGObject& image);

}  // namespace pngcodec

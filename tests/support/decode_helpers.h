// Looking at what the decoder produced, and reshaping PNG files for decoding tests.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "codec/pngimage.h"
#include "support/png_builder.h"

namespace testpng {

using pngcodec::TChunkIHDR;
using pngcodec::TPNGObject;

// Replaces the image's content with the PNG in bytes; exceptions pass.
void LoadPng(TPNGObject& image, const Bytes& png);

// Gives image just a header of the format and its zero-filled pixel store, for a
// test to fill by hand.
TChunkIHDR* PrepareStore(TPNGObject& image, uint32_t width, uint32_t height, uint8_t bitDepth,
                         uint8_t colorType);

// What every pixel shows, top row first, 4 bytes each: red, green, blue from the store
// (through the colour table for indexed stores), then the alpha plane's byte, or 255
// when the image has none.
Bytes ShownRgba(const TPNGObject& image);

// Decodes png with libpng and with our codec and expects what every pixel shows to
// agree: libpng's 8-bit samples (16-bit reduced to the high byte, gray and palette
// expanded) passed through our decoding gamma table for colours, as ours are, against
// ShownRgba; alpha only where our image has an alpha plane. libpng applies no gamma
// unless asked, and without a gAMA chunk our table is the identity.
void ExpectSameAsLibpng(const Bytes& png);

// CRC-32 of the pixel store (every row, padding included), the alpha plane and, for
// indexed stores, the 256-entry colour table.
uint32_t StoreChecksum(const TPNGObject& image);

// The class name of a codec exception ("EPngInvalidCRC"); "" for anything else.
std::string CodecExceptionName(const std::exception& error);
std::string CodecExceptionName(const std::exception_ptr& error);

// Reads bytes through the image-as-stored door (codec/image.h), as stored or as 16-bit
// RGBA, leniently or strictly, and writes what it read again (through the fast
// deflater): "" when both work, the codec exception's class name when one refuses, a
// text starting with "foreign" for anything else that leaves.
std::string ImageDoorOutcome(const std::vector<uint8_t>& bytes, bool asStored, bool strict = false);

// The data of all IDAT chunks, concatenated.
Bytes IdatData(const Bytes& png);
// The same file with other image data, in one IDAT chunk per entry of sizes (0 gives an
// empty chunk), placed where the first IDAT chunk stood. The sizes must add up to the
// data's length.
Bytes WithIdatData(const Bytes& png, const Bytes& data, const std::vector<size_t>& sizes);
// The same file with its own image data re-split.
Bytes ResplitIdat(const Bytes& png, const std::vector<size_t>& sizes);

// A zlib stream of raw data with a preset dictionary.
Bytes ZlibWithDictionary(const Bytes& raw, const Bytes& dictionary);

// A small deterministic generator for test data.
class TestRandom {
public:
    explicit TestRandom(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    Bytes Fill(size_t count) {
        Bytes out(count);
        for (uint8_t& b : out) b = static_cast<uint8_t>(Next() >> 24);
        return out;
    }

private:
    uint32_t state_;
};

}  // namespace testpng

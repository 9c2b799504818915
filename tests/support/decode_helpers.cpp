/*
 * Bridges the tests and the codec: it loads images, reads back what they show, compares that with
 * libpng's result, and rebuilds files around other IDAT data. The comparison goes through LoadPng
 * and ShownRgba, while the IDAT functions share WalkChunks for the framing and Chunk for new
 * chunks. Bad test input to the reshaping functions is reported by std::runtime_error, so it can't
 * pass for a codec exception.
 */
#include "support/decode_helpers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <typeinfo>

#include "support/chunk_walk.h"
#include "support/libpng_oracle.h"

using namespace pngcodec;

namespace testpng {

void LoadPng(TPNGObject& image, const Bytes& png) {
    TMemoryStream stream(png.data(), png.size());
    image.LoadFromStream(stream);
}

TChunkIHDR* PrepareStore(TPNGObject& image, uint32_t width, uint32_t height, uint8_t bitDepth,
                         uint8_t colorType) {
    // Old chunks go first, so the new header is the only chunk in the list. The format fields are
    // filled in before PreparePixelStore is called, because the store has to match them.
    image.RemoveAllChunks();
    auto* header = new TChunkIHDR(&image);
    image.ChunkList.Append(header);
    header->Width = width;
    header->Height = height;
    header->BitDepth = bitDepth;
    header->ColorType = colorType;
    header->PreparePixelStore();
    return header;
}

Bytes ShownRgba(const TPNGObject& image) {
    const TChunkIHDR* h = image.Header();
    const int bits = h->DibInfo.bmiHeader.biBitCount;
    Bytes out;
    out.reserve(size_t{h->Width} * h->Height * 4);
    for (uint32_t y = 0; y < h->Height; ++y) {
        const uint8_t* row = image.RowAddress(static_cast<int32_t>(y));
        for (uint32_t x = 0; x < h->Width; ++x) {
            if (bits == 24) {
                // 24-bit rows hold blue, green, red, so the three bytes are read backwards.
                out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
            } else {
                const size_t bit = size_t{x} * bits;
                // Pixels are packed from the high bits down. For 4 bits and x = 3, bit is 12: byte
                // 1, shift 8 - 4 - 4 = 0, mask 15, which is the low half. For 8 bits the shift is
                // 0 and the mask 255.
                const int index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                const TRGBQuad& c = h->DibInfo.bmiColors[index];
                out.insert(out.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
            }
            // The alpha plane has exactly Width bytes per row, with no padding, unlike the pixel
            // rows.
            out.push_back(h->AlphaPlane ? h->AlphaPlane[size_t{y} * h->Width + x] : 255);
        }
    }
    return out;
}

void ExpectSameAsLibpng(const Bytes& png) {
    LibpngImage reference;
    std::string error;
    // A failed ASSERT only returns from this function; the calling test goes on unless it checks
    // for fatal failures itself.
    ASSERT_TRUE(DecodeWithLibpng(png, reference, error)) << error;
    TPNGObject image;
    ASSERT_NO_THROW(LoadPng(image, png));
    const Bytes ours = ShownRgba(image);
    ASSERT_EQ(ours.size(), reference.rgba.size());
    const bool alpha = image.Header()->AlphaPlane != nullptr;
    for (size_t i = 0; i < ours.size(); ++i) {
        const bool isAlpha = i % 4 == 3;
        if (isAlpha && !alpha) continue;
        // Only colours go through the gamma table; alpha is compared as it is.
        const uint8_t expected = isAlpha ? reference.rgba[i] : image.DecodeGammaTable[reference.rgba[i]];
        // For example, i = 57 in an image 10 wide is pixel 14, reported as (4, 1), channel 1.
        const size_t pixel = i / 4;
        ASSERT_EQ(ours[i], expected) << "pixel (" << pixel % reference.width << ", "
                                     << pixel / reference.width << ") channel " << i % 4;
    }
}

uint32_t StoreChecksum(const TPNGObject& image) {
    const TChunkIHDR* h = image.Header();
    uLong crc = crc32(0, nullptr, 0);
    // Each part continues the running CRC, so changing the order of the parts would change every
    // stored checksum.
    crc = crc32_z(crc, h->PixelBits, size_t(h->RowStride) * h->Height);
    if (h->AlphaPlane) crc = crc32_z(crc, h->AlphaPlane, size_t{h->Width} * h->Height);
    if (h->HasColorTable)
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(h->DibInfo.bmiColors), sizeof h->DibInfo.bmiColors);
    return static_cast<uint32_t>(crc);
}

// On a reference to a polymorphic type, typeid gives the dynamic class. As each test is for the
// exact class, the order of the names doesn't matter.
std::string CodecExceptionName(const std::exception& error) {
    // The exact class: one derived from a codec exception is not that exception.
#define NAME_IF(E) \
    if (typeid(error) == typeid(E)) return #E
    NAME_IF(EPNGOutMemory);
    NAME_IF(EPngError);
    NAME_IF(EPngUnexpectedEnd);
    NAME_IF(EPngInvalidCRC);
    NAME_IF(EPngInvalidIHDR);
    NAME_IF(EPNGMissingMultipleIDAT);
    NAME_IF(EPNGZLIBError);
    NAME_IF(EPNGInvalidPalette);
    NAME_IF(EPNGInvalidFileHeader);
    NAME_IF(EPNGIHDRNotFirst);
    NAME_IF(EPNGSizeExceeds);
    NAME_IF(EPNGUnknownCriticalChunk);
    NAME_IF(EPNGUnknownCompression);
    NAME_IF(EPNGUnknownInterlace);
    NAME_IF(EPNGNoImageData);
    NAME_IF(EPNGHeaderNotPresent);
#undef NAME_IF
    return "";
}

std::string CodecExceptionName(const std::exception_ptr& error) {
    try {
        // The pointer must hold an exception, as rethrow_exception requires. Throwing it again is
        // what gives access to the object behind it.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return CodecExceptionName(e);
    } catch (...) {
        return "";
    }
}

namespace {
// The complete chunks of png; a chunk running past the end is a fault of the test.
std::vector<FileChunk> Chunks(const Bytes& png) {
    std::vector<FileChunk> chunks = WalkChunks(png);
    // Looking at the last chunk is enough, since an incomplete one ends the walk.
    if (!chunks.empty() && !chunks.back().complete) throw std::runtime_error("chunk past the end");
    return chunks;
}
}  // namespace

Bytes IdatData(const Bytes& png) {
    Bytes data;
    for (const FileChunk& c : Chunks(png))
        if (c.type == "IDAT") data.insert(data.end(), c.data.begin(), c.data.end());
    return data;
}

Bytes ResplitIdat(const Bytes& png, const std::vector<size_t>& sizes) {
    return WithIdatData(png, IdatData(png), sizes);
}

// The first IDAT chunk is replaced by the whole new series and later ones are dropped. Ten bytes
// of data with sizes 4, 0, 6 become three chunks, the middle one empty.
Bytes WithIdatData(const Bytes& png, const Bytes& data, const std::vector<size_t>& sizes) {
    Bytes out(png.begin(), png.begin() + 8);
    bool placed = false;
    for (const FileChunk& c : Chunks(png)) {
        if (c.type != "IDAT") {
            // Other chunks are copied byte for byte, so a wrong CRC in them survives.
            out.insert(out.end(), png.begin() + c.start, png.begin() + c.End());
            continue;
        }
        if (placed) continue;
        placed = true;
        size_t at = 0;
        for (size_t n : sizes) {
            // Checked before slicing, as the iterators below must not pass the end of data.
            if (at + n > data.size()) throw std::runtime_error("sizes exceed the data");
            Bytes chunk = Chunk("IDAT", Bytes(data.begin() + at, data.begin() + at + n));
            out.insert(out.end(), chunk.begin(), chunk.end());
            at += n;
        }
        if (at != data.size()) throw std::runtime_error("sizes do not cover the data");
    }
    return out;
}

Bytes ZlibWithDictionary(const Bytes& raw, const Bytes& dictionary) {
    z_stream z{};
    if (deflateInit(&z, 6) != Z_OK) throw std::runtime_error("deflateInit");
    // Must come after deflateInit and before the first deflate call. The stream header then
    // carries the dictionary's checksum, and inflate asks for the dictionary before giving any
    // data.
    deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size()));
    Bytes out(deflateBound(&z, raw.size()) + 16);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // A single call has to finish the stream, which is why the buffer was sized by deflateBound.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace testpng

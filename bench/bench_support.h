// What the benchmark programs share: files, a chunk walk, the zlib and ISA-L floors,
// and the peer codecs (libpng, libspng, stb_image) behind plain functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
// Regular files of dir whose names end in ".png", sorted by name.
std::vector<std::string> PngFilesIn(const std::string& dir);

// Header fields and the image data of a PNG, found by walking its chunks (no CRC
// check: the floors measure zlib and filtering only).
struct PngInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    bool hasTrns = false;
    Bytes idat;  // the IDAT payloads, concatenated
};
bool ParsePng(const Bytes& file, PngInfo& info, std::string& error);

size_t PackedRowBytes(uint32_t width, int colorType, int bitDepth);
// Filter distance: bytes per complete pixel, at least 1.
size_t FilterBytes(int colorType, int bitDepth);
// Bytes of all filtered rows (filter-type bytes included), every Adam7 pass counted.
uint64_t FilteredBytes(const PngInfo& info);
// Bytes of the unfiltered image: height x packed row bytes.
uint64_t ImageBytes(const PngInfo& info);

// Unfilters one row in place; prev is the unfiltered row above, or all zeros.
void UnfilterRow(uint8_t type, uint8_t* row, const uint8_t* prev, size_t rowBytes, size_t bpp);
// Unfilters a buffer of filtered rows (each led by its filter byte) in place, pass
// by pass for interlaced images. False on a filter type above 4.
bool UnfilterImage(uint8_t* data, const PngInfo& info, const uint8_t* zeroRow);
// Writes each row Sub-filtered, led by its filter byte 1.
void SubFilterRow(const uint8_t* row, size_t rowBytes, size_t bpp, uint8_t* out);
// Writes a row Up-filtered against prev (zeros for the first row), led by its filter byte 2.
void UpFilterRow(const uint8_t* row, const uint8_t* prev, size_t rowBytes, uint8_t* out);

enum class Inflater { Zlib, Isal };

// The decode floor: inflates a whole image's data into out (FilteredBytes long) and
// unfilters it, in blocks of rows so that each block is unfiltered while it is still
// in the cache. False on an inflate error, short data or a filter type above 4.
bool InflateAndUnfilter(const PngInfo& info, uint8_t* out, size_t size, const uint8_t* zeroRow,
                        Inflater inflater = Inflater::Zlib);
// One-call deflate with zlib's defaults but the level; out is resized to fit.
// DeflateIsalFastInto: the same through ISA-L at level 1, a zlib stream.
size_t DeflateIsalFastInto(const uint8_t* in, size_t inSize, Bytes& out);
size_t DeflateInto(const uint8_t* in, size_t inSize, int level, Bytes& out);

// Samples as an application asks for them: 8 bits each, RGB, or RGBA when the file
// has alpha or a tRNS chunk; rows top-down, interlacing undone.
struct Decoded {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 0;
    Bytes pixels;
};
int ChannelsFor(const PngInfo& info);
bool DecodeLibpng(const Bytes& file, Decoded& out, std::string& error);
bool DecodeSpng(const Bytes& file, Decoded& out, std::string& error);
// stb_image to 8 bits per sample (16-bit files keep their high bytes, as libpng's
// strip does), in the given number of channels.
bool DecodeStb(const Bytes& file, int channels, Decoded& out, std::string& error);
// Decoding into a caller's buffer of width x height x channels bytes, as the timed
// loops use it.
bool DecodeLibpngInto(const Bytes& file, uint8_t* pixels, size_t size, std::string& error);
bool DecodeSpngInto(const Bytes& file, uint8_t* pixels, size_t size, int channels,
                    std::string& error);
// stb_image allocates its own output; this decodes and frees it, as an application
// that takes stb_image's buffer would.
bool DecodeStbOnce(const Bytes& file, int channels, std::string& error);

// libpng writing 8-bit RGB rows the way our encoder does by default: every row
// Sub-filtered, zlib level 7 with its default strategy, IDAT chunks of idatSize bytes.
bool EncodeLibpngRgb(const uint8_t* rgb, uint32_t width, uint32_t height, int level,
                     size_t idatSize, Bytes& out, std::string& error);

}  // namespace bench

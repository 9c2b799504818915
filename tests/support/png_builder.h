// Building PNG fixtures byte by byte, independently of the codec (zlib does CRCs
// and compression here).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testpng {

using Bytes = std::vector<uint8_t>;

Bytes Signature();
// length, type, data, CRC
Bytes Chunk(const std::string& type, const Bytes& data);
// The same chunk with its CRC changed in one bit.
Bytes ChunkWithBadCrc(const std::string& type, const Bytes& data);
Bytes IhdrData(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
               uint8_t interlace = 0, uint8_t compression = 0);
Bytes Ihdr(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
           uint8_t interlace = 0);
Bytes Iend();
Bytes Zlib(const Bytes& raw, int level = 6);
// Signature followed by the chunks.
Bytes Png(std::initializer_list<Bytes> chunks);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Text(const std::string& s);
void AppendBE32(Bytes& out, uint32_t v);

// A whole PNG with one IDAT holding the given raw (already filtered) scanlines.
Bytes SimplePng(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
                const Bytes& rawScanlines, uint8_t interlace = 0);

// Reads or writes a whole file.
Bytes ReadFile(const std::string& path);
std::string ReadText(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace testpng

// The format's fixed rules: the chunk CRC, byte order, the Adam7 passes, packed row
// lengths and which colour type and bit depth pairs exist.
#pragma once

#include <array>
#include <cstdint>

#include "codec/png_types.h"

namespace pngcodec {

// The standard table of the PNG CRC (reflected polynomial EDB88320).
const uint32_t* CrcTable();
// The CRC register continued over count bytes, without the conditioning (start from all
// ones, complement at the end); count <= 0 gives crc unchanged. Crc32 (pngzlib.h) is
// the conditioned form, and ChunkCrc the CRC of a whole chunk.
uint32_t UpdateCrc(uint32_t crc, const uint8_t* bytes, int64_t count);
constexpr uint32_t SwapBytes32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
constexpr uint16_t SwapBytes16(uint32_t v) {
    return static_cast<uint16_t>(((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu));
}

// Bytes of one packed PNG row without its filter-type byte.
int32_t PackedRowBytes(int32_t width, uint8_t colorType, uint8_t bitDepth);
// Whether a colour type / bit depth pair is a PNG format the codec decodes and encodes.
bool IsSupportedFormat(uint8_t colorType, uint8_t bitDepth);

// Adam7 pass tables (passes 0 to 6).
inline constexpr std::array<int32_t, 7> Adam7RowStart = {0, 0, 4, 0, 2, 0, 1};
inline constexpr std::array<int32_t, 7> Adam7ColumnStart = {0, 4, 0, 2, 0, 1, 0};
inline constexpr std::array<int32_t, 7> Adam7RowStep = {8, 8, 8, 4, 4, 2, 2};
inline constexpr std::array<int32_t, 7> Adam7ColumnStep = {8, 8, 4, 4, 2, 2, 1};

// Largest pixel store (rows held in memory) an image may have, in bytes; process-wide.
// The default (2 GiB) can be overridden with the environment variable
// PNG_MAX_STORE_BYTES; a value of 0 or less sets the default again.
int64_t ProcessPixelStoreLimit();
void SetProcessPixelStoreLimit(int64_t bytes);

uint8_t PaethPredictor(uint8_t left, uint8_t above, uint8_t upperLeft);

}  // namespace pngcodec

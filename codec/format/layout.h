// Layout rules of the format, each spelled out once. Private to the codec.
#pragma once

#include <cstdint>

#include "codec/compress/pngzlib.h"
#include "codec/format/png_format.h"
#include "platform/streams.h"

namespace pngcodec {

// PNG stores every multi-byte number most significant byte first.
inline uint32_t ReadBigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void WriteBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The largest length a PNG chunk may have.
inline constexpr uint32_t MaxChunkLength = 0x7FFFFFFF;

// The CRC a chunk carries: over its type and its data.
inline uint32_t ChunkCrc(const uint8_t* type, const uint8_t* data, int64_t count) {
    const uint32_t crc = Crc32(0, type, 4);
    return count > 0 ? Crc32(crc, data, static_cast<size_t>(count)) : crc;
}

// Pixels of an Adam7 pass (0 to 6) across an image width, and its rows down an
// image height; 0 when the pass has none.
inline int64_t Adam7PassWidth(int64_t width, int pass) {
    const int64_t start = Adam7ColumnStart[pass], step = Adam7ColumnStep[pass];
    return width > start ? (width - start + step - 1) / step : 0;
}

inline int64_t Adam7PassHeight(int64_t height, int pass) {
    const int64_t start = Adam7RowStart[pass], step = Adam7RowStep[pass];
    return height > start ? (height - start + step - 1) / step : 0;
}

// A gamma table of 256 entries that maps every value to itself needs no lookups.
inline bool IsIdentityGamma(const uint8_t* table) {
    bool identity = true;
    for (int i = 0; i < 256; ++i) identity &= table[i] == i;
    return identity;
}

// Whether count bytes arrived; a short read leaves the stream wherever it ended.
inline bool ReadExactly(TStream& stream, uint8_t* bytes, int64_t count) {
    return stream.Read(bytes, count) == count;
}

}  // namespace pngcodec

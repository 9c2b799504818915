// Reading one chunk's data and CRC, and writing a whole chunk. Private to the codec.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/errors.h"
#include "codec/format/chunk_observer.h"
#include "codec/format/png_format.h"
#include "platform/streams.h"

namespace pngcodec {

// Reads size data bytes of a chunk whose length and type the caller has read, then its
// CRC: whether it matches. data ends up size + spare bytes long (the spare bytes
// undefined); it grows only as bytes arrive, so a length that lies costs no more memory
// than the stream holds. Raises EPngInvalidCRC, with the place where the file ends as
// the reason, when the stream ends early (data then holds what arrived, plus spare).
bool ReadChunkBytes(TStream& stream, const TChunkType& type, int32_t size, std::vector<uint8_t>& data,
                    size_t spare = 0);
// The same, and EPngInvalidCRC when the CRC does not match.
void ReadChunkData(TStream& stream, const TChunkType& type, int32_t size,
                   std::vector<uint8_t>& data, size_t spare = 0);

// Writes length, type, data and CRC.
void WriteChunk(TStream& stream, const uint8_t* type, const uint8_t* data, uint32_t size);

}  // namespace pngcodec

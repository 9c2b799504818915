// Reading one chunk's data and CRC, and writing a whole chunk.
#include "codec/format/chunk_io.h"

#include <algorithm>
#include <cstring>

#include "codec/format/layout.h"
#include "codec/pnglang.h"

namespace pngcodec {

bool ReadChunkBytes(TStream& stream, const TChunkType& type, int32_t size, std::vector<uint8_t>& data, size_t spare) {
    if (size < 0) size = 0;
    constexpr int32_t Step = 1 << 20;
    int32_t got = 0;
    // At most 1 MiB is taken before any data has arrived, whatever size claims.
    data.resize(static_cast<size_t>(std::min(size, Step)) + spare);
    while (got < size) {
        int32_t want = std::min(size - got, Step);
        // Growth roughly doubles what has arrived, capped at size. For 5 MiB the buffer goes 1, 3,
        // 5 MiB. The doubling is done in 64 bits, as it could pass the int32_t range.
        if (static_cast<size_t>(got + want) + spare > data.size())
            data.resize(static_cast<size_t>(std::min<int64_t>(size, int64_t{got} * 2 + want)) + spare);
        int64_t n = stream.Read(data.data() + got, want);
        got += static_cast<int32_t>(n);
        // A short read counts as the end of the stream; the test after the loop turns it into the
        // exception.
        if (n < want) break;
    }
    data.resize(static_cast<size_t>(got) + spare);
    uint8_t stored[4];
    // An empty chunk skips the loop, but its CRC is still read and compared.
    if (got < size || stream.Read(stored, 4) != 4) {
        EPngInvalidCRC cut(pnglang::EPngInvalidCRCText);
        cut.SetReason(pnglang::FileEndsInChunkReason(type.data(), stream.Position()));
        throw cut;
    }
    // The CRC covers type and data; the spare bytes stay out of it.
    return ChunkCrc(type.data(), data.data(), size) == ReadBigEndian32(stored);
}

void ReadChunkData(TStream& stream, const TChunkType& type, int32_t size, std::vector<uint8_t>& data, size_t spare) {
    if (!ReadChunkBytes(stream, type, size, data, spare)) throw EPngInvalidCRC(pnglang::EPngInvalidCRCText);
}

void WriteChunk(TStream& stream, const uint8_t* type, const uint8_t* data, uint32_t size) {
    uint8_t head[8];
    WriteBigEndian32(head, size);
    std::memcpy(head + 4, type, 4);
    stream.Write(head, 8);
    if (size != 0) stream.Write(data, size);
    uint8_t tail[4];
    WriteBigEndian32(tail, ChunkCrc(type, data, size));
    stream.Write(tail, 4);
}

}  // namespace pngcodec

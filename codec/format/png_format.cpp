// The format's fixed rules: CRC, chunk type names, row lengths and formats.
#include "codec/format/png_format.h"

#include <array>
#include <string>

#include "codec/compress/pngzlib.h"
#include "codec/format/pixel_format.h"

namespace pngcodec {

const uint32_t* CrcTable() {
    // Built on first use; a function-local static is initialised once even when
    // several threads get here together.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table.data();
}

uint32_t UpdateCrc(uint32_t crc, const uint8_t* bytes, int64_t count) {
    if (count <= 0) return crc;
    // Crc32 is the same CRC with the register complemented on entry and exit.
    return ~Crc32(~crc, bytes, static_cast<size_t>(count));
}

TChunkType MakeChunkType(const char* fourLetters) {
    TChunkType t{};
    for (int i = 0; i < 4 && fourLetters[i]; ++i) t[i] = static_cast<uint8_t>(fourLetters[i]);
    return t;
}

std::string ChunkTypeText(const TChunkType& type) {
    std::string s;
    for (uint8_t b : type) {
        if (b == 0) break;
        s.push_back(static_cast<char>(b));
    }
    return s;
}

bool IsSupportedFormat(uint8_t colorType, uint8_t bitDepth) {
    return DescribePixelFormat(colorType, bitDepth).Supported;
}

int32_t PackedRowBytes(int32_t width, uint8_t colorType, uint8_t bitDepth) {
    const int64_t bytes = DescribePixelFormat(colorType, bitDepth).RowBytes(width);
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

}  // namespace pngcodec

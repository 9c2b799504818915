// The chunk framing of a PNG file, walked by the length fields without the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/png_builder.h"

namespace testpng {

struct FileChunk {
    size_t start = 0;     // offset of the length field
    uint32_t length = 0;  // data bytes, as the length field says
    std::string type;
    bool complete = false;  // data and CRC lie within the file
    bool crcHolds = false;  // complete, and the stored CRC matches
    Bytes data;             // empty unless complete

    size_t DataStart() const { return start + 8; }
    size_t End() const { return start + 12 + size_t{length}; }  // just past the CRC
};

// Every chunk after the signature whose length and type are in the file; only the last
// one can be incomplete.
std::vector<FileChunk> WalkChunks(const Bytes& png);

}  // namespace testpng

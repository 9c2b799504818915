/*
 * Steps from chunk to chunk by the stated lengths and records each one's framing. A length that
 * runs past the file gives an incomplete entry and ends the walk.
 */
#include "support/chunk_walk.h"

#include <zlib.h>

namespace testpng {

namespace {
uint32_t BE32(const Bytes& bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}
}  // namespace

std::vector<FileChunk> WalkChunks(const Bytes& png) {
    std::vector<FileChunk> chunks;
    // Starts behind the 8-byte signature, which is not checked; fewer than 8 trailing bytes yield
    // no entry.
    for (size_t at = 8; at + 8 <= png.size();) {
        FileChunk c;
        c.start = at;
        c.length = BE32(png, at);
        c.type.assign(png.begin() + static_cast<ptrdiff_t>(at + 4), png.begin() + static_cast<ptrdiff_t>(at + 8));
        c.complete = c.End() <= png.size();
        if (c.complete) {
            c.data.assign(png.begin() + static_cast<ptrdiff_t>(c.DataStart()),
                          png.begin() + static_cast<ptrdiff_t>(c.DataStart() + c.length));
            // The CRC covers type and data but not the length field.
            const uLong crc = crc32_z(0, png.data() + at + 4, size_t{c.length} + 4);
            c.crcHolds = crc == BE32(png, c.DataStart() + c.length);
        }
        at = c.End();
        chunks.push_back(std::move(c));
    }
    return chunks;
}

}  // namespace testpng

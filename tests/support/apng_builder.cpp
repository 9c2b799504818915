/*
 * Assembles animated PNG files as separate chunks, so that a test can alter, drop or reorder them
 * before JoinChunks puts the signature in front. Pixels pass through UnfilteredRows and Zlib into
 * IDAT or fdAT, and frame settings through FctlData into fcTL. One sequence counter runs through
 * the fcTL and fdAT chunks in file order.
 */
#include "support/apng_builder.h"

#include <cstddef>

namespace testpng {

namespace {
void AppendBE16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
}  // namespace

// Each output row takes 1 + width * 4 bytes. The pixels must hold at least width * height * 4
// bytes, as the row ranges are not checked.
Bytes UnfilteredRows(const Bytes& rgba, uint32_t width, uint32_t height) {
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + static_cast<ptrdiff_t>(size_t{y} * width * 4),
                   rgba.begin() + static_cast<ptrdiff_t>(size_t{y + 1} * width * 4));
    }
    return raw;
}

// The 26 data bytes of an fcTL chunk; the field order is the file format's.
Bytes FctlData(uint32_t sequence, const ApngFrame& f) {
    Bytes d;
    AppendBE32(d, sequence);
    AppendBE32(d, f.width);
    AppendBE32(d, f.height);
    AppendBE32(d, f.x);
    AppendBE32(d, f.y);
    AppendBE16(d, f.delayNum);
    AppendBE16(d, f.delayDen);
    d.push_back(f.dispose);
    d.push_back(f.blend);
    return d;
}

// Two frames number as fcTL 0, fcTL 1, fdAT 2 when the first is the IDAT image, else as fcTL 0,
// fdAT 1, fcTL 2, fdAT 3. With defaultIsFirst, frames must not be empty.
std::vector<Bytes> ApngChunks(uint32_t width, uint32_t height, const std::vector<ApngFrame>& frames,
                              bool defaultIsFirst, const Bytes& defaultRgba, uint32_t plays) {
    std::vector<Bytes> chunks{Ihdr(width, height, 8, 6)};
    Bytes actl;
    // A separate default image is not counted as a frame.
    AppendBE32(actl, static_cast<uint32_t>(frames.size()));
    AppendBE32(actl, plays);
    chunks.push_back(Chunk("acTL", actl));
    uint32_t sequence = 0;
    size_t first = 0;
    if (defaultIsFirst) {
        chunks.push_back(Chunk("fcTL", FctlData(sequence++, frames[0])));
        chunks.push_back(Chunk("IDAT", Zlib(UnfilteredRows(frames[0].rgba, width, height))));
        first = 1;
    } else {
        chunks.push_back(Chunk("IDAT", Zlib(UnfilteredRows(defaultRgba, width, height))));
    }
    for (size_t k = first; k < frames.size(); ++k) {
        const ApngFrame& f = frames[k];
        chunks.push_back(Chunk("fcTL", FctlData(sequence++, f)));
        Bytes data;
        // fdAT data is the sequence number followed by the same kind of zlib stream an IDAT holds.
        AppendBE32(data, sequence++);
        const Bytes stream = Zlib(UnfilteredRows(f.rgba, f.width, f.height));
        data.insert(data.end(), stream.begin(), stream.end());
        chunks.push_back(Chunk("fdAT", data));
    }
    chunks.push_back(Iend());
    return chunks;
}

Bytes JoinChunks(const std::vector<Bytes>& chunks) {
    Bytes out = Signature();
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

std::string ChunkTypeOf(const Bytes& chunk) { return std::string(chunk.begin() + 4, chunk.begin() + 8); }

}  // namespace testpng

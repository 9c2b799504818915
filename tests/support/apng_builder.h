// Animated PNG fixtures built chunk by chunk with zlib alone, for a test to edit before
// joining them into a file.
#pragma once

#include <cstdint>
#include <vector>

#include "support/png_builder.h"

namespace testpng {

struct ApngFrame {
    uint32_t width = 0, height = 0, x = 0, y = 0;
    uint16_t delayNum = 1, delayDen = 10;
    uint8_t dispose = 0, blend = 0;
    Bytes rgba;  // width * height pixels of 8-bit RGBA
};

Bytes FctlData(uint32_t sequence, const ApngFrame& frame);

// The chunks of an 8-bit RGBA animation, from IHDR to IEND, in file order, sequence
// numbers counted from 0. With defaultIsFirst the first frame is the IDAT image (it must
// cover the canvas); otherwise defaultRgba is the IDAT image and every frame is fdAT.
// Rows go out unfiltered.
std::vector<Bytes> ApngChunks(uint32_t width, uint32_t height, const std::vector<ApngFrame>& frames,
                              bool defaultIsFirst, const Bytes& defaultRgba = {}, uint32_t plays = 0);
// Signature and chunks.
Bytes JoinChunks(const std::vector<Bytes>& chunks);
// The four type letters of a chunk as ApngChunks gives it.
std::string ChunkTypeOf(const Bytes& chunk);

// Rows of 8-bit RGBA with a filter byte of 0 before each.
Bytes UnfilteredRows(const Bytes& rgba, uint32_t width, uint32_t height);

}  // namespace testpng

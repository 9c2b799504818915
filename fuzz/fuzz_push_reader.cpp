// Feeds a PNG to the push reader in pieces cut where the input's own bytes say, and
// reads it whole with the pull reader: both must give the same header, chunks, rows,
// frames (taken one at a time for half the inputs) and failure.
//
// What must hold for every input: no crash, leak, hang or undefined behaviour; the two
// traces agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/pngimage.h"
#include "support/push_compare.h"

using namespace pngcodec;

namespace {

constexpr int64_t StoreLimit = int64_t{64} << 20;

// Pieces of 1 to 64 bytes, and now and then a long one, from a generator seeded by the
// input's first bytes.
std::vector<size_t> Cuts(const uint8_t* data, size_t size) {
    uint32_t state = 2166136261u;
    for (size_t i = 0; i < size && i < 16; ++i) state = (state ^ data[i]) * 16777619u;
    std::vector<size_t> cuts;
    for (size_t at = 0; at < size;) {
        state = state * 1664525u + 1013904223u;
        const size_t piece = (state >> 28) == 0 ? 1 + (state >> 8) % 8192 : 1 + (state >> 8) % 64;
        at = at + piece < size ? at + piece : size;
        cuts.push_back(at);
    }
    if (cuts.empty()) cuts.push_back(0);
    return cuts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TPNGObject::SetPixelStoreLimit(StoreLimit);
    const std::vector<uint8_t> file(data, data + size);
    const bool frames = size > 0 && (data[size / 2] & 1) != 0;
    const testpng::ReadTrace pulled = testpng::PullTrace(file, frames);
    const testpng::ReadTrace pushed = testpng::PushTrace(file, Cuts(data, size), frames);
    if (!(pulled == pushed)) {
        std::fprintf(stderr, "push and pull readers part: %s\n", testpng::TraceDifference(pulled, pushed).c_str());
        std::abort();
    }
    return 0;
}

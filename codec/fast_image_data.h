// The fast encoder over a whole image: rows in bands, each band filtered (each row's
// filter chosen by the cost of its residuals) and compressed on a core of its own,
// the bands joined into one zlib stream. Private to the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "codec/fast_deflate.h"

namespace pngcodec {

// The rows of the image as PNG rows, before filtering. Called from several threads at once.
class TFastRowSource {
public:
    virtual ~TFastRowSource() = default;
    // Row index of pass (0 to 6 when interlaced, else 0): exactly the pass's row length.
    virtual void EncodeRow(int pass, uint32_t index, uint8_t* dest) const = 0;
};

struct TFastPass {
    uint32_t Rows = 0;
    int32_t RowLength = 0;  // 0: the pass writes nothing
};

struct TFastImage {
    TFastPass Passes[7];
    int PassCount = 1;
    int32_t FilterDistance = 1;
    uint8_t FilterSet = 0;  // bits of the filter types that may be chosen; none: None
    unsigned Threads = 0;   // 0: every core
    const TFastRowSource* Source = nullptr;
    const TFastKernels* Kernels = nullptr;  // nullptr: the best this processor runs
    // Filtered bytes per band, and the least image that gets more than one thread.
    size_t BandBytes = 2 * 1024 * 1024;
    uint64_t OneThreadBelow = 512 * 1024;
};

// The most bytes of zlib stream for this many filtered bytes.
uint64_t FastImageDataBound(uint64_t filteredBytes);

// Writes the whole zlib stream through put, in order; progress hears the rows done.
// A row buffer that cannot be had throws std::bad_alloc before anything is put.
void WriteFastImageData(const TFastImage& image, const std::function<void(const uint8_t*, size_t)>& put,
                        const std::function<void(uint64_t)>& progress);

}  // namespace pngcodec

// The row filters: reversing them when decoding, applying them when encoding. All
// arithmetic is modulo 256. Private to the codec.
#pragma once

#include <cstdint>

namespace pngcodec {

// Reverses one filter in place. row and prior point past the filter byte; prior is
// the previous unfiltered row of the same pass (zeros for the first). For a filter
// distance of 3 or more, n is a whole number of pixels.
using UnfilterKernel = void (*)(uint8_t* row, const uint8_t* prior, int32_t n);

struct UnfilterKernels {
    UnfilterKernel ByType[5];  // indexed by filter type, pfNone to pfPaeth
};

// The kernels for a filter distance (bytes per pixel, at least 1) of 1, 2, 3, 4, 6 or
// 8; nullptr for any other.
const UnfilterKernels* UnfilterKernelsFor(int32_t distance);

// Apply one filter to cur (n bytes, d >= 1 the filter distance) into out; prior is the
// previous row of the pass (zeros for the first). out never overlaps the inputs.
void SubFilter(const uint8_t* cur, uint8_t* __restrict out, int32_t n, int32_t d);
void UpFilter(const uint8_t* cur, const uint8_t* prior, uint8_t* __restrict out, int32_t n);
void AverageFilter(const uint8_t* __restrict cur, const uint8_t* __restrict prior,
                   uint8_t* __restrict out, int32_t n, int32_t d);
void PaethFilter(const uint8_t* __restrict cur, const uint8_t* __restrict prior,
                 uint8_t* __restrict out, int32_t n, int32_t d);

}  // namespace pngcodec

// Applying the row filters when encoding.
#include <algorithm>
#include <cstring>

#include "codec/errors.h"
#include "codec/format/filters.h"
#include "codec/format/png_format.h"
#include "platform/streams.h"

namespace pngcodec {

namespace {

// out[i] = a[i] - b[i] modulo 256 for i < n, eight lanes at a time in a 64-bit
// word: the high bit of each lane is kept out of the subtraction so that no borrow
// crosses into the next lane, then put back.
void SubtractBytes(const uint8_t* a, const uint8_t* b, uint8_t* __restrict out, int32_t n) {
    constexpr uint64_t High = 0x8080808080808080ull;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        uint64_t r = ((x | High) - (y & ~High)) ^ ((x ^ ~y) & High);
        std::memcpy(out + i, &r, 8);
    }
    for (; i < n; ++i) out[i] = static_cast<uint8_t>(a[i] - b[i]);
}

}  // namespace

void SubFilter(const uint8_t* cur, uint8_t* __restrict out, int32_t n, int32_t d) {
    int32_t head = std::min(d, n);
    std::memcpy(out, cur, static_cast<size_t>(head));
    SubtractBytes(cur + head, cur, out + head, n - head);
}

void UpFilter(const uint8_t* cur, const uint8_t* prior, uint8_t* __restrict out, int32_t n) {
    SubtractBytes(cur, prior, out, n);
}

void AverageFilter(const uint8_t* __restrict cur, const uint8_t* __restrict prior,
                   uint8_t* __restrict out, int32_t n, int32_t d) {
    int32_t head = std::min(d, n);
    for (int32_t i = 0; i < head; ++i) out[i] = static_cast<uint8_t>(cur[i] - (prior[i] >> 1));
    for (int32_t i = head; i < n; ++i)
        out[i] = static_cast<uint8_t>(cur[i] - ((prior[i] + cur[i - d]) >> 1));
}

void PaethFilter(const uint8_t* __restrict cur, const uint8_t* __restrict prior,
                 uint8_t* __restrict out, int32_t n, int32_t d) {
    int32_t head = std::min(d, n);
    // Left and upper-left are 0 here, so the predictor is the byte above.
    for (int32_t i = 0; i < head; ++i) out[i] = static_cast<uint8_t>(cur[i] - prior[i]);
    for (int32_t i = head; i < n; ++i)
        out[i] = static_cast<uint8_t>(cur[i] - PaethPredictor(cur[i - d], prior[i], prior[i - d]));
}

}  // namespace pngcodec

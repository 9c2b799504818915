// Filter strategies for small files.
#include "codec/filter_strategy.h"

#include <cmath>
#include <cstring>

#include "codec/filters.h"
#include "codec/pngimage.h"

namespace pngcodec {

namespace {

// Bytes from 128 up count by their distance to 256, so 255 (minus one) costs 1 and 128 costs 128,
// the most a byte can add.
uint64_t SignedSum(const uint8_t* bytes, int32_t n) {
    uint64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    return sum;
}

// Bits of the bytes under an order-0 model of their own counts.
double EntropyBits(const uint8_t* bytes, int32_t n) {
    std::array<uint32_t, 256> counts{};
    for (int32_t i = 0; i < n; ++i) ++counts[bytes[i]];
    double bits = 0;
    const double total = n;
    // Values that never occur are skipped, since the logarithm of 0 is not finite. Eight bytes,
    // four of each of two values, give 2 * 4 * 1 = 8 bits; an empty row gives 0.
    for (const uint32_t c : counts)
        if (c) bits -= c * std::log2(c / total);
    return bits;
}

}  // namespace

StrategyFilter::StrategyFilter(int32_t maxLength, int32_t distance)
    : distance_(distance),
      zeros_(static_cast<size_t>(maxLength) + 1),
      candidates_(static_cast<size_t>(maxLength + 1) * 5),
      stride_(maxLength + 1) {}

void StrategyFilter::FilterAs(int type, const uint8_t* row, const uint8_t* prior, int32_t length,
                              uint8_t* out) const {
    out[0] = static_cast<uint8_t>(type);
    uint8_t* bytes = out + 1;
    switch (type) {
    case pfNone: std::memcpy(bytes, row, static_cast<size_t>(length)); break;
    case pfSub: SubFilter(row, bytes, length, distance_); break;
    case pfUp: UpFilter(row, prior, bytes, length); break;
    case pfAverage: AverageFilter(row, prior, bytes, length, distance_); break;
    default: PaethFilter(row, prior, bytes, length, distance_); break;
    }
}

void StrategyFilter::Filter(FilterStrategy strategy, const uint8_t* row, const uint8_t* prior, int32_t length,
                            uint8_t* out) {
    if (!prior) prior = zeros_.data();
    if (strategy <= FilterStrategy::Paeth) {
        FilterAs(static_cast<int>(strategy), row, prior, length, out);
        return;
    }
    int best = pfNone;
    double bestCost = 0;
    for (int type = pfNone; type <= pfPaeth; ++type) {
        uint8_t* candidate = candidates_.data() + static_cast<size_t>(stride_) * static_cast<size_t>(type);
        FilterAs(type, row, prior, length, candidate);
        const double cost = strategy == FilterStrategy::MinSum ? static_cast<double>(SignedSum(candidate + 1, length))
                                                               : EntropyBits(candidate + 1, length);
        if (type == pfNone || cost < bestCost) {
            best = type;
            bestCost = cost;
        }
    }
    std::memcpy(out, candidates_.data() + static_cast<size_t>(stride_) * static_cast<size_t>(best),
                static_cast<size_t>(length) + 1);
}

}  // namespace pngcodec

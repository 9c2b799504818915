// Filter strategies for small files.
#include "codec/encode/filter_strategy.h"

#include <cmath>
#include <cstring>
#include <new>

#include "codec/errors.h"
#include "codec/format/filters.h"
#include "codec/format/png_format.h"
#include "platform/streams.h"

namespace pngcodec {

namespace {

// Brute looks back this far, and weighs rows with a quick level.
constexpr size_t BruteContext = 16384;
// The deflater's level for weighing rows only; the size it gives serves for comparison and its
// output is thrown away.
constexpr int BruteLevel = 2;

// A byte of 128 or more counts by its distance to 256, so 1 and 255 both cost 1 while 128 costs
// 128. Small differences in either direction are therefore cheap.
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
    // Each value adds its count times its code length: four bytes made of two values, twice each,
    // give 2 * 1 + 2 * 1 = 4 bits. Values that do not occur are passed over, as the logarithm of 0
    // is not finite.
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

// Needs a prior row that is not null, since Up, Average and Paeth read it; Filter puts zeros in
// its place for a first row.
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

// The size returned is that of the history and the candidate together. All five candidates of a
// row are measured behind the same history, so the differences between the sizes are what counts.
size_t StrategyFilter::DeflatedSize(const uint8_t* candidate, size_t count) {
    if (!deflater_) {
        deflater_ = NewWholeDeflater(BruteLevel);
        if (!deflater_) throw std::bad_alloc();
    }
    // The candidate is appended only for the measurement and cut off again below, so that the next
    // candidate meets the same history.
    const size_t before = history_.size();
    history_.insert(history_.end(), candidate, candidate + count);
    scratch_.resize(static_cast<size_t>(deflater_->Bound(history_.size())));
    const size_t size = deflater_->Compress(history_.data(), history_.size(), scratch_.data(), scratch_.size());
    history_.resize(before);
    return size;
}

// Keeps the last BruteContext bytes of what was chosen. With 16000 bytes held and a row of 1000,
// the oldest 616 go; a row of 16384 or more replaces everything by its own tail.
void StrategyFilter::Remember(const uint8_t* filtered, size_t count) {
    if (count >= BruteContext) {
        history_.assign(filtered + count - BruteContext, filtered + count);
        return;
    }
    history_.insert(history_.end(), filtered, filtered + count);
    if (history_.size() > BruteContext)
        history_.erase(history_.begin(), history_.begin() + static_cast<ptrdiff_t>(history_.size() - BruteContext));
}

void StrategyFilter::Filter(FilterStrategy strategy, const uint8_t* row, const uint8_t* prior, int32_t length,
                            uint8_t* out) {
    if (!prior) prior = zeros_.data();
    // Relies on the enum's order: the first five strategies have the numbers of the filter types,
    // and those after Paeth have to compare candidates.
    if (strategy <= FilterStrategy::Paeth) {
        FilterAs(static_cast<int>(strategy), row, prior, length, out);
        return;
    }
    const size_t bytes = static_cast<size_t>(length) + 1;
    int best = pfNone;
    double bestCost = 0;
    for (int type = pfNone; type <= pfPaeth; ++type) {
        uint8_t* candidate = candidates_.data() + static_cast<size_t>(stride_) * static_cast<size_t>(type);
        FilterAs(type, row, prior, length, candidate);
        double cost = 0;
        switch (strategy) {
        case FilterStrategy::MinSum: cost = static_cast<double>(SignedSum(candidate + 1, length)); break;
        case FilterStrategy::Entropy: cost = EntropyBits(candidate + 1, length); break;
        default: cost = static_cast<double>(DeflatedSize(candidate, bytes)); break;
        }
        // None is taken without comparison, which gives bestCost its first real value. The strict
        // comparison then leaves a tie with the lower type.
        if (type == pfNone || cost < bestCost) {
            best = type;
            bestCost = cost;
        }
    }
    std::memcpy(out, candidates_.data() + static_cast<size_t>(stride_) * static_cast<size_t>(best), bytes);
    // Only the winning row enters the history, filter byte included, because that is what later
    // rows will follow in the stream.
    if (strategy == FilterStrategy::Brute) Remember(out, bytes);
}

}  // namespace pngcodec

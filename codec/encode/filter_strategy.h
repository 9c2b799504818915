// Ways of choosing each row's filter when the file should come out small: one filter
// for every row, or the filter whose output looks cheapest to deflate by a measure.
// Private to the codec.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/compress/pngzlib.h"

namespace pngcodec {

enum class FilterStrategy : uint8_t {
    None, Sub, Up, Average, Paeth,  // that filter on every row
    MinSum,   // the least sum of the filtered bytes taken as signed
    Entropy,  // the least Shannon entropy of the filtered bytes
    Brute,    // the least deflated size after the rows filtered before it
};
inline constexpr std::array<FilterStrategy, 8> AllFilterStrategies = {
    FilterStrategy::None,   FilterStrategy::Sub,     FilterStrategy::Up,   FilterStrategy::Average,
    FilterStrategy::Paeth,  FilterStrategy::MinSum,  FilterStrategy::Entropy, FilterStrategy::Brute};

// Filters rows by a strategy; holds a buffer for each filter, sized once. Rows go
// through one after another: Brute weighs each against the bytes filtered before it.
class StrategyFilter {
public:
    // maxLength: the longest row (without filter byte); distance: bytes per pixel, >= 1.
    StrategyFilter(int32_t maxLength, int32_t distance);
    // Writes the filter type and the filtered row (length + 1 bytes) to out; prior is
    // the previous row of the pass, nullptr for the first.
    void Filter(FilterStrategy strategy, const uint8_t* row, const uint8_t* prior, int32_t length, uint8_t* out);

private:
    void FilterAs(int type, const uint8_t* row, const uint8_t* prior, int32_t length, uint8_t* out) const;
    size_t DeflatedSize(const uint8_t* candidate, size_t count);
    void Remember(const uint8_t* filtered, size_t count);

    int32_t distance_;
    // Brute's deflater and the filtered bytes before the row (at most BruteContext).
    std::unique_ptr<TWholeDeflater> deflater_;
    std::vector<uint8_t> history_;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> zeros_;
    std::vector<uint8_t> candidates_;  // five rows, one per filter type
    int32_t stride_;
};

}  // namespace pngcodec

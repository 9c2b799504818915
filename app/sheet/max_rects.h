// One page of MaxRects packing: the free space kept as the maximal free rectangles,
// each new rectangle put where a placement rule scores best, turned a quarter when
// allowed and that scores better.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sheet {

enum class PlacementRule { BestShortSide, BestLongSide, BestArea, BottomLeft, ContactPoint };

struct Rect {
    int64_t x = 0, y = 0, w = 0, h = 0;
};

class MaxRectsBin {
public:
    MaxRectsBin(int64_t width, int64_t height);

    // Places a w x h rectangle by the rule; nothing when no free rectangle holds it.
    // With mayTurn it may be placed as h x w: the rectangle returned says which.
    // The same calls in the same order give the same places.
    std::optional<Rect> Insert(int64_t w, int64_t h, PlacementRule rule, bool mayTurn = false);

private:
    struct Score {
        int64_t first, second;
        bool operator<(const Score& other) const {
            return first != other.first ? first < other.first : second < other.second;
        }
    };
    Score Rate(const Rect& space, int64_t w, int64_t h, PlacementRule rule) const;
    int64_t ContactLength(int64_t x, int64_t y, int64_t w, int64_t h) const;
    void Occupy(const Rect& placed);
    void Prune(size_t firstNew);

    int64_t width_, height_;
    std::vector<Rect> free_;
    std::vector<Rect> used_;  // for the contact rule
};

}  // namespace sheet

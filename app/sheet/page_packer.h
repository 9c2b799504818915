// Packs rectangles onto as few and as small pages as it finds: MaxRects with every
// placement rule, over several input orders and page widths; of the pages within a
// few percent of the smallest area found, the one closest to square is kept.
// Deterministic: the same sizes and limits give the same pages.
#pragma once

#include <cstdint>
#include <vector>

namespace sheet {

struct Size {
    uint32_t w = 0, h = 0;
    bool operator==(const Size&) const = default;
};

struct PageLimits {
    uint32_t maxWidth = 4096;
    uint32_t maxHeight = 4096;
    uint32_t padding = 0;  // clear pixels between rectangles and along the page's border
    bool powerOfTwo = false;
    bool square = false;
};

struct Placement {
    uint32_t page = 0;
    uint32_t x = 0, y = 0;  // the rectangle's top left corner on its page
    bool turned = false;    // placed as h x w
};

struct PackedPages {
    std::vector<Size> pages;
    std::vector<Placement> places;  // one per rectangle, in the order given
};

// The largest page the limits allow (a power of two, square, when asked).
Size LargestPage(const PageLimits& limits);
// Whether a rectangle fits on the largest page with its padding.
bool FitsPage(Size rectangle, const PageLimits& limits);

// Every rectangle must fit a page (FitsPage). Rectangles are at least 1 x 1. With
// mayTurn rectangles may be placed turned a quarter, and are only when that gives
// fewer pages or less page area than packing them all upright.
PackedPages PackPages(const std::vector<Size>& rectangles, const PageLimits& limits, bool mayTurn = false);

}  // namespace sheet

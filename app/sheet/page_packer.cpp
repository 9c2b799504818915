/*
 * Finds small pages for a set of rectangles by trial: the set is packed again and again under
 * different input orders, placement rules and page widths, and the best page is kept. Run settles
 * one page a round. It first looks for a single page for all that remain, and failing that fills
 * one largest page and shrinks it around what it took. Both searches go through Fill, which places
 * one ordered list in a fresh bin. Each rectangle must pass FitsPage beforehand, since the rounds
 * end only when everything is placed.
 */
#include "app/sheet/page_packer.h"

#include <algorithm>
#include <numeric>
#include <optional>

#include "app/sheet/max_rects.h"

namespace sheet {

namespace {

// EffortFor takes a prefix of this table, so position is priority: sets over 1024 use the first
// two rules alone, and those over 256 leave out ContactPoint.
constexpr PlacementRule Rules[] = {PlacementRule::BestShortSide, PlacementRule::BestLongSide,
                                   PlacementRule::BestArea, PlacementRule::BottomLeft,
                                   PlacementRule::ContactPoint};

enum class Order { Area, LongSide, Height, Width, Perimeter };
// Also used by prefix: sets over 1024 try Area and LongSide only. The table must keep at least as
// many entries as the largest order count in EffortFor.
constexpr Order Orders[] = {Order::Area, Order::LongSide, Order::Height, Order::Width, Order::Perimeter};

// Pages up to this many percent larger than the smallest found count as small, and
// of those the squarest is kept: a texture of 114x4039 serves no one.
constexpr uint64_t AreaSlackPercent = 5;

// Page widths tried around the square root of the area, in percent.
constexpr uint64_t WidthFactors[] = {70, 80, 90, 100, 110, 125, 150, 200};

// Rounds up: 1000 gives 1024, 1024 stays, and 0 gives 1. Values past 2^63 have no answer in 64
// bits; page extents stay far below that.
uint64_t PowerOfTwoAtLeast(uint64_t v) {
    uint64_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Rounds down, so a limit is kept: 5000 gives 4096. The result is at least 1, even for 0.
uint64_t PowerOfTwoAtMost(uint64_t v) {
    uint64_t p = 1;
    while (p * 2 <= v) p <<= 1;
    return p;
}

// Integer square root, rounded down, found one binary digit at a time without floating point, so
// results do not vary by machine. For 10 the first bit is 4: v becomes 6 and r 4; then bit 1
// leaves v at 1 and r at 3, the answer.
uint64_t SquareRoot(uint64_t v) {
    uint64_t r = 0, bit = uint64_t{1} << 62;
    while (bit > v) bit >>= 2;
    while (bit != 0) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

// How hard to look: every trial packs the whole set, and a trial costs about the
// square of the set's size, so large sets try fewer orders, rules and widths.
struct Effort {
    // Orders and rules count entries from the start of their tables. Widths is a rough number that
    // Widths turns into a step through WidthFactors.
    size_t orders, rules, widths;
    size_t refined;  // best trials whose height is searched down
};

Effort EffortFor(size_t count) {
    if (count <= 64) return {5, 5, 8, 6};
    if (count <= 256) return {5, 5, 6, 4};
    if (count <= 1024) return {3, 4, 4, 2};
    return {2, 2, 3, 1};
}

// Holds the searches for one setting of mayTurn. Items are indices into sizes_ throughout, so a
// trial can cover any subset and still name the caller's rectangles.
class Packer {
public:
    Packer(const std::vector<Size>& sizes, const PageLimits& limits, bool mayTurn)
        : sizes_(sizes), limits_(limits), pad_(limits.padding), largest_(LargestPage(limits)), mayTurn_(mayTurn) {}

    PackedPages Run() {
        PackedPages out;
        out.places.resize(sizes_.size());
        std::vector<uint32_t> remaining(sizes_.size());
        std::iota(remaining.begin(), remaining.end(), 0u);
        while (!remaining.empty()) {
            std::optional<Trial> page;
            if (MightFitOnePage(remaining)) page = SmallestPage(remaining);
            std::vector<uint32_t> taken = remaining;
            if (!page) {
                // Fill one largest page as full as any order and rule makes it, then shrink it.
                Trial full = FullestPage(remaining);
                taken = full.items;
                // Back to input order, as remaining is, so that rectangles with equal sort keys
                // come in the same sequence as when the full page was made.
                std::sort(taken.begin(), taken.end());
                page = SmallestPage(taken);
                // The narrower search may find nothing; the full page already holds exactly these
                // items and serves as it is.
                if (!page) page = full;
            }
            const auto pageNumber = static_cast<uint32_t>(out.pages.size());
            out.pages.push_back(page->page);
            for (size_t k = 0; k < page->items.size(); ++k)
                out.places[page->items[k]] = {pageNumber, page->places[k].x, page->places[k].y, page->places[k].turned};
            std::vector<uint8_t> placed(sizes_.size(), 0);
            for (uint32_t item : taken) placed[item] = 1;
            // Erasing keeps the ascending order of what is left, on which the tie-breaking of
            // later rounds rests. Every round has to place something for the loop to end.
            std::erase_if(remaining, [&placed](uint32_t item) { return placed[item] != 0; });
        }
        return out;
    }

private:
    struct Trial {
        std::vector<uint32_t> items;    // placed, in the order tried
        std::vector<Placement> places;  // of items
        Size page;                      // the page they need
        uint64_t area = 0;              // of the rectangles placed, padding included
        bool complete = false;
        // Which order, rule and width made it; for trying heights at the same ones.
        Order order = Order::Area;
        PlacementRule rule = PlacementRule::BestShortSide;
        // The width tried, not page.w: the page is cut to what the rectangles reach and can be
        // narrower.
        uint32_t width = 0;
    };

    // A cheap test that spares a hopeless search: if the padded areas alone exceed the page, no
    // arrangement helps. Passing it promises nothing, as gaps are not counted.
    bool MightFitOnePage(const std::vector<uint32_t>& items) const {
        uint64_t area = 0;
        for (uint32_t item : items) area += PaddedW(item) * PaddedH(item);
        return area <= (uint64_t{largest_.w} - pad_) * (uint64_t{largest_.h} - pad_);
    }

    // Each rectangle carries one padding, on its right and bottom; the page's left and top padding
    // is taken off the bin instead. Neighbours thus share one gap rather than having two.
    uint64_t PaddedW(uint32_t item) const { return uint64_t{sizes_[item].w} + pad_; }
    uint64_t PaddedH(uint32_t item) const { return uint64_t{sizes_[item].h} + pad_; }

    // Sorts largest first by the chosen measure, with a second one for ties: 20x5 and 10x10 have
    // equal area, and 20x5 goes first for its longer side. The sort is stable, so full ties keep
    // input order and the result stays deterministic.
    std::vector<uint32_t> Ordered(const std::vector<uint32_t>& items, Order order) const {
        auto key = [&](uint32_t item) -> std::pair<uint64_t, uint64_t> {
            const uint64_t w = sizes_[item].w, h = sizes_[item].h;
            switch (order) {
                case Order::Area: return {w * h, std::max(w, h)};
                case Order::LongSide: return {std::max(w, h), std::min(w, h)};
                case Order::Height: return {h, w};
                case Order::Width: return {w, h};
                case Order::Perimeter: return {w + h, w * h};
            }
            return {0, 0};
        };
        std::vector<uint32_t> ordered = items;
        std::stable_sort(ordered.begin(), ordered.end(), [&](uint32_t a, uint32_t b) { return key(a) > key(b); });
        return ordered;
    }

    // The page a set of rectangles reaching this far needs.
    Size PageFor(uint64_t extentW, uint64_t extentH) const {
        uint64_t w = extentW, h = extentH;
        // Squaring comes before rounding, so both sides round to the same power of two and the
        // page stays square.
        if (limits_.square) w = h = std::max(w, h);
        if (limits_.powerOfTwo) {
            w = PowerOfTwoAtLeast(w);
            h = PowerOfTwoAtLeast(h);
        }
        return {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    }

    // Puts items, in their order, on a page of pageW x pageH; those that find no room
    // are passed over.
    Trial Fill(const std::vector<uint32_t>& ordered, uint32_t pageW, uint32_t pageH, PlacementRule rule) const {
        Trial trial;
        trial.complete = true;
        trial.width = pageW;
        trial.rule = rule;
        // The bin lacks one padding each way, and spots are shifted by it below. With padding 2, a
        // rectangle 10 wide at bin x 0 lands at page x 2 and reaches 14, its right padding
        // included; the next one starts at 14.
        MaxRectsBin bin(int64_t{pageW} - pad_, int64_t{pageH} - pad_);
        uint64_t extentW = 0, extentH = 0;
        for (uint32_t item : ordered) {
            const std::optional<Rect> spot = bin.Insert(static_cast<int64_t>(PaddedW(item)),
                                                        static_cast<int64_t>(PaddedH(item)), rule, mayTurn_);
            if (!spot) {
                trial.complete = false;
                continue;
            }
            const auto x = static_cast<uint32_t>(spot->x + pad_), y = static_cast<uint32_t>(spot->y + pad_);
            // A turn shows as a width other than the one asked for, so a square rectangle never
            // counts as turned.
            const bool turned = spot->w != static_cast<int64_t>(PaddedW(item));
            trial.items.push_back(item);
            // The page number is left 0 here; Run fills it in once the page is chosen.
            trial.places.push_back({0, x, y, turned});
            trial.area += PaddedW(item) * PaddedH(item);
            extentW = std::max(extentW, uint64_t{x} + static_cast<uint64_t>(spot->w));
            extentH = std::max(extentH, uint64_t{y} + static_cast<uint64_t>(spot->h));
        }
        trial.page = PageFor(extentW, extentH);
        return trial;
    }

    // Orders by page area, then by longer side: 64x64 comes before 128x32.
    static bool Smaller(const Trial& a, const Trial& b) {
        const uint64_t areaA = uint64_t{a.page.w} * a.page.h, areaB = uint64_t{b.page.w} * b.page.h;
        if (areaA != areaB) return areaA < areaB;
        return std::max(a.page.w, a.page.h) < std::max(b.page.w, b.page.h);
    }

    // Candidate widths, ascending and without repeats, from the widest rectangle with padding on
    // both sides up to the largest page. Only with powerOfTwo is count unused, as every fitting
    // power is tried.
    std::vector<uint32_t> Widths(const std::vector<uint32_t>& items, size_t count) const {
        uint64_t area = 0, widest = 0;
        for (uint32_t item : items) {
            area += PaddedW(item) * PaddedH(item);
            widest = std::max(widest, PaddedW(item) + pad_);
        }
        std::vector<uint64_t> widths;
        if (limits_.powerOfTwo) {
            for (uint64_t w = PowerOfTwoAtLeast(widest); w <= largest_.w; w *= 2) widths.push_back(w);
        } else {
            const uint64_t side = SquareRoot(area);
            widths = {widest, largest_.w};
            // Steps through the factors: count 4 gives step 2 and the widths at 70, 90, 110 and
            // 150 percent. For an area of 10000 and padding 2, the first is 100 * 70 / 100 + 2 =
            // 72.
            const size_t step = std::max<size_t>(1, std::size(WidthFactors) / std::max<size_t>(1, count));
            for (size_t k = 0; k < std::size(WidthFactors); k += step)
                widths.push_back(side * WidthFactors[k] / 100 + pad_);
        }
        std::vector<uint32_t> out;
        for (uint64_t w : widths)
            if (w >= widest && w <= largest_.w) out.push_back(static_cast<uint32_t>(w));
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    // The smallest single page found for all items, if they fit on one.
    std::optional<Trial> SmallestPage(const std::vector<uint32_t>& items) const {
        const Effort effort = EffortFor(items.size());
        std::vector<Trial> trials;
        for (size_t o = 0; o < effort.orders; ++o) {
            const std::vector<uint32_t> ordered = Ordered(items, Orders[o]);
            for (uint32_t width : Widths(items, effort.widths)) {
                const uint32_t height = limits_.square ? width : largest_.h;
                if (limits_.square && height > largest_.h) continue;
                for (size_t r = 0; r < effort.rules; ++r) {
                    Trial trial = Fill(ordered, width, height, Rules[r]);
                    // Fill sees only a sorted list, so the order is noted here; Lowest sorts by it
                    // again.
                    trial.order = Orders[o];
                    if (trial.complete) trials.push_back(std::move(trial));
                }
            }
        }
        if (trials.empty()) return std::nullopt;
        std::stable_sort(trials.begin(), trials.end(), Smaller);
        // For square pages the height already followed the width and all shapes are alike, so
        // lowering and choosing the squarest would change nothing.
        if (limits_.square) return trials.front();
        // A tall page lets some rules spread out: the best few are tried lower, and so
        // is the best of each width, since a squarer page may be almost as small.
        std::vector<Trial> lowered;
        std::vector<uint32_t> widthsLowered;
        for (size_t k = 0; k < trials.size(); ++k) {
            // Trials are sorted, so the first one seen of a width is that width's best. It is
            // lowered even when it lies beyond the first effort.refined trials.
            const bool newWidth = std::find(widthsLowered.begin(), widthsLowered.end(), trials[k].width) == widthsLowered.end();
            if (k >= effort.refined && !newWidth) continue;
            if (newWidth) widthsLowered.push_back(trials[k].width);
            lowered.push_back(Lowest(items, trials[k]));
        }
        return Squarest(lowered);
    }

    static uint64_t PageArea(const Trial& trial) { return uint64_t{trial.page.w} * trial.page.h; }

    // Of the trials within AreaSlackPercent of the smallest, the one closest to square.
    static Trial Squarest(const std::vector<Trial>& trials) {
        uint64_t smallest = PageArea(trials.front());
        for (const Trial& trial : trials) smallest = std::min(smallest, PageArea(trial));
        const Trial* best = nullptr;
        for (const Trial& trial : trials) {
            if (PageArea(trial) * 100 > smallest * (100 + AreaSlackPercent)) continue;
            if (!best) {
                best = &trial;
                continue;
            }
            // long / short, compared across: a.long * b.short against b.long * a.short.
            const uint64_t longA = std::max(trial.page.w, trial.page.h), shortA = std::min(trial.page.w, trial.page.h);
            const uint64_t longB = std::max(best->page.w, best->page.h), shortB = std::min(best->page.w, best->page.h);
            // Multiplying across avoids rounding: 80x70 against 100x50 compares 80 * 50 with 100 *
            // 70, and 4000 is less, so 80x70 is squarer.
            if (longA * shortB < longB * shortA || (longA * shortB == longB * shortA && Smaller(trial, *best))) best = &trial;
        }
        return *best;
    }

    // The trial's order, rule and width on pages as low as still hold every item.
    Trial Lowest(const std::vector<uint32_t>& items, const Trial& start) const {
        const std::vector<uint32_t> ordered = Ordered(items, start.order);
        uint64_t area = 0, tallest = 0;
        for (uint32_t item : items) {
            area += PaddedW(item) * PaddedH(item);
            tallest = std::max(tallest, PaddedH(item) + pad_);
        }
        Trial best = start;
        // Starts at the larger of two bounds: the tallest rectangle with its paddings, and the
        // height the total area needs. With width 102, padding 2 and area 25000 the latter is
        // 25000 / 100 + 2 = 252.
        uint64_t low = std::max<uint64_t>(tallest, area / std::max<uint64_t>(1, start.width - pad_) + pad_);
        uint64_t high = start.page.h;
        while (low < high) {
            const uint64_t middle = (low + high) / 2;
            Trial trial = Fill(ordered, start.width, static_cast<uint32_t>(middle), start.rule);
            if (trial.complete) {
                trial.order = start.order;
                if (Smaller(trial, best)) best = trial;
                // A fill may reach less far than the height allowed, and the search drops straight
                // to that. The minimum matters because rounding to a power of two can lift the
                // page above middle: 300 tried, 512 needed.
                high = std::min<uint64_t>(middle, trial.page.h);
                if (limits_.powerOfTwo) high = std::min(high, middle);
            } else {
                low = middle + 1;
            }
        }
        return best;
    }

    // One largest page holding as much area as any order and rule puts on it.
    Trial FullestPage(const std::vector<uint32_t>& items) const {
        const Effort effort = EffortFor(items.size());
        std::optional<Trial> best;
        for (size_t o = 0; o < effort.orders; ++o) {
            const std::vector<uint32_t> ordered = Ordered(items, Orders[o]);
            for (size_t r = 0; r < effort.rules; ++r) {
                Trial trial = Fill(ordered, largest_.w, largest_.h, Rules[r]);
                if (!best || trial.area > best->area) best = std::move(trial);
            }
        }
        return *best;
    }

    // References, so the caller's sizes and limits must outlive the packer; PackPages uses each
    // one within a single expression.
    const std::vector<Size>& sizes_;
    const PageLimits& limits_;
    uint32_t pad_;
    Size largest_;
    bool mayTurn_;
};

uint64_t TotalArea(const PackedPages& packed) {
    uint64_t area = 0;
    for (const Size& page : packed.pages) area += uint64_t{page.w} * page.h;
    return area;
}

}  // namespace

// With limits of 5000x3000, square and powerOfTwo, the side is first 3000 and then 2048, so
// neither limit is exceeded.
Size LargestPage(const PageLimits& limits) {
    uint64_t w = limits.maxWidth, h = limits.maxHeight;
    if (limits.square) w = h = std::min(w, h);
    if (limits.powerOfTwo) {
        w = PowerOfTwoAtMost(w);
        h = PowerOfTwoAtMost(h);
    }
    return {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

// Padding counts on both sides: with a 4096 page and padding 2, up to 4092 fits. The rectangle is
// tested upright only, so one that would fit just when turned is refused. The sums are 64-bit and
// cannot wrap.
bool FitsPage(Size rectangle, const PageLimits& limits) {
    const Size largest = LargestPage(limits);
    return uint64_t{rectangle.w} + 2 * uint64_t{limits.padding} <= largest.w &&
           uint64_t{rectangle.h} + 2 * uint64_t{limits.padding} <= largest.h;
}

// Packs the whole set twice when turning is allowed. Page count decides before area, and a tie
// goes to upright. No rectangles give no pages.
PackedPages PackPages(const std::vector<Size>& rectangles, const PageLimits& limits, bool mayTurn) {
    PackedPages upright = Packer(rectangles, limits, false).Run();
    if (!mayTurn) return upright;
    PackedPages turned = Packer(rectangles, limits, true).Run();
    const bool better = turned.pages.size() < upright.pages.size() ||
                        (turned.pages.size() == upright.pages.size() && TotalArea(turned) < TotalArea(upright));
    return better ? turned : upright;
}

}  // namespace sheet

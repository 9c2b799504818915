/*
 * Packs rectangles into one page by tracking its empty space as maximal free rectangles, which may
 * overlap each other. Insert tries the top left corner of each free rectangle that is large
 * enough, Rate scores the tries and the lowest score wins. Occupy then cuts the chosen place out
 * of the free list, and Prune drops pieces that lie inside others, so that the next Insert again
 * sees only maximal rectangles. Places depend on the order of the calls, as each success changes
 * the free list.
 */
#include "app/sheet/max_rects.h"

#include <algorithm>
#include <limits>

namespace sheet {

namespace {

// Edges may coincide, so two equal rectangles contain each other; Prune depends on this to drop
// repeats.
bool Contains(const Rect& outer, const Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// Rectangles that only share an edge do not overlap: one ending at x 30 leaves another starting at
// 30 whole.
bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Length of the shared part of the segments [a1, a2) and [b1, b2).
int64_t Shared(int64_t a1, int64_t a2, int64_t b1, int64_t b2) {
    return std::max<int64_t>(0, std::min(a2, b2) - std::max(a1, b1));
}

}  // namespace

MaxRectsBin::MaxRectsBin(int64_t width, int64_t height) : width_(width), height_(height) {
    if (width > 0 && height > 0) free_.push_back({0, 0, width, height});
}

int64_t MaxRectsBin::ContactLength(int64_t x, int64_t y, int64_t w, int64_t h) const {
    int64_t length = 0;
    if (x == 0 || x + w == width_) length += h;
    if (y == 0 || y + h == height_) length += w;
    for (const Rect& r : used_) {
        // Sides touch only where their coordinates are equal; Shared then gives how far they run
        // along each other, 0 when they miss.
        if (r.x == x + w || r.x + r.w == x) length += Shared(r.y, r.y + r.h, y, y + h);
        if (r.y == y + h || r.y + r.h == y) length += Shared(r.x, r.x + r.w, x, x + w);
    }
    return length;
}

MaxRectsBin::Score MaxRectsBin::Rate(const Rect& space, int64_t w, int64_t h, PlacementRule rule) const {
    const int64_t leftW = space.w - w, leftH = space.h - h;
    const int64_t shortSide = std::min(leftW, leftH), longSide = std::max(leftW, leftH);
    switch (rule) {
        case PlacementRule::BestShortSide: return {shortSide, longSide};
        case PlacementRule::BestLongSide: return {longSide, shortSide};
        case PlacementRule::BestArea: return {space.w * space.h - w * h, shortSide};
        case PlacementRule::BottomLeft: return {space.y + h, space.x};
        // Negated because the lowest score wins; equal contact falls back to the topmost, then the
        // leftmost corner.
        case PlacementRule::ContactPoint: return {-ContactLength(space.x, space.y, w, h), space.y * width_ + space.x};
    }
    return {0, 0};
}

std::optional<Rect> MaxRectsBin::Insert(int64_t w, int64_t h, PlacementRule rule, bool mayTurn) {
    std::optional<Rect> best;
    Score bestScore{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()};
    const bool turns = mayTurn && w != h;
    for (const Rect& space : free_) {
        for (int turned = 0; turned <= (turns ? 1 : 0); ++turned) {
            const int64_t placedW = turned ? h : w, placedH = turned ? w : h;
            if (space.w < placedW || space.h < placedH) continue;
            const Score score = Rate(space, placedW, placedH, rule);
            // Strictly less, so a tie keeps the earlier find: the unturned form within one space,
            // the earlier space between two.
            if (!best || score < bestScore) {
                best = Rect{space.x, space.y, placedW, placedH};
                bestScore = score;
            }
        }
    }
    if (!best) return std::nullopt;
    Occupy(*best);
    // Only ContactLength reads this list, so the other rules do not fill it.
    if (rule == PlacementRule::ContactPoint) used_.push_back(*best);
    return best;
}

// Every free rectangle the new one overlaps gives way to the up to four maximal
// rectangles around it.
void MaxRectsBin::Occupy(const Rect& placed) {
    const size_t count = free_.size();
    std::vector<Rect> kept;
    kept.reserve(count + 8);
    std::vector<Rect> pieces;
    for (size_t k = 0; k < count; ++k) {
        const Rect& space = free_[k];
        if (!Overlap(space, placed)) {
            kept.push_back(space);
            continue;
        }
        // Each piece takes the full height or width of its space, so pieces overlap at the
        // corners. Placing 30 x 20 at the origin of a free 100 x 100 gives {30, 0, 70, 100} and
        // {0, 20, 100, 80}.
        if (placed.x > space.x) pieces.push_back({space.x, space.y, placed.x - space.x, space.h});
        if (placed.x + placed.w < space.x + space.w)
            pieces.push_back({placed.x + placed.w, space.y, space.x + space.w - placed.x - placed.w, space.h});
        if (placed.y > space.y) pieces.push_back({space.x, space.y, space.w, placed.y - space.y});
        if (placed.y + placed.h < space.y + space.h)
            pieces.push_back({space.x, placed.y + placed.h, space.w, space.y + space.h - placed.y - placed.h});
    }
    const size_t firstNew = kept.size();
    kept.insert(kept.end(), pieces.begin(), pieces.end());
    free_.swap(kept);
    Prune(firstNew);
}

// Only new pieces can be inside another rectangle or hold an old one: the old ones
// were maximal among themselves already.
void MaxRectsBin::Prune(size_t firstNew) {
    std::vector<uint8_t> gone(free_.size(), 0);
    for (size_t i = firstNew; i < free_.size(); ++i) {
        if (gone[i]) continue;
        for (size_t j = 0; j < free_.size(); ++j) {
            // Rectangles already gone are skipped, so of two equal ones exactly one stays.
            if (i == j || gone[j]) continue;
            if (Contains(free_[j], free_[i])) {
                gone[i] = 1;
                break;
            }
            if (Contains(free_[i], free_[j])) gone[j] = 1;
        }
    }
    size_t out = 0;
    for (size_t k = 0; k < free_.size(); ++k)
        if (!gone[k]) free_[out++] = free_[k];
    free_.resize(out);
}

}  // namespace sheet

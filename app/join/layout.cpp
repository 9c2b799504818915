/*
 * Turns tile sizes and layout options into a canvas size and one rectangle per tile. The
 * constructor does all the work in two passes: the first gathers the largest and summed sizes and
 * derives the canvas, the second places the tiles. Between them the canvas is checked against the
 * size limits, so a layout that cannot be held raises before any rectangle is made. Sums are kept
 * in 64 bits and narrowed to 32 only after that check.
 */
#include "app/join/layout.h"

#include <algorithm>
#include <limits>

#include "codec/pngimage.h"
#include "codec/pnglang.h"

using namespace pngcodec;

namespace join {

std::string text::CanvasTooLarge(int64_t width, int64_t height) {
    return "A tira teria " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels: grande demais para uma imagem PNG";
}

namespace {

// Room is never less than size here, since a cell is as large as its tile or the largest one. An
// odd remainder puts the spare pixel after the tile: 7 in 10 starts at 1.
int64_t Offset(int64_t room, int64_t size, Align align) {
    switch (align) {
        case Align::Center: return (room - size) / 2;
        case Align::End: return room - size;
        default: return 0;
    }
}

// Why the strip's image cannot hold the canvas, or empty when it can: PNG sizes are
// 31-bit, the encoder's row buffers too, and a pixel store held whole (24-bit rows
// padded to 4 bytes, plus one alpha byte per pixel when transparent) must be within
// the store limit.
std::string CanvasRefusal(int64_t width, int64_t height, bool transparent, bool heldWhole) {
    constexpr int64_t Max = std::numeric_limits<int32_t>::max();
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    // Checked first, so that the products below work on 31-bit sides and cannot overflow.
    if (width < 1 || height < 1 || width > Max || height > Max)
        return "the strip of " + size + " is larger than a PNG image can be (" + std::to_string(Max) +
               " pixels a side)";
    if (width * (transparent ? 4 : 3) >= Max)
        return "the strip of " + size + " has rows longer than the encoder takes (" + std::to_string(Max) +
               " bytes)";
    if (!heldWhole) return {};
    // Rounds a row up to whole 32-bit words: 5 pixels are 120 bits, (120 + 31) / 32 = 4 words, 16
    // bytes.
    const int64_t stride = (width * 24 + 31) / 32 * 4;
    const int64_t store = stride * height + (transparent ? width * height : 0);
    if (store > TPNGObject::PixelStoreLimit())
        return pnglang::StoreLimitReason("the strip", width, height, store, TPNGObject::PixelStoreLimit());
    return {};
}

}  // namespace

Layout::Layout(const LayoutOptions& options, const std::vector<TileSize>& sizes, bool heldWhole)
    : options_(options) {
    // Every sum below stays far inside 64 bits: at most 2^31 terms of at most 2^31.
    const int64_t count = static_cast<int64_t>(sizes.size());
    // A negative gap counts as none, so tiles never overlap.
    const int64_t gap = std::max<int64_t>(0, options.Gap);
    int64_t widest = 0, tallest = 0, widths = 0, heights = 0;
    for (const TileSize& size : sizes) {
        widest = std::max<int64_t>(widest, size.Width);
        tallest = std::max<int64_t>(tallest, size.Height);
        widths += size.Width;
        heights += size.Height;
    }
    const int64_t gaps = count > 0 ? (count - 1) * gap : 0;
    const int64_t columns = std::max<int64_t>(1, options.Columns);
    // Rounds up, so a partly filled last row counts: 7 tiles in 3 columns give 9 / 3 = 3 rows.
    const int64_t rows = (count + columns - 1) / columns;

    int64_t width = 0, height = 0;
    switch (options.Arrange) {
        case Arrangement::Row:
            width = widths + gaps;
            height = tallest;
            break;
        case Arrangement::Column:
            width = widest;
            height = heights + gaps;
            break;
        case Arrangement::Grid:
            // The full column count sets the width, even when there are fewer tiles than columns.
            width = columns * widest + (columns - 1) * gap;
            height = rows * tallest + std::max<int64_t>(0, rows - 1) * gap;
            break;
    }
    if (const std::string refusal = CanvasRefusal(width, height, options.Fill.Transparent, heldWhole);
        !refusal.empty()) {
        // The comparison covers every option, so setting MixedSizes alone already selects the
        // other error.
        if (options == LayoutOptions{}) pngcodec::RaiseOutOfResources(refusal);
        throw ECanvasTooLarge(text::CanvasTooLarge(width, height));
    }
    width_ = static_cast<int32_t>(width);
    height_ = static_cast<int32_t>(height);

    // Every rectangle lies inside the canvas checked above.
    tiles_.reserve(sizes.size());
    int64_t along = 0;
    for (int64_t k = 0; k < count; ++k) {
        const TileSize& size = sizes[static_cast<size_t>(k)];
        int64_t x = 0, y = 0, cellWidth = widest, cellHeight = tallest;
        switch (options.Arrange) {
            case Arrangement::Row:
                x = along;
                // The cell is the tile's own width, so Placement moves it only vertically; in a
                // column, only horizontally.
                cellWidth = size.Width;
                along += size.Width + gap;
                break;
            case Arrangement::Column:
                y = along;
                cellHeight = size.Height;
                along += size.Height + gap;
                break;
            case Arrangement::Grid:
                // Cells fill row by row: with 3 columns, tile 5 goes to column 2 of row 1, both
                // counted from 0.
                x = k % columns * (widest + gap);
                y = k / columns * (tallest + gap);
                break;
        }
        x += Offset(cellWidth, size.Width, options.Placement);
        y += Offset(cellHeight, size.Height, options.Placement);
        tiles_.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y), size.Width, size.Height});
    }
}

// An index outside the layout is answered with false, whereas Tile does not check its index.
bool Layout::Fits(int32_t index, int32_t width, int32_t height) const {
    if (index < 0 || index >= Count()) return false;
    const TileRect& tile = Tile(index);
    return tile.Width == width && tile.Height == height;
}

}  // namespace join

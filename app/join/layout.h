// Where the tiles of a join go: the canvas size and one rectangle per tile, computed
// once from the options and the images' sizes. The default options give one row of
// equal tiles, edge to edge, on white.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace join {

using pngcodec::Exception;

enum class Arrangement { Row, Column, Grid };
enum class Align { Start, Center, End };

// The colour under transparent pixels, in gaps and in empty cells; or none at all,
// when the strip keeps every image's alpha.
struct Background {
    bool Transparent = false;
    uint8_t Red = 255, Green = 255, Blue = 255;
    bool operator==(const Background&) const = default;
};

struct LayoutOptions {
    Arrangement Arrange = Arrangement::Row;
    int32_t Columns = 1;  // for Grid: at least 1
    int32_t Gap = 0;      // pixels between neighbouring tiles, not around the border
    Background Fill;
    // Images of different sizes: rows as tall as their tallest image, columns as
    // wide as their widest, grid cells as large as the largest image.
    bool MixedSizes = false;
    Align Placement = Align::Start;  // an image in its row, column or cell
    bool operator==(const LayoutOptions&) const = default;
};

struct TileSize {
    int32_t Width = 0;
    int32_t Height = 0;
};

// An image's own rectangle on the canvas.
struct TileRect {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

namespace text {
// The canvas size, in 64 bits since it may be what does not fit.
std::string CanvasTooLarge(int64_t width, int64_t height);
}  // namespace text

// The canvas would exceed what a PNG, the encoder or the pixel store limit allows.
class ECanvasTooLarge : public Exception {
public:
    using Exception::Exception;
};

class Layout {
public:
    // sizes: one per tile, in order, each at least 1 x 1. Raises ECanvasTooLarge; with
    // the default options, the codec's out-of-resources error, as the plain join did,
    // with the reason (the size, and the bytes and the store limit when over it). A
    // canvas that is never held whole (streamed) is not bound by the store limit.
    Layout(const LayoutOptions& options, const std::vector<TileSize>& sizes, bool heldWhole = true);

    const LayoutOptions& Options() const { return options_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Count() const { return static_cast<int32_t>(tiles_.size()); }
    // 0 <= index < Count().
    const TileRect& Tile(int32_t index) const { return tiles_[static_cast<size_t>(index)]; }
    // Whether an image of this size is the one the layout planned for tile index.
    bool Fits(int32_t index, int32_t width, int32_t height) const;

private:
    LayoutOptions options_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<TileRect> tiles_;
};

}  // namespace join

// The canvas a join draws its tiles on, and the image it becomes for saving: a 24-bit
// bitmap where each tile is drawn over the background colour, or, for a transparent
// background, an RGBA image that takes each tile's colours and alpha as they are.
#pragma once

#include <memory>

#include "app/join/layout.h"
#include "codec/pngimage.h"

namespace join {

using pngcodec::TPNGObject;

class StripCanvas {
public:
    virtual ~StripCanvas() = default;

    // Takes the next tile's image and draws it where it can before its place is known
    // (the working bitmap); returns its size. The image is released by Put.
    virtual TileSize Stage(std::unique_ptr<TPNGObject> image) = 0;
    // Makes the strip for the layout, filled with the background. Once, before Put.
    virtual void Start(const Layout& layout) = 0;
    // Puts the staged tile at its rectangle, which lies inside the strip.
    virtual void Put(const TileRect& tile) = 0;
    // The last tile is on the strip: what only drawing needed goes.
    virtual void DonePlacing() = 0;
    // The strip as an image to save; the canvas is spent afterwards.
    virtual std::unique_ptr<TPNGObject> TakeImage() = 0;
};

std::unique_ptr<StripCanvas> MakeStripCanvas(const Background& background);
// A canvas that draws each tile as the strip canvas of background does, raising what it
// raises, but onto a strip of the tile's own size, made anew for each: the checks of a
// join in memory without the memory of its strip. TakeImage gives nothing.
std::unique_ptr<StripCanvas> MakeCheckingCanvas(const Background& background);

}  // namespace join

// What the sheet maker does with a frame's pixels: the box that trimming keeps, the
// test for identical frames, and the copy onto a page with its edges extruded.
#pragma once

#include <cstdint>

#include "app/sheet/rgba_image.h"

namespace sheet {

// The smallest box holding every pixel whose alpha is not 0; for an image with none,
// its top left pixel (a frame keeps at least one pixel).
Box AlphaBox(const RgbaImage& image);

// A fingerprint of the pixels in box, and their size: frames with other pixels get
// other fingerprints but for a chance of about 2^-128.
struct Fingerprint {
    uint32_t w = 0, h = 0;
    uint64_t first = 0, second = 0;
    bool operator==(const Fingerprint&) const = default;
};
Fingerprint FingerprintOf(const RgbaImage& image, const Box& box);

bool SamePixels(const RgbaImage& a, const Box& boxA, const RgbaImage& b, const Box& boxB);

// Copies the pixels in box onto page with their top left corner at (x, y), then
// repeats the frame's outer rows and columns extrude times around it (corners take
// the corner pixel). The page must hold the frame and its extrusion.
void PutFrame(RgbaImage& page, uint32_t x, uint32_t y, const RgbaImage& image, const Box& box, uint32_t extrude);

// The pixels in box turned a quarter, clockwise or not: a box.h x box.w image.
RgbaImage Turned(const RgbaImage& image, const Box& box, bool clockwise);

// Colour multiplied by alpha, rounded to nearest; and back, as near as 8 bits allow
// (a clear pixel comes back black).
void Premultiply(RgbaImage& image);
void Unpremultiply(RgbaImage& image);

}  // namespace sheet

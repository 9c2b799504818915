/*
 * Works on frames as rows of four-byte pixels with alpha last. AlphaBox finds the part of an image
 * worth keeping, and FingerprintOf and SamePixels compare such parts by digest or byte by byte.
 * PutFrame and Turned copy a part onto a page or into a new image, while Premultiply and
 * Unpremultiply change a whole image in place. A box passed in must lie inside its image, as
 * nothing here checks it.
 */
#include "app/sheet/frame_pixels.h"

#include <algorithm>
#include <cstring>

namespace sheet {

Box AlphaBox(const RgbaImage& image) {
    uint32_t left = image.width, right = 0, top = image.height, bottom = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.Pixel(0, y);
        uint32_t first = image.width, last = 0;
        for (uint32_t x = 0; x < image.width; ++x) {
            if (row[x * 4 + 3] == 0) continue;
            if (first == image.width) first = x;
            last = x;
        }
        if (first == image.width) continue;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        // Rows come in rising order, so the latest row with a visible pixel is the bottom.
        bottom = y;
    }
    // No row lowered top, so every pixel is clear; the box shrinks to one pixel, or to zero along
    // a side that is itself zero.
    if (top == image.height) return {0, 0, std::min<uint32_t>(1, image.width), std::min<uint32_t>(1, image.height)};
    return {left, top, right - left + 1, bottom - top + 1};
}

namespace {

// Two 64-bit multiply-xorshift lanes with independent constants.
struct Lane {
    uint64_t state;
    uint64_t multiplier;
    void Add(uint64_t value) {
        state = (state ^ value) * multiplier;
        state ^= state >> 29;
    }
};

}  // namespace

Fingerprint FingerprintOf(const RgbaImage& image, const Box& box) {
    Lane first{0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull};
    Lane second{0xD6E8FEB86659FD93ull, 0x94D049BB133111EBull};
    for (uint32_t y = 0; y < box.h; ++y) {
        const uint8_t* row = image.Pixel(box.x, box.y + y);
        const size_t bytes = size_t{box.w} * 4;
        size_t k = 0;
        for (; k + 8 <= bytes; k += 8) {
            uint64_t value;
            std::memcpy(&value, row + k, 8);
            first.Add(value);
            second.Add(value + 0x632BE59BD9B4E019ull);
        }
        // A row's bytes are a multiple of 4, so the tail is one pixel or nothing. It is added even
        // when empty, as it brings in the row number.
        uint64_t tail = 0;
        std::memcpy(&tail, row + k, bytes - k);
        first.Add(tail ^ (uint64_t{y} << 32));
        second.Add(tail + y);
    }
    return {box.w, box.h, first.state, second.state};
}

bool SamePixels(const RgbaImage& a, const Box& boxA, const RgbaImage& b, const Box& boxB) {
    if (boxA.w != boxB.w || boxA.h != boxB.h) return false;
    for (uint32_t y = 0; y < boxA.h; ++y)
        if (std::memcmp(a.Pixel(boxA.x, boxA.y + y), b.Pixel(boxB.x, boxB.y + y), size_t{boxA.w} * 4) != 0)
            return false;
    return true;
}

void PutFrame(RgbaImage& page, uint32_t x, uint32_t y, const RgbaImage& image, const Box& box, uint32_t extrude) {
    const size_t rowBytes = size_t{box.w} * 4;
    for (uint32_t row = 0; row < box.h; ++row) {
        uint8_t* out = page.Pixel(x, y + row);
        std::memcpy(out, image.Pixel(box.x, box.y + row), rowBytes);
        for (uint32_t k = 1; k <= extrude; ++k) {
            std::memcpy(out - size_t{k} * 4, out, 4);
            std::memcpy(out + rowBytes + size_t{k - 1} * 4, out + rowBytes - 4, 4);
        }
    }
    if (extrude == 0) return;
    // The rows above and below repeat the outer rows, their extruded ends included.
    const size_t wide = rowBytes + size_t{extrude} * 8;
    // Needs box.h of at least 1, and x and y no smaller than extrude, or the unsigned sums wrap.
    // For a frame 3 pixels wide with extrude 2, each row copied is 12 + 16 = 28 bytes, 7 pixels.
    const uint8_t* topRow = page.Pixel(x - extrude, y);
    const uint8_t* bottomRow = page.Pixel(x - extrude, y + box.h - 1);
    for (uint32_t k = 1; k <= extrude; ++k) {
        std::memcpy(page.Pixel(x - extrude, y - k), topRow, wide);
        std::memcpy(page.Pixel(x - extrude, y + box.h - 1 + k), bottomRow, wide);
    }
}

RgbaImage Turned(const RgbaImage& image, const Box& box, bool clockwise) {
    // For a 3 x 2 box turned clockwise, (0, 0) goes to (1, 0) and (2, 0) to (1, 2); turned the
    // other way, (0, 0) goes to (0, 2).
    RgbaImage out = RgbaImage::Blank(box.h, box.w);
    for (uint32_t y = 0; y < box.h; ++y)
        for (uint32_t x = 0; x < box.w; ++x) {
            // Clockwise the top row becomes the right column, read downwards.
            const uint32_t toX = clockwise ? box.h - 1 - y : y, toY = clockwise ? x : box.w - 1 - x;
            std::memcpy(out.Pixel(toX, toY), image.Pixel(box.x + x, box.y + y), 4);
        }
    return out;
}

void Premultiply(RgbaImage& image) {
    for (size_t k = 0; k < image.rgba.size(); k += 4) {
        const unsigned alpha = image.rgba[k + 3];
        for (size_t c = 0; c < 3; ++c) image.rgba[k + c] = static_cast<uint8_t>((image.rgba[k + c] * alpha + 127) / 255);
    }
}

void Unpremultiply(RgbaImage& image) {
    for (size_t k = 0; k < image.rgba.size(); k += 4) {
        const unsigned alpha = image.rgba[k + 3];
        // Colour above alpha would pass 255, hence the cap. Rounding loses a little: 200 at alpha
        // 128 is stored as 100 and comes back as 25564 / 128 = 199.
        for (size_t c = 0; c < 3; ++c)
            image.rgba[k + c] =
                alpha == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (image.rgba[k + c] * 255u + alpha / 2) / alpha));
    }
}

}  // namespace sheet

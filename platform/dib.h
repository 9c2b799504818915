// Device-independent bitmap layout: the 40-byte header, colour table entries, and a
// zero-filled pixel block that can be shared between bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pngcodec {

// Natural alignment gives exactly the 40-byte layout; no packing needed.
struct TBitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;  // positive: rows bottom-up; negative: top-down
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

struct TRGBQuad {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

// Header plus a full 256-entry colour table: 1064 bytes.
struct TBitmapInfo {
    TBitmapInfoHeader bmiHeader;
    TRGBQuad bmiColors[256];
};
static_assert(sizeof(TBitmapInfoHeader) == 40);
static_assert(sizeof(TBitmapInfo) == 1064);

inline constexpr uint32_t BI_RGB = 0;

// Bytes per DIB row: rows start on 4-byte boundaries. 64-bit so that a lying
// size cannot overflow; callers check the result before allocating.
inline int64_t DibRowStride(int64_t bitCount, int64_t width) {
    return ((bitCount * width + 31) & ~int64_t{31}) / 8;
}

// Zero-filled pixel memory at a fixed address. Large blocks come straight from the
// system as untouched zero pages, so a block costs resident memory only where rows
// are written. Throws std::bad_alloc when the memory cannot be had.
class TPixelBlock {
public:
    explicit TPixelBlock(size_t size);
    ~TPixelBlock();
    TPixelBlock(const TPixelBlock&) = delete;
    TPixelBlock& operator=(const TPixelBlock&) = delete;

    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
};

using TPixelBlockRef = std::shared_ptr<TPixelBlock>;

// Copy-on-write: gives `block` a copy of its pixels of its own when others share it.
// Throws std::bad_alloc when the copy cannot be had; `block` is unchanged then.
void UnshareBlock(TPixelBlockRef& block);

}  // namespace pngcodec

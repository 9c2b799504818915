// Reading and writing runs of pixels in every row layout, and pixel blocks shared
// between bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/gdi.h"
#include "platform/pixel_rows.h"

using namespace pngcodec;

namespace {

// Literal rows and the indices they hold, leftmost pixel in the high bits.
struct IndexedRow {
    uint16_t bitCount;
    std::vector<uint8_t> bytes;
    // The number of indices is the row's width in pixels; the byte count cannot give it, because
    // the last byte may be only partly used.
    std::vector<uint32_t> indices;
};

// The 1-bit row has ten pixels, so the low six bits of its second byte are padding; the 4-bit row
// has five, so the 7 in 0x37 is never a pixel. Every row needs at least four pixels, since the
// gather test reads column 3.
const IndexedRow IndexedRows[] = {
    {1, {0b10110010, 0b01000000}, {1, 0, 1, 1, 0, 0, 1, 0, 0, 1}},
    {4, {0x1A, 0xF0, 0x37}, {0x1, 0xA, 0xF, 0x0, 0x3}},
    {8, {9, 200, 0, 255}, {9, 200, 0, 255}},
};

// The bytes are copied, so the block stays valid after the vector is gone and writes to one do not
// reach the other.
std::shared_ptr<TPixelBlock> BlockOf(const std::vector<uint8_t>& bytes) {
    auto block = std::make_shared<TPixelBlock>(bytes.size());
    std::memcpy(block->Data(), bytes.data(), bytes.size());
    return block;
}

}  // namespace

// Every run of every row, so that starts and ends fall inside and across bytes.
TEST(PixelRows, ReadIndicesOfEveryRun) {
    for (const IndexedRow& row : IndexedRows) {
        const int64_t width = static_cast<int64_t>(row.indices.size());
        for (int64_t x = 0; x < width; ++x)
            for (int64_t n = 0; x + n <= width; ++n) {
                // One extra element holds a marker larger than any 8-bit index, so a write past
                // the run is noticed. It also lets n = 0 be tested, where nothing may be written
                // at all.
                std::vector<uint32_t> out(static_cast<size_t>(n) + 1, 0xDEAD);
                gdi::ReadIndices(row.bytes.data(), row.bitCount, x, n, out.data());
                for (int64_t i = 0; i < n; ++i)
                    EXPECT_EQ(out[i], row.indices[x + i]) << row.bitCount << " bits, x " << x << " n " << n;
                EXPECT_EQ(out[n], 0xDEADu) << "written past the run";
            }
    }
}

TEST(PixelRows, GatherIndicesAndColorsFollowTheColumns) {
    uint32_t table[256];
    // Multiplication binds before the exclusive or, so index 1 gives 0x010101 ^ 0x5A0000 =
    // 0x5B0101. Each index gets its own colour, and none equals the bare index.
    for (uint32_t i = 0; i < 256; ++i) table[i] = 0x10101 * i ^ 0x5A0000;
    const int32_t xs[] = {3, 0, 0, 2, 1};  // repeated and backwards, as a shrink or mirror reads; within every row
    for (const IndexedRow& row : IndexedRows) {
        uint32_t indices[5], colors[5];
        gdi::GatherIndices(row.bytes.data(), row.bitCount, xs, 5, indices);
        gdi::GatherColors(row.bytes.data(), row.bitCount, table, xs, 5, colors);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(indices[i], row.indices[xs[i]]) << row.bitCount << " bits, column " << xs[i];
            EXPECT_EQ(colors[i], table[row.indices[xs[i]]]) << row.bitCount << " bits, column " << xs[i];
        }
    }
}

// Blue, green, red in memory; the fourth byte of 32 bits is not a colour.
TEST(PixelRows, ReadColorsOfTruecolorRows) {
    const uint8_t row24[] = {1, 2, 3, 10, 20, 30, 0xFF, 0, 0x80};
    const uint8_t row32[] = {1, 2, 3, 0xEE, 10, 20, 30, 0x11, 0xFF, 0, 0x80, 0xFF};
    // The first byte in memory lands in the low byte of the value: 10, 20, 30 becomes 0x1E140A.
    // The fourth bytes 0xEE and 0x11 must not appear in the result.
    const uint32_t expected[] = {0x030201, 0x1E140A, 0x8000FF};
    // Both arrays decay to pointers inside the pair, which gives the two elements one type despite
    // their different lengths. The colour table is null below because these rows hold colours, not
    // indices.
    for (auto [bits, row] : {std::pair{uint16_t{24}, row24}, std::pair{uint16_t{32}, row32}}) {
        uint32_t out[3];
        gdi::ReadColors(row, bits, nullptr, 0, 3, out);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], expected[i]) << bits << " bits, pixel " << i;
        // Starting at pixel 2 checks the offset into the row, 6 bytes at 24 bits and 8 bytes at
        // 32.
        gdi::ReadColors(row, bits, nullptr, 2, 1, out);
        EXPECT_EQ(out[0], expected[2]) << bits;
        const int32_t xs[] = {2, 0};
        gdi::GatherColors(row, bits, nullptr, xs, 2, out);
        EXPECT_EQ(out[0], expected[2]) << bits;
        EXPECT_EQ(out[1], expected[0]) << bits;
    }
}

// A write changes its run only: the pixels sharing its first and last bytes keep theirs.
TEST(PixelRows, WriteIndicesTouchesOnlyTheRun) {
    for (const IndexedRow& row : IndexedRows) {
        const int64_t width = static_cast<int64_t>(row.indices.size());
        // Largest index the row can hold, 1, 15 or 255, which also serves as the mask for the
        // expected values.
        const uint32_t top = (1u << row.bitCount) - 1;
        for (int64_t x = 0; x < width; ++x)
            for (int64_t n = 1; x + n <= width; ++n) {
                // Each run starts from a fresh copy, otherwise earlier writes would spoil the
                // pixels expected to be unchanged.
                std::vector<uint8_t> bytes = row.bytes;
                std::vector<uint32_t> in(static_cast<size_t>(n));
                // Bits above the bit count are dropped.
                for (int64_t i = 0; i < n; ++i) in[i] = row.indices[x + i] + 1 + (top + 1) * 3;
                // Each value is the old index plus one with extra high bits: at 4 bits, 0xF
                // becomes 15 + 1 + 48 = 64, whose low four bits are 0. As the new index always
                // differs from the old one, a pixel that was skipped shows up.
                gdi::WriteIndices(bytes.data(), row.bitCount, x, n, in.data());
                std::vector<uint32_t> back(static_cast<size_t>(width));
                // Reads the whole row, not just the run, so that damage to neighbours is seen.
                // This relies on ReadIndices being right, which the earlier test checks against
                // literal rows.
                gdi::ReadIndices(bytes.data(), row.bitCount, 0, width, back.data());
                for (int64_t i = 0; i < width; ++i) {
                    const bool inRun = i >= x && i < x + n;
                    EXPECT_EQ(back[i], inRun ? (row.indices[i] + 1) & top : row.indices[i])
                        << row.bitCount << " bits, x " << x << " n " << n << ", pixel " << i;
                }
            }
    }
}

TEST(PixelReader, ReadsRowsFromTheTopWhicheverWayTheyLie) {
    for (bool topDown : {false, true}) {
        gdi::TGdiBitmap bitmap;
        bitmap.Width = 5;
        bitmap.Height = 2;
        bitmap.BitCount = 4;
        bitmap.TopDown = topDown;
        // Five 4-bit pixels need 20 bits, so three bytes, padded to four.
        bitmap.Stride = 4;
        const std::vector<uint8_t> first = {0x12, 0x34, 0x50, 0}, second = {0xF0, 0x00, 0xE0, 0};
        std::vector<uint8_t> memory = topDown ? first : second;
        // `first` is the top row of the picture in both passes; only its place in memory changes,
        // leading when top-down and trailing otherwise.
        memory.insert(memory.end(), (topDown ? second : first).begin(), (topDown ? second : first).end());
        bitmap.Pixels = BlockOf(memory);
        // Entries are blue, green, red, so index i reads as i * 0x030201; index 5 gives 0x0F0A05.
        // The 0xAA in the fourth byte must not leak into the colour.
        for (uint32_t i = 0; i < 16; ++i) bitmap.Colors[i] = {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 0xAA};

        const gdi::TPixelReader reader(bitmap);
        ASSERT_TRUE(reader.Valid());
        const uint32_t rows[2][5] = {{1, 2, 3, 4, 5}, {15, 0, 0, 0, 14}};
        for (int32_t y = 0; y < 2; ++y) {
            uint32_t out[5];
            reader.ReadColors(y, 0, 5, out);
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(out[x], rows[y][x] * 0x030201) << "top-down " << topDown << ", " << x << "," << y;
        }
    }
}

// The fields of a bitmap are not trusted to lie inside its pixel block.
TEST(PixelReader, RefusesBitmapsItCannotRead) {
    struct Case {
        const char* name;
        int32_t width, height;
        uint16_t bitCount;
        int64_t stride;
        size_t blockSize;  // 0: no pixel block
        bool valid;
    };
    // Three 24-bit pixels take 9 bytes, so a stride of 8 is too short, while 12 over two rows
    // needs exactly 24 bytes and 23 is one too few. The 16-bit case has a large enough block,
    // leaving its depth as the only reason to refuse. A stride of 1 is accepted, so rows need not
    // be aligned to four bytes.
    const Case cases[] = {
        {"fits exactly", 3, 2, 24, 12, 24, true},
        {"1 bit, one byte per row", 8, 2, 1, 1, 2, true},
        {"no pixels", 3, 2, 24, 12, 0, false},
        {"16 bits", 3, 2, 16, 8, 16, false},
        {"no width", 0, 2, 24, 12, 24, false},
        {"negative height", 3, -2, 24, 12, 24, false},
        {"stride shorter than a row", 3, 2, 24, 8, 24, false},
        {"stride past the block", 3, 2, 24, 12, 23, false},
        {"huge stride", 3, 2, 24, INT64_MAX / 2, 24, false},
    };
    for (const Case& c : cases) {
        gdi::TGdiBitmap bitmap;
        bitmap.Width = c.width;
        bitmap.Height = c.height;
        bitmap.BitCount = c.bitCount;
        bitmap.Stride = c.stride;
        if (c.blockSize) bitmap.Pixels = std::make_shared<TPixelBlock>(c.blockSize);
        EXPECT_EQ(gdi::TPixelReader(bitmap).Valid(), c.valid) << c.name;
    }
}

namespace {

// Every call allocates a separate block, so two bitmaps made here have the same pixels address
// only after SharePixels. The cases below count on width 3 giving a stride of 12.
gdi::TGdiBitmap Bitmap24(int32_t width, int32_t height, bool topDown = false) {
    gdi::TGdiBitmap bitmap;
    bitmap.Width = width;
    bitmap.Height = height;
    bitmap.BitCount = 24;
    bitmap.TopDown = topDown;
    bitmap.Stride = DibRowStride(24, width);
    bitmap.Pixels = std::make_shared<TPixelBlock>(static_cast<size_t>(bitmap.Stride * height));
    return bitmap;
}

}  // namespace

TEST(SharePixels, OnlyMatchingLayoutsShare) {
    struct Case {
        const char* name;
        // Applied to the source alone, after both bitmaps were built alike, so each case differs
        // from the target in just what the function alters.
        void (*change)(gdi::TGdiBitmap& from);
        bool shares;
    };
    // Three 32-bit pixels also take 12 bytes, so in that case the stride and size match and only
    // the bit count can cause the refusal.
    const Case cases[] = {
        {"same layout", [](gdi::TGdiBitmap&) {}, true},
        {"32 bits", [](gdi::TGdiBitmap& b) { b.BitCount = 32, b.Stride = 12; }, false},
        {"8 bits", [](gdi::TGdiBitmap& b) { b.BitCount = 8, b.Stride = 4; }, false},
        {"other width", [](gdi::TGdiBitmap& b) { b.Width = 2; }, false},
        {"other height", [](gdi::TGdiBitmap& b) { b.Height = 1; }, false},
        {"other stride", [](gdi::TGdiBitmap& b) { b.Stride = 16; }, false},
        {"other row order", [](gdi::TGdiBitmap& b) { b.TopDown = true; }, false},
        {"no pixels", [](gdi::TGdiBitmap& b) { b.Pixels.reset(); }, false},
    };
    for (const Case& c : cases) {
        gdi::TGdiBitmap from = Bitmap24(3, 2), to = Bitmap24(3, 2);
        c.change(from);
        // Remembered before the call, because a refused share must leave the target on the block
        // it had.
        const uint8_t* own = to.Bits();
        EXPECT_EQ(gdi::SharePixels(from, to), c.shares) << c.name;
        EXPECT_EQ(to.Bits(), c.shares ? from.Bits() : own) << c.name;
    }
    // Top-down is no obstacle in itself; the row orders only have to be equal.
    gdi::TGdiBitmap from = Bitmap24(3, 2, true), to = Bitmap24(3, 2, true);
    EXPECT_TRUE(gdi::SharePixels(from, to)) << "both top-down";
}

TEST(SharePixels, UnshareCopiesOnlyWhatIsShared) {
    gdi::TGdiBitmap from = Bitmap24(3, 2), to = Bitmap24(3, 2);
    const uint8_t* own = from.Bits();
    // Nothing else holds this block yet, so there is nothing to copy: the call returns false and
    // the address stays the same.
    EXPECT_FALSE(gdi::UnsharePixels(from));
    EXPECT_EQ(from.Bits(), own);

    // Written before sharing so that `to` can get the value only through the shared block, and
    // keep it only if unsharing copies the contents.
    from.Bits()[5] = 0x42;
    ASSERT_TRUE(gdi::SharePixels(from, to));
    EXPECT_TRUE(gdi::UnsharePixels(to));
    EXPECT_NE(to.Bits(), from.Bits());
    EXPECT_EQ(to.Bits()[5], 0x42);
    // A write after the split must stay in `to`; the next check would read 0x17 if both still used
    // one block.
    to.Bits()[5] = 0x17;
    EXPECT_EQ(from.Bits()[5], 0x42);
    EXPECT_FALSE(gdi::UnsharePixels(from)) << "its block is its own again";
}

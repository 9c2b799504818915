// The row writer and drawn rows, the two halves of a strip streamed band by band: the
// writer's files decoded by libpng, and its bytes against the bitmap image's save; the
// drawn rows against drawing the loaded image, over PngSuite and in bands of any height.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/drawn_rows.h"
#include "codec/png_writer.h"
#include "codec/pngimage.h"
#include "platform/graphics.h"
#include "support/decode_helpers.h"
#include "support/layout_cases.h"
#include "support/libpng_oracle.h"
#include "support/shared_data.h"

namespace {

using namespace pngcodec;
using namespace testpng;

// Takes bits 24 to 31 of each draw, one draw per byte, so count bytes cost count draws.
Bytes Varied(size_t count, uint32_t seed) {
    TestRandom random(seed);
    Bytes out(count);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random.Next() >> 24);
    return out;
}

// Rows holds info.height rows of writer.RowBytes() bytes each, back to back, with samples in the
// file's order. Each row is copied into the writer's own buffer, and WriteRow then takes it from
// there. Row() is asked for again every time, so nothing here relies on the buffer staying in one
// place.
Bytes WriteRows(const ImageInfo& info, const Bytes& rows, const WriteOptions& options = {}) {
    TMemoryStream stream;
    PngRowWriter writer(stream, info, options);
    for (uint32_t y = 0; y < info.height; ++y) {
        std::memcpy(writer.Row(), rows.data() + y * writer.RowBytes(), writer.RowBytes());
        writer.WriteRow();
    }
    // Finish has to come before the stream is read, since the file is complete only after it.
    writer.Finish();
    return stream.Bytes();
}

TEST(PngRowWriter, EveryFormatReadsBackInLibpng) {
    struct Format {
        uint8_t colorType, bitDepth;
    };
    // Colour type 3 is left out because the writer refuses it for want of a palette.
    const Format formats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16},
                              {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    for (const Format& f : formats) {
        SCOPED_TRACE(std::to_string(f.colorType) + "/" + std::to_string(f.bitDepth));
        // A width of 21 makes the packed rows end inside a byte: 21 bits at depth 1 use 5 bits of
        // the last byte, 42 bits at depth 2 use 2, and 84 bits at depth 4 use 4.
        ImageInfo info{21, 9, f.bitDepth, f.colorType, false};
        const size_t rowBytes = PackedRowLength(info.width, f.colorType, f.bitDepth);
        // Depths stay below 31, so each format gets a seed of its own, such as 70 for type 2 at
        // depth 8.
        Bytes rows = Varied(rowBytes * info.height, f.colorType * 31u + f.bitDepth);
        WriteOptions options;
        options.filters = 0x1F;
        const Bytes png = WriteRows(info, rows, options);
        LibpngImage decoded;
        std::string error;
        ASSERT_TRUE(DecodeWithLibpng(png, decoded, error)) << error;
        // Bits past the last pixel are written as zero; libpng hands them out as read.
        const int usedBits = int(info.width) * f.bitDepth * (f.colorType == 2 ? 3 : f.colorType == 4 ? 2 : f.colorType == 6 ? 4 : 1) % 8;
        // With 5 used bits, 0xFF00 >> 5 is 0x7F8, whose low byte 0xF8 keeps the top five bits of
        // the row's last byte. When usedBits is 0 the row fills its bytes, and the same shift
        // would give a mask of 0 and wipe real samples, hence the test.
        if (usedBits)
            for (uint32_t y = 0; y < info.height; ++y) rows[(y + 1) * rowBytes - 1] &= uint8_t(0xFF00u >> usedBits);
        EXPECT_EQ(decoded.raw, rows);
    }
}

// The strip a join saves: what TPNGObject writes for a 24-bit and an RGBA image.
TEST(PngRowWriter, WritesTheBytesTheBitmapImageSaves) {
    const uint32_t width = 70, height = 33;
    for (const bool alpha : {false, true}) {
        for (const uint8_t filters : {uint8_t(FilterBit(pfSub)), uint8_t(0x1F), uint8_t(FilterBit(pfUp))}) {
            SCOPED_TRACE(std::string(alpha ? "rgba" : "rgb") + " filters " + std::to_string(filters));
            TPNGObject image;
            if (alpha) MakeTransparentImage(image, width, height);
            else {
                TBitmap bitmap;
                bitmap.SetPixelFormat(TPixelFormat::pf24bit);
                bitmap.SetWidth(width);
                bitmap.SetHeight(height);
                // The bitmap's pixels are never set: it only gives the image its size and format,
                // and the loop below overwrites every pixel.
                image.Assign(&bitmap);
            }
            TChunkIHDR& header = *image.Header();
            const Bytes bgr = Varied(size_t{width} * 3 * height, 9);
            Bytes rows;
            for (uint32_t y = 0; y < height; ++y) {
                // The store is addressed row by row, so the test assumes nothing about the
                // distance between rows, while bgr is packed with no gaps.
                uint8_t* store = image.RowAddress(int32_t(y));
                for (uint32_t x = 0; x < width; ++x) {
                    const uint8_t* c = &bgr[(y * width + x) * 3];
                    std::memcpy(store + 3 * x, c, 3);
                    rows.insert(rows.end(), {c[2], c[1], c[0]});
                    if (alpha) {
                        // The largest value is 69 * 3 + 32 = 239, so alpha never wraps in its byte
                        // and differs between neighbouring pixels.
                        header.AlphaPlane[y * width + x] = uint8_t(x * 3 + y);
                        rows.push_back(uint8_t(x * 3 + y));
                    }
                }
            }
            for (const bool fast : {false, true}) {
                image.FilterSet = filters;
                image.FastDeflate = fast;
                TMemoryStream saved;
                image.SaveToStream(saved);
                WriteOptions options;
                options.filters = filters;
                options.fast = fast;
                // Whole files are compared, so chunk layout and compressed bytes must agree as
                // well as pixels. The level in options stays at its default, which therefore has
                // to produce the same stream as the image's own save.
                EXPECT_EQ(WriteRows({width, height, 8, uint8_t(alpha ? 6 : 2), false}, rows, options), saved.Bytes())
                    << (fast ? "fast" : "level 7");
            }
        }
    }
}

// Rows in a bitmap's blue-green-red order: widths around the five pixels copied at a
// time, read back in libpng as RGB.
TEST(PngRowWriter, BgrRowsAreWrittenAsRgb) {
    // Widths 1 and 4 never fill a group of five, 5 and 10 fill groups exactly, 6 and 11 leave one
    // pixel over, and 37 leaves two after seven groups.
    for (const uint32_t width : {1u, 4u, 5u, 6u, 10u, 11u, 37u}) {
        const uint32_t height = 3;
        const Bytes bgr = Varied(size_t{width} * 3 * height, width);
        Bytes rgb;
        for (size_t p = 0; p < bgr.size(); p += 3) rgb.insert(rgb.end(), {bgr[p + 2], bgr[p + 1], bgr[p]});
        TMemoryStream stream;
        PngRowWriter writer(stream, {width, height, 8, 2, false});
        for (uint32_t y = 0; y < height; ++y) writer.WriteBgrRow(bgr.data() + size_t{y} * width * 3);
        writer.Finish();
        Bytes decoded;
        std::string error;
        ASSERT_TRUE(DecodeWithLibpngAs(stream.Bytes(), LibpngFormat::Stored, decoded, error)) << error;
        EXPECT_EQ(decoded, rgb) << width << " pixels";
    }
    TMemoryStream stream;
    PngRowWriter rgba(stream, {2, 1, 8, 6, false});
    // Eight bytes are a full row of two RGBA pixels, so the refusal is about the colour type and
    // not a short buffer.
    const Bytes row(8, 1);
    EXPECT_THROW(rgba.WriteBgrRow(row.data()), std::invalid_argument);
    EXPECT_EQ(rgba.RowsWritten(), 0u);
}

TEST(PngRowWriter, RefusesWhatItCannotWriteAndCountsTheRows) {
    TMemoryStream stream;
    EXPECT_THROW(PngRowWriter(stream, {4, 4, 8, 2, true}), EPNGUnknownInterlace);
    EXPECT_THROW(PngRowWriter(stream, {0, 4, 8, 2, false}), EPngInvalidIHDR);
    EXPECT_THROW(PngRowWriter(stream, {4, 4, 3, 2, false}), EPngInvalidIHDR);
    // One more than 2^31 - 1, the largest width PNG allows.
    EXPECT_THROW(PngRowWriter(stream, {0x80000000u, 1, 8, 2, false}), EPngInvalidIHDR);
    WriteOptions tooHigh;
    // One above zlib's highest level, 9.
    tooHigh.level = 10;
    EXPECT_THROW(PngRowWriter(stream, {4, 4, 8, 2, false}, tooHigh), EPngError);
    EXPECT_THROW(PngRowWriter(stream, {4, 4, 8, 3, false}), EPngInvalidIHDR);  // no palette to write
    EXPECT_EQ(stream.Size(), 0);  // nothing before the refusal

    PngRowWriter writer(stream, {4, 2, 8, 2, false});
    writer.WriteRow();
    // Finishing after one of two rows raises but does not end the writer: the missing row is still
    // accepted below, and the later Finish succeeds. The surplus third row is refused without
    // being counted.
    EXPECT_THROW(writer.Finish(), EPngError);
    writer.WriteRow();
    EXPECT_THROW(writer.WriteRow(), EPngError);
    EXPECT_EQ(writer.RowsWritten(), 2u);
    EXPECT_NO_THROW(writer.Finish());
}

// What drawing the loaded image over a colour shows, and its decoded RGBA rows.
struct Drawn {
    Bytes bgr;   // the canvas rows, top first
    Bytes rgba;
};

// Copies three bytes per pixel from each scan line, so padding at the end of a bitmap row never
// reaches the comparison. The bitmap must be 24-bit.
Bytes CanvasRows(TBitmap& bitmap) {
    Bytes rows;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        rows.insert(rows.end(), row, row + 3 * bitmap.GetWidth());
    }
    return rows;
}

// The size is set before the fill so that the clip rectangle covers the whole bitmap. Returns the
// bitmap it was given, which lets the caller chain the drawing onto it.
TBitmap& Canvas(TBitmap& bitmap, int32_t width, int32_t height, TColor colour) {
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    bitmap.Canvas().BrushColor = colour;
    bitmap.Canvas().FillRect(bitmap.Canvas().ClipRect());
    return bitmap;
}

Drawn DrawWhole(const Bytes& png, TColor colour) {
    TPNGObject image;
    LoadPng(image, png);
    TBitmap bitmap;
    // The canvas is two pixels wider than the image, which is drawn at x = 1. That leaves a column
    // of plain colour on each side, where a draw that strays sideways would show.
    Canvas(bitmap, image.GetWidth() + 2, image.GetHeight(), colour).Canvas().Draw(1, 0, &image);
    Drawn drawn{CanvasRows(bitmap), Bytes(size_t(image.GetWidth()) * image.GetHeight() * 4)};
    TDecodedRowReader rows(image);
    for (int32_t y = 0; y < image.GetHeight(); ++y)
        rows.ReadRow(y, TDecodedRowReader::TLayout::Rgba, drawn.rgba.data() + size_t(y) * image.GetWidth() * 4);
    return drawn;
}

// The same through drawn rows, band by band.
Drawn DrawInBands(const Bytes& png, TColor colour, int32_t band) {
    Drawn drawn;
    // Drawing and reading RGBA both use up rows, so each result needs its own pass with a fresh
    // stream and reader.
    for (const bool rgba : {false, true}) {
        TMemoryStream stream(png.data(), png.size());
        DrawnRows rows(stream, band);
        const int32_t width = rows.Width(), height = rows.Height();
        TBitmap bitmap;
        Canvas(bitmap, width + 2, band, colour);
        Bytes out(size_t(width) * 4 * band);
        while (rows.RowsLeft() > 0) {
            // The last band may be short: 32 rows in bands of 5 make six full bands and one of 2.
            const int32_t count = std::min(band, rows.RowsLeft());
            if (rgba) {
                rows.ReadNextRgba(count, out.data(), int64_t{width} * 4);
                drawn.rgba.insert(drawn.rgba.end(), out.begin(), out.begin() + size_t(width) * 4 * count);
            } else {
                // The bitmap is reused for every band, so it is filled again first; otherwise the
                // previous band would show through transparent pixels.
                bitmap.Canvas().FillRect(bitmap.Canvas().ClipRect());
                rows.DrawNext(count, bitmap.Canvas(), 1, 0);
                const Bytes canvas = CanvasRows(bitmap);
                // Only the first count rows belong to the image; below them a short last band
                // leaves bare fill. For a width of 32 and a count of 2 this keeps 34 * 3 * 2 = 204
                // bytes.
                drawn.bgr.insert(drawn.bgr.end(), canvas.begin(), canvas.begin() + size_t(width + 2) * 3 * count);
            }
        }
        rows.Finish();
        (void)height;
    }
    return drawn;
}

TEST(DrawnRows, DrawPngSuiteAsTheLoadedImageDraws) {
    const std::string dir = PngSuiteDir();
    PNG_NEED_SHARED_DATA(dir, "PngSuite");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png" || name[0] == 'x') continue;
        SCOPED_TRACE(name);
        const Bytes png = ReadFile(entry.path().string());
        const TColor colour = static_cast<TColor>(gdi::RGB(40, 200, 90));
        const Drawn whole = DrawWhole(png, colour);
        for (const int32_t band : {1, 5, 64}) {
            const Drawn bands = DrawInBands(png, colour, band);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing the buffers.
            EXPECT_TRUE(bands.bgr == whole.bgr) << "drawn, bands of " << band;
            EXPECT_TRUE(bands.rgba == whole.rgba) << "rgba, bands of " << band;
        }
        ++files;
    }
    // Keeps the test from passing on an empty or nearly empty folder.
    EXPECT_GT(files, 100);
}

// Files whose chunks change the image after its rows, or that a load reads in ways rows
// as they come cannot follow, draw as the loaded image draws; where the load or the
// drawing fails, so do the drawn rows.
TEST(DrawnRows, ChunksOnlyTheLoadPlacesDrawAsTheLoadedImage) {
    const TColor colour = static_cast<TColor>(gdi::RGB(40, 200, 90));
    int drawn = 0;
    for (const LayoutCase& c : LayoutCases()) {
        // DrawWhole and DrawInBands take a single file, so cases made of several tiles are passed
        // over.
        if (c.tiles.size() != 1) continue;
        SCOPED_TRACE(c.name);
        bool loads = true;
        Drawn whole;
        try {
            // Loading, drawing and reading the RGBA rows all happen in this call, so a failure in
            // any of them marks the case as one the bands must fail too.
            whole = DrawWhole(c.tiles[0], colour);
        } catch (const Exception&) {
            loads = false;
        }
        for (const int32_t band : {1, 2, 64}) {
            if (!loads) {
                EXPECT_THROW(DrawInBands(c.tiles[0], colour, band), Exception);
                continue;
            }
            const Drawn bands = DrawInBands(c.tiles[0], colour, band);
            EXPECT_TRUE(bands.bgr == whole.bgr) << "drawn, bands of " << band;
            EXPECT_TRUE(bands.rgba == whole.rgba) << "rgba, bands of " << band;
        }
        drawn += loads;
    }
    // Without a minimum, the test could pass with every case failing both ways and no pixels
    // compared.
    EXPECT_GE(drawn, 8);
}

// A file cut in its image data draws the rows before the cut, then raises as a load does.
TEST(DrawnRows, ACutFileRaisesAtTheRowsItLacks) {
    const uint32_t width = 40, height = 64;
    // Noise hardly compresses, so the 7680 bytes of pixels make up nearly the whole file and its
    // midpoint falls well inside the image data.
    const Bytes png = EncodeWithLibpng(width, height, 2, 8, Varied(width * 3 * height, 4));
    const Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    TMemoryStream stream(cut.data(), cut.size());
    DrawnRows rows(stream, 8);
    TBitmap bitmap;
    Canvas(bitmap, int32_t(width), 8, clWhite);
    EXPECT_THROW(
        while (rows.RowsLeft() > 0) rows.DrawNext(std::min(8, rows.RowsLeft()), bitmap.Canvas(), 0, 0), Exception);
    // Proves that some rows came out before the exception, not that the file was refused at the
    // start.
    EXPECT_LT(rows.RowsLeft(), int32_t(height));
    EXPECT_THROW(rows.DrawNext(9, bitmap.Canvas(), 0, 0), EPngError);  // more than a band
}

}  // namespace

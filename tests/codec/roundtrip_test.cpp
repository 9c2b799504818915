// Whole files out: the strip bytes against an independent construction, and every
// format written and read back by libpng.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "codec/pngimage.h"
#include "support/byte_compare.h"
#include "support/chunk_walk.h"
#include "support/libpng_oracle.h"
#include "support/png_builder.h"
#include "support/png_formats.h"

using namespace pngcodec;

using namespace testpng;

namespace {

constexpr uint32_t ChunkLimit = 65535;

// Top-down blue-green-red rows: the first noisyBytes bytes are noise, the rest a
// gentle gradient that compresses well after the Sub filter.
Bytes StripPixels(uint32_t width, uint32_t height, size_t noisyBytes, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes pixels(size_t{width} * 3 * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i < noisyBytes ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(i / 3 + i % 3 * 50);
    return pixels;
}

// The zlib stream of the Sub-filtered RGB rows, deflated at level 7 with zlib's defaults.
Bytes StripStream(uint32_t width, uint32_t height, const Bytes& bgr) {
    const size_t rowLength = size_t{width} * 3;
    Bytes raw;
    raw.reserve((rowLength + 1) * height);
    Bytes rgb(rowLength);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = bgr.data() + y * rowLength;
        for (size_t x = 0; x < width; ++x) {
            rgb[3 * x] = row[3 * x + 2];
            rgb[3 * x + 1] = row[3 * x + 1];
            rgb[3 * x + 2] = row[3 * x];
        }
        raw.push_back(1);
        for (size_t i = 0; i < rowLength; ++i)
            raw.push_back(static_cast<uint8_t>(rgb[i] - (i >= 3 ? rgb[i - 3] : 0)));
    }
    return Zlib(raw, 7);
}

// Signature, IHDR, the stream in IDAT chunks of 65535 bytes but the last, IEND.
Bytes StripFile(uint32_t width, uint32_t height, const Bytes& stream) {
    Bytes file = Concat({Signature(), Ihdr(width, height, 8, 2)});
    for (size_t at = 0; at < stream.size(); at += ChunkLimit) {
        size_t n = std::min<size_t>(ChunkLimit, stream.size() - at);
        Bytes c = Chunk("IDAT", Bytes(stream.begin() + at, stream.begin() + at + n));
        file.insert(file.end(), c.begin(), c.end());
    }
    Bytes end = Iend();
    file.insert(file.end(), end.begin(), end.end());
    return file;
}

// A truecolour image built by hand as the join builds it: header fields, store,
// then the image data and end chunks.
std::unique_ptr<TPNGObject> HandBuiltStrip(uint32_t width, uint32_t height, const Bytes& bgr) {
    auto image = std::make_unique<TPNGObject>();
    image->RemoveAllChunks();
    auto* header = new TChunkIHDR(image.get());
    header->Width = width;
    header->Height = height;
    header->BitDepth = 8;
    header->ColorType = 2;
    image->ChunkList.Append(header);
    header->PreparePixelStore();
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(image->RowAddress(static_cast<int32_t>(y)), bgr.data() + size_t{y} * width * 3, width * 3);
    image->ChunkList.Append(new TChunkIDAT(image.get()));
    image->ChunkList.Append(new TChunkIEND(image.get()));
    return image;
}

// The same pixels through a 24-bit bitmap and Assign.
std::unique_ptr<TPNGObject> StripFromBitmap(uint32_t width, uint32_t height, const Bytes& bgr) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetWidth(static_cast<int32_t>(width));
    bitmap.SetHeight(static_cast<int32_t>(height));
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(bitmap.ScanLine(static_cast<int32_t>(y)), bgr.data() + size_t{y} * width * 3, width * 3);
    auto image = std::make_unique<TPNGObject>();
    image->Assign(&bitmap);
    return image;
}

Bytes Save(TPNGObject& image) {
    TMemoryStream out;
    image.SaveToStream(out);
    return out.Bytes();
}

size_t IdatCount(const Bytes& file) {
    size_t count = 0;
    for (const FileChunk& c : WalkChunks(file)) count += c.type == "IDAT";
    return count;
}

}  // namespace

TEST(StripBytes, MatchTheIndependentConstruction) {
    struct Case {
        const char* name;
        uint32_t width, height;
        size_t noisyBytes;
        bool exactMultiple;  // search noisyBytes upward for a stream of 2 x 65535 bytes
    };
    const Case cases[] = {
        {"several chunks", 300, 400, 300 * 3 * 250, false},
        // Found by the search below with this system's zlib; kept as its start.
        {"exactly two full chunks", 200, 230, 130641, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t noisy = c.noisyBytes;
        Bytes pixels = StripPixels(c.width, c.height, noisy, 5);
        Bytes stream = StripStream(c.width, c.height, pixels);
        if (c.exactMultiple) {
            // The stream grows by about a byte per noisy byte: look on both sides.
            for (size_t step = 1; stream.size() != 2 * ChunkLimit && step < 4000; ++step) {
                noisy = step % 2 ? c.noisyBytes + step / 2 + 1 : c.noisyBytes - step / 2;
                pixels = StripPixels(c.width, c.height, noisy, 5);
                stream = StripStream(c.width, c.height, pixels);
            }
            ASSERT_EQ(stream.size(), 2 * ChunkLimit) << "no exact size near " << c.noisyBytes;
            if (noisy != c.noisyBytes) std::printf("exact multiple at %zu noisy bytes\n", noisy);
        }
        const Bytes expected = StripFile(c.width, c.height, stream);

        Bytes byHand = Save(*HandBuiltStrip(c.width, c.height, pixels));
        EXPECT_BYTES_EQ(byHand, expected);
        Bytes byBitmap = Save(*StripFromBitmap(c.width, c.height, pixels));
        EXPECT_BYTES_EQ(byBitmap, expected);
        if (c.exactMultiple) EXPECT_EQ(IdatCount(byHand), 2u);
        else EXPECT_GE(IdatCount(byHand), 3u);
    }
}

namespace {

using Format = PngFormat;

int SamplesPerPixel(uint8_t colorType) {
    switch (colorType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// Random rows in the file's sample layout; the spare bits of packed rows are 0.
Bytes RandomRaw(uint32_t width, uint32_t height, const Format& f, std::mt19937& random) {
    const size_t rowBytes = PackedRowLength(width, f.colorType, f.bitDepth);
    Bytes raw(rowBytes * height);
    for (uint8_t& b : raw) b = static_cast<uint8_t>(random());
    const size_t usedBits = size_t{width} * f.bitDepth * SamplesPerPixel(f.colorType);
    if (usedBits % 8)
        for (uint32_t y = 0; y < height; ++y) raw[y * rowBytes + rowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (usedBits % 8));
    return raw;
}

// Packed sample x of a row of 1, 2 or 4-bit samples.
unsigned PackedSample(const uint8_t* row, uint32_t x, int depth) {
    size_t bit = size_t{x} * depth;
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

// The samples the written file must hold: 16-bit samples keep their high byte only,
// and 2-bit images become 4-bit ones (a gray level s as 5s, a palette index as is).
Bytes WrittenRaw(uint32_t width, uint32_t height, const Format& f, const Bytes& raw) {
    Bytes out = raw;
    if (f.bitDepth == 16)
        for (size_t i = 1; i < out.size(); i += 2) out[i] = 0;
    if (f.bitDepth != 2) return out;
    const size_t from = PackedRowLength(width, f.colorType, 2);
    const size_t to = PackedRowLength(width, f.colorType, 4);
    out.assign(to * height, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            unsigned s = PackedSample(raw.data() + y * from, x, 2);
            unsigned v = f.colorType == 0 ? 5 * s : s;
            out[y * to + x / 2] |= static_cast<uint8_t>(x % 2 ? v : v << 4);
        }
    return out;
}

// Our loader's image of a file.
std::unique_ptr<TPNGObject> Load(const Bytes& file) {
    auto image = std::make_unique<TPNGObject>();
    TMemoryStream in(file.data(), file.size());
    image->LoadFromStream(in);
    return image;
}

// What the written file must hold for what the store holds, in the file's sample
// layout: packed rows as stored (2-bit images as their 4-bit store), 16-bit samples
// as the stored byte and 0, red, green and blue through the encoding gamma table.
Bytes StoreSamples(const TPNGObject& image) {
    const TChunkIHDR& h = *image.Header();
    const uint8_t depth = h.BitDepth == 2 ? 4 : h.BitDepth;
    const size_t rowBytes = PackedRowLength(h.Width, h.ColorType, depth);
    const auto& gamma = image.EncodeGammaTable;
    Bytes out;
    for (uint32_t y = 0; y < h.Height; ++y) {
        const uint8_t* store = image.RowAddress(static_cast<int32_t>(y));
        const uint8_t* alpha = h.AlphaPlane ? h.AlphaPlane + size_t{y} * h.Width : nullptr;
        if ((h.ColorType == 0 || h.ColorType == 3) && depth <= 8) {
            out.insert(out.end(), store, store + rowBytes);
            continue;
        }
        for (uint32_t x = 0; x < h.Width; ++x) {
            Bytes samples;
            if (h.ColorType == 2 || h.ColorType == 6)
                samples = {gamma[store[3 * x + 2]], gamma[store[3 * x + 1]], gamma[store[3 * x]]};
            else
                samples = {store[x]};
            if (alpha) samples.push_back(alpha[x]);
            for (uint8_t v : samples) {
                out.push_back(v);
                if (depth == 16) out.push_back(0);
            }
        }
    }
    return out;
}

// Chunk types in file order, a run of IDAT chunks counted once.
std::vector<std::string> ChunkOrder(const Bytes& png) {
    std::vector<std::string> types;
    for (const FileChunk& c : WalkChunks(png))
        if (c.type != "IDAT" || types.empty() || types.back() != "IDAT") types.push_back(c.type);
    return types;
}

// The file with a private ancillary chunk after its header.
Bytes WithPrivateChunk(const Bytes& png) {
    const size_t afterHeader = 8 + 25;
    Bytes out(png.begin(), png.begin() + afterHeader);
    Bytes chunk = Chunk("prIv", Text("kept as it is"));
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + afterHeader, png.end());
    return out;
}

}  // namespace

TEST(RoundTrip, EveryFormatReadsBackThroughLibpng) {
    std::mt19937 random(2024);
    struct Size {
        uint32_t width, height;
    };
    for (const Format& f : AllPngFormats) {
        for (uint8_t interlace : {uint8_t{0}, uint8_t{1}}) {
            for (Size size : {Size{13, 9}, Size{1, 3}, Size{35, 1}, Size{4, 2}, Size{6, 2}}) {
                SCOPED_TRACE(testing::Message() << "type " << int(f.colorType) << " depth " << int(f.bitDepth)
                                                << " interlace " << int(interlace) << " " << size.width
                                                << "x" << size.height);
                const Bytes raw = RandomRaw(size.width, size.height, f, random);
                LibpngWriteOptions options;
                options.interlace = interlace;
                options.texts = {{"Title", "strip"}};
                options.ztexts = {{"Comment", std::string(300, 'z')}};
                options.withTime = true;
                if (f.colorType == 3) {
                    const int entries = 1 << f.bitDepth;
                    for (int i = 0; i < 3 * entries; ++i) options.paletteRGB.push_back(static_cast<uint8_t>(random()));
                    options.trns = {0, 128, 255};
                }
                const Bytes source = WithPrivateChunk(
                    EncodeWithLibpng(size.width, size.height, f.colorType, f.bitDepth, raw, options));
                LibpngImage original, written;
                std::string error;
                ASSERT_TRUE(DecodeWithLibpng(source, original, error)) << error;

                auto image = Load(source);
                const Bytes saved = Save(*image);
                ASSERT_TRUE(DecodeWithLibpng(saved, written, error)) << error;

                EXPECT_EQ(written.colorType, f.colorType);
                EXPECT_EQ(written.bitDepth, f.bitDepth == 2 ? 4 : f.bitDepth);
                EXPECT_EQ(written.interlace, interlace);
                EXPECT_EQ(written.raw, StoreSamples(*image));
                EXPECT_EQ(written.raw, WrittenRaw(size.width, size.height, f, raw));
                // What a viewer shows is unchanged, palette and transparency included.
                EXPECT_EQ(written.rgba, original.rgba);
                EXPECT_EQ(ChunkOrder(saved), ChunkOrder(source));
                EXPECT_EQ(written.texts, original.texts);
                EXPECT_EQ(written.unknownChunks, std::vector<std::string>{"prIv"});
                EXPECT_TRUE(written.hasTime);
                EXPECT_EQ(written.year, original.year);
                EXPECT_EQ(written.second, original.second);
            }
        }
    }
}

// The fast deflater's streams: libpng and our reader see the default's pixels, in
// images large enough to fill many chunks, on rows that compress well and rows that
// do not; the text chunks keep the deflate level.
TEST(RoundTrip, FastDeflateWritesWhatLibpngReadsAsTheDefault) {
    std::mt19937 random(7);
    const Format formats[] = {{0, 1}, {3, 4}, {0, 8}, {2, 8}, {6, 8}, {2, 16}, {6, 16}};
    for (const Format& f : formats) {
        for (uint8_t interlace : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(testing::Message() << "type " << int(f.colorType) << " depth " << int(f.bitDepth)
                                            << " interlace " << int(interlace));
            const uint32_t w = 301, h = 250;
            Bytes raw = RandomRaw(w, h, f, random);
            // The top half repeats itself, so the deflater finds matches as well as literals.
            const size_t rowBytes = raw.size() / h;
            for (size_t y = 1; y < h / 2; ++y)
                std::memcpy(raw.data() + y * rowBytes, raw.data() + (y % 7) * rowBytes, rowBytes);
            LibpngWriteOptions options;
            options.interlace = interlace;
            options.ztexts = {{"Comment", std::string(300, 'z')}};
            if (f.colorType == 3)
                for (int i = 0; i < 3 * 16; ++i) options.paletteRGB.push_back(static_cast<uint8_t>(random()));
            auto image = Load(EncodeWithLibpng(w, h, f.colorType, f.bitDepth, raw, options));
            const Bytes standard = Save(*image);
            image->FastDeflate = true;
            const Bytes fast = Save(*image);
            EXPECT_NE(fast, standard);

            LibpngImage expected, written;
            std::string error;
            ASSERT_TRUE(DecodeWithLibpng(standard, expected, error)) << error;
            ASSERT_TRUE(DecodeWithLibpng(fast, written, error)) << error;
            EXPECT_EQ(written.raw, expected.raw);
            EXPECT_EQ(written.texts, expected.texts);
            for (InflateLibrary library : {InflateLibrary::Zlib, InflateLibrary::Isal}) {
                TPNGObject reread;
                reread.Inflater = library;
                TMemoryStream in(fast.data(), static_cast<int64_t>(fast.size()));
                reread.LoadFromStream(in);
                EXPECT_EQ(StoreSamples(reread), StoreSamples(*image));
            }
        }
    }
}

TEST(RoundTrip, GammaFromTheFileShapesColourSamplesOnTheWayOut) {
    std::mt19937 random(99);
    const Format formats[] = {{2, 8}, {2, 16}, {6, 8}, {6, 16}, {0, 8}, {4, 16}};
    for (const Format& f : formats) {
        for (uint8_t interlace : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(testing::Message() << "type " << int(f.colorType) << " depth " << int(f.bitDepth)
                                            << " interlace " << int(interlace));
            const Bytes raw = RandomRaw(11, 7, f, random);
            LibpngWriteOptions options;
            options.interlace = interlace;
            options.gamma = 0.7;
            auto image = Load(EncodeWithLibpng(11, 7, f.colorType, f.bitDepth, raw, options));
            int identity = 0;
            for (int i = 0; i < 256; ++i) identity += image->EncodeGammaTable[i] == i;
            ASSERT_LT(identity, 200) << "the file's gamma left the table as it was";

            const Bytes saved = Save(*image);
            LibpngImage written;
            std::string error;
            ASSERT_TRUE(DecodeWithLibpng(saved, written, error)) << error;
            EXPECT_EQ(written.raw, StoreSamples(*image));
            EXPECT_EQ(ChunkOrder(saved), (std::vector<std::string>{"IHDR", "gAMA", "IDAT", "IEND"}));
        }
    }
}

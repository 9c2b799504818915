// Our decoder against libpng on generated images: every colour type and bit depth,
// both interlace methods, odd sizes, every filter, and image data split in many ways.
#include <gtest/gtest.h>

#include <png.h>

#include "codec/pngimage.h"
#include "support/decode_helpers.h"
#include "support/libpng_oracle.h"
#include "support/png_formats.h"

using namespace pngcodec;

using namespace testpng;

namespace {

using Format = PngFormat;

std::string Describe(const Format& f, uint32_t w, uint32_t h, int interlace) {
    return "type " + std::to_string(f.colorType) + " depth " + std::to_string(f.bitDepth) + " " +
           std::to_string(w) + "x" + std::to_string(h) + (interlace ? " Adam7" : "");
}

// A libpng-written image of random samples; palette images get a full palette of
// random colours, so every index shows a distinct colour most of the time.
Bytes Generate(const Format& f, uint32_t w, uint32_t h, int interlace, int filters, uint32_t seed) {
    TestRandom random(seed);
    Bytes raw = random.Fill(PackedRowLength(w, f.colorType, f.bitDepth) * h);
    LibpngWriteOptions options;
    options.interlace = interlace;
    options.filters = filters;
    if (f.colorType == 3) options.paletteRGB = random.Fill(3u << f.bitDepth);
    return EncodeWithLibpng(w, h, f.colorType, f.bitDepth, raw, options);
}

void ExpectSameAsLibpng(const Bytes& png, const std::string& what) {
    SCOPED_TRACE(what);
    testpng::ExpectSameAsLibpng(png);
}

}  // namespace

TEST(Differential, EveryFormatSizeInterlaceAndFilter) {
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 3}, {5, 7}, {33, 2}, {65, 17}};
    const int filterSettings[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    uint32_t seed = 1;
    for (const Format& f : AllPngFormats)
        for (int interlace : {0, 1})
            for (auto [w, h] : sizes)
                for (int filters : filterSettings) {
                    Bytes png = Generate(f, w, h, interlace, filters, seed++);
                    ExpectSameAsLibpng(png, Describe(f, w, h, interlace) + " filters " + std::to_string(filters));
                    if (HasFatalFailure()) return;
                }
}

TEST(Differential, ImageDataSplitOverManyChunks) {
    for (const Format& f : AllPngFormats)
        for (int interlace : {0, 1}) {
            const Bytes png = Generate(f, 65, 17, interlace, PNG_ALL_FILTERS, 7);
            const size_t n = IdatData(png).size();
            const std::string what = Describe(f, 65, 17, interlace);

            ExpectSameAsLibpng(ResplitIdat(png, std::vector<size_t>(n, 1)), what + ", one byte per chunk");

            // Empty chunks first, in between, and last.
            std::vector<size_t> withEmpty = {0, 0};
            for (size_t left = n; left > 0;) {
                size_t take = std::min<size_t>(left, 7);
                withEmpty.insert(withEmpty.end(), {take, 0});
                left -= take;
            }
            ExpectSameAsLibpng(ResplitIdat(png, withEmpty), what + ", with empty chunks");
            if (HasFatalFailure()) return;
        }
}

TEST(Differential, ChunksLargerThanTheInputBuffer) {
    // Random samples do not compress: image data of about 220 kB.
    for (int interlace : {0, 1}) {
        TestRandom random(99);
        const uint32_t w = 181, h = 151;
        Bytes raw = random.Fill(PackedRowLength(w, 6, 16) * h);
        LibpngWriteOptions options;
        options.interlace = interlace;
        options.compressionLevel = 0;
        Bytes png = EncodeWithLibpng(w, h, 6, 16, raw, options);
        const size_t n = IdatData(png).size();
        ASSERT_GT(n, 3u * 65535);
        ExpectSameAsLibpng(ResplitIdat(png, {n}), "one chunk");
        ExpectSameAsLibpng(ResplitIdat(png, {70000, 0, 65535, 65536, n - 70000 - 65535 - 65536}), "several");
    }
}

// The strip composed and saved band by band against the strip composed in memory and
// saved whole: the same bytes for every layout and encoding it streams, over inputs of
// every colour type, transparency and gamma (ours and PngSuite's); sizes the memory
// path refuses; more inputs than files may be open; and failures that leave nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/join/strip_job.h"
#include "app_fixtures.h"
#include "codec/pngimage.h"
#include "support/libpng_oracle.h"
#include "support/shared_data.h"

using namespace apptest;
using namespace pngcodec;

namespace {

using testpng::Bytes;

// Sample bytes that vary from pixel to pixel and from seed to seed.
Bytes Samples(size_t count, uint32_t seed) {
    Bytes bytes(count);
    uint32_t state = seed * 2654435761u + 7;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

// An input of the given format; palettes of at most 16 entries, which every index has.
struct Input {
    const char* name;
    int colorType, bitDepth;
    testpng::LibpngWriteOptions options;
};

Bytes MakeInput(const Input& input, uint32_t width, uint32_t height, uint32_t seed) {
    Bytes raw = Samples(testpng::PackedRowLength(width, input.colorType, input.bitDepth) * height, seed);
    testpng::LibpngWriteOptions options = input.options;
    if (input.colorType == 3) {
        // As many entries as the depth allows, up to 16.
        options.paletteRGB.resize(std::min<size_t>(16, size_t{1} << input.bitDepth) * 3);
        if (input.bitDepth == 8)
            for (uint8_t& b : raw) b &= 0x0F;
    }
    return testpng::EncodeWithLibpng(width, height, input.colorType, input.bitDepth, raw, options);
}

std::vector<Input> Inputs() {
    testpng::LibpngWriteOptions palette;
    palette.paletteRGB = Samples(16 * 3, 3);
    testpng::LibpngWriteOptions oneHalfEntry = palette;  // one entry below 255: drawn as a key
    oneHalfEntry.trns = {255, 255, 128};
    testpng::LibpngWriteOptions alphas = palette;
    alphas.trns = {0, 40, 255, 90, 200};
    testpng::LibpngWriteOptions grayKey, rgbKey, gamma, interlaced;
    grayKey.trns = {0, 7};
    rgbKey.trns = {0, 200, 0, 10, 0, 60};
    gamma.gamma = 0.7;
    interlaced.interlace = 1;
    testpng::LibpngWriteOptions gammaPalette = alphas;
    gammaPalette.gamma = 1.6;
    return {
        {"rgb8", 2, 8, {}},          {"rgba8", 6, 8, {}},         {"rgba16", 6, 16, interlaced},
        {"rgb16", 2, 16, gamma},     {"gray1", 0, 1, {}},         {"gray2", 0, 2, grayKey},
        {"gray4", 0, 4, interlaced}, {"gray16", 0, 16, gamma},    {"graya8", 4, 8, {}},
        {"graya16", 4, 16, gamma},   {"pal4", 3, 4, palette},     {"pal8key", 3, 8, oneHalfEntry},
        {"pal8a", 3, 8, gammaPalette}, {"pal1", 3, 1, alphas},    {"rgbkey", 2, 8, rgbKey},
        {"pal2i", 3, 2, [&] { auto o = alphas; o.interlace = 1; return o; }()},
    };
}

struct Case {
    const char* name;
    join::LayoutOptions layout;
    join::SaveSettings encoding;
};

join::LayoutOptions Arranged(join::Arrangement arrange, int32_t columns, int32_t gap, join::Background fill,
                             bool mixed = false, join::Align align = join::Align::Start) {
    join::LayoutOptions options;
    options.Arrange = arrange;
    options.Columns = columns;
    options.Gap = gap;
    options.Fill = fill;
    options.MixedSizes = mixed;
    options.Placement = align;
    return options;
}

join::SaveSettings Encoding(uint8_t level, uint8_t filters, bool fast = false) {
    join::SaveSettings settings;
    settings.DeflateLevel = level;
    settings.FilterSet = filters;
    settings.Fast = fast;
    return settings;
}

std::vector<Case> Cases() {
    using join::Align;
    using join::Arrangement;
    const join::Background white, transparent{true}, dark{false, 32, 32, 32};
    const uint8_t all = 0x1F, sub = FilterBit(pfSub);
    return {
        {"row", {}, {}},
        {"row_fast", {}, join::FastestSave()},
        {"row_transparent_level0", Arranged(Arrangement::Row, 1, 0, transparent), Encoding(0, sub)},
        {"column_gap_dark_up_paeth", Arranged(Arrangement::Column, 1, 5, dark),
         Encoding(6, FilterBit(pfUp) | FilterBit(pfPaeth))},
        {"grid_gap_every_filter_level1", Arranged(Arrangement::Grid, 3, 2, white), Encoding(1, all)},
        {"grid_transparent_fast", Arranged(Arrangement::Grid, 4, 3, transparent), join::FastestSave()},
        {"column_mixed_center_none", Arranged(Arrangement::Column, 1, 1, dark, true, Align::Center),
         Encoding(9, FilterBit(pfNone))},
        {"row_mixed_end_transparent_average", Arranged(Arrangement::Row, 1, 7, transparent, true, Align::End),
         Encoding(7, FilterBit(pfAverage))},
        {"grid_mixed_center_fast_sub", Arranged(Arrangement::Grid, 5, 0, white, true, Align::Center),
         Encoding(7, sub, true)},
    };
}

class StreamedJoinTest : public ::testing::Test {
protected:
    // The strip as the job composes it in memory and saves it whole.
    Bytes InMemory(const join::StripJob& job, const std::string& name) {
        join::StripJobRun run(job);
        EXPECT_FALSE(run.Compose().has_value());
        run.Save(folder / name);
        return testpng::ReadFile(folder / name);
    }
    // The strip as the job writes it band by band.
    Bytes Streamed(const join::StripJob& job, const std::string& name) {
        EXPECT_TRUE(join::StreamsStrip(job.Options));
        join::StripJobRun run(job);
        EXPECT_FALSE(run.ComposeAndSave(folder / name).has_value());
        return testpng::ReadFile(folder / name);
    }
    // Every case of the table, on inputs of one size or (for mixed sizes) of many.
    void ExpectEveryCaseSameBytes(const std::vector<std::string>& sameSize, const std::vector<std::string>& sizes) {
        for (const Case& c : Cases()) {
            join::StripJob job;
            job.Options.Layout = c.layout;
            job.Options.Encoding = c.encoding;
            job.Inputs = c.layout.MixedSizes ? sizes : sameSize;
            ExpectSameBytes(job, c.name);
        }
    }
    void ExpectSameBytes(const join::StripJob& job, const std::string& what) {
        const Bytes whole = InMemory(job, "whole.png"), bands = Streamed(job, "bands.png");
        ASSERT_FALSE(whole.empty()) << what;
        EXPECT_TRUE(whole == bands) << what << ": " << whole.size() << " bytes in memory, " << bands.size()
                                    << " streamed";
    }

    ScratchFolder folder;
};

// Tall inputs, so that tiles run over several bands and start inside one.
TEST_F(StreamedJoinTest, EveryLayoutAndEncodingGivesTheBytesOfTheJoinInMemory) {
    std::vector<std::string> equal, mixed;
    uint32_t seed = 1;
    for (const Input& input : Inputs()) {
        testpng::WriteFile(folder / (std::string(input.name) + ".png"), MakeInput(input, 37, 150, seed));
        equal.push_back(folder / (std::string(input.name) + ".png"));
        const std::string odd = folder / (std::string(input.name) + "_odd.png");
        testpng::WriteFile(odd, MakeInput(input, 20 + seed * 3, 60 + seed * 17, seed + 100));
        mixed.push_back(odd);
        ++seed;
    }
    ExpectEveryCaseSameBytes(equal, mixed);
}

TEST_F(StreamedJoinTest, PngSuiteInEveryLayoutGivesTheBytesOfTheJoinInMemory) {
    const std::string dir = testpng::PngSuiteDir();
    PNG_NEED_SHARED_DATA(dir, "PngSuite");
    std::vector<std::string> all, square;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png" || name[0] == 'x') continue;
        all.push_back(entry.path().string());
        // Every file of the basic formats is 32 x 32.
        if (name.rfind("bas", 0) == 0 || name.rfind("tb", 0) == 0 || name.rfind("g0", 0) == 0) square.push_back(entry.path().string());
    }
    std::sort(all.begin(), all.end());
    std::sort(square.begin(), square.end());
    ASSERT_GT(square.size(), 40u);
    ExpectEveryCaseSameBytes(square, all);
}

// More inputs side by side than files may be open: each closes its file between bands
// and reads on where it stood; the bound set by the job and by the process's limit.
TEST_F(StreamedJoinTest, MoreInputsThanOpenFilesReadOnWhereTheyStood) {
    join::StripJob job;
    for (uint32_t k = 0; k < 40; ++k) {
        const std::string path = folder / ("in" + std::to_string(k) + ".png");
        testpng::WriteFile(path, MakeInput(Inputs()[k % 4], 9, 300, k));
        job.Inputs.push_back(path);
    }
    job.OpenTiles = 3;
    ExpectSameBytes(job, "three open at once");
    job.Options.Layout.Arrange = join::Arrangement::Grid;
    job.Options.Layout.Columns = 7;
    ExpectSameBytes(job, "grid rows of seven, three open at once");

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 32;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_EQ(join::DefaultOpenTiles(), 16);
    job.OpenTiles = 0;
    job.Options.Layout = {};
    const Bytes bands = Streamed(job, "bands.png");
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(bands == InMemory(job, "whole.png"));
}

// Nothing of the strip is held whole: a strip wider than 65535 pixels and larger than
// the store limit is written, and libpng reads the tiles back in their places.
TEST_F(StreamedJoinTest, StripsBeyondTheWidthAndStoreLimitsAreWritten) {
    join::StripJob job;
    std::vector<Picture> tiles;
    for (uint32_t k = 0; k < 3; ++k) {
        tiles.push_back(Pattern(30000, 3, k));
        job.Inputs.push_back(folder / ("wide" + std::to_string(k) + ".png"));
        testpng::WriteFile(job.Inputs.back(), RgbPng(tiles.back()));
    }
    const int64_t limit = TPNGObject::PixelStoreLimit();
    TPNGObject::SetPixelStoreLimit(600000);  // each tile's store and rows fit, the strip's do not
    {
        join::StripJobRun whole(job);
        EXPECT_THROW(whole.Compose(), EPNGOutMemory);
    }
    join::StripJobRun run(job);
    EXPECT_NO_THROW(run.ComposeAndSave(folder / "wide.png"));
    TPNGObject::SetPixelStoreLimit(limit);
    const Picture strip = DecodeRgb(testpng::ReadFile(folder / "wide.png"));
    ASSERT_EQ(strip.width, 90000u);
    ASSERT_EQ(strip.height, 3u);
    EXPECT_TRUE(strip.pixels == Strip(tiles, 3).pixels);
}

// A failure in the middle of the strip, after bands were written, leaves no file and
// the old output as it was; the error names the input.
TEST_F(StreamedJoinTest, ACorruptInputHalfwayLeavesNothingBehind) {
    join::StripJob job;
    for (uint32_t k = 0; k < 4; ++k) {
        job.Inputs.push_back(folder / ("in" + std::to_string(k) + ".png"));
        testpng::WriteFile(job.Inputs.back(), RgbPng(Noise(64, 400, k)));
    }
    // The last IDAT chunk of the third input broken in its data: its first rows read.
    Bytes broken = testpng::ReadFile(job.Inputs[2]);
    broken[broken.size() - 12 - 20] ^= 0x55;
    testpng::WriteFile(job.Inputs[2], broken);
    job.Options.Layout.Arrange = join::Arrangement::Column;  // the third tile starts at row 800
    testpng::WriteFile(folder / "out.png", {1, 2, 3});
    const std::vector<std::string> before = folder.Names();
    try {
        join::StripJobRun run(job);
        run.ComposeAndSave(folder / "out.png");
        ADD_FAILURE() << "the broken input was not noticed";
    } catch (const Exception& error) {
        EXPECT_EQ(error.File(), job.Inputs[2]);
    }
    EXPECT_EQ(folder.Names(), before);
    EXPECT_EQ(testpng::ReadFile(folder / "out.png"), (Bytes{1, 2, 3}));
}

// Inputs that fail in the same band, drawn by one thread or two: the first of them in
// input order is named.
TEST_F(StreamedJoinTest, OfInputsFailingInOneBandTheFirstIsNamed) {
    join::StripJob job;
    for (uint32_t k = 0; k < 8; ++k) {
        job.Inputs.push_back(folder / ("in" + std::to_string(k) + ".png"));
        testpng::WriteFile(job.Inputs.back(), RgbPng(Noise(64, 400, k)));
    }
    // The same broken file in three places: each fails at the same row.
    Bytes broken = testpng::ReadFile(job.Inputs[3]);
    broken[broken.size() - 12 - 20] ^= 0x55;
    for (size_t k : {3, 5, 7}) testpng::WriteFile(job.Inputs[k], broken);
    for (const join::SaveSettings& encoding : {join::SaveSettings{}, join::FastestSave()}) {
        job.Options.Encoding = encoding;
        for (int run = 0; run < 5; ++run) {
            try {
                join::StripJobRun(job).ComposeAndSave(folder / "out.png");
                ADD_FAILURE() << "the broken inputs were not noticed";
            } catch (const Exception& error) {
                EXPECT_EQ(error.File(), job.Inputs[3]) << (encoding.Fast ? "fast" : "default");
            }
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
}

TEST_F(StreamedJoinTest, AFullDeviceIsAWriteErrorNamingTheOutput) {
    join::StripJob job;
    for (uint32_t k = 0; k < 2; ++k) {
        job.Inputs.push_back(folder / ("in" + std::to_string(k) + ".png"));
        testpng::WriteFile(job.Inputs.back(), RgbPng(Noise(300, 300, k)));
    }
    join::StripJobRun run(job);
    try {
        run.ComposeAndSave("/dev/full");
        ADD_FAILURE() << "nothing noticed the full device";
    } catch (const EWriteError& error) {
        EXPECT_EQ(error.File(), "/dev/full");
    }
}

TEST(StreamsStrip, AllButInterlacingAndTheSmallestFile) {
    join::JoinOptions options;
    EXPECT_TRUE(join::StreamsStrip(options));
    options.Encoding = join::FastestSave();
    EXPECT_TRUE(join::StreamsStrip(options));
    options.Encoding = join::SmallestFile();
    EXPECT_FALSE(join::StreamsStrip(options));
    options.Encoding = {};
    options.Encoding.Interlace = 1;
    EXPECT_FALSE(join::StreamsStrip(options));
}

}  // namespace

// Loading tiles ahead: what is taken is what loading at its turn would give.
#include <gtest/gtest.h>

#include "app/join/tile_loader.h"
#include "app_fixtures.h"
#include "codec/pngimage.h"

using namespace pngcodec;

using namespace apptest;
using join::TileLoader;

namespace {

class TileLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (uint32_t w = 1; w <= 4; ++w) testpng::WriteFile(Path(w), RgbPng(Pattern(w, 2, w)));
        testpng::WriteFile(folder / "bad.png", Bytes(40, 'x'));
    }
    std::string Path(uint32_t width) const { return folder / ("w" + std::to_string(width) + ".png"); }
    ScratchFolder folder;
};

}  // namespace

TEST_F(TileLoaderTest, TheExpectedFileComesFromTheLoadAndOthersAreLoadedNow) {
    TileLoader loader;
    loader.Expect(Path(2));
    loader.Expect(Path(3));  // one load at a time
    EXPECT_TRUE(loader.Expects(Path(2)));
    EXPECT_FALSE(loader.Expects(Path(3)));
    // Another file is loaded now, and the pending load is kept for its turn.
    EXPECT_EQ(loader.Take(Path(1))->GetWidth(), 1);
    EXPECT_TRUE(loader.Expects(Path(2)));
    EXPECT_EQ(loader.Take(Path(2))->GetWidth(), 2);
    EXPECT_FALSE(loader.Expects(Path(2)));
    loader.Expect(Path(4));
    loader.Drop();
    EXPECT_FALSE(loader.Expects(Path(4)));
}

TEST_F(TileLoaderTest, AFailedLoadRaisesAtItsTurnOnly) {
    TileLoader loader;
    loader.Expect(folder / "bad.png");
    EXPECT_EQ(loader.Take(Path(3))->GetWidth(), 3);
    EXPECT_THROW(loader.Take(folder / "bad.png"), EPNGInvalidFileHeader);
    EXPECT_THROW(loader.Take(folder / "missing.png"), EFOpenError);
}

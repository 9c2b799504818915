// A canvas too large for a PNG: the plain join keeps the codec's out-of-resources
// error (the window shows that text); any other layout names the size it refused.
#include <gtest/gtest.h>

#include <string>

#include "app/join/layout.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

using namespace pngcodec;

TEST(LayoutTest, ACanvasTooLargeIsRefusedBeforeAnythingIsDrawn) {
    const std::vector<join::TileSize> wide(3, join::TileSize{1 << 30, 1});
    try {
        join::Layout plain(join::LayoutOptions{}, wide);
        FAIL() << "a 3 x 2^30 pixel strip was laid out";
    } catch (const EPNGOutMemory& error) {
        EXPECT_EQ(std::string(error.what()), pnglang::EPNGOutMemoryText);
    }

    join::LayoutOptions column;
    column.Arrange = join::Arrangement::Column;
    column.Gap = 1 << 30;
    try {
        join::Layout spaced(column, {{1, 1}, {1, 1}, {1, 1}});
        FAIL() << "a column with 2^31 pixels of gaps was laid out";
    } catch (const join::ECanvasTooLarge& error) {
        EXPECT_EQ(std::string(error.what()), join::text::CanvasTooLarge(1, 3 + 2 * (int64_t{1} << 30)));
    }
}

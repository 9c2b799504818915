// pngtool info on what chunks say: colour, texts of every kind, physical size, Exif.
#include <gtest/gtest.h>

#include "app_fixtures.h"
#include "codec/image.h"
#include "support/chunk_walk.h"
#include "support/png_builder.h"
#include "tool_runner.h"

using namespace pngcodec;
using namespace apptest;
using testpng::Bytes;
using testpng::WalkChunks;
using tooltest::Lines;
using tooltest::Result;
using tooltest::RunTool;

namespace {

class InfoMeaningTest : public ::testing::Test {
protected:
    ScratchFolder folder;
};

}  // namespace

// After a chunk's size, what colour, text and physical chunks say: gamma, the sRGB
// intent, the ICC profile's name and size, cICP by its code points' names, the mastering
// display and light levels, pHYs in pixels per inch, eXIf's byte order, iTXt's fields.
TEST_F(InfoMeaningTest, InfoSaysWhatTheChunksSay) {
    pngcodec::Image image = pngcodec::Image::Create({2, 2, 8, 2, false});
    ColorInfo color;
    color.gamma = 1 / 2.2;
    color.srgbIntent = 3;
    color.icc = IccProfile{"Wide \xC3\xA9", Bytes(5000, 1)};
    color.cicp = Cicp{9, 16, 0, false};
    color.masteringDisplay = MasteringDisplay{{0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046}, 1000, 0.005};
    color.contentLight = ContentLight{1000, 250.5};
    color.significantBits = Bytes{5, 6, 5};
    image.SetColor(color);
    image.AddText({"Author", "\xE6\x97\xA5", "ja", "Name", false});
    image.AddText({"Story", std::string(100, 'x'), "", "", true});
    image.AddText({"Story", "\xE2\x82\xAC", "", "", true});
    for (const auto& [type, data] : std::vector<std::pair<std::string, Bytes>>{
             {"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}}, {"pHYs", {0, 0, 0, 2, 0, 0, 0, 1, 0}},
             {"eXIf", {'I', 'I', '*', 0, 8, 0, 0, 0}}}) {
        pngcodec::Chunk chunk;
        std::copy(type.begin(), type.end(), chunk.type.begin());
        chunk.data = data;
        image.MutableChunks().push_back(chunk);
    }
    image.Write(folder / "meaning.png");
    const Result r = RunTool(folder, {"info", "meaning.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    const std::vector<std::string> expected = {
        "IHDR width=2 height=2 bit-depth=8 color-type=2 interlace=0",
        "gAMA size=4 gamma=0.45455",
        "sRGB size=1 intent=3 (absolute colorimetric)",
        "iCCP size=" + std::to_string(WalkChunks(testpng::ReadFile(folder / "meaning.png"))[3].length) +
            " name=\"Wide \\xc3\\xa9\" profile=5000",  // in UTF-8, as iTXt's texts
        "cICP size=4 primaries=9 (BT.2020) transfer=16 (PQ) matrix=0 (RGB) range=narrow",
        "mDCV size=24 red=0.7080,0.2920 green=0.1700,0.7970 blue=0.1310,0.0460 white=0.3127,0.3290 "
        "luminance=0.0050-1000.0000 cd/m2",
        "cLLI size=8 max-cll=1000.0000 max-fall=250.5000 cd/m2",
        "sBIT size=3 bits=5,6,5",
        "iTXt size=20 keyword=Author language=ja translated=\"Name\" text=\"\\xe6\\x97\\xa5\"",
        "zTXt keyword=Story inflated=100",
        "iTXt size=" + std::to_string(WalkChunks(testpng::ReadFile(folder / "meaning.png"))[10].length) +
            " keyword=Story inflated=3 text=\"\\xe2\\x82\\xac\"",
        "pHYs size=9 2835 x 2835 per metre (72.01 x 72.01 ppi)",
        "pHYs size=9 2:1 (aspect ratio)",
        "eXIf size=8 byte-order=II",
    };
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(expected.size())), expected);
}

// The push reader against the pull reader: the same header, chunks, rows and failure
// for every split of the input, over PngSuite, generated files in every format, their
// cut and corrupted variants and the fuzz findings; rows before the input is whole, and
// the reader's life cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include <zlib.h>

#include "codec/image.h"
#include "support/chunk_walk.h"
#include "support/libpng_oracle.h"
#include "support/png_builder.h"
#include "support/png_formats.h"
#include "support/push_compare.h"
#include "support/shared_data.h"

using namespace testpng;
namespace fs = std::filesystem;

namespace {

// Cuts for a file: every byte, or the splits a seeded generator draws.
std::vector<size_t> EveryByte(size_t size) {
    std::vector<size_t> cuts;
    for (size_t i = 1; i <= size; ++i) cuts.push_back(i);
    if (cuts.empty()) cuts.push_back(0);
    return cuts;
}

std::vector<size_t> RandomCuts(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<size_t> cuts;
    for (size_t at = 0; at < size;) {
        // Mostly short pieces, now and then a long one.
        const size_t piece = random() % 8 == 0 ? 1 + random() % 70000 : 1 + random() % 300;
        at = std::min(size, at + piece);
        cuts.push_back(at);
    }
    if (cuts.empty()) cuts.push_back(0);
    return cuts;
}

// The pull reader's trace against the push reader's for each way of cutting the file.
void ExpectSameAsPull(const Bytes& file, const std::string& what, bool byteByByte, int randomSplits,
                      bool frames = false) {
    const ReadTrace pulled = PullTrace(file, frames);
    std::vector<std::vector<size_t>> splits = {{file.size()}};
    if (byteByByte) splits.push_back(EveryByte(file.size()));
    for (int k = 0; k < randomSplits; ++k) splits.push_back(RandomCuts(file.size(), uint32_t(file.size() * 31 + k)));
    for (size_t k = 0; k < splits.size(); ++k) {
        const ReadTrace pushed = PushTrace(file, splits[k], frames);
        EXPECT_TRUE(pushed == pulled) << what << ", split " << k << ": " << TraceDifference(pulled, pushed);
    }
}

Bytes Varied(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(count);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random() % 7 == 0 ? random() : b);  // runs and noise
    return out;
}

// Files in every format, plain and Adam7, with palette, tRNS, texts and time; and a
// larger one whose rows fill several inflate blocks, with chunks after the image data.
std::vector<std::pair<std::string, Bytes>> Generated() {
    std::vector<std::pair<std::string, Bytes>> out;
    uint32_t seed = 1;
    for (const PngFormat& f : AllPngFormats)
        for (int interlace = 0; interlace <= 1; ++interlace) {
            LibpngWriteOptions o;
            o.interlace = interlace;
            if (f.colorType == 3) o.paletteRGB = Varied(3u << f.bitDepth, seed++), o.trns = {0, 9};
            if (f.colorType == 0) o.trns = {0, 1};
            o.texts = {{"Title", "pushed"}};
            o.ztexts = {{"Comment", "after"}};
            o.withTime = true;
            const uint32_t w = 37, h = 23;
            out.emplace_back("ct" + std::to_string(f.colorType) + " bd" + std::to_string(f.bitDepth) +
                                 (interlace ? " Adam7" : ""),
                             EncodeWithLibpng(w, h, f.colorType, f.bitDepth,
                                              Varied(PackedRowLength(w, f.colorType, f.bitDepth) * h, seed++), o));
        }
    for (int interlace = 0; interlace <= 1; ++interlace) {
        LibpngWriteOptions o;
        o.interlace = interlace;
        o.texts = {{"Software", "large"}};
        out.emplace_back(interlace ? "large Adam7" : "large",
                         EncodeWithLibpng(400, 300, 2, 8, Varied(400 * 3 * 300, 99 + interlace), o));
    }
    return out;
}

void FixCrc(Bytes& file, const FileChunk& c) {
    const uLong crc = crc32(0, file.data() + c.start + 4, uInt(c.length + 4));
    for (int k = 0; k < 4; ++k) file[c.End() - 4 + k] = uint8_t(crc >> (24 - 8 * k));
}

// Cut, inverted and bit-flipped (CRC made good) variants at sampled offsets.
std::vector<std::pair<std::string, Bytes>> Hostile(const Bytes& file, size_t samples, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::pair<std::string, Bytes>> out;
    for (size_t k = 0; k < samples; ++k) {
        const size_t at = random() % file.size();
        out.emplace_back("cut at " + std::to_string(at), Bytes(file.begin(), file.begin() + long(at)));
        Bytes inverted = file;
        inverted[at] ^= 0xFF;
        out.emplace_back("byte " + std::to_string(at) + " inverted", inverted);
    }
    for (const FileChunk& c : WalkChunks(file)) {
        if (!c.complete || c.length == 0) continue;
        Bytes flipped = file;
        const size_t at = c.DataStart() + random() % c.length;
        flipped[at] ^= uint8_t(1u << (random() % 8));
        FixCrc(flipped, c);
        out.emplace_back(c.type + " bit flipped at " + std::to_string(at), flipped);
    }
    return out;
}

}  // namespace

TEST(PushReader, GeneratedFilesInAnySplitReadAsPulled) {
    for (const auto& [name, file] : Generated()) ExpectSameAsPull(file, name, file.size() < 20000, 3);
}

TEST(PushReader, CutAndCorruptedFilesFailAsPulled) {
    uint32_t seed = 7;
    for (const auto& [name, file] : Generated())
        for (const auto& [variant, bytes] : Hostile(file, 6, seed++))
            ExpectSameAsPull(bytes, name + ", " + variant, false, 1);
}

TEST(PushReader, PngSuiteInAnySplitReadsAsPulled) {
    const std::string dir = PngSuiteDir();
    PNG_NEED_SHARED_DATA(dir, "PngSuite");
    int files = 0;
    uint32_t seed = 1;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".png") continue;
        const std::string name = entry.path().filename().string();
        const Bytes file = ReadFile(entry.path().string());
        ExpectSameAsPull(file, name, true, 2);
        // A sample of the hostile variants: CI runs this within its time.
        if (files % 4 == 0)
            for (const auto& [variant, bytes] : Hostile(file, 2, seed++)) ExpectSameAsPull(bytes, name + ", " + variant, false, 1);
        ++files;
    }
    EXPECT_GT(files, 150);
}

TEST(PushReader, FuzzFindingsReadAsPulled) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(PNG_TEST_DATA_DIR "/fuzz-regressions")) {
        if (entry.path().extension() != ".png") continue;
        for (const bool frames : {false, true})
            ExpectSameAsPull(ReadFile(entry.path().string()), entry.path().filename().string(), false, 3, frames);
        ++files;
    }
    EXPECT_GT(files, 0);
}

// Rows come before the file is whole: a plain file's early rows once their data is in,
// an interlaced file's once its last pass is in; the header once IHDR and the chunks
// before the image data are.
TEST(PushReader, RowsComeAsTheirDataArrives) {
    const uint32_t width = 600, height = 400;
    for (const int interlace : {0, 1}) {
        LibpngWriteOptions o;
        o.interlace = interlace;
        o.compressionLevel = 0;  // stored blocks: the compressed bytes follow the rows
        const Bytes file = EncodeWithLibpng(width, height, 2, 8, Varied(width * 3 * height, 5), o);
        pngcodec::PushReader reader;
        EXPECT_FALSE(reader.HeaderReady());
        EXPECT_THROW(reader.Info(), pngcodec::EPNGHeaderNotPresent);
        // Up to the first IDAT's type: the chunks before the image data are all in.
        const size_t head = WalkChunks(file)[1].start + 8;
        reader.Feed(std::span<const uint8_t>(file.data(), head - 1));
        EXPECT_FALSE(reader.HeaderReady());
        reader.Feed(std::span<const uint8_t>(file.data() + head - 1, 1));
        ASSERT_TRUE(reader.HeaderReady());
        EXPECT_EQ(reader.Info().width, width);
        EXPECT_EQ(reader.Info().interlaced, interlace == 1);
        uint32_t rows = 0;
        reader.Feed(std::span<const uint8_t>(file.data() + head, file.size() * 3 / 4 - head));
        while (reader.NextRow()) ++rows;
        if (interlace) EXPECT_EQ(rows, 0u);  // the last pass is not in yet
        else EXPECT_GT(rows, height / 4);
        EXPECT_FALSE(reader.Done());
        reader.Feed(std::span<const uint8_t>(file.data() + file.size() * 3 / 4, file.size() - file.size() * 3 / 4));
        while (reader.NextRow()) ++rows;
        EXPECT_EQ(rows, height);
        EXPECT_TRUE(reader.Done());
        reader.Finish();
        EXPECT_THROW(reader.Feed(file), pngcodec::EPngError);  // the input has ended
    }
}

// Finish on a cut file raises and passes over rows not taken; a file that is no PNG
// raises in Feed; a reader dropped half way, or one never fed, ends quietly.
TEST(PushReader, LifeCycle) {
    const Bytes file = EncodeWithLibpng(50, 40, 0, 8, Varied(50 * 40, 3));
    {
        pngcodec::PushReader reader;
        reader.Feed(std::span<const uint8_t>(file.data(), file.size() - 20));
        EXPECT_THROW(reader.Finish(), pngcodec::Exception);
        EXPECT_THROW(reader.Finish(), pngcodec::Exception);  // the same fault again
    }
    {
        pngcodec::PushReader reader;
        reader.Feed(file);
        EXPECT_TRUE(reader.NextRow());
        EXPECT_NO_THROW(reader.Finish());
        EXPECT_TRUE(reader.Done());
    }
    {
        pngcodec::PushReader reader;
        EXPECT_THROW(reader.Feed(Bytes(8, 'x')), pngcodec::EPNGInvalidFileHeader);
        EXPECT_THROW(reader.NextRow(), pngcodec::EPNGInvalidFileHeader);
    }
    for (const size_t fed : {size_t{0}, size_t{5}, size_t{100}, file.size()}) {
        pngcodec::PushReader reader;
        if (fed) reader.Feed(std::span<const uint8_t>(file.data(), fed));
    }
    pngcodec::PushReader empty;
    EXPECT_THROW(empty.Finish(), pngcodec::EPNGInvalidFileHeader);
}

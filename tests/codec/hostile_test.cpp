// Hostile input and failure: every file cut short and corrupted byte by byte, a corpus
// of malformed files with the exception class each must give, writes that fail part
// way, memory bounds for lying headers and decompression bombs, and first use of the
// process-wide tables from several threads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <typeinfo>

#include "codec/compress/pngzlib.h"
#include "codec/pngimage.h"
#include "support/byte_compare.h"
#include "support/chunk_walk.h"
#include "support/decode_helpers.h"
#include "support/hostile_files.h"
#include "support/libpng_oracle.h"
#include "support/png_builder.h"
#include "support/png_formats.h"
#include "support/shared_data.h"
#include "support/store_limit.h"

using namespace pngcodec;

extern char** environ;

using namespace testpng;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------
// Outcomes

// "" when the load succeeds, the codec exception's class name when it refuses, and a
// text starting with "foreign" for anything else that leaves the load.
std::string LoadOutcome(TPNGObject& image, const Bytes& bytes) {
    TMemoryStream stream(bytes.data(), bytes.size());
    try {
        image.LoadFromStream(stream);
        return "";
    } catch (const Exception& e) {
        const std::string name = CodecExceptionName(e);
        if (!name.empty()) return name;
        return std::string("foreign ") + typeid(e).name() + ": " + e.what();
    } catch (const std::exception& e) {
        return std::string("foreign ") + typeid(e).name() + ": " + e.what();
    }
}

// Collects faults of a sweep so that one broken decoder gives a handful of lines,
// not thousands.
struct Faults {
    std::vector<std::string> lines;
    int count = 0;
    void Add(const std::string& line) {
        if (++count <= 12) lines.push_back(line);
    }
    std::string Report() const {
        std::string out = std::to_string(count) + " faults";
        for (const auto& l : lines) out += "\n  " + l;
        return out;
    }
};

constexpr int64_t MaxExercisedPixels = int64_t{1} << 18;

// Draws the image onto a 24-bit canvas and saves it, as the join does, and copies it
// and reads and writes single pixels, whatever state a load left it in. Each may refuse
// with an exception of the codec or platform; nothing else may leave, and the
// sanitizers watch the rest.
void Exercise(TPNGObject& image, Faults& faults, const std::string& what) {
    try {
        int64_t w = image.GetWidth(), h = image.GetHeight();
        if (w > 0 && h > 0 && w * h <= MaxExercisedPixels) {
            TBitmap canvas;
            canvas.SetPixelFormat(TPixelFormat::pf24bit);
            canvas.SetWidth(static_cast<int32_t>(w));
            canvas.SetHeight(static_cast<int32_t>(h));
            try {
                canvas.Canvas().Draw(0, 0, &image);
            } catch (const Exception&) {
            }
        }
        TMemoryStream out;
        try {
            image.SaveToStream(out);
        } catch (const Exception&) {
        }
        // A copy, and single pixels at the corners and just outside.
        try {
            TPNGObject copy;
            copy.Assign(&image);
            const int32_t xs[] = {0, static_cast<int32_t>(w) - 1, -1};
            const int32_t ys[] = {0, static_cast<int32_t>(h) - 1, -1};
            for (int32_t x : xs)
                for (int32_t y : ys)
                    copy.SetPixelColor(x, y, static_cast<TColor>(copy.GetPixelColor(x, y) ^ 0x808080));
        } catch (const Exception&) {
        }
    } catch (const std::exception& e) {
        faults.Add(what + ": drawing, saving or copying raised " + typeid(e).name() + ": " + e.what());
    }
}

// The same bytes through the image-as-stored door: read as RGBA (which keeps the stored
// rows too) and written again. Only the codec's or the platform's exceptions may leave.
void ThroughImageDoor(const Bytes& bytes, Faults& faults, const std::string& what) {
    const std::string outcome = ImageDoorOutcome(bytes, false);
    if (outcome.rfind("foreign", 0) == 0) faults.Add(what + ": image door: " + outcome);
}

void CheckVariant(const Bytes& bytes, bool exercise, Faults& faults, const std::string& what) {
    TPNGObject image;
    std::string outcome = LoadOutcome(image, bytes);
    if (outcome.rfind("foreign", 0) == 0) faults.Add(what + ": " + outcome);
    if (exercise) Exercise(image, faults, what);
    ThroughImageDoor(bytes, faults, what);
}

// ---------------------------------------------------------------------------------
// Sweeps

// Each prefix, each byte inverted, and each data byte with one bit flipped and the
// chunk's CRC made good again (see ForEachSweepVariant).
void Sweep(const std::string& name, const Bytes& file, size_t maxOffsets, bool exercise,
           Faults& faults) {
    ForEachSweepVariant(name, file, maxOffsets,
                        [&](const Bytes& b, const std::string& what) { CheckVariant(b, exercise, faults, what); });
}

}  // namespace

TEST(HostileSweep, GeneratedFixturesCutAndCorrupted) {
    Faults faults;
    for (const NamedFile& f : GeneratedHostileFixtures()) {
        TPNGObject image;
        ASSERT_EQ(LoadOutcome(image, f.file), "") << f.name << " should load";
        Sweep(f.name, f.file, 2048, true, faults);
    }
    EXPECT_EQ(faults.count, 0) << faults.Report();
}

// PngSuite in four shards, so that ctest spreads the sweep over the cores.
class HostileSuiteSweep : public testing::TestWithParam<int> {};

TEST_P(HostileSuiteSweep, CutAndCorrupted) {
    std::string dir = PngSuiteDir();
    PNG_NEED_SHARED_DATA(dir, "PngSuite");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    Faults faults;
    for (size_t i = static_cast<size_t>(GetParam()); i < files.size(); i += 4)
        Sweep(files[i].filename().string(), ReadFile(files[i].string()), 256, true, faults);
    EXPECT_EQ(faults.count, 0) << faults.Report();
}

INSTANTIATE_TEST_SUITE_P(HostileShards, HostileSuiteSweep, testing::Range(0, 4));

// ---------------------------------------------------------------------------------
// The hostile corpus: each file and the one outcome it must have.

TEST(HostileCorpus, EachFileGivesItsExceptionClass) {
    for (const HostileCase& c : HostileCorpus()) {
        SCOPED_TRACE(c.name);
        TPNGObject image;
        EXPECT_EQ(LoadOutcome(image, c.file), c.expected);
        Faults faults;
        Exercise(image, faults, c.name);
        EXPECT_EQ(faults.count, 0) << faults.Report();
    }
}

// The image-as-stored door refuses each file with the same class as the bitmap image,
// but for what it does differently on purpose: it reads sizes beyond 65535; it reads
// (and checks) cHRM chunks, which the bitmap image passes over unread; and, unless
// strict, it passes over an ancillary chunk whose CRC does not match.
TEST(HostileCorpus, ImageDoorGivesTheSameClass) {
    const std::map<std::string, std::string> differences = {
        {"width 65536", "EPNGMissingMultipleIDAT"},
        {"height 65536", "EPNGMissingMultipleIDAT"},
        {"cHRM length 0x7FFFFFFF", "EPngInvalidCRC"},
        {"cHRM with a bad CRC", "EPngInvalidCRC"},
    };
    const std::set<std::string> passedOver = {"cHRM with a bad CRC", "bad CRC in tRNS",  "bad CRC in gAMA",
                                              "bad CRC in tIME",     "bad CRC in tEXt",  "bad CRC in zTXt",
                                              "bad CRC in unknown ancillary"};
    for (const bool strict : {true, false})
        for (const HostileCase& c : HostileCorpus()) {
            const auto different = differences.find(c.name);
            std::string expected = different == differences.end() ? c.expected : different->second;
            if (!strict && passedOver.count(c.name)) expected = "";
            EXPECT_EQ(ImageDoorOutcome(c.file, true, strict), expected) << c.name << (strict ? ", strict" : "");
        }
}

TEST(HostileCorpus, ZlibErrorNamesTheResult) {
    TPNGObject image;
    Bytes file = Png({Ihdr(1, 1, 8, 0), Chunk("IDAT", {0x78, 0x9C, 0x07, 0, 0, 0, 0, 0}), Iend()});
    TMemoryStream stream(file.data(), file.size());
    try {
        image.LoadFromStream(stream);
        FAIL() << "loaded";
    } catch (const EPNGZLIBError& e) {
        std::string m = e.Message();
        EXPECT_EQ(m.substr(m.size() - 15), "data error (-3)") << m;
    }
}

// 100000 empty IDAT chunks: read through to the data that follows them, in time
// linear in their number; without data after them the image is incomplete.
TEST(HostileCorpus, LongChainOfEmptyIdatChunks) {
    const Bytes rows = NoisyRows();
    const Bytes empty = Chunk("IDAT", {});
    Bytes chain;
    chain.reserve(100000 * empty.size());
    for (int i = 0; i < 100000; ++i) chain.insert(chain.end(), empty.begin(), empty.end());

    Bytes withData = Concat({Signature(), Ihdr(16, 16, 8, 2), chain, Chunk("IDAT", Zlib(rows)), Iend()});
    TPNGObject image;
    ASSERT_EQ(LoadOutcome(image, withData), "");
    LibpngImage expected;
    std::string error;
    ASSERT_TRUE(DecodeWithLibpng(withData, expected, error)) << error;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t* want = &expected.raw[y * expected.rowBytes + x * 3];
            const uint8_t* got = image.RowAddress(y) + x * 3;  // blue, green, red
            ASSERT_EQ(got[0], want[2]) << x << "," << y;
            ASSERT_EQ(got[1], want[1]) << x << "," << y;
            ASSERT_EQ(got[2], want[0]) << x << "," << y;
        }

    Bytes withoutData = Concat({Signature(), Ihdr(16, 16, 8, 2), chain, Iend()});
    TPNGObject incomplete;
    EXPECT_EQ(LoadOutcome(incomplete, withoutData), "EPNGMissingMultipleIDAT");
}

// 10 MB of text chunks is a valid file: it loads, keeps every chunk, and writes them
// back.
TEST(HostileCorpus, TenMegabytesOfTextChunks) {
    const std::string words(1000, 'w');
    const Bytes one = Chunk("tEXt", Text("Comment" + std::string(1, '\0') + words));
    const int count = 10 * 1000 * 1000 / static_cast<int>(one.size()) + 1;
    Bytes file = Concat({Signature(), Ihdr(1, 1, 8, 0), GrayIdat()});
    file.reserve(file.size() + count * one.size() + 12);
    for (int i = 0; i < count; ++i) file.insert(file.end(), one.begin(), one.end());
    Bytes end = Iend();
    file.insert(file.end(), end.begin(), end.end());
    ASSERT_GE(file.size(), 10u * 1000 * 1000);

    TPNGObject image;
    ASSERT_EQ(LoadOutcome(image, file), "");
    EXPECT_EQ(image.ChunkList.Count(), count + 3);
    auto* first = dynamic_cast<TChunktEXt*>(image.ChunkList.ChunkAt(2));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Text, words);
    TMemoryStream out;
    image.SaveToStream(out);
    EXPECT_GE(out.Size(), static_cast<int64_t>(10u * 1000 * 1000));
}

// A compressed text that would inflate to gigabytes stays within the text bound.
TEST(HostileCorpus, CompressedTextBomb) {
    // 256 MiB of zeros in about 256 KB.
    z_stream zs{};
    ASSERT_EQ(deflateInit(&zs, 9), Z_OK);
    Bytes zeros(1 << 20, 0), packed(1 << 20);
    Bytes bomb;
    for (int i = 0; i < 256; ++i) {
        zs.next_in = zeros.data();
        zs.avail_in = static_cast<uInt>(zeros.size());
        int flush = i == 255 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = packed.data();
            zs.avail_out = static_cast<uInt>(packed.size());
            deflate(&zs, flush);
            bomb.insert(bomb.end(), packed.begin(), packed.end() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);

    uint8_t* out = nullptr;
    int32_t outSize = 0;
    std::string error;
    EXPECT_FALSE(InflateBytes(bomb.data(), static_cast<int32_t>(bomb.size()), out, outSize, error, 1 << 20));
    EXPECT_LE(outSize, 1 << 20);
    std::free(out);

    Bytes file = Png({Ihdr(1, 1, 8, 0), Chunk("zTXt", Concat({Text("Bomb"), Bytes{0, 0}, bomb})),
                      GrayIdat(), Iend()});
    TPNGObject image;
    ASSERT_EQ(LoadOutcome(image, file), "");
    auto* chunk = dynamic_cast<TChunkzTXt*>(image.ChunkList.ChunkAt(1));
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->Keyword, "Bomb");
    EXPECT_LT(chunk->Text.size(), 256u << 20);
}

// ---------------------------------------------------------------------------------
// Failing writes

namespace {

// Takes `budget` bytes, then writes what still fits and raises, like a full disk.
class FailingStream : public TMemoryStream {
public:
    explicit FailingStream(int64_t budget) : budget_(budget) {}
    void Write(const void* buffer, int64_t count) override {
        if (count > budget_) {
            TMemoryStream::Write(buffer, budget_);
            budget_ = 0;
            throw EWriteError(platform_text::StreamWriteError);
        }
        budget_ -= count;
        TMemoryStream::Write(buffer, count);
    }

private:
    int64_t budget_;
};

Bytes LoadedAndSaved(const Bytes& file, TPNGObject& image) {
    EXPECT_EQ(LoadOutcome(image, file), "");
    TMemoryStream out;
    image.SaveToStream(out);
    return out.Bytes();
}

}  // namespace

TEST(HostileSave, StreamFailingAfterEveryByteCountRaises) {
    LibpngWriteOptions withChunks;
    withChunks.texts = {{"Title", "strip"}};
    withChunks.ztexts = {{"Comment", "compressed"}};
    withChunks.withTime = true;
    withChunks.gamma = 0.45455;
    LibpngWriteOptions palette;
    palette.interlace = 1;
    palette.paletteRGB = Noise(48, 3);
    palette.trns = {0, 128};
    const Bytes files[] = {
        EncodeWithLibpng(7, 5, 2, 8, Noise(7 * 5 * 3, 1), withChunks),
        EncodeWithLibpng(9, 9, 3, 4, Noise(5 * 9, 2), palette),
        EncodeWithLibpng(4, 3, 6, 16, Noise(4 * 3 * 8, 4)),
    };
    for (const Bytes& file : files) {
        TPNGObject image;
        const Bytes whole = LoadedAndSaved(file, image);
        ASSERT_GT(whole.size(), 8u);
        for (int64_t n = 0; n < static_cast<int64_t>(whole.size()); ++n) {
            FailingStream stream(n);
            try {
                image.SaveToStream(stream);
                ADD_FAILURE() << "a save into " << n << " of " << whole.size() << " bytes did not raise";
            } catch (const EWriteError&) {
                EXPECT_EQ(stream.Size(), n);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "after " << n << " bytes: " << typeid(e).name() << ": " << e.what();
            }
        }
        // The image is unharmed by the failures: the next save is whole and the same.
        FailingStream enough(static_cast<int64_t>(whole.size()));
        image.SaveToStream(enough);
        EXPECT_BYTES_EQ(enough.Bytes(), whole);
    }
}

TEST(HostileSave, FullDeviceRaisesWriteError) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TPNGObject image;
    LoadedAndSaved(EncodeWithLibpng(64, 64, 2, 8, Noise(64 * 64 * 3, 9)), image);
    EXPECT_THROW(image.SaveToFile("/dev/full"), EWriteError);
}

// ---------------------------------------------------------------------------------
// Memory bounds, measured in a child process: the peak resident size that the work
// adds (the kernel's high-water mark is reset when the child starts).

namespace {

int64_t StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':') return std::atoll(line.c_str() + n + 1);
    return -1;
}

struct ChildResult {
    bool ran = false;
    std::string outcome;
    int64_t addedKiB = 0;
};

ChildResult MeasureInChild(const std::function<std::string()>& work) {
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string report = "noreset";
        int fd = open("/proc/self/clear_refs", O_WRONLY);
        if (fd >= 0 && write(fd, "5", 1) == 1) {
            close(fd);
            int64_t before = StatusKiB("VmRSS");
            std::string outcome = work();
            int64_t peak = StatusKiB("VmHWM");
            report = "ok " + std::to_string(peak - before) + " " + outcome;
        }
        ssize_t put = write(fds[1], report.data(), report.size());
        (void)put;
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || text.rfind("ok ", 0) != 0) return result;
    std::istringstream in(text.substr(3));
    in >> result.addedKiB;
    std::getline(in >> std::ws, result.outcome);
    result.ran = true;
    return result;
}

std::string LoadWithLimit(const Bytes& file, int64_t limit) {
    const ScopedPixelStoreLimit scoped(limit);
    TPNGObject image;
    return LoadOutcome(image, file);
}

// Zero rows of `rowBytes` each, with their filter bytes, deflated; built row by row
// so that the raw data is never held.
Bytes DeflatedZeroRows(size_t rowBytes, size_t rows) {
    z_stream zs{};
    // Run-length matches: the best ratio deflate has for zeros, and fast.
    deflateInit2(&zs, 9, Z_DEFLATED, 15, 9, Z_RLE);
    Bytes row(rowBytes + 1, 0), chunk(1 << 16), out;
    for (size_t y = 0; y < rows; ++y) {
        zs.next_in = row.data();
        zs.avail_in = static_cast<uInt>(row.size());
        int flush = y + 1 == rows ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = chunk.data();
            zs.avail_out = static_cast<uInt>(chunk.size());
            deflate(&zs, flush);
            out.insert(out.end(), chunk.begin(), chunk.end() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

}  // namespace

TEST(HostileMemory, LyingHeaderCostsOnlyWhatIsDecoded) {
    // 65535 x 65535 at 1 bit: a 512 MiB store, of which a few rows get data.
    Bytes rows;
    for (int y = 0; y < 8; ++y) {
        rows.push_back(0);
        rows.insert(rows.end(), 8192, 0xFF);
    }
    const Bytes oneBit = Png({Ihdr(65535, 65535, 1, 0), Chunk("IDAT", Zlib(rows)), Iend()});
    ChildResult r = MeasureInChild([&] { return LoadWithLimit(oneBit, int64_t{2} << 30); });
    if (!r.ran) GTEST_SKIP() << "peak resident size cannot be measured here";
    std::printf("[ memory ] 65535 x 65535 gray 1-bit header, 8 rows of data: +%lld KiB (%s)\n",
                static_cast<long long>(r.addedKiB), r.outcome.c_str());
    EXPECT_EQ(r.outcome, "EPNGMissingMultipleIDAT");
    EXPECT_LT(r.addedKiB, 48 * 1024);

    // 65535 x 65535 at 8 bits: 4 GiB, over the default limit; allowed with a higher
    // one, and then still lazily zero.
    const Bytes eightBit = Png({Ihdr(65535, 65535, 8, 0), Chunk("IDAT", Zlib({0, 1, 2})), Iend()});
    r = MeasureInChild([&] { return LoadWithLimit(eightBit, int64_t{2} << 30); });
    ASSERT_TRUE(r.ran);
    std::printf("[ memory ] 65535 x 65535 gray 8-bit header, default limit: +%lld KiB (%s)\n",
                static_cast<long long>(r.addedKiB), r.outcome.c_str());
    EXPECT_EQ(r.outcome, "EPNGOutMemory");
    EXPECT_LT(r.addedKiB, 48 * 1024);

    r = MeasureInChild([&] { return LoadWithLimit(eightBit, int64_t{8} << 30); });
    ASSERT_TRUE(r.ran);
    std::printf("[ memory ] 65535 x 65535 gray 8-bit header, 8 GiB limit: +%lld KiB (%s)\n",
                static_cast<long long>(r.addedKiB), r.outcome.c_str());
    // A machine that cannot even reserve 4 GiB of address space refuses it instead.
    EXPECT_TRUE(r.outcome == "EPNGMissingMultipleIDAT" || r.outcome == "EPNGOutMemory") << r.outcome;
    EXPECT_LT(r.addedKiB, 48 * 1024);

    // Just under the size from which stores are mapped lazily: cleared on the heap,
    // so at most that much.
    const Bytes midSize = Png({Ihdr(3000, 3700, 8, 2), Chunk("IDAT", Zlib({0, 1, 2})), Iend()});
    r = MeasureInChild([&] { return LoadWithLimit(midSize, int64_t{2} << 30); });
    ASSERT_TRUE(r.ran);
    std::printf("[ memory ] 3000 x 3700 truecolour header (31.8 MiB store), no rows: +%lld KiB (%s)\n",
                static_cast<long long>(r.addedKiB), r.outcome.c_str());
    EXPECT_EQ(r.outcome, "EPNGMissingMultipleIDAT");
    EXPECT_LT(r.addedKiB, 48 * 1024);

    const Bytes rgba = Png({Ihdr(65535, 65535, 16, 6), Chunk("IDAT", Zlib({0, 1, 2})), Iend()});
    r = MeasureInChild([&] { return LoadWithLimit(rgba, int64_t{2} << 30); });
    ASSERT_TRUE(r.ran);
    std::printf("[ memory ] 65535 x 65535 RGBA 16-bit header, default limit: +%lld KiB (%s)\n",
                static_cast<long long>(r.addedKiB), r.outcome.c_str());
    EXPECT_EQ(r.outcome, "EPNGOutMemory");
}

TEST(HostileMemory, DecompressionBombRefusedBeforeAllocation) {
    // 12000 x 12000 truecolour: 412 MiB of real zero rows in well under a megabyte.
    const uint32_t side = 12000;
    const Bytes bomb = Png({Ihdr(side, side, 8, 2), Chunk("IDAT", DeflatedZeroRows(side * 3, side)), Iend()});
    ASSERT_LT(bomb.size(), 1u << 20);
    ChildResult r = MeasureInChild([&] { return LoadWithLimit(bomb, int64_t{64} << 20); });
    if (!r.ran) GTEST_SKIP() << "peak resident size cannot be measured here";
    std::printf("[ memory ] %zu-byte bomb of a 12000 x 12000 truecolour image, 64 MiB limit: +%lld KiB (%s)\n",
                bomb.size(), static_cast<long long>(r.addedKiB), r.outcome.c_str());
    EXPECT_EQ(r.outcome, "EPNGOutMemory");
    EXPECT_LT(r.addedKiB, 16 * 1024);
}

// ---------------------------------------------------------------------------------
// Process-wide state from several threads at once. Run alone, as ctest runs every
// test, this is the process's first use of the CRC table and the chunk registry;
// FirstUseInFreshProcess makes sure of that under any runner.

TEST(HostileThreads, FirstUseFromManyThreads) {
    const Bytes file = EncodeWithLibpng(5, 4, 2, 8, Noise(60, 11));
    const Bytes data = Noise(1000, 12);
    const uint32_t expectedCrc = Crc32(0, data.data(), data.size());
    const char* types[] = {"IHDR", "IDAT", "IEND", "PLTE", "gAMA", "tRNS", "tIME", "tEXt", "zTXt", "prVt"};
    const TChunkClass* classes[] = {&TChunkIHDR::Class, &TChunkIDAT::Class, &TChunkIEND::Class,
                                    &TChunkPLTE::Class, &TChunkgAMA::Class, &TChunktRNS::Class,
                                    &TChunktIME::Class, &TChunktEXt::Class, &TChunkzTXt::Class,
                                    &TChunk::Class};
    constexpr int Threads = 8;
    std::atomic<int> waiting{Threads};
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (int round = 0; round < 20; ++round) {
                // Half the threads start with the CRC, half with the registry.
                if ((t + round) % 2 == 0 &&
                    ~UpdateCrc(0xFFFFFFFFu, data.data(), static_cast<int64_t>(data.size())) != expectedCrc)
                    faults.fetch_add(1);
                TPNGObject image;
                for (size_t k = 0; k < std::size(types); ++k) {
                    std::unique_ptr<TChunk> chunk(CreateChunkByType(&image, MakeChunkType(types[k])));
                    if (&chunk->ClassType() != classes[k]) faults.fetch_add(1);
                }
                TMemoryStream in(file.data(), file.size());
                try {
                    image.LoadFromStream(in);
                    if (image.GetWidth() != 5 || image.GetHeight() != 4) faults.fetch_add(1);
                    TMemoryStream out;
                    image.SaveToStream(out);
                    // Drawing and bitmap conversion share the screen context.
                    TBitmap canvas;
                    canvas.SetPixelFormat(TPixelFormat::pf24bit);
                    canvas.SetWidth(5);
                    canvas.SetHeight(4);
                    canvas.Canvas().Draw(0, 0, &image);
                    TBitmap copy;
                    copy.Assign(&image);
                    TPNGObject back;
                    back.Assign(&canvas);
                } catch (const std::exception&) {
                    faults.fetch_add(1);
                }
                if (CrcTable()[1] != 0x77073096u) faults.fetch_add(1);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(faults.load(), 0);
}

TEST(HostileThreads, FirstUseInFreshProcess) {
    if (std::getenv("PNG_HOSTILE_CHILD")) GTEST_SKIP() << "inside the child already";
    std::string filter = "--gtest_filter=HostileThreads.FirstUseFromManyThreads";
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, filter.data(), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.emplace_back("PNG_HOSTILE_CHILD=1");
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---------------------------------------------------------------------------------
// Inputs the fuzzers found: each is replayed the way its fuzz target ran it.
// load-*: load, draw onto a 24-bit canvas, save; text-*: a selector byte and a chunk
// payload.

namespace {

void ReplayLoad(const Bytes& input, Faults& faults, const std::string& name) {
    TPNGObject image;
    std::string outcome = LoadOutcome(image, input);
    if (outcome.rfind("foreign", 0) == 0) faults.Add(name + ": " + outcome);
    Exercise(image, faults, name);
}

template <class C>
void ReplayChunk(const char* type, const Bytes& payload, bool goodCrc, Faults& faults,
                 const std::string& name) {
    Bytes framed = Chunk(type, payload);
    if (!goodCrc) framed.back() ^= 1;
    TPNGObject owner;
    C chunk(&owner);
    TMemoryStream in(framed.data() + 8, framed.size() - 8);
    try {
        chunk.ReadFrom(in, MakeChunkType(type), static_cast<int32_t>(payload.size()));
        TMemoryStream out;
        chunk.WriteTo(out);
    } catch (const Exception& e) {
        if (CodecExceptionName(e).empty()) faults.Add(name + ": " + e.what());
    } catch (const std::exception& e) {
        faults.Add(name + ": " + typeid(e).name() + ": " + e.what());
    }
}

void ReplayText(const Bytes& input, Faults& faults, const std::string& name) {
    if (input.empty()) return;
    const uint8_t selector = input[0];
    const Bytes payload(input.begin() + 1, input.end());
    const bool goodCrc = (selector & 0x80) == 0;
    switch (selector & 0x07) {
        case 0:
        case 1: {
            uint8_t* out = nullptr;
            int32_t size = 0;
            std::string error;
            InflateBytes(payload.data(), static_cast<int32_t>(payload.size()), out, size, error, 8 << 20);
            std::free(out);
            out = nullptr;
            DeflateBytes(payload.data(), static_cast<int32_t>(payload.size()), (selector >> 3) & 0x0F,
                         out, size, error);
            std::free(out);
            break;
        }
        case 2: ReplayChunk<TChunktEXt>("tEXt", payload, goodCrc, faults, name); break;
        case 3:
        case 4: ReplayChunk<TChunkzTXt>("zTXt", payload, goodCrc, faults, name); break;
        case 5: ReplayChunk<TChunktIME>("tIME", payload, goodCrc, faults, name); break;
        default: {
            const char* type = (selector & 0x07) == 6 ? "tEXt" : "zTXt";
            ReplayLoad(Png({Ihdr(1, 1, 8, 0), Chunk(type, payload), GrayIdat(), Iend()}), faults, name);
        }
    }
}

}  // namespace

TEST(HostileRegressions, FuzzFindingsStayFixed) {
    fs::path dir = fs::path(PNG_TEST_DATA_DIR) / "fuzz-regressions";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no fuzz findings recorded";
    Faults faults;
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("load-", 0) == 0) ReplayLoad(ReadFile(entry.path().string()), faults, name);
        else if (name.rfind("text-", 0) == 0) ReplayText(ReadFile(entry.path().string()), faults, name);
        else continue;
        ++replayed;
    }
    EXPECT_EQ(faults.count, 0) << faults.Report();
    if (replayed == 0) GTEST_SKIP() << "no fuzz findings recorded";
}

// The streamed join against the join composed in memory through the bitmap image, on
// the same inputs: the same bytes, or the same failure (class, message, reason and
// file) or the same tile of another size. Over files whose chunks stand where only the
// bitmap image's load says what they mean; and over every file of the hostile sweeps,
// the hostile corpus, the fuzz seeds and regressions, PngSuite and seeded mutants of
// them, singly and in pairs. The normal run takes an even sample of those;
// PNG_JOIN_DIFFERENTIAL_ALL=1 takes every one.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/join/strip_job.h"
#include "app_fixtures.h"
#include "tool_runner.h"
#include "support/chunk_walk.h"
#include "support/decode_helpers.h"
#include "support/hostile_files.h"
#include "support/layout_cases.h"
#include "support/seed_files.h"
#include "support/shared_data.h"
#include "support/store_limit.h"

using namespace apptest;
using pngcodec::Exception;

namespace {

// What a join gave: the strip's bytes, or what stopped it.
struct Outcome {
    Bytes strip;
    std::string failure;
};

std::string Describe(const Exception& e) {
    std::string name = testpng::CodecExceptionName(e);
    if (name.empty()) name = typeid(e).name();
    return name + ": " + e.Message() + " | reason: " + e.Reason() + " | file: " + e.File();
}

std::string Describe(const join::TileMismatch& m) {
    return "mismatch: " + m.File + " " + std::to_string(m.Size.Width) + "x" + std::to_string(m.Size.Height) +
           ", planned " + std::to_string(m.Planned.Width) + "x" + std::to_string(m.Planned.Height) + " after " +
           m.FirstFile;
}

template <class F>
Outcome Run(F&& join, const std::string& output) {
    Outcome outcome;
    try {
        if (std::optional<join::TileMismatch> mismatch = join()) {
            outcome.failure = Describe(*mismatch);
            return outcome;
        }
    } catch (const Exception& e) {
        outcome.failure = Describe(e);
        return outcome;
    }
    outcome.strip = testpng::ReadFile(output);
    return outcome;
}

Outcome InMemory(const join::StripJob& job, const std::string& output) {
    join::StripJobRun run(job);
    return Run(
        [&]() -> std::optional<join::TileMismatch> {
            if (std::optional<join::TileMismatch> mismatch = run.Compose()) return mismatch;
            run.Save(output);
            return std::nullopt;
        },
        output);
}

Outcome Streamed(const join::StripJob& job, const std::string& output) {
    join::StripJobRun run(job);
    return Run([&] { return run.ComposeAndSave(output); }, output);
}

// The saves sync their files: in memory that costs nothing.
std::string FastFolder() {
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::string();
}

bool Everything() {
    const char* all = std::getenv("PNG_JOIN_DIFFERENTIAL_ALL");
    return all != nullptr && std::string(all) == "1";
}

class JoinDifferential {
public:
    // The tiles written as files, joined both ways; a difference is described.
    std::string Difference(const std::vector<Bytes>& tiles) {
        join::StripJob job;
        for (size_t k = 0; k < tiles.size(); ++k) {
            job.Inputs.push_back(folder_ / ("tile" + std::to_string(k) + ".png"));
            testpng::WriteFile(job.Inputs.back(), tiles[k]);
        }
        const Outcome whole = InMemory(job, folder_ / "whole.png");
        const Outcome bands = Streamed(job, folder_ / "bands.png");
        if (whole.failure != bands.failure) return "in memory: " + whole.failure + "\n  streamed: " + bands.failure;
        if (whole.strip != bands.strip) return "different strips";
        return "";
    }

private:
    ScratchFolder folder_{FastFolder()};
};

TEST(JoinDifferential, ChunksOnlyTheBitmapImagesLoadPlacesGiveItsAnswer) {
    JoinDifferential join;
    for (const testpng::LayoutCase& c : testpng::LayoutCases()) EXPECT_EQ(join.Difference(c.tiles), "") << c.name;
}

#ifdef PNGTOOL_PATH
// The same cases through the tool: the default join says what the join in memory says
// (--interlace 1 composes in memory), with the same exit status and, where both save,
// the same pixels.
TEST(JoinDifferential, ThePngtoolJoinSaysWhatTheJoinInMemorySays) {
    ScratchFolder folder(FastFolder());
    for (const testpng::LayoutCase& c : testpng::LayoutCases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> inputs;
        for (size_t k = 0; k < c.tiles.size(); ++k) {
            inputs.push_back("tile" + std::to_string(k) + ".png");
            testpng::WriteFile(folder / inputs.back(), c.tiles[k]);
        }
        std::vector<std::string> streamed = {"join", "-o", "streamed.png"}, whole = {"join", "--interlace", "1", "-o", "whole.png"};
        streamed.insert(streamed.end(), inputs.begin(), inputs.end());
        whole.insert(whole.end(), inputs.begin(), inputs.end());
        const tooltest::Result bands = tooltest::RunTool(folder, streamed), memory = tooltest::RunTool(folder, whole);
        EXPECT_EQ(bands.status, memory.status);
        EXPECT_EQ(bands.err, memory.err);
        if (bands.status == 0 && memory.status == 0) {
            EXPECT_TRUE(DecodeRgb(testpng::ReadFile(folder / "streamed.png")).pixels ==
                        DecodeRgb(testpng::ReadFile(folder / "whole.png")).pixels);
        }
    }
}
#endif

// ---------------------------------------------------------------------------------
// The corpus

struct CorpusFile {
    std::string name;
    Bytes file;
};

// The header's size, when the file has a whole header first.
bool HeaderSize(const Bytes& file, uint32_t& width, uint32_t& height) {
    const std::vector<testpng::FileChunk> chunks = testpng::WalkChunks(file);
    if (chunks.empty() || chunks[0].type != "IHDR" || chunks[0].data.size() < 8) return false;
    const Bytes& d = chunks[0].data;
    width = uint32_t{d[0]} << 24 | uint32_t{d[1]} << 16 | uint32_t{d[2]} << 8 | d[3];
    height = uint32_t{d[4]} << 24 | uint32_t{d[5]} << 16 | uint32_t{d[6]} << 8 | d[7];
    return true;
}

// A good 8-bit gray file of the size, as the tile before one of the corpus.
Bytes GoodTile(uint32_t width, uint32_t height) {
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(1);
        for (uint32_t x = 0; x < width; ++x) raw.push_back(static_cast<uint8_t>(x * 3 + y));
    }
    return testpng::Png({testpng::Ihdr(width, height, 8, 0), testpng::Chunk("IDAT", testpng::Zlib(raw)), testpng::Iend()});
}

// Mutants that move the chunks about as well as their bytes: a chunk moved, copied in
// from another file (a palette, a header, transparency after the image data ...),
// dropped or copied; a byte changed with or without its CRC made good; a cut.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : random_(seed) {}

    Bytes Mutate(const Bytes& file, const Bytes& donor) {
        Bytes out = file;
        const uint32_t steps = 1 + random_.Next() % 3;
        for (uint32_t s = 0; s < steps; ++s) out = Step(out, donor);
        return out;
    }

private:
    using Chunks = std::vector<Bytes>;

    // The signature and each whole chunk; what is left after the last one goes with it.
    static bool Split(const Bytes& file, Bytes& head, Chunks& chunks) {
        if (file.size() < 8) return false;
        head.assign(file.begin(), file.begin() + 8);
        for (const testpng::FileChunk& c : testpng::WalkChunks(file)) {
            const size_t end = std::min(c.End(), file.size());
            chunks.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(c.start),
                                file.begin() + static_cast<std::ptrdiff_t>(end));
        }
        return !chunks.empty();
    }
    static Bytes Join(const Bytes& head, const Chunks& chunks) {
        Bytes out = head;
        for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
        return out;
    }
    static void FixCrc(Bytes& chunk) {
        if (chunk.size() < 12) return;
        const uint32_t crc = static_cast<uint32_t>(::crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 8)));
        for (int k = 0; k < 4; ++k) chunk[chunk.size() - 4 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    }
    size_t Pick(size_t n) { return n == 0 ? 0 : random_.Next() % n; }

    Bytes Step(const Bytes& file, const Bytes& donor) {
        Bytes head;
        Chunks chunks, extra;
        Bytes donorHead;
        if (!Split(file, head, chunks)) return file;
        switch (random_.Next() % 7) {
            case 0: {  // a chunk moved
                const size_t from = Pick(chunks.size());
                Bytes moved = chunks[from];
                chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(from));
                chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(Pick(chunks.size() + 1)), moved);
                break;
            }
            case 1:  // a chunk of another file
                if (Split(donor, donorHead, extra))
                    chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(1 + Pick(chunks.size())), extra[Pick(extra.size())]);
                break;
            case 2:  // a chunk dropped
                if (chunks.size() > 1) chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(1 + Pick(chunks.size() - 1)));
                break;
            case 3: {  // a chunk twice
                const size_t at = Pick(chunks.size());
                chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(Pick(chunks.size() + 1)), chunks[at]);
                break;
            }
            case 4: {  // a data byte changed, its CRC made good
                Bytes& c = chunks[Pick(chunks.size())];
                if (c.size() > 12) {
                    c[8 + Pick(c.size() - 12)] ^= static_cast<uint8_t>(1 + random_.Next() % 255);
                    FixCrc(c);
                }
                break;
            }
            case 5: {  // any byte changed
                Bytes out = Join(head, chunks);
                out[Pick(out.size())] ^= static_cast<uint8_t>(1 + random_.Next() % 255);
                return out;
            }
            default: {  // cut short
                Bytes out = Join(head, chunks);
                out.resize(Pick(out.size()));
                return out;
            }
        }
        return Join(head, chunks);
    }

    testpng::TestRandom random_;
};

std::vector<CorpusFile> BaseFiles() {
    std::vector<CorpusFile> files;
    for (const testpng::HostileCase& c : testpng::HostileCorpus()) files.push_back({"corpus: " + c.name, c.file});
    for (const testpng::SeedFile& s : testpng::LoadSeedFiles()) files.push_back({"seed: " + s.name, s.bytes});
    for (const testpng::LayoutCase& c : testpng::LayoutCases())
        if (c.tiles.size() == 1) files.push_back({"layout: " + c.name, c.tiles[0]});
    for (const auto& entry : std::filesystem::directory_iterator(PNG_TEST_DATA_DIR "/fuzz-regressions"))
        if (entry.path().extension() == ".png")
            files.push_back({"regression: " + entry.path().filename().string(), testpng::ReadFile(entry.path())});
    const std::string suite = testpng::PngSuiteDir();
    if (!suite.empty()) {
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(suite))
            if (entry.path().extension() == ".png") paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) files.push_back({"PngSuite: " + path.filename().string(), testpng::ReadFile(path)});
    }
    return files;
}

// Every base file, the hostile sweep of each generated fixture, and mutants of the base
// files; every stride-th of them (1: all).
std::vector<CorpusFile> Corpus(size_t stride, size_t mutants) {
    std::vector<CorpusFile> all = BaseFiles();
    const size_t bases = all.size();
    for (const testpng::NamedFile& f : testpng::GeneratedHostileFixtures())
        testpng::ForEachSweepVariant(f.name, f.file, 512,
                                     [&](const Bytes& b, const std::string& what) { all.push_back({"sweep: " + what, b}); });
    Mutator mutator(2024);
    for (size_t k = 0; k < mutants; ++k) {
        const CorpusFile& base = all[(k * 7919) % bases];
        const CorpusFile& donor = all[(k * 104729 + 13) % bases];
        all.push_back({"mutant " + std::to_string(k) + " of " + base.name, mutator.Mutate(base.file, donor.file)});
    }
    std::vector<CorpusFile> picked;
    for (size_t k = 0; k < all.size(); k += stride) picked.push_back(std::move(all[k]));
    return picked;
}

// Four shards, so that ctest spreads the files over the cores.
class JoinDifferentialShard : public testing::TestWithParam<int> {};

TEST_P(JoinDifferentialShard, CorpusSinglyAndInPairs) {
    PNG_NEED_SHARED_DATA(testpng::PngSuiteDir(), "PngSuite");
    // Lying headers stay cheap: the loads refuse large stores early.
    testpng::ScopedPixelStoreLimit limit(int64_t{64} << 20);
    const bool all = Everything();
    // Without a folder in memory every save syncs a disk: a tenth of the sample.
    const size_t stride = all ? 1 : FastFolder().empty() ? 40 : 4;
    const std::vector<CorpusFile> corpus = Corpus(stride, all ? 6000 : 3000);
    JoinDifferential join;
    int differences = 0;
    for (size_t k = static_cast<size_t>(GetParam()); k < corpus.size(); k += 4) {
        const CorpusFile& f = corpus[k];
        const CorpusFile& next = corpus[(k + 1) % corpus.size()];
        std::vector<std::vector<Bytes>> sets = {{f.file}, {f.file, next.file}};
        uint32_t width = 0, height = 0;
        if (HeaderSize(f.file, width, height) && width > 0 && height > 0 && uint64_t{width} * height <= 1u << 16)
            sets.push_back({GoodTile(width, height), f.file});
        for (const std::vector<Bytes>& tiles : sets) {
            const std::string difference = join.Difference(tiles);
            if (difference.empty()) continue;
            if (++differences <= 10)
                ADD_FAILURE() << f.name << (tiles.size() == 1 ? "" : tiles[0] == f.file ? ", then " + next.name : ", after a good tile")
                              << ":\n  " << difference;
        }
    }
    EXPECT_EQ(differences, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, JoinDifferentialShard, testing::Range(0, 4));

}  // namespace

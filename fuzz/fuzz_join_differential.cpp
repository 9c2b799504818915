// Joins a PNG twice, streamed band by band and composed in memory through the bitmap
// image, and requires the same answer: the same strip bytes, or the same failure (class,
// message, reason and file), or the same tile of another size. The last byte of the
// input chooses the tiles: the file alone, after or before a good file of its header's
// size, or twice; and the background, white or transparent.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/join/strip_job.h"
#include "codec/pngimage.h"
#include "support/png_builder.h"

using namespace pngcodec;

namespace {

constexpr int64_t StoreLimit = int64_t{64} << 20;

std::string folder;

struct Outcome {
    std::vector<uint8_t> strip;
    std::string failure;
};

std::string Describe(const Exception& e) {
    return std::string(typeid(e).name()) + ": " + e.Message() + " | " + e.Reason() + " | " + e.File();
}

template <class F>
Outcome Run(F&& join, const std::string& output) {
    Outcome outcome;
    try {
        if (std::optional<join::TileMismatch> m = join()) {
            outcome.failure = "mismatch: " + m->File + " " + std::to_string(m->Size.Width) + "x" +
                              std::to_string(m->Size.Height) + " planned " + std::to_string(m->Planned.Width) + "x" +
                              std::to_string(m->Planned.Height);
            return outcome;
        }
    } catch (const Exception& e) {
        outcome.failure = Describe(e);
        return outcome;
    }
    outcome.strip = testpng::ReadFile(output);
    return outcome;
}

// A good 8-bit gray file of the size the input's header gives, when it gives a small one.
bool GoodTileOfHeaderSize(const uint8_t* data, size_t size, testpng::Bytes& tile) {
    if (size < 33 || std::string(reinterpret_cast<const char*>(data + 12), 4) != "IHDR") return false;
    auto be32 = [&](size_t at) {
        return uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
    };
    const uint32_t width = be32(16), height = be32(20);
    if (width == 0 || height == 0 || uint64_t{width} * height > 1u << 16) return false;
    testpng::Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(1);
        for (uint32_t x = 0; x < width; ++x) raw.push_back(static_cast<uint8_t>(x * 5 + y));
    }
    tile = testpng::Png({testpng::Ihdr(width, height, 8, 0), testpng::Chunk("IDAT", testpng::Zlib(raw)), testpng::Iend()});
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TPNGObject::SetPixelStoreLimit(StoreLimit);
    // The saves sync their files: in memory that costs nothing.
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "pngjoinfuzzXXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    std::atexit([] { std::filesystem::remove_all(folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t mode = size > 0 ? data[size - 1] : 0;
    const testpng::Bytes file(data, data + size);
    testpng::Bytes good;
    const bool haveGood = GoodTileOfHeaderSize(data, size, good);
    std::vector<testpng::Bytes> tiles = {file};
    switch (mode & 3) {
        case 1:
            if (haveGood) tiles.insert(tiles.begin(), good);
            break;
        case 2:
            tiles.push_back(file);
            break;
        case 3:
            if (haveGood) tiles.push_back(good);
            break;
    }
    join::StripJob job;
    job.Options.Layout.Fill.Transparent = (mode & 4) != 0;
    for (size_t k = 0; k < tiles.size(); ++k) {
        job.Inputs.push_back(folder + "/tile" + std::to_string(k) + ".png");
        testpng::WriteFile(job.Inputs.back(), tiles[k]);
    }
    const std::string wholeFile = folder + "/whole.png", bandsFile = folder + "/bands.png";
    join::StripJobRun inMemory(job);
    const Outcome whole = Run(
        [&]() -> std::optional<join::TileMismatch> {
            if (std::optional<join::TileMismatch> m = inMemory.Compose()) return m;
            inMemory.Save(wholeFile);
            return std::nullopt;
        },
        wholeFile);
    join::StripJobRun streamed(job);
    const Outcome bands = Run([&] { return streamed.ComposeAndSave(bandsFile); }, bandsFile);
    if (whole.failure != bands.failure) {
        std::fprintf(stderr, "in memory: %s\nstreamed:  %s\n", whole.failure.c_str(), bands.failure.c_str());
        std::abort();
    }
    if (whole.strip != bands.strip) {
        std::fprintf(stderr, "the joins wrote different strips\n");
        std::abort();
    }
    return 0;
}

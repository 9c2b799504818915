/*
 * Makes the tests' inputs, reads back their results and plays the user for the save command. A
 * picture computed from a size and a seed is packed by RgbPng and written to a ScratchFolder;
 * after the run, DecodeRgb turns the output back into pixels to compare with Strip or the source
 * picture. FakeHost answers from fields the test sets and logs the calls it gets, so a test
 * scripts it first and reads the logs afterwards.
 */
#include "app_fixtures.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/libpng_oracle.h"

namespace fs = std::filesystem;

namespace apptest {

ScratchFolder::ScratchFolder(const std::string& parent) {
    // mkdtemp replaces the six X in place, so the string must be writable and holds the real path
    // afterwards.
    std::string pattern = ((parent.empty() ? fs::temp_directory_path() : fs::path(parent)) / "joinXXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // Listing and removal report through ec instead of throwing out of the destructor. The
    // iterator yields a folder before it enters it at the next increment, so the chmod comes in
    // time.
    std::error_code ec;
    // Tests may leave folders read-only.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory() && !it->is_symlink()) ::chmod(it->path().c_str(), 0700);
    ::chmod(path_.c_str(), 0700);
    fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchFolder::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Picture Pattern(uint32_t width, uint32_t height, uint32_t seed) {
    Picture p{width, height, {}};
    // The sums wrap to a byte: at x 2, y 3 with seed 1 the pixel is 46+71=117, 33+5=38, 1+97=98.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            p.pixels.push_back({static_cast<uint8_t>(x * 23 + seed * 71), static_cast<uint8_t>(y * 11 + seed * 5),
                                static_cast<uint8_t>((x ^ y) + seed * 97)});
    return p;
}

Picture Solid(uint32_t width, uint32_t height, Rgb colour) {
    return {width, height, std::vector<Rgb>(size_t{width} * height, colour)};
}

Picture Noise(uint32_t width, uint32_t height, uint32_t seed) {
    Picture p{width, height, {}};
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    };
    // Braces evaluate left to right, so red, green and blue are successive bytes and a seed
    // repeats its picture.
    for (size_t k = 0; k < size_t{width} * height; ++k) p.pixels.push_back({next(), next(), next()});
    return p;
}

Picture Strip(const std::vector<Picture>& tiles, size_t count) {
    // Needs at least one tile; the first sets the size for the others.
    const uint32_t w = tiles.front().width, h = tiles.front().height;
    Picture strip = Solid(w * static_cast<uint32_t>(count), h, {255, 255, 255});
    for (size_t t = 0; t < tiles.size() && t < count; ++t)
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) strip.pixels[size_t{y} * strip.width + t * w + x] = tiles[t].At(x, y);
    return strip;
}

Bytes RgbPng(const Picture& picture) {
    Bytes raw;
    for (const Rgb& c : picture.pixels) raw.insert(raw.end(), {c.r, c.g, c.b});
    return testpng::EncodeWithLibpng(picture.width, picture.height, 2, 8, raw);
}

Bytes RgbaPng(uint32_t width, uint32_t height, Rgb colour, uint8_t alpha) {
    Bytes raw;
    for (size_t k = 0; k < size_t{width} * height; ++k) raw.insert(raw.end(), {colour.r, colour.g, colour.b, alpha});
    return testpng::EncodeWithLibpng(width, height, 6, 8, raw);
}

Picture DecodeRgb(const Bytes& png) {
    testpng::LibpngImage image;
    std::string error;
    if (!testpng::DecodeWithLibpng(png, image, error)) {
        ADD_FAILURE() << "libpng refused the file: " << error;
        return {};
    }
    Picture p{image.width, image.height, {}};
    // Written as k + 3 < size because size - 3 would wrap on an empty buffer. Alpha is dropped.
    for (size_t k = 0; k + 3 < image.rgba.size(); k += 4)
        p.pixels.push_back({image.rgba[k], image.rgba[k + 1], image.rgba[k + 2]});
    return p;
}

void FakeHost::Select(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        int32_t index = Files.IndexOf(name);
        // A failure returns from Select alone: the calling test goes on, with Count unchanged.
        ASSERT_GE(index, 0) << name << " is not listed";
        Files.Select(index);
    }
    Count = Files.CountSelected();
}

bool FakeHost::Confirm(const std::string& text, const std::string& caption) {
    Confirmations.emplace_back(text, caption);
    return ConfirmAnswer;
}

void FakeHost::ShowError(const std::string& text, const std::string& caption) {
    Errors.emplace_back(text, caption);
}

bool FakeHost::ExecuteSave() {
    ++Executions;
    return PromptAnswer;
}

void FakeHost::ProcessMessages() {
    ++Pumps;
    // Runs after the count, so the first callback sees Pumps at 1.
    if (OnPump) OnPump();
}

bool FakeHost::DeleteFile(const std::string& path, std::string& reason) {
    // Logged before the attempt, so a refused deletion is listed too.
    Deleted.push_back(path);
    return join::DiskFileDeleter().DeleteFile(path, reason);
}

mode_t TypeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

void MakeSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, as strcpy adds a terminating zero.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // bind creates the file, which outlives the closed descriptor.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

}  // namespace apptest

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "codec/image.h"

namespace png = pngcodec;

int main(int argc, char** argv) {
    if (argc != 3) return 2;  // making OUT_FOLDER PROFILE.icc
    const std::string folder = argv[1];
    try {
        // A 2-bit palette image: four colours, the first one clear, the second half so.
        png::Image icon = png::Image::Create({16, 16, 2, 3, false});
        icon.SetPalette({0, 0, 0, 255, 0, 0, 0, 160, 0, 255, 255, 255});
        icon.SetTransparency({0, 128});  // alpha of entries 0 and 1; the others opaque
        for (uint32_t y = 0; y < 16; ++y) {
            const std::span<uint8_t> row = icon.MutableRow(y);  // four 2-bit indices a byte
            for (uint32_t x = 0; x < 16; ++x) row[x / 4] |= ((x + y) % 4) << (6 - 2 * (x % 4));
        }
        icon.Write(folder + "/palette.png");

        // 16-bit RGBA from the program's own samples (host byte order), with the ICC
        // profile it was made in and a text in Japanese (written as iTXt).
        const uint32_t width = 64, height = 32;
        std::vector<uint16_t> samples;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                samples.insert(samples.end(), {uint16_t(x * 1000), uint16_t(y * 2000), 40000, 65535});
        png::Image deep = png::Image::FromPixels(
            width, height, png::SampleFormat::Rgba16,
            {reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2});
        std::ifstream file(argv[2], std::ios::binary);
        png::ColorInfo color;
        color.icc = png::IccProfile{"Display P3", {std::istreambuf_iterator<char>(file), {}}};
        deep.SetColor(color);
        deep.AddText({"Title", "\xE5\xA4\x95\xE7\x84\xBC\xE3\x81\x91", "ja", "Sunset", false});
        png::WriteOptions options;
        options.level = 9;
        deep.Write(folder + "/deep.png", options);
        std::printf("%zu texts, profile of %zu bytes\n", deep.Texts().size(), deep.Color().icc->profile.size());
    } catch (const png::Exception& error) {
        std::fprintf(stderr, "%s: %s\n", error.File().c_str(), error.Message().c_str());
        return 1;
    }
}

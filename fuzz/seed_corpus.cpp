// Writes the seed corpora of the fuzz targets:
//   <dir>/load  PNG files in every colour type and bit depth, plain and interlaced, with
//               palette, transparency, gamma, text, time and unknown chunks, image data
//               split over several IDAT chunks, and animations, sound and broken; each
//               followed by four settings bytes.
//   <dir>/text  a selector byte and a payload for the text and zlib target.
// The files are built by hand with zlib, so a fault in the codec cannot shape them.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/png_builder.h"
#include "support/seed_files.h"

using namespace testpng;
namespace fs = std::filesystem;

namespace {

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

void Write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    WriteFile((dir / name).string(), bytes);
}

int WriteLoadCorpus(const fs::path& dir) {
    const std::vector<SeedFile> files = LoadSeedFiles();
    for (const SeedFile& file : files) Write(dir, file.name, file.bytes);
    return static_cast<int>(files.size());
}

int WriteTextCorpus(const fs::path& dir) {
    // Selector: bits 0-2 the case (0-1 zlib, 2 tEXt, 3-4 zTXt, 5 tIME, 6 tEXt in an
    // image, 7 zTXt in an image); bits 3-6 the deflate level; bit 7 a bad CRC.
    const uint8_t level6 = 6 << 3;
    std::string words;
    for (int i = 0; i < 300; ++i) words += "text " + std::to_string(i * 7) + ' ';
    const Bytes zwords = Zlib(Text(words));
    struct Seed {
        const char* name;
        uint8_t selector;
        Bytes payload;
    };
    const Seed seeds[] = {
        {"zlib_words", level6 | 0, zwords},
        {"zlib_empty", level6 | 1, Zlib({})},
        {"zlib_plain", 9 << 3 | 1, Text(words)},
        {"text_title", level6 | 2, Text(std::string("Title") + '\0' + "Hello")},
        {"text_nosep", level6 | 2, Text("abc")},
        {"text_badcrc", 0x80 | level6 | 2, Text(std::string("Key") + '\0' + "value")},
        {"ztxt_comment", level6 | 3, Concat({Text("Comment"), Bytes{0, 0}, zwords})},
        {"ztxt_method1", level6 | 4, Concat({Text("Comment"), Bytes{0, 1}, zwords})},
        {"ztxt_nokey", 1 << 3 | 3, Concat({Bytes{0, 0}, Zlib(Text("x"))})},
        {"time_2003", level6 | 5, Bytes{0x07, 0xD3, 0x0C, 0x1F, 0x17, 0x3B, 0x3B}},
        {"time_short", level6 | 5, Bytes{0x07, 0xD3, 0x0C, 0x1F, 0x17, 0x3B}},
        {"image_text", level6 | 6, Text(std::string("Author") + '\0' + "someone")},
        {"image_ztxt", level6 | 7, Concat({Text("Comment"), Bytes{0, 0}, zwords})},
    };
    for (const Seed& s : seeds) {
        Bytes bytes{s.selector};
        Append(bytes, s.payload);
        Write(dir, s.name, bytes);
    }
    return static_cast<int>(std::size(seeds));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    try {
        fs::path root(argv[1]);
        fs::create_directories(root / "load");
        fs::create_directories(root / "text");
        int load = WriteLoadCorpus(root / "load");
        int text = WriteTextCorpus(root / "text");
        std::printf("seed corpus: %d images, %d text seeds in %s\n", load, text, argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

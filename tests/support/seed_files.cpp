// The fuzz targets' seed images (see seed_files.h), built by hand with zlib.
#include "support/seed_files.h"

#include <algorithm>
#include <cstdio>

namespace testpng {

namespace {

struct Format {
    uint8_t colorType;
    uint8_t bitDepth;
};

constexpr Format Formats[] = {
    {0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
    {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16},
};

uint32_t Channels(uint8_t colorType) {
    switch (colorType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

uint32_t RowBytes(uint32_t width, Format f) {
    return (width * Channels(f.colorType) * f.bitDepth + 7) / 8;
}

// A small deterministic generator so that the corpus is the same on every run.
struct Noise {
    uint32_t state;
    uint8_t Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    }
};

// Filtered rows: every filter type in turn, sample bytes from the noise.
void AppendRows(Bytes& raw, uint32_t width, uint32_t height, Format f, Noise& noise) {
    uint32_t n = RowBytes(width, f);
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(static_cast<uint8_t>(y % 5));
        for (uint32_t i = 0; i < n; ++i) raw.push_back(noise.Next());
    }
}

Bytes ImageData(uint32_t width, uint32_t height, Format f, bool interlaced, Noise& noise) {
    Bytes raw;
    if (!interlaced) {
        AppendRows(raw, width, height, f, noise);
        return raw;
    }
    static const uint32_t rowStart[7] = {0, 0, 4, 0, 2, 0, 1};
    static const uint32_t colStart[7] = {0, 4, 0, 2, 0, 1, 0};
    static const uint32_t rowStep[7] = {8, 8, 8, 4, 4, 2, 2};
    static const uint32_t colStep[7] = {8, 8, 4, 4, 2, 2, 1};
    for (int p = 0; p < 7; ++p) {
        uint32_t pw = width > colStart[p] ? (width - colStart[p] + colStep[p] - 1) / colStep[p] : 0;
        uint32_t ph = height > rowStart[p] ? (height - rowStart[p] + rowStep[p] - 1) / rowStep[p] : 0;
        if (pw && ph) AppendRows(raw, pw, ph, f, noise);
    }
    return raw;
}

// The zlib stream cut into IDAT chunks of `piece` bytes (0: one chunk); optionally
// led by an empty IDAT chunk.
Bytes IdatChunks(const Bytes& zlib, size_t piece, bool emptyFirst) {
    Bytes out;
    if (emptyFirst) out = Chunk("IDAT", {});
    if (piece == 0) piece = zlib.size();
    for (size_t at = 0; at < zlib.size(); at += piece) {
        size_t n = std::min(piece, zlib.size() - at);
        Bytes c = Chunk("IDAT", Bytes(zlib.begin() + at, zlib.begin() + at + n));
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

}  // namespace

std::vector<SeedFile> LoadSeedFiles() {
    std::vector<SeedFile> files;
    Noise noise{12345};
    const uint32_t sizes[][2] = {{1, 1}, {3, 3}, {7, 5}, {16, 9}};
    for (const Format& f : Formats) {
        for (int interlace = 0; interlace <= 1; ++interlace) {
            for (size_t s = 0; s < std::size(sizes); ++s) {
                uint32_t w = sizes[s][0], h = sizes[s][1];
                Bytes raw = ImageData(w, h, f, interlace == 1, noise);
                Bytes zlib = Zlib(raw, static_cast<int>(s * 3));
                Bytes png = Signature();
                Append(png, Ihdr(w, h, f.bitDepth, f.colorType, static_cast<uint8_t>(interlace)));
                // Ancillary chunks vary with the seed so that each kind appears in
                // several formats.
                if (s == 1) Append(png, Chunk("gAMA", {0, 0, 0xB1, 0x8F}));
                if (s == 2) Append(png, Chunk("tEXt", Text(std::string("Title") + '\0' + "seed")));
                if (s == 3) Append(png, Chunk("tIME", {0x07, 0xD3, 0x0C, 0x1F, 0x17, 0x3B, 0x3B}));
                if (s == 3) Append(png, Chunk("cHRM", Bytes(32, 1)));
                if (f.colorType == 3) {
                    uint32_t entries = 1u << f.bitDepth;
                    if (s == 2 && entries > 2) entries /= 2;  // indexes beyond the palette
                    Bytes plte;
                    for (uint32_t i = 0; i < entries * 3; ++i) plte.push_back(noise.Next());
                    Append(png, Chunk("PLTE", plte));
                    if (s >= 1) {
                        Bytes trns;
                        for (uint32_t i = 0; i < std::min<uint32_t>(entries, 5 + static_cast<uint32_t>(s)); ++i) trns.push_back(noise.Next());
                        Append(png, Chunk("tRNS", trns));
                    }
                } else if ((f.colorType == 0 || f.colorType == 2) && s >= 2) {
                    Append(png, Chunk("tRNS", Bytes(f.colorType == 0 ? 2 : 6, 0)));
                }
                if (s == 1) Append(png, Chunk("prVt", Text("private ancillary data")));
                // Image data: one chunk, or pieces as small as one byte.
                size_t piece = s == 0 ? 0 : s == 1 ? 1 : s == 2 ? 7 : 64;
                Append(png, IdatChunks(zlib, piece, s == 2));
                if (s == 3) Append(png, Chunk("zTXt", Concat({Text("Comment"), Bytes{0, 0},
                                                             Zlib(Text("said after the image"))})));
                Append(png, Iend());
                // Settings bytes: filter set, deflate level, interlace, IDAT chunk limit.
                Append(png, {static_cast<uint8_t>(0x1F >> s), static_cast<uint8_t>(s * 3),
                             static_cast<uint8_t>(interlace ^ (s & 1)), static_cast<uint8_t>(s)});
                char name[64];
                std::snprintf(name, sizeof name, "ct%d_bd%02d_i%d_s%zu.png", f.colorType,
                              f.bitDepth, interlace, s);
                files.push_back({name, png});
            }
        }
    }
    // A strip as the join writes it: truecolour 8, Sub filter, level 7.
    Bytes raw;
    for (uint32_t y = 0; y < 4; ++y) {
        raw.push_back(1);
        for (uint32_t i = 0; i < 24 * 3; ++i) raw.push_back(static_cast<uint8_t>(i * y));
    }
    Bytes strip = Signature();
    Append(strip, Ihdr(24, 4, 8, 2));
    Append(strip, Chunk("IDAT", Zlib(raw, 7)));
    Append(strip, Iend());
    files.push_back({"strip.png", strip});
    return files;
}


}  // namespace testpng

// The fuzz targets' seed images (see seed_files.h), built by hand with zlib.
#include "support/seed_files.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "support/apng_builder.h"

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

// One frame of a seed animation: its rectangle and rules.
struct SeedFrame {
    uint32_t width, height, x, y;
    uint8_t dispose, blend;
};

// The chunks of an animation in format f, from IHDR to IEND, each frame's rows from
// the noise (every filter type), fdAT data cut into pieces of `piece` bytes (0: one).
std::vector<Bytes> AnimationChunks(uint32_t width, uint32_t height, Format f, bool interlaced, bool defaultIsFirst,
                                   const std::vector<SeedFrame>& frames, size_t piece, Noise& noise) {
    std::vector<Bytes> chunks{Ihdr(width, height, f.bitDepth, f.colorType, interlaced ? 1 : 0)};
    Bytes actl;
    AppendBE32(actl, static_cast<uint32_t>(frames.size()));
    AppendBE32(actl, 2);
    chunks.push_back(Chunk("acTL", actl));
    if (f.colorType == 3) {
        Bytes plte;
        for (uint32_t i = 0; i < (1u << f.bitDepth) * 3; ++i) plte.push_back(noise.Next());
        chunks.push_back(Chunk("PLTE", plte));
        chunks.push_back(Chunk("tRNS", {0, 128, 255, 7}));
    }
    uint32_t sequence = 0;
    auto control = [&](const SeedFrame& s) {
        ApngFrame frame;
        frame.width = s.width, frame.height = s.height, frame.x = s.x, frame.y = s.y;
        frame.delayNum = static_cast<uint16_t>(sequence + 1), frame.delayDen = 25;
        frame.dispose = s.dispose, frame.blend = s.blend;
        return Chunk("fcTL", FctlData(sequence++, frame));
    };
    size_t first = 0;
    if (defaultIsFirst) {
        chunks.push_back(control(frames[0]));
        first = 1;
    }
    chunks.push_back(Chunk("IDAT", Zlib(ImageData(width, height, f, interlaced, noise))));
    for (size_t k = first; k < frames.size(); ++k) {
        chunks.push_back(control(frames[k]));
        const Bytes stream = Zlib(ImageData(frames[k].width, frames[k].height, f, interlaced, noise));
        const size_t n = piece == 0 ? stream.size() : piece;
        for (size_t at = 0; at < stream.size(); at += n) {
            Bytes data;
            AppendBE32(data, sequence++);
            data.insert(data.end(), stream.begin() + static_cast<ptrdiff_t>(at),
                        stream.begin() + static_cast<ptrdiff_t>(std::min(at + n, stream.size())));
            chunks.push_back(Chunk("fdAT", data));
        }
    }
    chunks.push_back(Iend());
    return chunks;
}

// Animations in several formats with every dispose and blend, and the ways one breaks:
// sequence numbers out of order, a rectangle off the canvas, frame data without fcTL.
void AddAnimationSeeds(std::vector<SeedFile>& files) {
    Noise noise{33};
    const std::vector<SeedFrame> rules = {{12, 9, 0, 0, 1, 0}, {5, 4, 3, 2, 2, 1}, {12, 3, 0, 6, 0, 1}, {1, 1, 11, 8, 1, 0}};
    struct Seed {
        const char* name;
        Format format;
        bool interlaced, defaultIsFirst;
        size_t piece;
        void (*edit)(std::vector<Bytes>&);
    };
    const Seed seeds[] = {
        {"anim_rgba8", {6, 8}, false, true, 0, nullptr},
        {"anim_rgba8_apart", {6, 8}, false, false, 0, nullptr},
        {"anim_palette8", {3, 8}, false, true, 5, nullptr},
        {"anim_palette2", {3, 2}, false, true, 0, nullptr},
        {"anim_gray1", {0, 1}, false, false, 0, nullptr},
        {"anim_rgb16_interlaced", {2, 16}, true, true, 0, nullptr},
        {"anim_graya8_interlaced", {4, 8}, true, false, 3, nullptr},
        // Chunk 2 is the first fcTL, 3 the IDAT; 4 and 5 the second frame's fcTL and fdAT.
        {"anim_sequence_swapped", {6, 8}, false, true, 0, [](std::vector<Bytes>& c) { std::swap(c[4], c[6]); }},
        {"anim_fctl_missing", {6, 8}, false, true, 0, [](std::vector<Bytes>& c) {
             // The frame data keeps the sequence number its fcTL had.
             Bytes data(c[5].begin() + 8, c[5].end() - 4);
             data[3] = 1;
             c[5] = Chunk("fdAT", data);
             c.erase(c.begin() + 4);
         }},
        {"anim_off_canvas", {6, 8}, false, true, 0, [](std::vector<Bytes>& c) {
             ApngFrame f;
             f.width = 5, f.height = 4, f.x = 9, f.y = 2;
             c[4] = Chunk("fcTL", FctlData(1, f));
         }},
        {"anim_frame_count", {6, 8}, false, true, 0, [](std::vector<Bytes>& c) {
             Bytes actl;
             AppendBE32(actl, 9);
             AppendBE32(actl, 0);
             c[1] = Chunk("acTL", actl);
         }},
        {"anim_data_cut", {6, 8}, false, true, 0, [](std::vector<Bytes>& c) {
             c[5] = Chunk("fdAT", Bytes(c[5].begin() + 8, c[5].begin() + 8 + std::min<size_t>(c[5].size() - 12, 10)));
         }},
    };
    for (size_t i = 0; i < std::size(seeds); ++i) {
        const Seed& seed = seeds[i];
        std::vector<Bytes> chunks =
            AnimationChunks(12, 9, seed.format, seed.interlaced, seed.defaultIsFirst, rules, seed.piece, noise);
        if (seed.edit) seed.edit(chunks);
        Bytes png = Signature();
        for (const Bytes& chunk : chunks) Append(png, chunk);
        // Settings bytes, as fuzz_animation takes the last three: deflate level, filter
        // set, then fast (1), small or reduced (2), interlace given (4) and set (8),
        // reduced rather than small (16); in turn.
        const uint8_t flags[] = {0, 2, 18, 12, 1, 6, 22};
        Append(png, {0, static_cast<uint8_t>(i % 10), static_cast<uint8_t>(0x1F >> (i % 5)), flags[i % std::size(flags)]});
        files.push_back({std::string(seed.name) + ".png", png});
    }
}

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
    AddAnimationSeeds(files);
    return files;
}


}  // namespace testpng

// The hostile fixtures, corpus and sweeps (see hostile_files.h).
#include "support/hostile_files.h"

#include <zlib.h>

#include <algorithm>
#include <sstream>

#include "support/chunk_walk.h"
#include "support/libpng_oracle.h"
#include "support/png_formats.h"

namespace testpng {

// Noise that is the same on every run.
Bytes Noise(size_t n, uint32_t seed) {
    Bytes out(n);
    for (auto& b : out) {
        // The unsigned arithmetic wraps modulo 2^32. The top byte is taken because the low bits of
        // such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return out;
}

namespace {

// Recomputes a chunk's CRC in place after its data was changed. The chunk must be complete, or the
// four bytes would be written past the end of the file.
void FixCrc(Bytes& file, const FileChunk& c) {
    // A PNG CRC covers the type and the data but not the length field. For an IHDR at offset 8
    // with 13 data bytes that is the 17 bytes from offset 12, and the CRC stands at 29.
    const uint32_t crc = static_cast<uint32_t>(::crc32(0, file.data() + c.start + 4, c.length + 4));
    size_t at = c.start + 8 + c.length;
    file[at] = static_cast<uint8_t>(crc >> 24);
    file[at + 1] = static_cast<uint8_t>(crc >> 16);
    file[at + 2] = static_cast<uint8_t>(crc >> 8);
    file[at + 3] = static_cast<uint8_t>(crc);
}

Bytes Be32(uint32_t v) {
    Bytes b;
    AppendBE32(b, v);
    return b;
}

// A chunk whose length field says `claimed`, followed by `data` and nothing more.
Bytes LyingChunk(const char* type, uint32_t claimed, const Bytes& data) {
    // There is no CRC either, so a reader that believes the length takes whatever the caller
    // places next as chunk data.
    return Concat({Be32(claimed), Text(type), data});
}

}  // namespace

// 1 x 1 gray image data.
Bytes GrayIdat() { return Chunk("IDAT", Zlib({0, 0x80})); }

// Rows of a 16 x 16 truecolour image, noise that does not compress, so that the
// zlib stream is long enough to split.
Bytes NoisyRows() {
    Bytes rows;
    for (int y = 0; y < 16; ++y) {
        rows.push_back(0);
        // 48 bytes are 16 pixels of three samples. The seed changes with the row, so that rows do
        // not repeat and give deflate something to match.
        Bytes px = Noise(48, 500 + y);
        rows.insert(rows.end(), px.begin(), px.end());
    }
    return rows;
}

// Offsets to try: all of a small file; for a larger one the first 64 bytes (signature
// and header) and then an even spread.
std::vector<size_t> SweepOffsets(size_t size, size_t maxCount) {
    // When size exceeds maxCount, maxCount must be above 64, since the step divides by maxCount -
    // 64. The offsets come out ascending and without duplicates.
    std::vector<size_t> out;
    if (size <= maxCount) {
        for (size_t i = 0; i < size; ++i) out.push_back(i);
        return out;
    }
    for (size_t i = 0; i < 64; ++i) out.push_back(i);
    // Adding 1 rounds the step up, which keeps the total within maxCount. For size 1000 and
    // maxCount 100 the step is 936 / 36 + 1 = 27, giving 64 + 35 = 99 offsets.
    size_t step = (size - 64) / (maxCount - 64) + 1;
    for (size_t i = 64; i < size; i += step) out.push_back(i);
    return out;
}

// Makes three passes over the file: prefixes, inverted bytes, then single-bit changes with a
// repaired CRC. Every variant starts from a fresh copy, so changes do not add up, and the label
// passed to visit holds the offset needed to reproduce a failure.
void ForEachSweepVariant(const std::string& name, const Bytes& file, size_t maxOffsets,
                         const std::function<void(const Bytes&, const std::string&)>& visit) {
    // Here an offset serves as the length of the prefix. It runs from 0, the empty file, and stays
    // below the full size, so the unchanged file is not visited.
    for (size_t n : SweepOffsets(file.size(), maxOffsets))
        visit(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)), name + " cut at " + std::to_string(n));
    for (size_t i : SweepOffsets(file.size(), maxOffsets)) {
        Bytes b = file;
        // The CRC is left as it was, so a change inside a chunk's type or data also makes its CRC
        // wrong.
        b[i] ^= 0xFF;
        visit(b, name + " byte " + std::to_string(i) + " inverted");
    }
    size_t budget = maxOffsets;
    for (const FileChunk& c : WalkChunks(file)) {
        // An incomplete chunk has no full CRC field to repair, and only the last chunk can be
        // incomplete.
        if (!c.complete) break;
        size_t dataStart = c.DataStart();
        // Each chunk gets a quarter of the budget, but at least 65, the smallest limit
        // SweepOffsets can divide by. A maxOffsets of 200 would give 50 and is raised to 65.
        // Chunks without data, such as IEND, yield no variants.
        for (size_t k : SweepOffsets(c.length, std::max<size_t>(budget / 4, 65))) {
            Bytes b = file;
            // The bit moves with the offset, so neighbouring bytes have different bits flipped:
            // offset 0 changes bit 0, offset 7 changes bit 7, offset 8 bit 0 again.
            b[dataStart + k] ^= static_cast<uint8_t>(1u << (k % 8));
            // The positions found in the original file still hold in the copy, as a flipped data
            // bit moves no chunk and touches no length field.
            FixCrc(b, c);
            visit(b, name + " data byte " + std::to_string(dataStart + k) + " bit flipped, CRC fixed");
        }
    }
}

// Small images in every format, plain and interlaced (6 x 5 has pixels in all seven
// passes), with palette, transparency, gamma, text and time chunks spread over them,
// written by libpng; plus image data split into one-byte IDAT chunks.
std::vector<NamedFile> GeneratedHostileFixtures() {
    std::vector<NamedFile> out;
    uint32_t seed = 1;
    for (const PngFormat& f : AllPngFormats) {
        for (int interlace = 0; interlace <= 1; ++interlace) {
            const uint32_t w = 6, h = 5;
            LibpngWriteOptions o;
            o.interlace = interlace;
            if (f.colorType == 3) {
                // Three bytes for each of 2^bitDepth colours, 48 at depth 4. The palette is full,
                // so no index in the random pixels can fall outside it. The running seed gives
                // each use other noise.
                o.paletteRGB = Noise(3u << f.bitDepth, seed++);
                // Three alpha values cover just the first three entries; the PNG format treats the
                // rest as opaque.
                if (interlace) o.trns = Noise(3, seed++);
            } else if (f.colorType == 0 && interlace) {
                // One 16-bit sample, most significant byte first: gray level 1 is the transparent
                // one.
                o.trns = {0, 1};
            } else if (f.colorType == 2 && interlace) {
                // Three 16-bit samples, so the transparent colour is red 1, green 2, blue 3.
                o.trns = {0, 1, 0, 2, 0, 3};
            }
            if (f.bitDepth == 8) o.texts = {{"Title", "hostile"}};
            if (f.bitDepth == 16) o.ztexts = {{"Comment", "compressed words"}};
            if (f.colorType == 0) o.withTime = true;
            if (f.colorType == 2 || f.colorType == 6) o.gamma = 0.45455;
            Bytes raw = Noise(PackedRowLength(w, f.colorType, f.bitDepth) * h, seed++);
            std::ostringstream name;
            name << "ct" << f.colorType << "-bd" << f.bitDepth << (interlace ? "-adam7" : "");
            out.push_back({name.str(), EncodeWithLibpng(w, h, f.colorType, f.bitDepth, raw, o)});
        }
    }
    // One byte per IDAT chunk, led by an empty one.
    Bytes rows;
    for (int y = 0; y < 3; ++y) {
        // Filter types 1, 2 and 3 for the three rows. Undoing them needs the bytes to the left or
        // the row above, which here arrive many chunks apart.
        rows.push_back(static_cast<uint8_t>(y + 1));
        Bytes px = Noise(9, 77 + y);
        rows.insert(rows.end(), px.begin(), px.end());
    }
    Bytes z = Zlib(rows);
    Bytes multi = Concat({Signature(), Ihdr(3, 3, 8, 2), Chunk("IDAT", {})});
    for (uint8_t b : z) {
        Bytes c = Chunk("IDAT", {b});
        multi.insert(multi.end(), c.begin(), c.end());
    }
    Bytes end = Iend();
    multi.insert(multi.end(), end.begin(), end.end());
    out.push_back({"one-byte-idat-chunks", multi});
    return out;
}

std::vector<HostileCase> HostileCorpus() {
    // Most cases are built from these few good parts with one thing wrong, so that the expected
    // exception can be put down to that one thing. The 1 x 1 header goes with GrayIdat, the 16 x
    // 16 one with NoisyRows.
    const Bytes ihdr = Ihdr(1, 1, 8, 0);
    const Bytes idat = GrayIdat();
    const Bytes iend = Iend();
    const Bytes z = Zlib(NoisyRows());
    // Both halves together are one valid stream; either alone is cut short.
    const Bytes zHead(z.begin(), z.begin() + z.size() / 2), zTail(z.begin() + z.size() / 2, z.end());
    const Bytes rgb = Ihdr(16, 16, 8, 2);
    // The zero byte ends the keyword. It is added as a char because a string literal would stop at
    // it.
    const Bytes text = Text(std::string("Title") + '\0' + "words");
    // The first zero ends the keyword, the second is the compression method, and the zlib stream
    // follows.
    const Bytes ztext = Concat({Text("Comment"), Bytes{0, 0}, Zlib(Text("compressed words"))});
    const Bytes time = {0x07, 0xD3, 0x0C, 0x1F, 0x17, 0x3B, 0x3B};

    Bytes badSignature = Png({ihdr, idat, iend});
    // Flips one bit, which turns the signature's G into a lower-case g.
    badSignature[3] ^= 0x20;
    // A deflate block of the reserved type 3 after a good zlib header.
    const Bytes badBlock = {0x78, 0x9C, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00};
    Bytes cutInsideIdat = Concat({Signature(), rgb, Chunk("IDAT", z)});
    // Takes off the 4 CRC bytes and the last 36 data bytes, while the length field still promises
    // them all.
    cutInsideIdat.resize(cutInsideIdat.size() - 40);

    // Some numbers sit just past a limit: 769 palette bytes are no multiple of 3, while 771 are,
    // but make 257 entries, one more than an index byte can reach. The zlib header 0x78 0x00 fails
    // its check because 0x7800 is not a multiple of 31, as 0x789C is.
    std::vector<HostileCase> cases = {
        {"bad signature", badSignature, "EPNGInvalidFileHeader"},
        {"signature only", Signature(), "EPngUnexpectedEnd"},
        {"IHDR not first", Png({Chunk("tEXt", text), ihdr, idat, iend}), "EPNGIHDRNotFirst"},
        {"unknown critical chunk", Png({ihdr, Chunk("ABCD", {1, 2}), idat, iend}),
         "EPNGUnknownCriticalChunk"},
        {"missing IDAT", Png({ihdr, iend}), "EPNGNoImageData"},
        {"IDAT cut short before IEND", Png({rgb, Chunk("IDAT", zHead), iend}),
         "EPNGMissingMultipleIDAT"},
        {"IDAT cut short before an ancillary chunk",
         Png({rgb, Chunk("IDAT", zHead), Chunk("tEXt", text), Chunk("IDAT", zTail), iend}),
         "EPNGMissingMultipleIDAT"},
        {"file ends inside IDAT", cutInsideIdat,
         "EPngInvalidCRC"},
        {"file ends after IDAT without IEND", Png({rgb, Chunk("IDAT", z)}), "EPngUnexpectedEnd"},
        {"zlib data error", Png({ihdr, Chunk("IDAT", badBlock), iend}), "EPNGZLIBError"},
        {"zlib header error", Png({ihdr, Chunk("IDAT", {0x78, 0x00, 1, 2, 3}), iend}), "EPNGZLIBError"},
        {"width 65536", Png({Ihdr(65536, 1, 8, 0), idat, iend}), "EPNGSizeExceeds"},
        {"height with the top bit set", Png({Ihdr(1, 0x80000001u, 8, 0), idat, iend}), "EPNGSizeExceeds"},
        {"compression method 1", Png({Chunk("IHDR", IhdrData(1, 1, 8, 0, 0, 1)), idat, iend}),
         "EPNGUnknownCompression"},
        {"interlace method 2", Png({Ihdr(1, 1, 8, 0, 2), idat, iend}), "EPNGUnknownInterlace"},
        {"PLTE of 769 bytes", Png({Ihdr(1, 1, 8, 3), Chunk("PLTE", Bytes(769, 7)), idat, iend}),
         "EPNGInvalidPalette"},
        {"PLTE of 257 entries", Png({Ihdr(1, 1, 8, 3), Chunk("PLTE", Bytes(771, 7)), idat, iend}),
         "EPNGInvalidPalette"},
        {"tRNS of 257 bytes",
         Png({Ihdr(1, 1, 8, 3), Chunk("PLTE", Bytes(6, 7)), Chunk("tRNS", Bytes(257, 1)), idat, iend}),
         "EPNGInvalidPalette"},
        // Lengths that lie: a read chunk runs out of bytes, a skipped one moves the
        // stream past the end, and a length beyond 2^31 - 1 is refused before it moves
        // anything.
        {"tEXt length 0x7FFFFFFF", Concat({Signature(), ihdr, idat, LyingChunk("tEXt", 0x7FFFFFFF, text)}),
         "EPngInvalidCRC"},
        {"IDAT length 0x7FFFFFFF", Concat({Signature(), ihdr, LyingChunk("IDAT", 0x7FFFFFFF, Zlib({0, 0x80}))}),
         "EPngInvalidCRC"},
        {"cHRM length 0x7FFFFFFF", Concat({Signature(), ihdr, idat, LyingChunk("cHRM", 0x7FFFFFFF, Bytes(40, 0))}),
         "EPngUnexpectedEnd"},
        {"tEXt length 0xFFFFFFFF", Concat({Signature(), ihdr, idat, LyingChunk("tEXt", 0xFFFFFFFF, text), iend}),
         "EPngInvalidCRC"},
        {"cHRM length 0xFFFFFFFF", Concat({Signature(), ihdr, idat, LyingChunk("cHRM", 0xFFFFFFFF, Bytes(40, 0)), iend}),
         "EPngInvalidCRC"},
        {"IHDR length 0xFFFFFFFF", Concat({Signature(), LyingChunk("IHDR", 0xFFFFFFFF, IhdrData(1, 1, 8, 0))}),
         "EPngInvalidCRC"},
        {"second IDAT length 0xFFFFFFFF",
         Concat({Signature(), rgb, Chunk("IDAT", zHead), LyingChunk("IDAT", 0xFFFFFFFF, zTail), iend}),
         "EPngInvalidCRC"},
        {"second IDAT length 0x80000000",
         Concat({Signature(), rgb, Chunk("IDAT", zHead), LyingChunk("IDAT", 0x80000000, zTail), iend}),
         "EPngInvalidCRC"},
        {"second IDAT length 0x7FFFFFFF",
         Concat({Signature(), rgb, Chunk("IDAT", zHead), LyingChunk("IDAT", 0x7FFFFFFF, zTail)}),
         "EPngInvalidCRC"},
        // What is skipped unread is not checked.
        {"cHRM with a bad CRC", Png({ihdr, ChunkWithBadCrc("cHRM", Bytes(32, 0)), idat, iend}), ""},
        {"surplus IDAT with a bad CRC", Png({ihdr, idat, ChunkWithBadCrc("IDAT", {1, 2, 3}), iend}), ""},
    };

    // Each chunk kind with a one-bit CRC error.
    const Bytes plte = Chunk("PLTE", Bytes(6, 9));
    struct Kind {
        const char* name;
        Bytes file;
    };
    // Unlike the skipped cHRM above, these chunks must have their CRC checked. The tRNS file
    // carries a good PLTE first, so the error lies in the tRNS chunk alone, and the IDAT pair
    // covers a bad CRC both between image data chunks and at their end.
    const Kind kinds[] = {
        {"IHDR", Png({ChunkWithBadCrc("IHDR", IhdrData(1, 1, 8, 0)), idat, iend})},
        {"PLTE", Png({Ihdr(1, 1, 8, 3), ChunkWithBadCrc("PLTE", Bytes(6, 9)), idat, iend})},
        {"tRNS", Png({Ihdr(1, 1, 8, 3), plte, ChunkWithBadCrc("tRNS", {0}), idat, iend})},
        {"gAMA", Png({ihdr, ChunkWithBadCrc("gAMA", Be32(45455)), idat, iend})},
        {"tIME", Png({ihdr, ChunkWithBadCrc("tIME", time), idat, iend})},
        {"tEXt", Png({ihdr, ChunkWithBadCrc("tEXt", text), idat, iend})},
        {"zTXt", Png({ihdr, ChunkWithBadCrc("zTXt", ztext), idat, iend})},
        {"unknown ancillary", Png({ihdr, ChunkWithBadCrc("prVt", {1, 2, 3}), idat, iend})},
        {"IDAT (the only one)", Png({ihdr, ChunkWithBadCrc("IDAT", Zlib({0, 0x80})), iend})},
        {"IDAT (first of two)", Png({rgb, ChunkWithBadCrc("IDAT", zHead), Chunk("IDAT", zTail), iend})},
        {"IDAT (last of two)", Png({rgb, Chunk("IDAT", zHead), ChunkWithBadCrc("IDAT", zTail), iend})},
        {"IEND", Png({ihdr, idat, ChunkWithBadCrc("IEND", {})})},
    };
    for (const Kind& k : kinds) cases.push_back({std::string("bad CRC in ") + k.name, k.file, "EPngInvalidCRC"});
    return cases;
}


}  // namespace testpng

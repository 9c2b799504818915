/*
 * Builds sets of PNG tiles whose chunks are misplaced, repeated, cut off or damaged, or whose
 * sizes differ. Small helpers turn a formula for each sample into filtered rows and a zlib stream,
 * which LayoutCases wraps in chunks. It first lists cases of one tile, then repeats each of them
 * behind a good tile, and last adds sets in which the order of the tiles matters. Only names and
 * file bytes are given; no outcome is stored with them.
 */
#include "support/layout_cases.h"

#include <cstdint>

namespace testpng {

namespace {

// Large enough for all seven Adam7 passes to hold pixels: the second starts at column 4 and the
// third at row 4.
constexpr uint32_t Width = 6, Height = 5;

Bytes Be32(uint32_t v) {
    Bytes b;
    AppendBE32(b, v);
    return b;
}

// Rows of 8-bit samples (filter type 0), value(x, y) each.
template <class F>
Bytes Rows(uint32_t width, uint32_t height, uint32_t samples, F value) {
    // value gets the index of the sample in its row, which equals the pixel's column only when
    // samples is 1.
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < width * samples; ++x) raw.push_back(value(x, y));
    }
    return raw;
}

// The largest sample is 5 * 40 + 4 * 7 = 228, so nothing wraps in the byte.
Bytes GrayData() { return Zlib(Rows(Width, Height, 1, [](uint32_t x, uint32_t y) { return uint8_t(x * 40 + y * 7); })); }

// Indexes 0 to entries - 1, or up to 3 when past says so.
Bytes IndexData(uint32_t height, bool past) {
    // With past set the indexes run from 0 to 3: 2 and 3 lie beyond the two colours of Palette,
    // while FourEntries covers them all.
    return Zlib(Rows(Width, height, 1, [past](uint32_t x, uint32_t y) { return uint8_t((x + y) % (past ? 4 : 2)); }));
}

// The non-interlaced gray rows of GrayData, as Adam7 passes.
Bytes GrayAdam7Data() {
    // Gives every pixel the value it has in GrayData, in pass order and with a filter byte for
    // each pass row. At 6 x 5 that makes 30 samples and 11 filter bytes, 41 in all against 35
    // without interlacing.
    Bytes raw;
    const uint32_t rowStart[7] = {0, 0, 4, 0, 2, 0, 1}, colStart[7] = {0, 4, 0, 2, 0, 1, 0};
    const uint32_t rowStep[7] = {8, 8, 8, 4, 4, 2, 2}, colStep[7] = {8, 8, 4, 4, 2, 2, 1};
    for (int p = 0; p < 7; ++p) {
        // A pass without columns has no rows in the stream, not even their filter bytes.
        if (colStart[p] >= Width) continue;
        for (uint32_t y = rowStart[p]; y < Height; y += rowStep[p]) {
            raw.push_back(0);
            for (uint32_t x = colStart[p]; x < Width; x += colStep[p]) raw.push_back(uint8_t(x * 40 + y * 7));
        }
    }
    return Zlib(raw);
}

const Bytes Palette = {200, 30, 30, 30, 200, 30};  // two entries
const Bytes FourEntries = {200, 30, 30, 30, 200, 30, 30, 30, 200, 240, 240, 0};

}  // namespace

// Samples run from shade to shade + 9, so different shades tell tiles apart; above 246 they would
// wrap.
Bytes GoodLayoutTile(uint8_t shade) {
    return Png({Ihdr(Width, Height, 8, 0),
                Chunk("IDAT", Zlib(Rows(Width, Height, 1, [shade](uint32_t x, uint32_t y) { return uint8_t(shade + x + y); }))),
                Iend()});
}

std::vector<LayoutCase> LayoutCases() {
    const Bytes gray = Ihdr(Width, Height, 8, 0);
    const Bytes palette = Ihdr(Width, Height, 8, 3);
    const Bytes data = Chunk("IDAT", GrayData());
    const Bytes iend = Iend();
    const Bytes text = Chunk("tEXt", Text(std::string("Comment") + '\0' + "after the image data"));
    Bytes cutText = Png({palette, Chunk("PLTE", Palette), Chunk("tRNS", {90, 128}), Chunk("IDAT", IndexData(Height, true)), text});
    // Removes the text chunk's CRC and the last 6 bytes of its text, and the file has no IEND. The
    // image data before it stays whole.
    cutText.resize(cutText.size() - 10);

    // Each entry must have exactly one tile, as the loop below takes tiles[0]. The length 1000 has
    // only 32 bytes behind it, while 5000 also swallows the image data and IEND that follow. The
    // gray key 47 matches a single pixel of GrayData, the one at x = 1, y = 1 (40 + 7).
    std::vector<LayoutCase> singles = {
        {"cHRM with a bad CRC", {Png({gray, ChunkWithBadCrc("cHRM", Bytes(32, 3)), data, iend})}},
        {"cHRM whose length runs past the end of the file",
         {Concat({Signature(), gray, data, Be32(1000), Text("cHRM"), Bytes(32, 3)})}},
        {"cHRM before the image data running past the end",
         {Concat({Signature(), gray, Be32(5000), Text("cHRM"), Bytes(32, 3), data, iend})}},
        {"a second header, the same", {Png({gray, gray, data, iend})}},
        {"a second header of another size", {Png({gray, Ihdr(9, 4, 8, 2), data, iend})}},
        {"a second header asking for Adam7", {Png({gray, Ihdr(Width, Height, 8, 0, 1), data, iend})}},
        {"a second header asking for Adam7 before Adam7 data",
         {Png({gray, Ihdr(Width, Height, 8, 0, 1), Chunk("IDAT", GrayAdam7Data()), iend})}},
        {"a second header after the image data", {Png({gray, data, Ihdr(70000, 1, 8, 0), iend})}},
        {"a palette after the image data", {Png({palette, Chunk("IDAT", IndexData(Height, true)), Chunk("PLTE", FourEntries), iend})}},
        {"a palette after the image data of a gray image", {Png({gray, data, Chunk("PLTE", FourEntries), iend})}},
        {"a second palette after the image data",
         {Png({palette, Chunk("PLTE", FourEntries), Chunk("IDAT", IndexData(Height, true)), Chunk("PLTE", Palette), iend})}},
        {"transparency after the image data",
         {Png({palette, Chunk("PLTE", FourEntries), Chunk("IDAT", IndexData(Height, true)), Chunk("tRNS", {0, 90}), iend})}},
        {"a gray key, then gamma after the image data",
         {Png({gray, Chunk("tRNS", {0, 47}), data, Chunk("gAMA", Be32(100000)), iend})}},
        {"a file cut inside a chunk after rows with indexes past the palette", {cutText}},
        {"indexes past the palette, blended", {Png({palette, Chunk("PLTE", Palette), Chunk("tRNS", {90, 128}),
                                                     Chunk("IDAT", IndexData(Height, true)), iend})}},
        {"a broken tEXt after the image data", {Png({gray, data, ChunkWithBadCrc("tEXt", Text(std::string("a\0b", 3))), iend})}},
    };
    // A separate copy, because the loop appends to cases while it walks singles; growing the
    // vector being walked would invalidate the loop's iterators.
    std::vector<LayoutCase> cases = singles;
    for (const LayoutCase& single : singles)
        cases.push_back({single.name + ", second of two", {GoodLayoutTile(60), single.tiles[0]}});

    // The second tile fails when drawn and has another size: drawn before its size is
    // compared, it gives the palette's text.
    const Bytes blendedPastPalette = Chunk("tRNS", {90, 128});
    cases.push_back({"a taller second tile whose indexes are past its palette",
                     {GoodLayoutTile(10), Png({Ihdr(Width, Height + 1, 8, 3), Chunk("PLTE", Palette), blendedPastPalette,
                                               Chunk("IDAT", IndexData(Height + 1, true)), iend})}});
    // IndexData is fixed to Width, so the rows are made here. At 7 pixels wide, x % 4 still
    // reaches the indexes 2 and 3 that the palette lacks.
    cases.push_back({"a wider second tile whose indexes are past its palette",
                     {GoodLayoutTile(10), Png({Ihdr(Width + 1, Height, 8, 3), Chunk("PLTE", Palette), blendedPastPalette,
                                               Chunk("IDAT", Zlib(Rows(Width + 1, Height, 1, [](uint32_t x, uint32_t) { return uint8_t(x % 4); }))),
                                               iend})}});
    // A tile of another size before a tile that fails to load; and a failure in a later
    // tile whose header is read before an earlier tile's broken end.
    cases.push_back({"a tile of another size before a broken one",
                     {GoodLayoutTile(10), Png({Ihdr(Width, Height + 2, 8, 0), Chunk("IDAT", GrayData()), iend}), cutText}});
    // The first tile's header and pixels are intact and only its IEND fails. The second has 9
    // bytes, one more than a signature needs, so it is wrong in content and not too short.
    cases.push_back({"a broken end in the first tile, a bad signature in the second",
                     {Png({gray, data, ChunkWithBadCrc("IEND", {})}), Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}}});
    return cases;
}

}  // namespace testpng

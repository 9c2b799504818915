// Palette, transparency and gamma chunks, and the transparency queries of the image.
#include <gtest/gtest.h>

#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "support/decode_helpers.h"
#include "support/libpng_oracle.h"

using namespace pngcodec;

using namespace testpng;

namespace {

// Loads small PNG files into a TPNGObject and checks what its gamma, palette and transparency
// chunks hold, answer and write back. LoadWith wraps the chunks under test in a one-row image of
// zero samples, and WrittenPayload shows what a chunk would save. Gamma chunks are placed before
// the palette, because palette entries are read through the gamma tables. Tests that load into the
// same image again fetch their chunk pointers anew. The key colour test uses random images encoded
// by libpng and compares the shown pixels with libpng's view of the saved file.
Bytes Be32(uint32_t v) {
    Bytes b;
    AppendBE32(b, v);
    return b;
}

// gAMA stores the gamma times 100000, so 45455 means 0.45455 and 100000 means 1.0.
Bytes Gama(uint32_t value) { return Chunk("gAMA", Be32(value)); }

// The IDAT chunk of an all-zero image.
Bytes ZeroIdat(uint32_t w, uint32_t h, int colorType, int bitDepth) {
    // Each row has one filter byte before its samples, and zero there means no filter. A row of 9
    // pixels at depth 1 takes 1 + 2 bytes.
    return Chunk("IDAT", Zlib(Bytes((PackedRowLength(w, colorType, bitDepth) + 1) * h, 0)));
}

// A loaded image of the given format with the chunks between header and image data.
void LoadWith(TPNGObject& image, uint32_t w, int colorType, int bitDepth, std::initializer_list<Bytes> chunks) {
    // Ihdr takes the bit depth before the color type, the reverse of this helper's own parameters.
    Bytes file = Png({Ihdr(w, 1, static_cast<uint8_t>(bitDepth), static_cast<uint8_t>(colorType))});
    for (const Bytes& c : chunks) file.insert(file.end(), c.begin(), c.end());
    file = Concat({file, ZeroIdat(w, 1, colorType, bitDepth), Iend()});
    LoadPng(image, file);
}

// EXPECT_THROW accepts E and classes derived from it. The defaults give an 8-bit palette image, so
// most callers name only the faulty chunks.
template <class E>
void ExpectLoadFails(std::initializer_list<Bytes> chunks, int colorType = 3, int bitDepth = 8) {
    TPNGObject image;
    EXPECT_THROW(LoadWith(image, 1, colorType, bitDepth, chunks), E);
}

// A written chunk is a 4-byte length, a 4-byte type, the payload and a 4-byte CRC. Cutting 8 bytes
// in front and 4 behind leaves the payload: a one-entry palette is written as 15 bytes and gives
// 3.
Bytes WrittenPayload(TChunk& chunk) {
    TMemoryStream out;
    chunk.WriteTo(out);
    const Bytes& b = out.Bytes();
    return Bytes(b.begin() + 8, b.end() - 4);
}

// The cast is not checked at run time; it relies on the lookup by class. Callers use it on images
// that hold a tRNS chunk.
TChunktRNS* Trns(const TPNGObject& image) {
    return static_cast<TChunktRNS*>(image.ChunkList.FirstOfClass(TChunktRNS::Class));
}

Bytes Ramp(int entries) {
    Bytes rgb;
    for (int i = 0; i < entries; ++i) rgb.insert(rgb.end(), {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)});
    return rgb;
}

}  // namespace

TEST(Gamma, TablesFromWorkedValues) {
    TPNGObject image;
    // 0.45455 is close to 1 / 2.2, which makes the correction exponent practically 1, so both
    // tables must be the identity.
    LoadWith(image, 1, 2, 8, {Gama(45455)});
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(image.DecodeGammaTable[i], i);
        ASSERT_EQ(image.EncodeGammaTable[i], i);
    }

    LoadWith(image, 1, 2, 8, {Gama(100000)});
    // The values follow 255 * (i / 255) ^ (1 / 2.2), rounded: sample 1 gives 20.5 and so 21, and
    // sample 64 gives 136.
    const std::pair<int, int> decode[] = {{1, 21}, {64, 136}, {127, 186}, {128, 186}, {192, 224}, {254, 255}, {255, 255}};
    for (auto [i, v] : decode) EXPECT_EQ(image.DecodeGammaTable[i], v) << i;
    // Several samples can decode to one value, and the way back yields the highest of them: 127
    // and 128 both give 186, which returns 128. No sample decodes to 1, and that entry still holds
    // 1.
    const std::pair<int, int> encode[] = {{21, 1}, {136, 64}, {186, 128}, {255, 255}, {1, 1}};
    for (auto [v, i] : encode) EXPECT_EQ(image.EncodeGammaTable[v], i) << v;

    // A gamma of 0.00001 makes the exponent about 45000, so even 254 / 255 raised to it rounds to
    // 0.
    LoadWith(image, 1, 2, 8, {Gama(1)});
    for (int i = 0; i < 255; ++i) ASSERT_EQ(image.DecodeGammaTable[i], 0);
    EXPECT_EQ(image.DecodeGammaTable[255], 255);
    // Samples 0 to 254 all decode to 0, and the highest of them wins.
    EXPECT_EQ(image.EncodeGammaTable[0], 254);

    // 0 leaves the tables as they are.
    LoadWith(image, 1, 2, 8, {Gama(100000), Gama(0)});
    // A reset to the identity would give 1 here, so 21 shows that the tables of the first chunk
    // survived.
    EXPECT_EQ(image.DecodeGammaTable[1], 21);
}

TEST(Gamma, ValueAndMalformedPayload) {
    TPNGObject image;
    // Built without a load, a gamma chunk starts with the value 1 as four big-endian bytes.
    TChunkgAMA fresh(&image);
    EXPECT_EQ(WrittenPayload(fresh), (Bytes{0, 0, 0, 1}));
    fresh.SetGammaValue(45455);
    EXPECT_EQ(fresh.GammaValue(), 45455u);

    // A 6-byte payload reads as 1 and then holds 1. It does not touch the tables: as
    // the value 1 it would turn every sample below 255 black.
    LoadWith(image, 1, 2, 8, {Chunk("gAMA", {0, 1, 0x86, 0xA0, 9, 9})});
    auto* gama = static_cast<TChunkgAMA*>(image.ChunkList.FirstOfClass(TChunkgAMA::Class));
    ASSERT_NE(gama, nullptr);
    EXPECT_EQ(image.DecodeGammaTable[100], 100);
    EXPECT_EQ(gama->GammaValue(), 1u);
    // The size is looked at after the value has been read once; by then the six bytes must have
    // become four, and a second read must agree.
    EXPECT_EQ(gama->PayloadSize, 4);
    EXPECT_EQ(gama->GammaValue(), 1u);

    TChunkgAMA copy(&image);
    copy.CopyFrom(fresh);
    EXPECT_EQ(copy.GammaValue(), 45455u);
    // CopyFrom accepts a chunk of its own class and must refuse others by throwing.
    TChunkPLTE other(&image);
    EXPECT_THROW(copy.CopyFrom(other), EPngError);
}

TEST(Palette, LengthsEntriesAndGamma) {
    // 256 entries of three bytes make 768 the longest palette. 769 is no multiple of three, and
    // 771 would be 257 entries.
    ExpectLoadFails<EPNGInvalidPalette>({Chunk("PLTE", Bytes(769, 0))});
    ExpectLoadFails<EPNGInvalidPalette>({Chunk("PLTE", Bytes(771, 0))});
    ExpectLoadFails<EPngInvalidCRC>({ChunkWithBadCrc("PLTE", Bytes(3, 0))});

    TPNGObject image;
    // An empty palette loads without error; only asking for an entry fails.
    LoadWith(image, 1, 3, 8, {Chunk("PLTE", {})});
    auto* plte = static_cast<TChunkPLTE*>(image.ChunkList.FirstOfClass(TChunkPLTE::Class));
    EXPECT_EQ(plte->EntryCount, 0);
    try {
        plte->PaletteEntry(0);
        ADD_FAILURE();
    } catch (const EPngError& e) {
        EXPECT_EQ(e.Message(), pnglang::EPNGUnknownPalEntryText);
    }

    LoadWith(image, 1, 3, 8, {Chunk("PLTE", Ramp(256))});
    // The chunk is looked up again because the pointer above came from the previous load.
    plte = static_cast<TChunkPLTE*>(image.ChunkList.FirstOfClass(TChunkPLTE::Class));
    EXPECT_EQ(plte->EntryCount, 256);
    EXPECT_EQ(plte->PaletteEntry(255), 0x00FF0001u);  // red 255, green 0 (256 wraps), blue 1
    EXPECT_THROW(plte->PaletteEntry(256), EPngError);
    EXPECT_EQ(WrittenPayload(*plte), Ramp(256));

    // Read through the decoding table, written through the encoding one.
    LoadWith(image, 1, 3, 8, {Gama(100000), Chunk("PLTE", {1, 64, 127})});
    plte = static_cast<TChunkPLTE*>(image.ChunkList.FirstOfClass(TChunkPLTE::Class));
    // Red stands in the highest of the three bytes: sample 1 decodes to 21, 64 to 136 and 127 to
    // 186.
    EXPECT_EQ(plte->PaletteEntry(0), (21u << 16) | (136u << 8) | 186u);
    // The round trip is not exact: 127 decodes to 186, which encodes to 128, while 1 and 64 come
    // back unchanged.
    EXPECT_EQ(WrittenPayload(*plte), (Bytes{1, 64, 128}));

    TChunkPLTE copy(&image);
    copy.CopyFrom(*plte);
    EXPECT_EQ(copy.EntryCount, 1);
    TChunkgAMA other(&image);
    EXPECT_THROW(copy.CopyFrom(other), EPngError);
}

TEST(Transparency, PaletteTrnsCases) {
    // The rows below pin two separate answers. Transparency counts as keyed when exactly one entry
    // is below 255, even at 0x80. The key is the colour of the first entry that is 0, or black
    // when none is.
    struct Case {
        Bytes payload;
        bool keyed;
        gdi::COLORREF key;
    };
    // Palette entry i is (i, i + 1, i + 2).
    const Case cases[] = {
        {{0xFF, 0x00, 0xFF}, true, gdi::RGB(1, 2, 3)},
        {{0x80, 0xFF}, true, 0},
        {{0x00, 0x00}, false, gdi::RGB(0, 1, 2)},
        {{0xFF, 0xFF}, false, 0},
    };
    for (const Case& c : cases) {
        TPNGObject image;
        LoadWith(image, 1, 3, 8, {Chunk("PLTE", Ramp(4)), Chunk("tRNS", c.payload)});
        TChunktRNS* trns = Trns(image);
        EXPECT_EQ(trns->KeyedTransparency, c.keyed);
        EXPECT_EQ(image.TransparentKeyColor(), c.key);
        EXPECT_EQ(image.TransparencyKind(), c.keyed ? BitTransparency : PartialTransparency);
        // Entries beyond the payload must read as opaque, so a 3-byte tRNS leaves 3 to 255 at 255.
        for (size_t i = c.payload.size(); i < 256; ++i) ASSERT_EQ(trns->TransparencyData[i], 255);
        // The padding must not reach the file: the chunk is written at its loaded length, not at
        // 256 bytes.
        EXPECT_EQ(WrittenPayload(*trns), c.payload);
    }
    // The limit is 256 alpha values, one for each possible palette index.
    ExpectLoadFails<EPNGInvalidPalette>({Chunk("PLTE", Ramp(4)), Chunk("tRNS", Bytes(257, 0))});

    // A tRNS chunk without a palette has no entry to show: black.
    TPNGObject noPalette;
    LoadWith(noPalette, 1, 3, 8, {Chunk("tRNS", {0})});
    EXPECT_EQ(noPalette.TransparentKeyColor(), 0u);

    // Copies carry the transparency data.
    TPNGObject copy;
    LoadWith(noPalette, 1, 3, 8, {Chunk("PLTE", Ramp(4)), Chunk("tRNS", {0xFF, 0})});
    copy.Assign(&noPalette);
    EXPECT_TRUE(Trns(copy)->KeyedTransparency);
    EXPECT_EQ(copy.TransparentKeyColor(), gdi::RGB(1, 2, 3));
    TChunkPLTE other(&copy);
    EXPECT_THROW(Trns(copy)->CopyFrom(other), EPngError);
}

TEST(Transparency, KindByColourType) {
    struct Case {
        int colorType, bitDepth;
        bool withTrns;
        TransparencyKind kind;
    };
    // Gray and RGB depend on whether tRNS is present. Types 4 and 6 carry their own alpha and stay
    // partial, with or without the chunk.
    const Case cases[] = {
        {0, 8, true, BitTransparency},  {0, 8, false, NoTransparency},
        {2, 8, true, BitTransparency},  {2, 16, false, NoTransparency},
        {3, 8, false, NoTransparency},  {4, 8, false, PartialTransparency},
        {6, 8, true, PartialTransparency},
    };
    for (const Case& c : cases) {
        TPNGObject image;
        if (c.withTrns) LoadWith(image, 1, c.colorType, c.bitDepth, {Chunk("tRNS", Bytes(6, 0))});
        else LoadWith(image, 1, c.colorType, c.bitDepth, {});
        EXPECT_EQ(image.TransparencyKind(), c.kind) << c.colorType;
        EXPECT_EQ(image.GetTransparent(), c.kind != NoTransparency);
    }
    // With nothing loaded, the key colour is answered with black, while the two other queries need
    // a header and throw.
    TPNGObject empty;
    EXPECT_EQ(empty.TransparentKeyColor(), 0u);
    EXPECT_THROW(empty.GetTransparent(), EPNGHeaderNotPresent);
    EXPECT_THROW(empty.TransparencyKind(), EPNGHeaderNotPresent);
}

TEST(Transparency, SetKeyColor) {
    // Palette of six entries; the key colour stands at entry 5 only.
    Bytes rgb = Ramp(6);
    // Entry 5 starts at byte 5 * 3 = 15.
    rgb[15] = 200, rgb[16] = 100, rgb[17] = 50;
    TPNGObject image;
    LoadWith(image, 1, 3, 8, {Chunk("PLTE", rgb)});
    // This chunk is not in the image's list, but it still looks up colours in the image's palette.
    TChunktRNS trns(&image);
    trns.SetKeyColor(gdi::RGB(200, 100, 50));
    // Entries before the key are written opaque and the list ends at the key, so six bytes are
    // enough.
    EXPECT_EQ(WrittenPayload(trns), (Bytes{255, 255, 255, 255, 255, 0}));
    EXPECT_EQ(trns.KeyColor(), gdi::RGB(200, 100, 50));

    // Absent from the table: entry 0.
    trns.SetKeyColor(gdi::RGB(1, 1, 1));
    EXPECT_EQ(WrittenPayload(trns), (Bytes{0}));

    // Black: the search runs past the palette into the zero entries.
    trns.SetKeyColor(gdi::RGB(0, 0, 0));
    // Entries 0 to 5 do not match, so the match is entry 6 and the payload grows to seven bytes.
    EXPECT_EQ(trns.PayloadSize, 7);
    // The palette ends at entry 5, so asking for the colour of entry 6 throws.
    EXPECT_THROW(trns.KeyColor(), EPngError);

    TPNGObject gray;
    LoadWith(gray, 1, 0, 8, {});
    TChunktRNS grayKey(&gray);
    // A gray image has one sample for the key, and it is taken from red. Green and blue are
    // dropped, so the colour reads back as gray 90.
    grayKey.SetKeyColor(gdi::RGB(90, 1, 2));
    EXPECT_EQ(WrittenPayload(grayKey), (Bytes{0, 90}));
    EXPECT_EQ(grayKey.KeyColor(), gdi::RGB(90, 90, 90));

    TPNGObject color;
    LoadWith(color, 1, 2, 8, {});
    TChunktRNS colorKey(&color);
    colorKey.SetKeyColor(gdi::RGB(7, 8, 9));
    EXPECT_EQ(WrittenPayload(colorKey), (Bytes{0, 7, 0, 8, 0, 9}));
    EXPECT_EQ(colorKey.KeyColor(), gdi::RGB(7, 8, 9));
}

// The key colour must be the colour that pixels holding the transparent sample show,
// or keyed drawing hides the wrong pixels: 16-bit samples show their high byte, gray
// below 8 bits its ramp level, and colours go through the gamma table. A saved copy
// keeps the same pixels transparent for other decoders.
TEST(Transparency, KeyColorIsWhatKeyedPixelsShow) {
    const std::pair<int, int> formats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}};
    for (auto [colorType, bitDepth] : formats)
        for (double gamma : {0.0, 1.0})
            for (int interlace : {0, 1}) {
                SCOPED_TRACE(testing::Message() << colorType << "/" << bitDepth << " gamma " << gamma
                                                << " interlace " << interlace);
                const uint32_t w = 9, h = 5;
                const int channels = colorType == 2 ? 3 : 1;
                // The seed depends on the format alone, so the gamma and interlace variants of one
                // format start from the same pixels.
                TestRandom random(static_cast<uint32_t>(colorType * 100 + bitDepth));
                Bytes raw = random.Fill(PackedRowLength(w, colorType, bitDepth) * h);
                // Whole pixels from three patterns, so that several share the key's.
                if (bitDepth >= 8) {
                    const size_t pixelBytes = size_t(channels) * bitDepth / 8;
                    const Bytes patterns = random.Fill(3 * pixelBytes);
                    // The remainder is taken first, so the copy starts at pattern 0, 1 or 2: at
                    // six bytes a pixel, offset 0, 6 or 12.
                    for (size_t at = 0; at < raw.size(); at += pixelBytes)
                        std::copy_n(&patterns[random.Next() % 3 * pixelBytes], pixelBytes, &raw[at]);
                }
                LibpngWriteOptions options;
                options.interlace = interlace;
                options.gamma = gamma;
                // The transparent sample: that of pixel 0.
                auto sampleAt = [&](uint32_t x, uint32_t y, int k) -> unsigned {
                    const size_t row = y * PackedRowLength(w, colorType, bitDepth);
                    if (bitDepth < 8) {
                        // Pixels are packed from the high bits down. At depth 2, pixel 5 starts at
                        // bit 10, which is byte 1, shifted right by 8 - 2 - 2 = 4 and masked with
                        // 3.
                        size_t bit = size_t{x} * bitDepth;
                        return (raw[row + bit / 8] >> (8 - bitDepth - bit % 8)) & ((1 << bitDepth) - 1);
                    }
                    size_t at = row + (size_t{x} * channels + k) * (bitDepth / 8);
                    return bitDepth == 16 ? (raw[at] << 8 | raw[at + 1]) : raw[at];
                };
                for (int k = 0; k < channels; ++k) {
                    unsigned s = sampleAt(0, 0, k);
                    // tRNS stores samples as two bytes at all depths, so an 8-bit sample 200
                    // becomes 0, 200.
                    options.trns.insert(options.trns.end(), {uint8_t(s >> 8), uint8_t(s)});
                }
                TPNGObject image;
                LoadPng(image, EncodeWithLibpng(w, h, colorType, bitDepth, raw, options));
                ASSERT_EQ(image.TransparencyKind(), BitTransparency);
                const gdi::COLORREF key = image.TransparentKeyColor();
                const Bytes shown = ShownRgba(image);
                int keyed = 0;
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x) {
                        bool same = true;
                        for (int k = 0; k < channels; ++k) same = same && sampleAt(x, y, k) == sampleAt(0, 0, k);
                        const uint8_t* p = &shown[(size_t{y} * w + x) * 4];
                        const bool showsKey = gdi::RGB(p[0], p[1], p[2]) == key;
                        if (same) {
                            ++keyed;
                            EXPECT_TRUE(showsKey) << "(" << x << ", " << y << ")";
                        } else if (bitDepth <= 8 && gamma == 0) {
                            EXPECT_FALSE(showsKey) << "(" << x << ", " << y << ")";
                        }
                    }
                // Pixel 0 matches itself, so more than one means that the key was also tested on
                // another pixel.
                EXPECT_GT(keyed, 1);

                // Saved, the same pixels are transparent for libpng.
                TMemoryStream saved;
                image.SaveToStream(saved);
                LibpngImage reference;
                std::string error;
                ASSERT_TRUE(DecodeWithLibpng(saved.Bytes(), reference, error)) << error;
                // This checks both directions for each pixel: one that shows the key must have
                // alpha 0 in the saved file, and one that does not must be visible.
                for (size_t i = 0; i < shown.size(); i += 4)
                    ASSERT_EQ(gdi::RGB(shown[i], shown[i + 1], shown[i + 2]) == key, reference.rgba[i + 3] == 0)
                        << "pixel " << i / 4;
            }
}

TEST(Transparency, TwoBitGrayKeyFollowsTheFourBitStore) {
    // Sample 2 of a 2-bit image is stored, and saved, as the 4-bit level 10.
    TPNGObject image;
    // Sample 2 of the range 0 to 3 becomes 2 * 5 = 10 in the range 0 to 15, and both show as 170.
    LoadWith(image, 1, 0, 2, {Chunk("tRNS", {0, 2})});
    EXPECT_EQ(image.TransparentKeyColor(), gdi::RGB(170, 170, 170));
    TMemoryStream header;
    // The header is written before the tRNS chunk, as in a file, so the key has to be written for
    // the new depth.
    image.Header()->WriteTo(header);  // the header now says 4 bits
    EXPECT_EQ(WrittenPayload(*Trns(image)), (Bytes{0, 10}));
    // The colour must not move when the header changes: 10 at four bits is 10 * 17 = 170, the same
    // as 2 * 85 before.
    EXPECT_EQ(image.TransparentKeyColor(), gdi::RGB(170, 170, 170));
}

// Signature, chunk framing, CRC, registry and the load/save loops.
#include <gtest/gtest.h>

#include <cstring>

#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "support/byte_compare.h"
#include "support/png_builder.h"

using namespace pngcodec;

using namespace testpng;

namespace {

// Feeds small PNG files assembled in memory to TPNGObject and checks which exception the load loop
// raises and which chunks the image holds afterwards. ExpectLoadFails works on an image passed in
// by the test, so the chunk list can still be examined once the exception has been caught;
// ChunkTypes turns that list into names. The other tests call the CRC routine, the chunk registry
// and the pointer lists directly, or compare the bytes that chunks and images write.
TMemoryStream StreamOf(const Bytes& bytes) { return TMemoryStream(bytes.data(), bytes.size()); }

// A valid 1 x 1 gray image's IDAT chunk.
Bytes GrayIdat() { return Chunk("IDAT", Zlib({0, 0x80})); }

std::vector<std::string> ChunkTypes(const TPNGObject& image) {
    std::vector<std::string> types;
    for (int32_t i = 0; i < image.ChunkList.Count(); ++i)
        types.push_back(ChunkTypeText(image.ChunkList.ChunkAt(i)->ChunkType));
    return types;
}

// An exception that is not an E passes through and fails the test. FAIL ends only this helper, so
// after an unexpected success the caller goes on with its next check.
template <class E>
void ExpectLoadFails(TPNGObject& image, const Bytes& bytes, const char* message) {
    TMemoryStream stream = StreamOf(bytes);
    try {
        image.LoadFromStream(stream);
        FAIL() << "no exception";
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

}  // namespace

TEST(Crc, CheckValueAndIendBytes) {
    const char* text = "123456789";
    // UpdateCrc leaves the all-ones start value and the final inversion to its caller; with both
    // applied, these nine digits give the standard CRC-32 check value.
    EXPECT_EQ(~UpdateCrc(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
    EXPECT_EQ(UpdateCrc(0x1234u, nullptr, 0), 0x1234u);
    EXPECT_EQ(CrcTable()[1], 0x77073096u);
    EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
    // The upper half of the argument is ignored: 0xAABBCCDD is cut to 0xCCDD and swapped to
    // 0xDDCC.
    EXPECT_EQ(SwapBytes16(0xAABBCCDDu), 0xDDCC);

    TPNGObject image;
    TChunkIEND iend(&image);
    TMemoryStream out;
    iend.WriteTo(out);
    // Zero length, the type, then the CRC. The CRC covers type and data but not the length, so
    // here it is that of the four letters alone.
    EXPECT_EQ(out.Bytes(), (Bytes{0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
}

TEST(Registry, CreatesByExactTypeAndNamesClasses) {
    TPNGObject image;
    TChunk* header = CreateChunkByType(&image, MakeChunkType("IHDR"));
    EXPECT_EQ(&header->ClassType(), &TChunkIHDR::Class);
    // The lookup is case-sensitive: "ihdr" matches no registered class and falls back to the base
    // TChunk, which still keeps the type asked for.
    TChunk* lower = CreateChunkByType(&image, MakeChunkType("ihdr"));
    EXPECT_EQ(&lower->ClassType(), &TChunk::Class);
    EXPECT_EQ(ChunkTypeText(lower->ChunkType), "ihdr");
    delete header;
    delete lower;

    EXPECT_EQ(TChunk::Class.TypeName(), "");
    EXPECT_EQ(TChunkzTXt::Class.TypeName(), "zTXt");
    TChunkgAMA gama(&image);
    EXPECT_EQ(ChunkTypeText(gama.ChunkType), "gAMA");
    TChunk plain(&image);
    EXPECT_EQ(plain.ChunkType, (TChunkType{0, 0, 0, 0}));
}

TEST(PointerList, DetachItemAtAndFirstOfClass) {
    TPNGPointerList list(nullptr);
    int a = 0, b = 0;
    list.Append(&a);
    list.Append(&b);
    list.Append(&a);
    // The last of several equal entries goes: a, b, a becomes a, b.
    EXPECT_EQ(list.Detach(&a), &a);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ItemAt(0), &a);
    EXPECT_EQ(list.ItemAt(1), &b);
    EXPECT_EQ(list.ItemAt(-1), nullptr);
    EXPECT_EQ(list.ItemAt(2), nullptr);
    EXPECT_EQ(list.Detach(&list), nullptr);

    TPNGObject image;
    TPNGList chunks(&image);
    TChunkzTXt ztxt(&image);
    TChunktEXt text(&image);
    chunks.Append(&ztxt);
    chunks.Append(&text);
    // A zTXt chunk also counts as a TChunktEXt, so the earlier entry wins although an exact match
    // follows it.
    EXPECT_EQ(chunks.FirstOfClass(TChunktEXt::Class), &ztxt);
    EXPECT_EQ(chunks.FirstOfClass(TChunkIHDR::Class), nullptr);
}

TEST(Load, ContainerFailuresAndWhatTheImageKeeps) {
    TPNGObject image;
    // Start from a loaded image, so each failure visibly replaces it.
    auto loadGood = [&] {
        TMemoryStream s = StreamOf(Png({Ihdr(1, 1, 8, 0), GrayIdat(), Iend()}));
        image.LoadFromStream(s);
        ASSERT_EQ(image.ChunkList.Count(), 3);
    };

    loadGood();
    Bytes badSignature = Png({Ihdr(1, 1, 8, 0), GrayIdat(), Iend()});
    // Turns the 'G' of the signature (71) into 'F' (70).
    badSignature[3] ^= 1;
    ExpectLoadFails<EPNGInvalidFileHeader>(image, badSignature, pnglang::EPNGInvalidFileHeaderText);
    EXPECT_EQ(image.ChunkList.Count(), 0);

    // A file shorter than the signature is a bad header; a complete signature with nothing after
    // it, as below, is an unexpected end.
    ExpectLoadFails<EPNGInvalidFileHeader>(image, Bytes{137, 80, 78}, pnglang::EPNGInvalidFileHeaderText);

    loadGood();
    ExpectLoadFails<EPngUnexpectedEnd>(image, Signature(), pnglang::EPNGUnexpectedEndText);
    EXPECT_EQ(image.ChunkList.Count(), 0);

    ExpectLoadFails<EPNGIHDRNotFirst>(image, Png({Chunk("tEXt", Text("a\0b")), Iend()}),
                                      pnglang::EPNGIHDRNotFirstText);
    EXPECT_EQ(image.ChunkList.Count(), 0);

    ExpectLoadFails<EPNGUnknownCriticalChunk>(image, Png({Ihdr(1, 1, 8, 0), Chunk("ABCD", {1}), GrayIdat(), Iend()}),
                                              pnglang::EPNGUnknownCriticalChunkText);
    // The chunk is already in the list when it is refused, and loading stops there, so no IDAT
    // follows.
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "ABCD"}));

    ExpectLoadFails<EPngInvalidCRC>(image, Png({Ihdr(1, 1, 8, 0), ChunkWithBadCrc("teXt", {1, 2}), GrayIdat(), Iend()}),
                                    pnglang::EPngInvalidCRCText);
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "teXt"}));

    ExpectLoadFails<EPNGNoImageData>(image, Png({Ihdr(1, 1, 8, 0), Iend()}), pnglang::EPNGNoImageDataText);
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "IEND"}));

    ExpectLoadFails<EPngUnexpectedEnd>(image, Png({Ihdr(1, 1, 8, 0), GrayIdat()}), pnglang::EPNGUnexpectedEndText);

    // A chunk cut short inside its data.
    Bytes cut = Png({Ihdr(1, 1, 8, 0), Chunk("teXt", Bytes(100, 7))});
    // Removes the 4 CRC bytes and 46 of the 100 data bytes.
    cut.resize(cut.size() - 50);
    ExpectLoadFails<EPngInvalidCRC>(image, cut, pnglang::EPngInvalidCRCText);
}

// The message stays the CRC error; the reason says where the file gave out.
TEST(Load, FileCutInsideAChunkSaysWhereItEnds) {
    const Bytes rgb = Ihdr(4, 4, 8, 2);
    // Each of the 4 rows is a filter byte and 4 pixels of 3 bytes: 1 + 12 = 13.
    const Bytes idat = Chunk("IDAT", Zlib(Bytes(4 * 13, 9)));
    struct Case {
        Bytes file;
        std::string reason;
    };
    const Case cases[] = {
        {Png({Ihdr(1, 1, 8, 0), Chunk("teXt", Bytes(100, 7))}), "teXt"},      // in its data
        {Concat({Signature(), rgb, Chunk("tEXt", Text("a\0b"))}), "tEXt"},   // in its CRC
        {Concat({Signature(), rgb, idat}), "IDAT"},                           // in the image data
    };
    for (const Case& c : cases) {
        Bytes cut = c.file;
        cut.resize(cut.size() - 3);
        TPNGObject image;
        TMemoryStream stream = StreamOf(cut);
        try {
            image.LoadFromStream(stream);
            ADD_FAILURE() << c.reason;
        } catch (const EPngInvalidCRC& e) {
            EXPECT_EQ(e.Message(), pnglang::EPngInvalidCRCText);
            // The position named is the length of the cut file, where reading ran out.
            EXPECT_EQ(e.Reason(), "the file ends inside chunk " + c.reason + " at byte " + std::to_string(cut.size()));
        }
    }
}

TEST(Load, OversizedLengthNeverMovesBackwards) {
    // Read as signed 32-bit numbers these are -2147483648 and -1; skipping by such a length would
    // move the stream back over bytes already read.
    for (uint32_t length : {0x80000000u, 0xFFFFFFFFu}) {
        Bytes chunk;
        AppendBE32(chunk, length);
        for (char c : std::string("cHRM")) chunk.push_back(static_cast<uint8_t>(c));
        TPNGObject image;
        ExpectLoadFails<EPngInvalidCRC>(image, Concat({Png({Ihdr(1, 1, 8, 0)}), chunk, Iend()}),
                                        pnglang::EPngInvalidCRCText);
        // IHDR alone remains: the cHRM chunk gets no entry.
        EXPECT_EQ(image.ChunkList.Count(), 1);
    }
}

TEST(Load, DropsChrmKeepsAncillaryAndStopsAtIend) {
    Bytes ancillary = Chunk("prVt", {9, 8, 7});
    Bytes file = Png({Ihdr(1, 1, 8, 0), Chunk("cHRM", Bytes(32, 0)), ancillary, GrayIdat(),
                      Chunk("tEXt", Text("k")), Iend()});
    file.insert(file.end(), {1, 2, 3});  // bytes after IEND are never read
    TMemoryStream in = StreamOf(file);
    TPNGObject image;
    image.LoadFromStream(in);
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "prVt", "IDAT", "tEXt", "IEND"}));
    EXPECT_EQ(in.Position(), static_cast<int64_t>(file.size() - 3));
    // prVt has no class of its own; the plain TChunk keeps its data, so writing it gives back the
    // same bytes.
    EXPECT_EQ(&image.ChunkList.ChunkAt(1)->ClassType(), &TChunk::Class);

    TMemoryStream out;
    image.ChunkList.ChunkAt(1)->WriteTo(out);
    EXPECT_BYTES_EQ(out.Bytes(), ancillary);
}

// Saving without a header is no error: an empty chunk list leaves nothing to write after the
// signature.
TEST(Save, EmptyImageWritesSignatureOnly) {
    TPNGObject image;
    TMemoryStream out;
    image.SaveToStream(out);
    EXPECT_BYTES_EQ(out.Bytes(), Signature());
}

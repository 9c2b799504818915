// The chunk walk on its own: the action each reader's rules give a chunk where it
// stands, the stages and the bytes each step takes, the image data's run of chunks,
// going back to read it again, and the look ahead that leaves the stream where it stood.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/format/chunk_walk.h"
#include "support/png_builder.h"

using namespace testpng;
// Not the whole namespace: its Chunk would hide the fixture builder's.
using pngcodec::ChunkAction;
using pngcodec::ChunkHead;
using pngcodec::ChunkRules;
using pngcodec::ChunkStand;
using pngcodec::ChunkWalk;
using pngcodec::EPngInvalidCRC;
using pngcodec::EPngInvalidIHDR;
using pngcodec::EPNGMissingMultipleIDAT;
using pngcodec::MakeChunkType;
using pngcodec::TChunkType;
using pngcodec::TMemoryStream;

namespace {

std::string ActionName(ChunkAction action) {
    switch (action) {
        case ChunkAction::NotFirst: return "not first";
        case ChunkAction::Header: return "header";
        case ChunkAction::Keep: return "keep";
        case ChunkAction::Drop: return "drop";
        case ChunkAction::Skip: return "skip";
        case ChunkAction::ImageData: return "image data";
        case ChunkAction::End: return "end";
        case ChunkAction::Unknown: return "unknown";
        case ChunkAction::BadHeader: return "bad header";
    }
    return "?";
}

// "TYPE action" for each chunk the walk meets, reading or passing over each as its
// action says, the image data read to its end.
std::vector<std::string> Walk(const Bytes& file, const ChunkRules& rules) {
    TMemoryStream stream(file.data(), file.size());
    ChunkWalk walk(stream, rules);
    std::vector<std::string> seen;
    walk.ReadSignature();
    while (walk.CurrentStage() != ChunkWalk::Stage::Ended) {
        const ChunkHead& head = walk.NextChunk();
        seen.push_back(std::string(head.Type.begin(), head.Type.end()) + " " + ActionName(head.Action));
        std::vector<uint8_t> data;
        switch (head.Action) {
            case ChunkAction::Skip:
                walk.SkipBody();
                break;
            case ChunkAction::ImageData: {
                walk.BeginImageData();
                uint8_t buffer[16];
                EXPECT_GT(walk.ReadImageData(buffer, sizeof buffer), 0);
                walk.EndImageData();
                break;
            }
            default:
                walk.ReadBody(data);
                break;
        }
    }
    walk.Finish();
    return seen;
}

const Bytes Rows = Zlib({0, 1, 2, 3});  // a 3 x 1 gray image

}  // namespace

// Where the bitmap image's load and the library differ, it is in their tables.
TEST(ChunkWalk, EachReadersRulesGiveEachChunkItsAction) {
    const Bytes file = Png({Ihdr(3, 1, 8, 0), Chunk("cHRM", Bytes(32, 0)), Ihdr(3, 1, 8, 0), Chunk("IDAT", Rows),
                            Chunk("PLTE", Bytes(6, 1)), Chunk("IDAT", Rows), Chunk("tEXt", Text("k")), Iend()});
    EXPECT_EQ(Walk(file, ChunkRules::Bitmap),
              (std::vector<std::string>{"IHDR header", "cHRM skip", "IHDR keep", "IDAT image data", "PLTE keep",
                                        "IDAT skip", "tEXt keep", "IEND end"}));
    const Bytes library = Png({Ihdr(3, 1, 8, 0), Chunk("cHRM", Bytes(32, 0)), Chunk("IDAT", Rows), Chunk("PLTE", Bytes(6, 1)),
                               Ihdr(3, 1, 8, 0), Chunk("IDAT", Rows), Iend()});
    EXPECT_EQ(Walk(library, ChunkRules::Library),
              (std::vector<std::string>{"IHDR header", "cHRM keep", "IDAT image data", "PLTE drop", "IHDR drop",
                                        "IDAT skip", "IEND end"}));
    // A second header before the image data: read as any chunk by one, refused by the other.
    TMemoryStream stream(file.data(), file.size());
    ChunkWalk walk(stream, ChunkRules::Library);
    walk.ReadSignature();
    std::vector<uint8_t> data;
    walk.NextChunk();
    walk.ReadBody(data);
    walk.NextChunk();
    walk.ReadBody(data);
    EXPECT_EQ(walk.NextChunk().Action, ChunkAction::BadHeader);
    EXPECT_THROW(walk.Refuse(), EPngInvalidIHDR);
}

// The bytes each step takes, so that a reader fed bytes can wait for them; and the
// image data's chunks read as one run, read again from the start.
TEST(ChunkWalk, StepsSayWhatTheyTakeAndTheImageDataReadsAgain) {
    const Bytes half1(Rows.begin(), Rows.begin() + 5), half2(Rows.begin() + 5, Rows.end());
    const Bytes file = Png({Ihdr(3, 1, 8, 0), Chunk("IDAT", half1), Chunk("IDAT", {}), Chunk("IDAT", half2),
                            Chunk("gAMA", {0, 0, 0, 1}), Iend()});
    TMemoryStream stream(file.data(), file.size());
    ChunkWalk walk(stream, ChunkRules::Bitmap);
    EXPECT_EQ(walk.BytesWanted(), 8);
    walk.ReadSignature();
    EXPECT_EQ(walk.BytesWanted(), 8);
    walk.NextChunk();
    EXPECT_EQ(walk.BytesWanted(), 13 + 4);
    std::vector<uint8_t> data;
    EXPECT_TRUE(walk.ReadBody(data));
    const ChunkHead& idat = walk.NextChunk();
    EXPECT_EQ(idat.Offset, 33);
    EXPECT_EQ(walk.TypesAhead(), (std::vector<TChunkType>{MakeChunkType("IDAT"), MakeChunkType("IDAT"),
                                                         MakeChunkType("gAMA"), MakeChunkType("IEND")}));
    EXPECT_EQ(stream.Position(), 41);  // where it stood
    walk.BeginImageData();
    EXPECT_EQ(walk.BytesWanted(), 5);
    Bytes run(64);
    int64_t got = 0;
    for (int64_t n; (n = walk.ReadImageData(run.data() + got, 64 - got)) > 0;) {
        got += n;
        if (got == static_cast<int64_t>(Rows.size())) break;
    }
    run.resize(static_cast<size_t>(got));
    EXPECT_EQ(run, Rows);
    ASSERT_TRUE(walk.RewindImageData());
    Bytes again(Rows.size());
    EXPECT_EQ(walk.ReadImageData(again.data(), 64), 5);  // never across a chunk's end
    // Ended there, the image data leaves the chunks after it to be passed over.
    walk.EndImageData();
    EXPECT_EQ(walk.Stand(), ChunkStand::AfterImageData);
    EXPECT_EQ(walk.NextChunk().Action, ChunkAction::Skip);
}

// The image data's run ends at a chunk that is not image data, and a broken CRC there
// names the chunk where it starts when the rules say so.
TEST(ChunkWalk, TheImageDataRunAndItsCrcs) {
    const Bytes half1(Rows.begin(), Rows.begin() + 5), half2(Rows.begin() + 5, Rows.end());
    const Bytes broken = Png({Ihdr(3, 1, 8, 0), ChunkWithBadCrc("IDAT", half1), Chunk("IDAT", half2), Iend()});
    const Bytes interrupted = Png({Ihdr(3, 1, 8, 0), Chunk("IDAT", half1), Chunk("tEXt", Text("k")), Chunk("IDAT", half2), Iend()});
    for (const ChunkRules* rules : {&ChunkRules::Bitmap, &ChunkRules::Library}) {
        for (const Bytes* file : {&broken, &interrupted}) {
            TMemoryStream stream(file->data(), file->size());
            ChunkWalk walk(stream, *rules);
            walk.ReadSignature();
            std::vector<uint8_t> data;
            walk.NextChunk();
            walk.ReadBody(data);
            walk.NextChunk();
            walk.BeginImageData();
            uint8_t buffer[64];
            EXPECT_EQ(walk.ReadImageData(buffer, sizeof buffer), 5);
            try {
                walk.ReadImageData(buffer, sizeof buffer);
                ADD_FAILURE() << "crossed into the next chunk";
            } catch (const EPngInvalidCRC& e) {
                EXPECT_EQ(file, &broken);
                EXPECT_EQ(e.Reason(), rules->NamesCrcFailures ? "crc error in chunk IDAT at byte 33" : "");
            } catch (const EPNGMissingMultipleIDAT&) {
                EXPECT_EQ(file, &interrupted);
            }
        }
    }
}

// The join command on a scripted host over a real folder; strips checked with libpng.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "app/join/join_command.h"
#include "app/files/safe_file.h"
#include "app_fixtures.h"
#include "support/byte_compare.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

using namespace pngcodec;

using namespace apptest;
using join::JoinOutcome;
namespace text = join::text;

namespace {

// Each test writes its tiles into a scratch folder of its own, calls Host to list and select them,
// runs a JoinCommand over that host's Files, and checks the outcome, the calls the host recorded
// and the files left on disk. Tiles must be written before Host is called, because the host lists
// the folder at that moment.
class JoinTest : public ::testing::Test {
protected:
    void Write(const std::string& name, const Bytes& bytes) { testpng::WriteFile(folder / name, bytes); }
    void Write(const std::string& name, const Picture& picture) { Write(name, RgbPng(picture)); }
    // Lists the folder as it is now, with the named items selected.
    FakeHost& Host(const std::vector<std::string>& selected) {
        // A second call destroys the earlier host, so a reference kept from the first call must
        // not be used after it. Two tests here call Host twice and drop the first reference.
        host_ = std::make_unique<FakeHost>(folder.Path());
        host_->Select(selected);
        // The output lands among the sources, so after a saved run out.png shows up in the
        // folder's names and in the host's list. Tests that need another target set SaveName
        // afterwards.
        host_->SaveName = folder / "out.png";
        return *host_;
    }
    // Decodes what is on disk, so a comparison covers the written file and not just the strip in
    // memory.
    Picture Saved(const std::string& name = "out.png") { return DecodeRgb(testpng::ReadFile(folder / name)); }

    ScratchFolder folder;

private:
    // Declared after folder and so destroyed before it: the host never outlives the folder it
    // lists.
    std::unique_ptr<FakeHost> host_;
};

// The file the tool must write for a strip: truecolour, 8 bits, every row Sub-filtered,
// deflated at level 7, IDAT chunks of 65535 bytes but the last.
Bytes ExpectedFile(const Picture& strip) {
    // Holds height * (1 + 3 * width) bytes: one filter byte and then the RGB differences for each
    // row.
    Bytes raw;
    for (uint32_t y = 0; y < strip.height; ++y) {
        raw.push_back(1);
        // Starts again at zero for each row, since Sub treats the pixel left of the first one as
        // zero. Carrying the last pixel of the row above over would give other bytes.
        Rgb left{0, 0, 0};
        for (uint32_t x = 0; x < strip.width; ++x) {
            Rgb c = strip.At(x, y);
            // The casts wrap modulo 256, as PNG filtering requires: a red of 10 after a red of 250
            // is stored as 16, and 250 + 16 wraps back to 10.
            raw.insert(raw.end(), {static_cast<uint8_t>(c.r - left.r), static_cast<uint8_t>(c.g - left.g),
                                   static_cast<uint8_t>(c.b - left.b)});
            left = c;
        }
    }
    Bytes z = testpng::Zlib(raw, 7);
    Bytes file = testpng::Concat({testpng::Signature(), testpng::Ihdr(strip.width, strip.height, 8, 2)});
    // With 140000 deflated bytes the pieces are 65535, 65535 and 8930 long; std::min cuts the last
    // one at the end of the data.
    for (size_t at = 0; at < z.size(); at += 65535) {
        Bytes piece(z.begin() + static_cast<ptrdiff_t>(at),
                    z.begin() + static_cast<ptrdiff_t>(std::min(z.size(), at + 65535)));
        file = testpng::Concat({file, testpng::Chunk("IDAT", piece)});
    }
    return testpng::Concat({file, testpng::Iend()});
}

}  // namespace

TEST_F(JoinTest, TilesFollowTheCaseInsensitiveListOrderAndSourcesStayUnticked) {
    const Picture a = Pattern(10, 20, 1), b = Pattern(10, 20, 2), c = Pattern(10, 20, 3);
    Write("b.png", b);
    Write("A.png", a);
    Write("c.png", c);
    // The names are passed in another order than the list has, so the a, b, c order expected below
    // can't come from the order of selection.
    FakeHost& host = Host({"b.png", "A.png", "c.png"});
    join::JoinCommand command(host.Files, host);

    EXPECT_EQ(command.Run(), JoinOutcome::Saved);

    EXPECT_EQ(Saved().pixels, Strip({a, b, c}, 3).pixels);
    EXPECT_EQ(host.Confirmations,
              (decltype(host.Confirmations){{text::ConfirmText, text::ConfirmCaption}}));
    EXPECT_EQ(host.InitialDirs, std::vector<std::string>{folder.Path() + "/"});
    // Each pair is the number of the tile just placed, counted from 1, and the total.
    EXPECT_EQ(host.Placed, (decltype(host.Placed){{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(host.Pumps, 2);  // after each placed image but the first
    // Unticked: nothing deleted, yet the list is read anew and nothing stays selected.
    EXPECT_TRUE(host.Deleted.empty());
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"A.png", "b.png", "c.png", "out.png"}));
    // The three sources and out.png: the count proves that the list was read again after the save.
    EXPECT_EQ(host.Files.Count(), 4);
    EXPECT_FALSE(host.AnySelected());
    EXPECT_EQ(host.Count, 3);  // the host's count is not the command's to change
    EXPECT_FALSE(command.Running());
}

TEST_F(JoinTest, WritesSubFilteredTruecolourAtLevel7InFullIdatChunks) {
    // Noise compresses badly: the strip needs several IDAT chunks.
    const Picture a = Noise(240, 100, 1), b = Noise(240, 100, 2);
    Write("a.png", a);
    Write("b.png", b);
    FakeHost& host = Host({"a.png", "b.png"});
    ASSERT_EQ(join::JoinCommand(host.Files, host).Run(), JoinOutcome::Saved);

    const Bytes expected = ExpectedFile(Strip({a, b}, 2));
    // Guards the test itself: with a smaller file the data might fit in one IDAT chunk, and the
    // splitting would go unchecked.
    ASSERT_GT(expected.size(), 2u * 65535u);
    // Compares whole files, so filter choice, deflate level and chunk boundaries are all pinned. A
    // change to one of them fails here even when the pixels stay right.
    EXPECT_BYTES_EQ(testpng::ReadFile(folder / "out.png"), expected);
}

// The size given to the middle one of three tiles whose neighbours are 10 x 20. The name becomes
// the suffix of the test's name, so it must be unique and made of letters, digits or underscores.
struct MismatchCase {
    const char* name;
    uint32_t width, height;
};

class JoinMismatchTest : public JoinTest, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(JoinMismatchTest, StopsWithTheErrorBoxAndKeepsEverything) {
    Write("a.png", Pattern(10, 20, 1));
    Write("b.png", Pattern(GetParam().width, GetParam().height, 2));
    Write("c.png", Pattern(10, 20, 3));
    FakeHost& host = Host({"a.png", "b.png", "c.png"});
    // Deletion is ticked so that the checks below mean something: a mismatch must stop the run
    // before the sources are touched.
    host.DeleteChecked = true;
    const auto before = folder.Names();

    EXPECT_EQ(join::JoinCommand(host.Files, host).Run(), JoinOutcome::SizeMismatch);

    EXPECT_EQ(host.Errors, (decltype(host.Errors){{text::SizeErrorText, text::SizeErrorCaption}}));
    // Executions counts the showings of the save prompt, so zero means that the user was never
    // asked for a file name.
    EXPECT_EQ(host.Executions, 0);
    EXPECT_TRUE(host.Deleted.empty());
    EXPECT_EQ(folder.Names(), before);
    // A stopped run leaves the selection alone, whereas a saved run reads the list anew and clears
    // it.
    EXPECT_EQ(host.Files.CountSelected(), 3);
}

// One case differs in height and two in width, larger and smaller, so a check of one dimension
// alone would not pass.
INSTANTIATE_TEST_SUITE_P(Sizes, JoinMismatchTest,
                         ::testing::Values(MismatchCase{"Taller", 10, 21}, MismatchCase{"Wider", 11, 20},
                                           MismatchCase{"Narrower", 9, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// Truecolour 4 x 4: a green left half, and a right half in the key colour blue.
Bytes ColourKeyedPng() {
    // Each of the four rows is a filter byte of 0 (None) and four RGB triples: two of 0, 255, 0
    // and then two of 0, 0, 255.
    Bytes raw;
    for (int y = 0; y < 4; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 4; ++x) raw.insert(raw.end(), {0, static_cast<uint8_t>(x < 2 ? 255 : 0), static_cast<uint8_t>(x < 2 ? 0 : 255)});
    }
    // For truecolour, tRNS holds one 16-bit big-endian sample per channel, so the six bytes mean
    // red 0, green 0, blue 255. A pixel equal to that is fully transparent, and the others stay
    // opaque.
    return testpng::Png({testpng::Ihdr(4, 4, 8, 2), testpng::Chunk("tRNS", {0, 0, 0, 0, 0, 255}),
                         testpng::Chunk("IDAT", testpng::Zlib(raw)), testpng::Iend()});
}

TEST_F(JoinTest, TransparentPixelsOfEveryTileShowWhiteNotTheTileBefore) {
    const Rgb red{255, 0, 0}, white{255, 255, 255}, green{0, 255, 0};
    Write("a.png", Solid(4, 4, red));
    // Green with alpha 0: the result must show neither this hidden green nor the red of the tile
    // before it.
    Write("b.png", RgbaPng(4, 4, green, 0));
    Write("c.png", ColourKeyedPng());
    FakeHost& host = Host({"a.png", "b.png", "c.png"});
    ASSERT_EQ(join::JoinCommand(host.Files, host).Run(), JoinOutcome::Saved);

    // The expected third tile: columns 0 and 1 keep their green, and columns 2 and 3, which match
    // the key, turn white.
    Picture keyed = Solid(4, 4, white);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 2; ++x) keyed.pixels[y * 4 + x] = green;
    EXPECT_EQ(Saved().pixels, Strip({Solid(4, 4, red), Solid(4, 4, white), keyed}, 3).pixels);
}

TEST_F(JoinTest, HalfTransparentTileBlendsOverWhiteWhereverItStands) {
    Write("a.png", Solid(4, 4, {255, 0, 0}));
    Write("b.png", RgbaPng(4, 4, {0, 0, 255}, 128));
    FakeHost& first = Host({"b.png"});
    first.Count = 2;  // the second tile stays white: b as the first tile, over white
    ASSERT_EQ(join::JoinCommand(first.Files, first).Run(), JoinOutcome::Saved);
    const Picture alone = Saved();
    // Makes sure the blue left a trace. Were the tile plain white, the comparison below would also
    // pass for a tile that had not been drawn.
    ASSERT_NE(alone.At(0, 0), (Rgb{255, 255, 255}));

    // Replaces the host that first refers to. out.png from the first run is now in the folder too,
    // but it isn't selected and is simply written over.
    FakeHost& after = Host({"a.png", "b.png"});
    ASSERT_EQ(join::JoinCommand(after.Files, after).Run(), JoinOutcome::Saved);
    const Picture strip = Saved();
    // b.png is the second tile here, so its column x lies at 4 + x. It must match the first run
    // exactly, although a red tile was drawn before it.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(strip.At(4 + x, y), alone.At(x, y)) << x << "," << y;
}

TEST_F(JoinTest, UncoveredTilesStayWhite) {
    const Picture a = Pattern(5, 3, 1), b = Pattern(5, 3, 2);
    Write("a.png", a);
    Write("b.png", b);
    FakeHost& host = Host({"a.png", "b.png"});
    host.Count = 4;  // a count from an earlier click: the list ends first
    ASSERT_EQ(join::JoinCommand(host.Files, host).Run(), JoinOutcome::Saved);
    // Four tiles of 5 x 3 make a 20 x 3 strip, of which the two images fill columns 0 to 9 and the
    // other ten stay white.
    EXPECT_EQ(Saved().pixels, Strip({a, b}, 4).pixels);
}

TEST_F(JoinTest, DeclinedConfirmationLoadsNothing) {
    Write("a.png", Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'});  // loading it would raise
    Write("b.png", Pattern(2, 2, 1));
    FakeHost& host = Host({"a.png", "b.png"});
    host.DeleteChecked = true;
    host.ConfirmAnswer = false;

    EXPECT_EQ(join::JoinCommand(host.Files, host).Run(), JoinOutcome::Declined);
    EXPECT_EQ(host.Confirmations.size(), 1u);
    // The run ended at the confirmation, before the save prompt. No exception came from the broken
    // a.png either, so it was not decoded.
    EXPECT_EQ(host.Executions, 0);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.png", "b.png"}));
}

TEST_F(JoinTest, CancelledPromptWritesAndDeletesNothing) {
    Write("a.png", Pattern(2, 2, 1));
    Write("b.png", Pattern(2, 2, 2));
    FakeHost& host = Host({"a.png", "b.png"});
    host.DeleteChecked = true;
    host.PromptAnswer = false;

    EXPECT_EQ(join::JoinCommand(host.Files, host).Run(), JoinOutcome::Cancelled);
    // The prompt was shown once and cancelled, which sets this case apart from a declined
    // confirmation, where it isn't shown.
    EXPECT_EQ(host.Executions, 1);
    EXPECT_TRUE(host.Deleted.empty());
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(host.Files.CountSelected(), 2);
}

TEST_F(JoinTest, TickedDeletesEverySelectedItemInListOrder) {
    for (const char* name : {"a.png", "B.png", "c.png", "d.png"}) Write(name, Pattern(3, 3, 1));
    FakeHost& host = Host({"c.png", "a.png", "B.png"});
    host.Count = 2;  // c.png is selected but never drawn: it goes too
    host.DeleteChecked = true;

    ASSERT_EQ(join::JoinCommand(host.Files, host).Run(), JoinOutcome::Saved);

    // Two tiles of 3 pixels, as Count says, although three files are selected.
    EXPECT_EQ(Saved().width, 6u);
    // B.png comes between a.png and c.png, so the order ignores case; by byte value the capital
    // would come first.
    EXPECT_EQ(host.Deleted, (std::vector<std::string>{folder / "a.png", folder / "B.png", folder / "c.png"}));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"d.png", "out.png"}));
    EXPECT_EQ(host.Files.Count(), 2);
    EXPECT_FALSE(host.AnySelected());
}

TEST_F(JoinTest, SavedFileAmongTheSourcesIsNotDeleted) {
    const Picture a = Pattern(4, 2, 1), b = Pattern(4, 2, 2);
    Write("a.png", a);
    Write("b.png", b);
    FakeHost& host = Host({"a.png", "b.png"});
    host.DeleteChecked = true;
    // The target is itself a selected source. Deleting all the sources after the save would remove
    // the strip just written.
    host.SaveName = folder / "a.png";

    ASSERT_EQ(join::JoinCommand(host.Files, host).Run(), JoinOutcome::Saved);

    EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.png"});
    // The strip holds the old pixels of a.png, so they were read before the file was replaced.
    EXPECT_EQ(Saved("a.png").pixels, Strip({a, b}, 2).pixels);
}

TEST_F(JoinTest, NoSelectionRaisesTheListIndexErrorWithTheItemCount) {
    Write("a.png", Pattern(2, 2, 1));
    Write("b.png", Pattern(2, 2, 2));
    Write("c.png", Pattern(2, 2, 3));
    FakeHost& host = Host({"a.png", "b.png"});
    join::JoinCommand command(host.Files, host);
    ASSERT_EQ(command.Run(), JoinOutcome::Saved);

    // Pressed again after a completed run: the count stayed, the selection did not.
    ASSERT_EQ(host.Files.Count(), 4);
    try {
        command.Run();
        FAIL() << "no exception";
    } catch (const EListError& e) {
        // The number is the item count, not the tile number: with nothing selected, the search
        // runs past the last of the four items (indexes 0 to 3) and asks for index 4.
        EXPECT_EQ(e.Message(), "List index out of bounds (4)");
    }
    // This is the prompt of the first run; the second run raised before reaching its own.
    EXPECT_EQ(host.Executions, 1);
    // The running flag must be cleared when an exception leaves Run too, or later runs would be
    // turned away as busy.
    EXPECT_FALSE(command.Running());

    ScratchFolder empty;
    FakeHost emptyHost(empty.Path());
    // Nothing was selected here, so the count is set by hand to make the command look for a first
    // tile.
    emptyHost.Count = 2;
    EXPECT_THROW(
        {
            try {
                join::JoinCommand(emptyHost.Files, emptyHost).Run();
            } catch (const EListError& e) {
                EXPECT_EQ(e.Message(), "List index out of bounds (0)");
                // Rethrown after the message check so that EXPECT_THROW still sees the exception
                // and can check its type.
                throw;
            }
        },
        EListError);
}

TEST_F(JoinTest, FileThatIsNotPngRaisesTheSignatureErrorAndSavesNothing) {
    for (const char* bad : {"a.png", "b.png"}) {  // first and later image
        ScratchFolder other;
        testpng::WriteFile(other / "a.png", RgbPng(Pattern(2, 2, 1)));
        testpng::WriteFile(other / "b.png", RgbPng(Pattern(2, 2, 2)));
        // Overwrites one of the two good files, so a single file is at fault in each round.
        testpng::WriteFile(other / bad, Bytes(40, 'x'));
        FakeHost host(other.Path());
        host.Select({"a.png", "b.png"});
        host.DeleteChecked = true;
        host.SaveName = other / "out.png";
        join::JoinCommand command(host.Files, host);
        try {
            command.Run();
            // ADD_FAILURE lets the loop go on to the second file, where FAIL would leave the test.
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const EPNGInvalidFileHeader& e) {
            EXPECT_EQ(e.Message(), pnglang::EPNGInvalidFileHeaderText);
        }
        EXPECT_EQ(host.Executions, 0);
        EXPECT_EQ(other.Names(), (std::vector<std::string>{"a.png", "b.png"}));
        EXPECT_FALSE(command.Running());
    }
}

TEST_F(JoinTest, FailedSaveDeletesNothingAndLeavesNoFile) {
    Write("a.png", Pattern(2, 2, 1));
    Write("b.png", Pattern(2, 2, 2));
    FakeHost& host = Host({"a.png", "b.png"});
    host.DeleteChecked = true;
    // The directory "missing" is never created, so creating the output fails after all the tiles
    // have been drawn.
    host.SaveName = folder / "missing/out.png";

    EXPECT_THROW(join::JoinCommand(host.Files, host).Run(), EFCreateError);
    EXPECT_TRUE(host.Deleted.empty());
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.png", "b.png"}));
    // Neither the deletion nor the new reading of the list takes place after a failed save, so the
    // user can try again with the same selection.
    EXPECT_EQ(host.Files.CountSelected(), 2);
}

TEST_F(JoinTest, EventPumpCannotReenterAndCountIsReadAnew) {
    for (const char* name : {"a.png", "b.png", "c.png"}) Write(name, Pattern(3, 2, 1));
    FakeHost& host = Host({"a.png", "b.png", "c.png"});
    // Three files are selected but two are asked for. The strip is sized for two, and a third tile
    // has no room once the count goes up.
    host.Count = 2;
    join::JoinCommand command(host.Files, host);
    std::vector<JoinOutcome> nested;
    // Called from inside the outer Run after the second tile, the one point where host events can
    // get in. The inner Run must return Busy without touching the outer run's state.
    host.OnPump = [&] {
        nested.push_back(command.Run());
        host.Count = 3;  // a click during the run: the strip was made for two
    };

    EXPECT_EQ(command.Run(), JoinOutcome::SizeMismatch);
    // One entry means one pump: the outer run stopped at the raised count before a third tile was
    // placed.
    EXPECT_EQ(nested, std::vector<JoinOutcome>{JoinOutcome::Busy});
    EXPECT_EQ(host.Confirmations.size(), 1u);
    EXPECT_EQ(host.Executions, 0);
}

TEST_F(JoinTest, SelectionChangedDuringTheRunTakesTheFilesSelectedAtTheirTurn) {
    // Later files are decoded ahead of their turn; a change of selection must still
    // give the strip of the files selected when their turn comes.
    std::vector<Picture> pictures;
    for (uint32_t k = 0; k < 5; ++k) {
        pictures.push_back(Pattern(3, 2, k + 1));
        Write(std::string(1, static_cast<char>('a' + k)) + ".png", pictures.back());
    }
    FakeHost& host = Host({"a.png", "b.png", "c.png", "d.png"});
    host.OnPump = [&] {
        // The hook acts on the first pump alone, which comes after the second tile; a and b are
        // drawn by then.
        if (host.Pumps != 1) return;
        host.Files.Deselect(2);  // c.png, being decoded ahead by now
        host.Files.Select(4);    // e.png
    };

    ASSERT_EQ(join::JoinCommand(host.Files, host).Run(), JoinOutcome::Saved);
    const Picture saved = Saved();
    // The strip holds a, b, d and e. A tile decoded ahead for c.png must be thrown away and not
    // drawn in the third place.
    EXPECT_EQ(saved.pixels, Strip({pictures[0], pictures[1], pictures[3], pictures[4]}, 4).pixels);
}

TEST_F(JoinTest, FolderChangedDuringTheRunDeletesNothing) {
    Write("a.png", Pattern(3, 2, 1));
    Write("b.png", Pattern(3, 2, 2));
    ScratchFolder other;
    // Same names at the same list positions as in the first folder, so a deletion that went by
    // index or bare name would hit these files.
    testpng::WriteFile(other / "a.png", Bytes{1});
    testpng::WriteFile(other / "b.png", Bytes{2});
    FakeHost& host = Host({"a.png", "b.png"});
    host.DeleteChecked = true;
    // With two tiles the pump comes once, after both are drawn. The strip is therefore complete,
    // and just the deletion meets the changed folder.
    host.OnPump = [&] {
        host.Files.SetDirectory(other.Path());
        host.Files.Select(0);
        host.Files.Select(1);
    };

    ASSERT_EQ(join::JoinCommand(host.Files, host).Run(), JoinOutcome::Saved);
    EXPECT_TRUE(host.Deleted.empty());
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.png", "b.png", "out.png"}));
    EXPECT_EQ(other.Names(), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_FALSE(host.AnySelected());
}

TEST_F(JoinTest, StripWiderThanTheReaderTakesIsCheckedAndTheSourcesDeleted) {
    // 65536 pixels wide: more than the codec reads from other files.
    const Picture a = Pattern(32768, 1, 1), b = Pattern(32768, 1, 2);
    Write("a.png", a);
    Write("b.png", b);
    FakeHost& host = Host({"a.png", "b.png"});
    host.DeleteChecked = true;

    ASSERT_EQ(join::JoinCommand(host.Files, host).Run(), JoinOutcome::Saved);
    EXPECT_EQ(Saved().pixels, Strip({a, b}, 2).pixels);
    // The sources go only once the output has been checked, so the check after saving has to
    // accept the 65536-pixel width.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.png"});

    // Other readers keep their limit and its message.
    TPNGObject image;
    try {
        image.LoadFromFile(folder / "out.png");
        ADD_FAILURE() << "a 65536-pixel-wide file was read";
    } catch (const EPNGSizeExceeds& e) {
        EXPECT_EQ(e.Message(), pnglang::EPNGSizeExceedsText);
    }
}

// Runs the save on a thread of its own, as the window does, and records it.
struct ThreadSaver : SaveRunner {
    void RunSave(const std::function<void()>& save) override {
        // The worker may use save by reference because join keeps RunSave from returning before it
        // has ended. An exception leaving this lambda would end the program, so save must catch
        // its own errors and hand them over.
        std::thread worker([&] {
            threadId = std::this_thread::get_id();
            save();
        });
        worker.join();
        // Counted on the calling thread after the join, so neither runs nor threadId is read while
        // the worker may still write to it.
        ++runs;
    }
    int runs = 0;
    std::thread::id threadId;
};

TEST_F(JoinTest, SaveRunsThroughTheHostsRunnerAndReportsRowsWritten) {
    const Picture a = Pattern(3, 150, 1), b = Pattern(3, 150, 2);
    Write("a.png", a);
    Write("b.png", b);
    FakeHost& host = Host({"a.png", "b.png"});
    ThreadSaver saver;
    host.Saver = &saver;

    ASSERT_EQ(join::JoinCommand(host.Files, host).Run(), JoinOutcome::Saved);
    EXPECT_EQ(saver.runs, 1);
    EXPECT_NE(saver.threadId, std::this_thread::get_id());
    EXPECT_EQ(Saved().pixels, Strip({a, b}, 2).pixels);
    // Both 0 and 100 are reported, which makes 101 values and not 100.
    ASSERT_EQ(host.SavedPercents.size(), 101u);  // 300 rows: every percent once
    EXPECT_EQ(host.SavedPercents.front(), 0);
    EXPECT_EQ(host.SavedPercents.back(), 100);

    // A failure on the saving thread reaches the caller as itself; nothing is deleted.
    FakeHost& failing = Host({"a.png", "b.png"});
    failing.DeleteChecked = true;
    failing.SaveName = folder / "missing/out.png";
    failing.Saver = &saver;
    EXPECT_THROW(join::JoinCommand(failing.Files, failing).Run(), EFCreateError);
    EXPECT_TRUE(failing.Deleted.empty());
    // The same saver serves both hosts, and the failed save also returned to it normally; the
    // error was raised again afterwards on the caller's thread.
    EXPECT_EQ(saver.runs, 2);
}

TEST_F(JoinTest, DeletingSourcesRefusesAnOutputThatCannotBeReadBack) {
    Write("a.png", Pattern(3, 3, 1));
    Write("b.png", Pattern(3, 3, 2));
    // A named pipe has a path like a file, but its bytes can't be read again after writing. With
    // deletion ticked, the strip could not be checked before the sources went.
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0666), 0);
    FakeHost& host = Host({"a.png", "b.png"});
    host.DeleteChecked = true;
    host.SaveName = folder / "pipe.png";

    // Refused before the pipe is opened: without a reader it would block the run.
    EXPECT_THROW(join::JoinCommand(host.Files, host).Run(), files::ECannotReadBack);
    EXPECT_TRUE(host.Deleted.empty());
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.png", "b.png", "pipe.png"}));
    EXPECT_EQ(host.Files.CountSelected(), 2);
}

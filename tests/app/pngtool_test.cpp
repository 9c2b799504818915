// The built pngtool, run in a scratch folder: exit status, standard error, and the
// user's files after every failure.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/join/join_command.h"
#include "app_fixtures.h"
#include "tool_process.h"
#include "tool_runner.h"
#include "codec/pnglang.h"
#include "support/libpng_oracle.h"

using namespace pngcodec;

using namespace apptest;

#ifdef PNGTOOL_PATH

namespace {

using tooltest::Result;
using tooltest::RunTool;

// Runs the built tool as a separate process in a scratch folder and judges it only from outside:
// by exit status, output text and the names and contents of the files left behind. A typical test
// writes small inputs, calls RunTool with the folder and an argument list, then compares the files
// with what was there before. The statuses kept apart are 0 for success, 1 for a join that failed
// or could not finish its work, and 2 for wrong usage. The terminal test works differently: it
// starts the tool on a pseudo terminal and has to read its output before waiting for it.
class PngtoolTest : public ::testing::Test {
protected:
    void Write(const std::string& name, const Picture& picture) { testpng::WriteFile(folder / name, RgbPng(picture)); }
    ScratchFolder folder;
};

}  // namespace

TEST_F(PngtoolTest, JoinWritesTheStripInArgumentOrderQuietly) {
    const Picture a = Pattern(6, 4, 1), b = Pattern(6, 4, 2);
    Write("a.png", a);
    Write("b.png", b);
    // The inputs are given as b then a, so sorting by name would show in the pixels. One is a
    // relative name and the other a full path, so both forms have to resolve from the scratch
    // folder.
    Result r = RunTool(folder, {"join", "-o", "strip.png", "b.png", folder / "a.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");  // no progress when standard error is not a terminal
    EXPECT_EQ(DecodeRgb(testpng::ReadFile(folder / "strip.png")).pixels, Strip({b, a}, 2).pixels);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.png", "b.png", "strip.png"}));

    // One input is a strip of one; the same file twice is two tiles.
    r = RunTool(folder, {"join", "--quiet", "-o", "one.png", "a.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(DecodeRgb(testpng::ReadFile(folder / "one.png")).pixels, a.pixels);
}

TEST_F(PngtoolTest, JoinDeletesSourcesOnlyWhenAsked) {
    Write("a.png", Pattern(3, 3, 1));
    Write("b.png", Pattern(3, 3, 2));
    Write("c.png", Pattern(3, 3, 3));
    // a.png is both a source and the output, so deleting sources by name after the save would take
    // the new strip with it.
    Result r = RunTool(folder, {"join", "--delete-sources", "-o", "a.png", "a.png", "b.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The output named like a source is kept; the other source goes, c.png was not given.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.png", "c.png"}));
    // Two 3 pixel wide tiles make 6, which shows that a.png now holds the strip and not the old
    // picture.
    EXPECT_EQ(DecodeRgb(testpng::ReadFile(folder / "a.png")).width, 6u);
}

TEST_F(PngtoolTest, FailedJoinChangesNoFile) {
    Write("a.png", Pattern(10, 20, 1));
    Write("tall.png", Pattern(10, 21, 2));
    Write("wide.png", Pattern(11, 20, 2));
    testpng::WriteFile(folder / "text.png", Bytes(64, 'x'));
    // One failing join: what goes in, where the strip should go, and the whole expected error
    // text, compared exactly.
    struct Case {
        std::vector<std::string> inputs;
        std::string output;
        std::string err;
    };
    const std::vector<Case> cases = {
        // The file each failure concerns as given, with the message unchanged inside the
        // line, and the system's reason after it.
        {{"a.png", "tall.png"}, "out.png",
         "pngtool: tall.png: " + std::string(join::text::SizeErrorText) +
             ": 10 x 21 pixels, a.png has 10 x 20; --mixed joins images of different sizes\n"},
        {{"a.png", "wide.png"}, "out.png",
         "pngtool: wide.png: " + std::string(join::text::SizeErrorText) +
             ": 11 x 20 pixels, a.png has 10 x 20; --mixed joins images of different sizes\n"},
        {{"a.png", "text.png"}, "out.png",
         "pngtool: text.png: " + std::string(pnglang::EPNGInvalidFileHeaderText) + "\n"},
        {{"a.png", "gone.png"}, "out.png",
         "pngtool: gone.png: Cannot open file " + (folder / "gone.png") + " (No such file or directory)\n"},
        {{"a.png", "a.png"}, "nowhere/out.png",
         "pngtool: nowhere/out.png: Cannot create file " + (folder / "nowhere/out.png") +
             " (No such file or directory)\n"},
    };
    // Every case must leave this same list of names. With --delete-sources given, a source deleted
    // too early would be missing from it, and a partial or temporary output would be an extra
    // name.
    const auto before = folder.Names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> args{"join", "--delete-sources", "-o", c.output};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        Result r = RunTool(folder, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(folder.Names(), before);
    }
}

TEST_F(PngtoolTest, FullDeviceKeepsAnExistingOutput) {
    // The joined pixels must not compress to under the 8192 bytes allowed below, or the write
    // would succeed and the sources would be deleted.
    Write("a.png", Noise(100, 60, 1));
    Write("b.png", Noise(100, 60, 2));
    testpng::WriteFile(folder / "out.png", Bytes{'k', 'e', 'e', 'p'});
    const auto before = folder.Names();

    // A device that fills up after 8 KiB.
    Result r = RunTool(folder, {"join", "--delete-sources", "-o", "out.png", "a.png", "b.png"}, 8192);
    EXPECT_EQ(r.status, 1);
    // The reason is the system's text for EFBIG, the error of a write that passes a file size
    // limit.
    EXPECT_EQ(r.err, "pngtool: out.png: Stream write error (File too large)\n");
    EXPECT_EQ(testpng::ReadText(folder / "out.png"), "keep");
    EXPECT_EQ(folder.Names(), before);
}

TEST_F(PngtoolTest, UnwritableFolderKeepsAnExistingOutput) {
    Write("a.png", Pattern(4, 4, 1));
    Write("b.png", Pattern(4, 4, 2));
    testpng::WriteFile(folder / "out.png", Bytes{'k', 'e', 'e', 'p'});
    const auto before = folder.Names();
    // Readable by all, writable by nobody but root; root runs the tool as "nobody".
    ASSERT_EQ(::chmod(folder.Path().c_str(), ::geteuid() == 0 ? 0755 : 0555), 0);

    // Root passes ordinary permission checks, so a run as root would succeed here. User 65534 is
    // subject to them: with 0755 it may enter and read the folder but not create a file in it.
    Result r = RunTool(folder, {"join", "--delete-sources", "-o", "out.png", "a.png", "b.png"}, 0, 65534);
    ::chmod(folder.Path().c_str(), 0700);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pngtool: out.png: Cannot create file " + (folder / "out.png") + " (Permission denied)\n");
    EXPECT_EQ(testpng::ReadText(folder / "out.png"), "keep");
    EXPECT_EQ(folder.Names(), before);

    // A writable folder, but the file itself may not be written.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);
    // Renaming a new file over an old one needs write permission on the folder only, so a tool
    // that saves that way could replace a read-only file. This case requires the output's own mode
    // 0444 to be respected too.
    ASSERT_EQ(::chmod((folder / "out.png").c_str(), 0444), 0);
    r = RunTool(folder, {"join", "--delete-sources", "-o", "out.png", "a.png", "b.png"}, 0, 65534);
    ::chmod(folder.Path().c_str(), 0700);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pngtool: out.png: Cannot create file " + (folder / "out.png") + " (Permission denied)\n");
    EXPECT_EQ(testpng::ReadText(folder / "out.png"), "keep");
    EXPECT_EQ(folder.Names(), before);
}

TEST_F(PngtoolTest, SourcesThatCannotBeDeletedAreNamedAndTheStripKept) {
    // Sources in a folder nobody but root may change; root runs the tool as "nobody".
    std::filesystem::create_directory(folder / "src");
    testpng::WriteFile(folder / "src/a.png", RgbPng(Pattern(4, 4, 1)));
    testpng::WriteFile(folder / "src/b.png", RgbPng(Pattern(4, 4, 2)));
    // Deleting a file needs write permission on the folder that holds it, not on the file. Mode
    // 0555 on src therefore blocks the deletion while both sources stay readable.
    ASSERT_EQ(::chmod((folder / "src").c_str(), 0555), 0);
    // The top folder is opened to everyone so that the unprivileged user can create out.png; only
    // the deletion is meant to fail.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);

    Result r = RunTool(folder, {"join", "--delete-sources", "-o", "out.png", "src/a.png", "src/b.png"}, 0, 65534);
    ::chmod((folder / "src").c_str(), 0700);
    ::chmod(folder.Path().c_str(), 0700);
    // The strip is complete, yet the status is 1 because part of what was asked for did not
    // happen. Both sources are reported, so the first failed deletion does not end the attempt.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "pngtool: src/a.png: Cannot delete the source (Permission denied)\n"
              "pngtool: src/b.png: Cannot delete the source (Permission denied)\n");
    EXPECT_EQ(DecodeRgb(testpng::ReadFile(folder / "out.png")).width, 8u);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"out.png", "src"}));
}

TEST_F(PngtoolTest, OutputFoldersAreCheckedBeforeAnyInputIsRead) {
    Write("a.png", Pattern(4, 4, 1));
    Write("b.png", Pattern(4, 4, 2));
    const auto before = folder.Names();
    // An input that fails to load would be reported first if inputs were read first.
    Result r = RunTool(folder, {"join", "--map", "missing/m.json", "-o", "out.png", "a.png", "gone.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pngtool: missing/m.json: Cannot create file " + (folder / "missing/m.json") +
                         " (No such file or directory)\n");
    EXPECT_EQ(folder.Names(), before);
}

TEST_F(PngtoolTest, WrongUsageExitsWithTwo) {
    // None of the named files exist. A tool that went on to open them would fail for another
    // reason, so status 2 with the usage text shows that the arguments were rejected first.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frob"},
        {"join"},
        {"join", "a.png"},
        {"join", "-o", "x.png"},
        {"join", "-o"},
        {"join", "--bogus", "-o", "x.png", "a.png"},
        {"join", "-o", "x.png", "-o", "y.png", "a.png"},
        {"info"},
        {"info", "--bogus", "a.png"},
        {"copy", "a.png"},
        {"copy", "--small", "--fast", "a.png", "b.png"},
        {"pixels"},
        {"pixels", "--as", "rgb24", "a.png"},
        {"pixels", "a.png", "b.png"},
        {"copy", "--level", "10", "a.png", "b.png"},
        {"copy", "--interlace", "2", "a.png", "b.png"},
        {"copy", "--filters", "sub,bogus", "a.png", "b.png"},
        {"copy", "--idat-limit", "0", "a.png", "b.png"},
        {"copy", "--level"},
    };
    for (const auto& args : cases) {
        Result r = RunTool(folder, args);
        std::string line;
        for (const auto& a : args) line += a + " ";
        EXPECT_EQ(r.status, 2) << line;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(r.err.rfind("pngtool: ", 0), 0u) << line;
        EXPECT_NE(r.err.find("Usage: pngtool"), std::string::npos) << line;
        EXPECT_EQ(r.out, "") << line;
    }
    EXPECT_TRUE(folder.Names().empty());
}

TEST_F(PngtoolTest, HelpAndVersion) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"join", "--help"}, {"info", "--help"}, {"copy", "--help"}}) {
        Result r = RunTool(folder, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("Usage: pngtool", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    Result r = RunTool(folder, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("pngtool ", 0), 0u);
}

TEST_F(PngtoolTest, TerminalShowsImagesPlacedThenTheSave) {
    Write("a.png", Pattern(4, 120, 1));
    Write("b.png", Pattern(4, 120, 2));
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // The other end can be opened only after access is granted and the lock is released, so these
    // two calls come before the open.
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    // O_CLOEXEC keeps this descriptor itself from surviving into the started program, where an
    // extra copy could hold the terminal open.
    const int side = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(side, 0);
    const pid_t pid = StartTool({folder.Path(), {"join", "-o", "strip.png", "a.png", "b.png"}, -1, side});
    ::close(side);  // the tool's end alone keeps it open: reading ends when the tool does
    std::string shown;
    char buffer[4096];
    // The loop ends on 0 and on an error alike, since Linux reports EIO once the last user of the
    // other end has closed it. Reading comes before WaitTool because a tool blocked on a full
    // terminal buffer would never exit.
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(got));
    ::close(terminal);
    EXPECT_EQ(WaitTool(pid).status, 0);
    EXPECT_NE(shown.find("join: 2 of 2 images placed"), std::string::npos) << shown;
    const size_t saving = shown.find("join: saving,   0% of rows written");
    EXPECT_NE(saving, std::string::npos) << shown;
    // The search starts at the 0% text, so 100% counts only if it was shown afterwards.
    EXPECT_NE(shown.find("join: saving, 100% of rows written", saving), std::string::npos) << shown;
}
#endif  // PNGTOOL_PATH

// Every failure of the built pngtool says what and why: the exact line it prints, the
// exit status, and the user's files exactly as before.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "app_fixtures.h"
#include "codec/pnglang.h"
#include "tool_process.h"
#include "tool_runner.h"

using namespace pngcodec;
using namespace apptest;

#ifdef PNGTOOL_PATH

namespace {

using testpng::Bytes;
using tooltest::Result;
using tooltest::RunTool;

const std::string InvalidHeader = pnglang::EPNGInvalidFileHeaderText;
const std::string CrcError = pnglang::EPngInvalidCRCText;
const std::string OutOfResources = pnglang::EPNGOutMemoryText;

// A 1-bit gray image of zeros: a large size that costs little to write and decode.
Bytes BlackPng(uint32_t width, uint32_t height) {
    const size_t row = (width + 7) / 8 + 1;
    return testpng::Png({testpng::Ihdr(width, height, 1, 0), testpng::Chunk("IDAT", testpng::Zlib(Bytes(row * height, 0), 1)),
                         testpng::Iend()});
}

std::string Limit() { return std::to_string(TPNGObject::PixelStoreLimit()); }

// The tool with standard output on a terminal, in raw mode so that its bytes arrive
// as written; what reached the terminal, and standard error.
struct TerminalRun {
    int status = -1;
    std::string shown, err;
};

TerminalRun RunOnTerminal(const ScratchFolder& folder, const std::vector<std::string>& args) {
    TerminalRun run;
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return run;
    const int side = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (side < 0 || ::tcgetattr(side, &mode) != 0) return run;
    ::cfmakeraw(&mode);
    ::tcsetattr(side, TCSANOW, &mode);
    ScratchFolder capture;
    const std::string errPath = capture / "err";
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = StartTool({folder.Path(), args, side, err});
    ::close(side);  // the tool's end alone keeps it open: reading ends when the tool does
    ::close(err);
    char buffer[4096];
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
        run.shown.append(buffer, static_cast<size_t>(got));
    ::close(terminal);
    run.status = WaitTool(pid).status;
    run.err = testpng::ReadText(errPath);
    return run;
}

class FailureReasonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testpng::WriteFile(folder / "a.png", RgbPng(Pattern(8, 6, 1)));
        ASSERT_EQ(::mkdir((folder / "folder.png").c_str(), 0755), 0);
        testpng::WriteFile(folder / "empty.png", {});
        const Bytes whole = RgbPng(Pattern(8, 6, 2));
        testpng::WriteFile(folder / "cut.png", Bytes(whole.begin(), whole.end() - 20));  // inside IDAT
        const Bytes text = testpng::Png({testpng::Ihdr(8, 6, 8, 2), testpng::Chunk("tEXt", testpng::Text(std::string("Title\0x", 7))),
                                         testpng::Chunk("IDAT", testpng::Zlib(Bytes(6 * 25, 0))), testpng::Iend()});
        testpng::WriteFile(folder / "cut-text.png", Bytes(text.begin(), text.begin() + 33 + 10));
        // Only the header: the store limit refuses it before any data is wanted.
        testpng::WriteFile(folder / "huge.png", testpng::Concat({testpng::Signature(), testpng::Ihdr(30000, 30000, 8, 2)}));
        // The same with image data: the row reader takes the header and chunks up to it first.
        testpng::WriteFile(folder / "huge-data.png",
                           testpng::Concat({testpng::Signature(), testpng::Ihdr(30000, 30000, 8, 2),
                                            testpng::Chunk("IDAT", testpng::Zlib(Bytes(64, 0))), testpng::Iend()}));
        testpng::WriteFile(folder / "locked.png", RgbPng(Pattern(8, 6, 3)));
        ASSERT_EQ(::chmod((folder / "locked.png").c_str(), 0), 0);
    }

    ScratchFolder folder;
};

}  // namespace

TEST_F(FailureReasonsTest, EachFailureSaysWhatAndWhyAndChangesNoFile) {
    testpng::WriteFile(folder / "wide.png", BlackPng(20000, 20000));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string cutIdat = std::to_string(RgbPng(Pattern(8, 6, 2)).size() - 20);
    const std::vector<Case> cases = {
        {{"copy", "folder.png", "out.png"}, 1, "pngtool: folder.png: " + InvalidHeader + " (is a folder)\n"},
        {{"join", "-o", "out.png", "a.png", "folder.png"}, 1, "pngtool: folder.png: " + InvalidHeader + " (is a folder)\n"},
        {{"info", "empty.png"}, 1, "pngtool: empty.png: " + InvalidHeader + " (empty file)\n"},
        {{"join", "-o", "out.png", "a.png", "empty.png"}, 1, "pngtool: empty.png: " + InvalidHeader + " (empty file)\n"},
        {{"copy", "cut.png", "out.png"}, 1,
         "pngtool: cut.png: " + CrcError + " (the file ends inside chunk IDAT at byte " + cutIdat + ")\n"},
        {{"join", "-o", "out.png", "cut.png", "a.png"}, 1,
         "pngtool: cut.png: " + CrcError + " (the file ends inside chunk IDAT at byte " + cutIdat + ")\n"},
        {{"copy", "cut-text.png", "out.png"}, 1,
         "pngtool: cut-text.png: " + CrcError + " (the file ends inside chunk tEXt at byte 43)\n"},
        {{"copy", "huge-data.png", "out.png"}, 1,
         "pngtool: huge-data.png: This \"Portable Network Graphics\" image of 30000 x 30000 pixels needs "
         "2700000000 bytes, more than the limit of " + Limit() + " bytes (PNG_MAX_STORE_BYTES raises it).\n"},
        {{"join", "-o", "out.png", "a.png", "huge.png"}, 1,
         "pngtool: huge.png: " + OutOfResources + " (an image of 30000 x 30000 pixels needs 2700000000 bytes, " +
             "more than the limit of " + Limit() + " bytes (PNG_MAX_STORE_BYTES raises it))\n"},
        // Six tiles of 20000 pixels in a row, interlaced, so held whole: a canvas over
        // the limit, refused before the second tile is read.
        {{"join", "--interlace", "1", "-o", "out.png", "wide.png", "wide.png", "wide.png", "wide.png", "wide.png",
          "wide.png"},
         1,
         "pngtool: " + OutOfResources + " (the strip of 120000 x 20000 pixels needs 7200000000 bytes, " +
             "more than the limit of " + Limit() + " bytes (PNG_MAX_STORE_BYTES raises it))\n"},
        {{"copy", "--idat-limit", "65534", "a.png", "out.png"}, 2,
         "pngtool: --idat-limit takes a number of bytes of at least 65535, not '65534'\n"
         "Usage: pngtool copy [--interlace 0|1] [--filters LIST] [--level N | --fast | --small] [--idat-limit N]\n"
         "                    [--force] IN OUT\n"},
    };
    const auto before = folder.Names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const Result r = RunTool(folder, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(folder.Names(), before);
    }
}

// Permissions bind only an ordinary user: root runs the tool as "nobody".
TEST_F(FailureReasonsTest, AnUnreadableInputSaysSoAsAnOrdinaryUser) {
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);  // OUT could be made there
    const auto before = folder.Names();
    // The message names the file as it was opened: copy as given, join resolved.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"copy", "locked.png", "out.png"}, "locked.png"},
        {{"join", "-o", "out.png", "a.png", "locked.png"}, folder / "locked.png"},
    };
    for (const auto& [args, opened] : cases) {
        const Result r = RunTool(folder, args, 0, NobodyId);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "pngtool: locked.png: Cannot open file " + opened + " (Permission denied)\n");
        EXPECT_EQ(folder.Names(), before);
    }
    ::chmod(folder.Path().c_str(), 0700);
}

TEST_F(FailureReasonsTest, ImageBytesGoToATerminalOnlyWhenForced) {
    const auto before = folder.Names();
    const std::string refused =
        ": a PNG image is not written to a terminal; redirect standard output to a file or a program, or add --force\n";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"join", "-o", "-", "a.png", "a.png"}, {"copy", "a.png", "-"}, {"join", "-o", "/dev/stdout", "a.png"}}) {
        const std::string& output = args[2];
        TerminalRun run = RunOnTerminal(folder, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "pngtool: " + output + refused);
        EXPECT_EQ(run.shown, "");
        EXPECT_EQ(folder.Names(), before);

        std::vector<std::string> forced = args;
        forced.insert(forced.begin() + 1, "--force");
        run = RunOnTerminal(folder, forced);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.shown.substr(0, 8), "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(folder.Names(), before);
    }
}

#endif  // PNGTOOL_PATH

// pngtool on standard streams as a shell script meets them: a full standard output,
// an image on standard input, lists of names from find and from other systems, and
// names that hold control characters.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "app_fixtures.h"
#include "tool_process.h"
#include "tool_runner.h"

using namespace apptest;

#ifdef PNGTOOL_PATH

namespace {

using tooltest::Result;
using tooltest::RunTool;

// Cases compare the whole of standard error with this text, so a second message or a warning
// beside it fails them too. The part in parentheses is the system's wording for ENOSPC, the error
// a write to /dev/full gives.
const std::string FullOutput = "pngtool: standard output: Stream write error (No space left on device)\n";

// Every file of the folder with its size and a hash of its bytes: short to print.
std::map<std::string, std::pair<size_t, size_t>> Contents(const ScratchFolder& folder) {
    // Keyed by name, so two snapshots compare with == whatever order the names came in. A name
    // added, lost or changed in content makes them differ; a file rewritten with the same bytes
    // does not.
    std::map<std::string, std::pair<size_t, size_t>> contents;
    for (const std::string& name : folder.Names()) {
        const std::string bytes = testpng::ReadText(folder / name);
        contents[name] = {bytes.size(), std::hash<std::string>{}(bytes)};
    }
    return contents;
}

// The tool with its standard streams opened from these paths ("" keeps a capture
// file for standard output and error, and this process's standard input).
struct Streams {
    std::string in, out, err;
};

// Runs the tool in the folder with each stream on a descriptor opened here. The capture files live
// in a scratch folder of their own, so they never show up in a snapshot of the folder under test.
Result RunWith(const ScratchFolder& folder, const std::vector<std::string>& args, const Streams& streams) {
    ScratchFolder capture;
    const std::string outPath = streams.out.empty() ? capture / "out" : streams.out;
    const std::string errPath = streams.err.empty() ? capture / "err" : streams.err;
    // -1 stands both for "no path given" and for a failed open; the condition before the start
    // tells them apart by looking at the path again. O_CLOEXEC keeps these descriptor numbers from
    // staying open in the started program.
    const int in = streams.in.empty() ? -1 : ::open(streams.in.c_str(), O_RDONLY | O_CLOEXEC);
    // Creation, mode and truncation matter for the capture file; an existing device such as
    // /dev/full is simply opened for writing.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Result result;
    // The tool starts only if every stream asked for could be opened. Otherwise the result goes
    // back as it was initialised, and whatever did open is still closed below.
    if (out >= 0 && err >= 0 && (streams.in.empty() || in >= 0)) {
        ToolStart start{folder.Path(), args, out, err};
        start.in = in;
        // The wait comes before the capture files are read, so they hold all the tool wrote.
        result.status = WaitTool(StartTool(start)).status;
        // Only captures are read back; for a stream sent to a given path the result's text stays
        // empty. Reading /dev/full would never end, since it yields zero bytes without limit.
        if (streams.out.empty()) result.out = testpng::ReadText(outPath);
        if (streams.err.empty()) result.err = testpng::ReadText(errPath);
    }
    for (const int fd : {in, out, err})
        if (fd >= 0) ::close(fd);
    return result;
}

// Not every platform has this device, so tests that need it skip themselves when it is missing or
// not writable.
bool HaveFullDevice() { return ::access("/dev/full", W_OK) == 0; }

// Gives each test a fresh folder with two different pictures of one size. Cases in a loop share
// that folder, so a case that changed it would also disturb the ones after it.
class StandardStreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testpng::WriteFile(folder / "a.png", RgbPng(a));
        testpng::WriteFile(folder / "b.png", RgbPng(b));
    }
    ScratchFolder folder;
    // The 6 x 4 size is what later numbers rest on: 96 bytes of four-byte pixels, a second tile at
    // x 6, a page 8 high.
    const Picture a = Pattern(6, 4, 1), b = Pattern(6, 4, 2);
};

}  // namespace

TEST_F(StandardStreamsTest, AFullStandardOutputFailsEveryCommandAndReplacesNothing) {
    if (!HaveFullDevice()) GTEST_SKIP() << "no /dev/full";
    // Outputs that a map on standard output must not replace when it fails.
    testpng::WriteFile(folder / "out.png", Bytes{'k', 'e', 'e', 'p'});
    testpng::WriteFile(folder / "page.png", Bytes{'k', 'e', 'e', 'p'});
    // Taken after the two "keep" files are written, so the snapshot covers them as well as the
    // sources.
    const auto before = Contents(folder);
    const std::vector<std::vector<std::string>> cases = {
        {"--help"}, {"--version"},
        {"join", "--help"}, {"info", "--help"}, {"copy", "--help"}, {"pixels", "--help"},
        {"pack", "--help"}, {"split", "--help"},
        {"info", "a.png"}, {"info", "a.png", "b.png"},
        {"pixels", "a.png"}, {"pixels", "--as", "rgba16", "a.png"},
        {"copy", "a.png", "-"},
        {"join", "-o", "-", "a.png", "b.png"},
        {"join", "--map", "-", "-o", "out.png", "a.png", "b.png"},
        {"join", "--map", "-", "--format", "hash", "--delete-sources", "-o", "out.png", "a.png", "b.png"},
        {"pack", "--map", "-", "-o", "page.png", "a.png", "b.png"},
        {"pack", "--map", "-", "--format", "css", "-o", "page.png", "a.png", "b.png"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Result r = RunWith(folder, args, {"", "/dev/full", ""});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, FullOutput);
        // Covers three things at once: the old outputs keep their bytes, no new file is left, and
        // --delete-sources has not removed a.png or b.png, which the following cases still read.
        EXPECT_EQ(Contents(folder), before);
    }
    // The same map, with room for it, comes before the page's rename: all is written.
    const Result r = RunTool(folder, {"pack", "--map", "-", "-o", "page.png", "a.png", "b.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"page.png\""), std::string::npos);
    // Two pictures 4 high, one above the other, make 8. Decoding also shows that the "keep" bytes
    // gave way to a real image.
    EXPECT_EQ(DecodeRgb(testpng::ReadFile(folder / "page.png")).height, 8u);
}

TEST_F(StandardStreamsTest, AFullStandardErrorIsAFailure) {
    if (!HaveFullDevice()) GTEST_SKIP() << "no /dev/full";
    // -v says the size on standard error; a usage error keeps its own status.
    Result r = RunWith(folder, {"pixels", "-v", "a.png"}, {"", "", "/dev/full"});
    // The pixels themselves succeed, and all 6 * 4 * 4 = 96 bytes arrive; the lost message alone
    // turns the status into 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.size(), 6u * 4u * 4u);
    r = RunWith(folder, {"info", "gone.png"}, {"", "", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    // A level of 10 is refused as a usage error, status 2, and failing to print that message does
    // not lower it to 1.
    r = RunWith(folder, {"copy", "--level", "10", "a.png", "b.png"}, {"", "", "/dev/full"});
    EXPECT_EQ(r.status, 2);
}

TEST_F(StandardStreamsTest, StandardInputIsAnInputOfCopyJoinAndPack) {
    testpng::WriteFile(folder / "-", RgbPng(b));  // a file of that name, for comparison
    // Standard input is b.png itself, opened for reading, so results can be compared with picture
    // b.
    const std::string in = folder / "b.png";
    Result r = RunWith(folder, {"copy", "-", "copy.png"}, {in, "", ""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(DecodeRgb(testpng::ReadFile(folder / "copy.png")).pixels, b.pixels);

    // The streamed join reads each input's header first and its rows later.
    r = RunWith(folder, {"join", "--map", "strip.json", "-o", "strip.png", "a.png", "-"}, {in, "", ""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(DecodeRgb(testpng::ReadFile(folder / "strip.png")).pixels, Strip({a, b}, 2).pixels);
    // The first tile is 6 wide and there is no gap, so the one from standard input starts at x 6.
    EXPECT_NE(testpng::ReadText(folder / "strip.json").find("{\"file\": \"-\", \"x\": 6"), std::string::npos);
    // In memory, interlaced.
    r = RunWith(folder, {"join", "--interlace", "1", "-o", "strip2.png", "-", "a.png"}, {in, "", ""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(DecodeRgb(testpng::ReadFile(folder / "strip2.png")).pixels, Strip({b, a}, 2).pixels);

    // The frame of standard input is named -, as the file named - would be.
    r = RunWith(folder, {"pack", "--map", "p.json", "-o", "p.png", "a.png", "-"}, {in, "", ""});
    EXPECT_EQ(r.status, 0) << r.err;
    // The "./" makes the argument a path to the file, where a bare "-" means standard input. Both
    // hold picture b, so the two pages must match byte for byte.
    r = RunTool(folder, {"pack", "--map", "q.json", "-o", "q.png", "a.png", "./-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testpng::ReadFile(folder / "p.png"), testpng::ReadFile(folder / "q.png"));
    EXPECT_NE(testpng::ReadText(folder / "p.json").find("\"-\": {"), std::string::npos);

    // Deleting the sources deletes the files among them; standard input is none.
    testpng::WriteFile(folder / "c.png", RgbPng(a));
    // Works on c.png, a copy of picture a, because the run deletes it. b.png must survive although
    // its bytes came in through standard input.
    r = RunWith(folder, {"join", "--delete-sources", "-o", "strip3.png", "c.png", "-"}, {in, "", ""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(TypeOf(folder / "c.png"), 0u);
    EXPECT_NE(TypeOf(folder / "b.png"), 0u);
}

TEST_F(StandardStreamsTest, StandardInputIsReadOnceAndSaysWhatItHeld) {
    // Doubles as a standard input that is no image in the last run. It is written before the
    // snapshot so that it counts as already there.
    testpng::WriteFile(folder / "list.txt", Bytes{'a', '.', 'p', 'n', 'g', '\n'});
    const auto before = Contents(folder);
    const std::string in = folder / "b.png";
    const std::string once = "pngtool: standard input (-) is read once: as one input or as one list\n";
    // Standard input claimed twice in each way: as two inputs, as list and input, and as two
    // lists. All are usage errors, status 2, found before any output is made.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"join", "-o", "out.png", "-", "-"},
             {"join", "--from", "-", "-o", "out.png", "-"},
             {"pack", "--from0", "-", "--from", "-", "-o", "out.png"},
             {"pack", "-o", "out.png", "a.png", "-", "-"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Result r = RunWith(folder, args, {in, "", ""});
        EXPECT_EQ(r.status, 2);
        // Only the start is compared, so more text may follow the message. If standard error is
        // shorter, substr returns what there is and the comparison fails.
        EXPECT_EQ(r.err.substr(0, once.size()), once);
        EXPECT_EQ(Contents(folder), before);
    }
    // What standard input held is told as its own.
    const Result r = RunWith(folder, {"join", "-o", "out.png", "a.png", "-"}, {folder / "list.txt", "", ""});
    EXPECT_EQ(r.status, 1);
    // rfind from position 0 can match only at the start, so this is a prefix test. The wording
    // must match the tool's message letter for letter.
    EXPECT_EQ(r.err.rfind("pngtool: standard input: The file being readed", 0), 0u) << r.err;
    EXPECT_EQ(Contents(folder), before);
}

TEST_F(StandardStreamsTest, ListsEndLinesWithLfOrCrLfOrNamesWithNul) {
    // The reference strip comes from names given as arguments, read once into memory because
    // ref.png is overwritten later. The check is an EXPECT since ASSERT macros cannot be used in a
    // function that returns a value.
    const Bytes expected = [&] {
        EXPECT_EQ(RunTool(folder, {"join", "-o", "ref.png", "a.png", "b.png", "a.png"}).status, 0);
        return testpng::ReadFile(folder / "ref.png");
    }();
    const auto list = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    // Among the variants are mixed line ends, an empty entry that must be skipped, and a last name
    // without an end. The NUL lists pass their length, 18 = 3 names of 5 plus 3 NULs, because a
    // plain literal would stop at the first NUL.
    const struct {
        const char* option;
        std::string text;
    } cases[] = {
        {"--from", "a.png\r\nb.png\r\na.png\r\n"},
        {"--from", "a.png\nb.png\r\n\r\na.png"},
        {"--from0", std::string("a.png\0b.png\0a.png\0", 18)},
        {"--from0", std::string("a.png\0\0b.png\0a.png", 18)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option + (" " + testing::PrintToString(c.text)));
        testpng::WriteFile(folder / "list", list(c.text));
        Result r = RunTool(folder, {"join", c.option, "list", "-o", "s.png"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testpng::ReadFile(folder / "s.png"), expected);
        // The same through standard input, and for pack.
        r = RunWith(folder, {"join", c.option, "-", "-o", "t.png"}, {folder / "list", "", ""});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testpng::ReadFile(folder / "t.png"), expected);
    }
    // Replaces the joined strip in ref.png with a packed page. It is an ASSERT because the
    // comparisons below mean nothing without it.
    ASSERT_EQ(RunTool(folder, {"pack", "-o", "ref.png", "a.png", "b.png"}).status, 0);
    for (const auto& [option, text] : {std::pair<const char*, std::string>{"--from", "a.png\r\nb.png\r\n"},
                                       {"--from0", std::string("a.png\0b.png", 11)}}) {
        testpng::WriteFile(folder / "list", list(text));
        const Result r = RunTool(folder, {"pack", option, "list", "-o", "p.png"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testpng::ReadFile(folder / "p.png"), testpng::ReadFile(folder / "ref.png"));
    }
    // In a line list a CR elsewhere is part of the name; with NUL ends, so is a CR LF.
    testpng::WriteFile(folder / "list", list(std::string("a.png\rx\n", 8)));
    Result r = RunTool(folder, {"join", "--from", "list", "-o", "s.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pngtool: a.png\\rx: Cannot open file " + (folder / "a.png\\rx") + " (No such file or directory)\n");
    // Here the NUL is the end, so CR and LF both belong to the name and are shown as \r\n.
    testpng::WriteFile(folder / "list", list(std::string("a.png\r\n\0", 8)));
    r = RunTool(folder, {"join", "--from0", "list", "-o", "s.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pngtool: a.png\\r\\n: Cannot open file " + (folder / "a.png\\r\\n") + " (No such file or directory)\n");
}

TEST_F(StandardStreamsTest, NamesInMessagesShowTheirControlCharactersEscaped) {
    const std::string escape(1, '\x1b');
    // The escape is expected in both places a message shows the name. join reports the path with
    // its folder, while copy, info and pixels repeat the name as given.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"copy", "a\t" + escape + "[2J.png", "out.png"},
         "pngtool: a\\t\\x1b[2J.png: Cannot open file a\\t\\x1b[2J.png (No such file or directory)\n"},
        {{"info", "gone\x7f.png"}, "pngtool: gone\\x7f.png: Cannot open file gone\\x7f.png (No such file or directory)\n"},
        {{"join", "-o", "out.png", "a.png", "new\nline.png"},
         "pngtool: new\\nline.png: Cannot open file " + (folder / "new\\nline.png") + " (No such file or directory)\n"},
        // Names beyond ASCII are shown as they are.
        {{"pixels", "naïve.png"}, "pngtool: naïve.png: Cannot open file naïve.png (No such file or directory)\n"},
    };
    const auto before = Contents(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const Result r = RunTool(folder, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        // A failed command leaves no out.png behind, even where an output was named.
        EXPECT_EQ(Contents(folder), before);
    }
}

#endif  // PNGTOOL_PATH

// pngtool writing to standard output, pipes, devices and descriptor links, which it
// must never replace with a file of its own. The tool runs as an ordinary user where
// it can, so that nothing outside the scratch folders can be harmed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "app/files/safe_file.h"
#include "app_fixtures.h"
#include "tool_process.h"

using namespace pngcodec;

using namespace apptest;
namespace fs = std::filesystem;

#ifdef PNGTOOL_PATH

namespace {

struct Outcome {
    ToolEnd end;
    std::string out, err;
};

// A pipe's owner decides who may open it again through /proc, as /dev/stdout does.
bool PipeOwnedBy(uid_t user, int ends[2]) {
    if (::geteuid() != 0) return ::pipe2(ends, O_CLOEXEC) == 0;
    ::setfsuid(user);  // this thread only
    const bool made = ::pipe2(ends, O_CLOEXEC) == 0;
    ::setfsuid(0);
    return made;
}

// Standard output and error are pipes of the user the tool runs as.
Outcome RunCaptured(const std::string& folder, const std::vector<std::string>& args, uid_t asUser = NobodyId) {
    int out[2], err[2];
    if (!PipeOwnedBy(asUser, out) || !PipeOwnedBy(asUser, err)) return {};
    pid_t pid = StartTool({folder, args, out[1], err[1], asUser});
    ::close(out[1]);
    ::close(err[1]);
    Outcome outcome;
    outcome.out = ReadToEnd(out[0]);  // the errors are short: their pipe does not fill meanwhile
    outcome.err = ReadToEnd(err[0]);
    outcome.end = WaitTool(pid);
    return outcome;
}

// Reads a named pipe to its end on another thread. Both ends are opened through a
// descriptor of the pipe itself, which reaches it even once its name is gone.
class PipeReader {
public:
    explicit PipeReader(const std::string& path)
        : pipe_(::open(path.c_str(), O_PATH | O_CLOEXEC)), thread_([this] {
              int fd = ::open(Through().c_str(), O_RDONLY | O_CLOEXEC);
              if (fd >= 0) bytes_ = ReadToEnd(fd);
          }) {}
    ~PipeReader() {
        if (thread_.joinable()) Finish();
    }
    // A writer that never came would leave the reader waiting: come as one.
    std::string Finish() {
        int fd = ::open(Through().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        thread_.join();
        if (pipe_ >= 0) ::close(pipe_);
        return bytes_;
    }

private:
    std::string Through() const { return "/proc/self/fd/" + std::to_string(pipe_); }

    int pipe_;
    std::string bytes_;
    std::thread thread_;
};

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

class OutputKindsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The ordinary user reads the inputs and writes only what was made writable for it.
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
        testpng::WriteFile(folder / "a.png", RgbPng(a));
        testpng::WriteFile(folder / "b.png", RgbPng(b));
    }
    ScratchFolder folder;
    const Picture a = Pattern(5, 4, 1), b = Pattern(5, 4, 2);
};

}  // namespace

TEST_F(OutputKindsTest, StandardOutputAndDescriptorLinksCarryTheStrip) {
    const auto before = folder.Names();
    for (const char* output : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(output);
        Outcome r = RunCaptured(folder.Path(), {"join", "-o", output, "a.png", "b.png"});
        EXPECT_EQ(r.end.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(DecodeRgb(AsBytes(r.out)).pixels, Strip({a, b}, 2).pixels);
        EXPECT_EQ(folder.Names(), before);
    }
    Outcome r = RunCaptured(folder.Path(), {"copy", "a.png", "-"});
    EXPECT_EQ(r.end.status, 0) << r.err;
    EXPECT_EQ(DecodeRgb(AsBytes(r.out)).pixels, a.pixels);
    EXPECT_EQ(folder.Names(), before);
}

TEST_F(OutputKindsTest, DescriptorLinkToAFileTruncatesThatFileInPlace) {
    const std::string strip = RunCaptured(folder.Path(), {"join", "-o", "-", "a.png", "b.png"}).out;
    ASSERT_FALSE(strip.empty());
    ScratchFolder capture;
    const std::string path = capture / "stdout";
    testpng::WriteFile(path, Bytes(strip.size() * 3, 'x'));  // longer than the strip
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);

    int out = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    pid_t pid = StartTool({folder.Path(), {"join", "-o", "/dev/stdout", "a.png", "b.png"}, out, err[1], NobodyId});
    ::close(out);
    ::close(err[1]);
    const std::string messages = ReadToEnd(err[0]);
    EXPECT_EQ(WaitTool(pid).status, 0) << messages;

    Bytes written = testpng::ReadFile(path);
    EXPECT_EQ(std::string(written.begin(), written.end()), strip);
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, old.st_ino);  // the same file, not one put in its place
    EXPECT_EQ(capture.Names(), std::vector<std::string>{"stdout"});
}

TEST_F(OutputKindsTest, NamedPipeIsWrittenNotReplaced) {
    const std::string fifo = folder / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
    const auto before = folder.Names();
    PipeReader reader(fifo);
    Outcome r = RunCaptured(folder.Path(), {"join", "-o", "pipe.png", "a.png", "b.png"});
    const std::string bytes = reader.Finish();
    EXPECT_EQ(r.end.status, 0) << r.err;
    EXPECT_EQ(DecodeRgb(AsBytes(bytes)).pixels, Strip({a, b}, 2).pixels);
    EXPECT_EQ(TypeOf(fifo), mode_t{S_IFIFO});
    EXPECT_EQ(folder.Names(), before);
}

TEST_F(OutputKindsTest, DeviceIsWrittenNotReplaced) {
    const std::string device = folder / "null.png";  // the null device's numbers, in the scratch folder
    if (::geteuid() != 0 || ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "making a device node needs root";
    ASSERT_EQ(::chmod(device.c_str(), 0666), 0);
    const auto before = folder.Names();
    Outcome r = RunCaptured(folder.Path(), {"join", "-o", "null.png", "a.png", "b.png"});
    EXPECT_EQ(r.end.status, 0) << r.err;
    EXPECT_EQ(TypeOf(device), mode_t{S_IFCHR});
    EXPECT_EQ(folder.Names(), before);
}

// Run as root, who could rename a file over either.
TEST_F(OutputKindsTest, FolderAndSocketAreNeitherReplacedNorWritten) {
    fs::create_directory(folder / "d.png");
    MakeSocket(folder / "s.png");
    const auto before = folder.Names();
    const std::pair<const char*, const char*> cases[] = {{"d.png", "Is a directory"},
                                                         {"s.png", "No such device or address"}};
    for (const auto& [output, reason] : cases) {
        SCOPED_TRACE(output);
        const mode_t type = TypeOf(folder / output);
        Outcome r = RunCaptured(folder.Path(), {"join", "-o", output, "a.png", "b.png"}, 0);
        EXPECT_EQ(r.end.status, 1);
        EXPECT_EQ(r.err, std::string("pngtool: ") + output + ": Cannot create file " + (folder / output) + " (" +
                             reason + ")\n");
        EXPECT_EQ(TypeOf(folder / output), type);
        EXPECT_EQ(folder.Names(), before);
    }
}

TEST_F(OutputKindsTest, DeleteSourcesRefusesOutputsThatCannotBeReadBack) {
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0666), 0);
    fs::create_directory(folder / "d.png");
    MakeSocket(folder / "s.png");
    fs::create_symlink("/proc/self/fd/1", folder / "link.png");
    const auto before = folder.Names();
    for (const char* output : {"-", "/dev/stdout", "pipe.png", "d.png", "s.png", "link.png"}) {
        SCOPED_TRACE(output);
        // A tool that opened the pipe would wait for a reader until its alarm.
        Outcome r = RunCaptured(folder.Path(), {"join", "--delete-sources", "-o", output, "a.png", "b.png"});
        EXPECT_EQ(r.end.status, 1);
        EXPECT_EQ(r.err, "pngtool: " + files::text::CannotReadBack(output) + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(folder.Names(), before);
    }
    EXPECT_EQ(DecodeRgb(testpng::ReadFile(folder / "a.png")).pixels, a.pixels);
}

#endif  // PNGTOOL_PATH

// Saves ended by SIGINT, SIGTERM or SIGHUP: the process dies of the signal and the
// folder keeps exactly what it held, the old output with its old bytes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/files/safe_file.h"
#include "app_fixtures.h"
#include "support/byte_compare.h"
#include "tool_process.h"

using namespace pngcodec;

using namespace apptest;
using testpng::ReadText;
namespace fs = std::filesystem;

namespace {

void WriteText(TStream& stream, const std::string& text) {
    stream.Write(text.data(), static_cast<int64_t>(text.size()));
}

// Anything that is neither SIGINT nor SIGTERM is called SIGHUP, which is enough for the signals
// sent here.
const char* SignalName(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP"; }

std::vector<int> SignalsToSend() {
    std::vector<int> signals{SIGINT, SIGTERM};
    // With a null new action, sigaction changes nothing and just reports the current one. An
    // ignored signal stays ignored in child processes, so what holds here also holds for the
    // children below.
    struct sigaction hangup {};
    // Started under nohup, a hangup could not end the process at all.
    if (::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) signals.push_back(SIGHUP);
    return signals;
}

}  // namespace

TEST(InterruptedSave, TheProcessDiesOfTheSignalAndLeavesTheFolderAsItWas) {
    for (bool named : {false, true})
        for (int signal : SignalsToSend())
            for (bool inCheck : {false, true}) {
                SCOPED_TRACE(std::string(named ? "named, " : "unnamed, ") + SignalName(signal) +
                             (inCheck ? ", just before the rename" : ", while writing"));
                ScratchFolder folder;
                const std::string target = folder / "out.png";
                testpng::WriteFile(target, Bytes{'o', 'l', 'd'});
                // The save runs in a child, so that the signal ends the child and the test lives
                // on to look at the folder. The child must leave through _exit on every path, or
                // it would go on running the tests as a second copy.
                pid_t pid = ::fork();
                if (pid == 0) {
                    // Set after the fork, so the choice ends with the child and the next round
                    // starts without it.
                    files::ForceNamedTemporaryFiles(named);
                    try {
                        files::ReplaceFile(
                            target,
                            [&](TStream& s) {
                                WriteText(s, std::string(200000, 'x'));  // some of it in the file
                                // The signal comes between two writes of 200000 bytes, when the
                                // new content is half written.
                                if (!inCheck) ::raise(signal);
                                WriteText(s, std::string(200000, 'y'));
                            },
                            [&](const std::string&) {
                                // By now the writer is done, but the old file is still in place
                                // under its name.
                                if (inCheck) ::raise(signal);
                            });
                    } catch (...) {
                        ::_exit(3);
                    }
                    ::_exit(0);
                }
                int raw = 0;
                ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
                // WIFSIGNALED is true only for a process killed by a signal. A save that cleaned
                // up and then exited normally fails here, as do the child's own exits with 0 and
                // 3.
                EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << "wait status " << raw;
                EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.png"});
                EXPECT_EQ(ReadText(target), "old");
            }
}

#ifdef PNGTOOL_PATH

namespace {

enum class Phase { Loading, Saving };

// What the tool has open tells how far it got: a source while it loads, anything
// else in the folder (the folder itself aside) once it saves.
bool Reached(pid_t pid, const std::string& folder, const std::vector<std::string>& sources, Phase phase) {
    // The process may end at any moment. With the error code, a missing /proc directory gives an
    // empty loop instead of an exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        // A descriptor can be closed between the listing and the reading of its link; such an
        // entry is skipped.
        std::error_code gone;
        const std::string target = fs::read_symlink(entry.path(), gone).string();
        if (gone || target.rfind(folder + "/", 0) != 0) continue;
        const bool source = std::find(sources.begin(), sources.end(), target) != sources.end();
        // While loading, an open source counts; while saving, an open file in the folder that is
        // no source, such as a temporary file.
        if (source == (phase == Phase::Loading)) return true;
    }
    return false;
}

// Returns false after 20 seconds, or as soon as the process has ended without being seen in the
// phase.
bool WaitFor(pid_t pid, const std::string& folder, const std::vector<std::string>& sources, Phase phase) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Reached(pid, folder, sources, phase)) return true;
        int raw = 0;
        if (::waitpid(pid, &raw, WNOHANG) == pid) return false;  // never reaped twice: WaitTool is not called then
        // The pause is short so that a brief phase isn't missed between two looks.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

}  // namespace

// Large noisy tiles, so that loading and saving each take a good part of a second.
TEST(InterruptedJoin, KeepsTheSourcesAndTheOldOutput) {
    // The log has a folder of its own, or it would appear among the names that are compared.
    ScratchFolder folder, capture;
    // Links under /proc show resolved paths. If the temporary folder were reached through a
    // symbolic link, the plain path would never match them.
    const std::string path = fs::canonical(folder.Path()).string();
    const Bytes tile = RgbPng(Noise(1600, 1200, 1));
    testpng::WriteFile(folder / "a.png", tile);
    testpng::WriteFile(folder / "b.png", tile);
    testpng::WriteFile(folder / "out.png", Bytes{'o', 'l', 'd'});
    const std::vector<std::string> sources{path + "/a.png", path + "/b.png"};
    std::vector<std::string> args{"join", "-o", "out.png"};
    // Eight tiles of 1600 x 1200 pixels at 3 bytes are about 46 MB of samples to load and save.
    for (int k = 0; k < 4; ++k) args.insert(args.end(), {"a.png", "b.png"});
    const auto before = folder.Names();
    const std::string log = capture / "log";

    auto start = [&](bool ignoreHangup) {
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_t pid = StartTool({folder.Path(), args, out, out, 0, ignoreHangup});
        ::close(out);
        return pid;
    };

    // Started as nohup does, the tool keeps ignoring hangups and writes the whole strip.
    pid_t nohup = start(true);
    // The hangup must arrive during the save to prove anything, so the test stops here if that
    // phase isn't seen.
    ASSERT_TRUE(WaitFor(nohup, path, sources, Phase::Saving));
    ::kill(nohup, SIGHUP);
    ASSERT_EQ(WaitTool(nohup).status, 0) << ReadText(log);
    // This strip is the reference for the runs below that finish before their signal. The old
    // output is then put back for them.
    const Bytes strip = testpng::ReadFile(folder / "out.png");
    ASSERT_NE(strip, testpng::Text("old"));
    testpng::WriteFile(folder / "out.png", Bytes{'o', 'l', 'd'});

    struct Case {
        int signal;
        Phase phase;
    };
    for (const Case& c : {Case{SIGINT, Phase::Loading}, Case{SIGTERM, Phase::Loading}, Case{SIGINT, Phase::Saving},
                          Case{SIGTERM, Phase::Saving}}) {
        SCOPED_TRACE(std::string(SignalName(c.signal)) + (c.phase == Phase::Loading ? " while loading" : " while saving"));
        pid_t pid = start(false);
        const bool reached = WaitFor(pid, path, sources, c.phase);
        EXPECT_TRUE(reached) << ReadText(log);
        // The process may already have been reaped in WaitFor, and its number must then not be
        // signalled or waited for again.
        if (!reached) continue;
        ::kill(pid, c.signal);
        const ToolEnd end = WaitTool(pid);
        // Holds for both outcomes: out.png exists before and after, and no temporary file may be
        // left beside it.
        EXPECT_EQ(folder.Names(), before);
        // The signal can come too late to stop the save. Then the output must be the complete
        // strip, and the old bytes are restored for the next case.
        if (end.status == 0) {
            EXPECT_BYTES_EQ(testpng::ReadFile(folder / "out.png"), strip);  // done before the signal came
            testpng::WriteFile(folder / "out.png", Bytes{'o', 'l', 'd'});
        } else {
            EXPECT_EQ(end.signal, c.signal) << ReadText(log);
            EXPECT_EQ(ReadText(folder / "out.png"), "old");
        }
    }

}

#endif  // PNGTOOL_PATH

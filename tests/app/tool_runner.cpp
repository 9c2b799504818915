#include "tool_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tooltest {

namespace {
std::string ReadAll(const std::string& path) {
    const testpng::Bytes bytes = testpng::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}
}  // namespace

Result RunTool(const apptest::ScratchFolder& folder, const std::vector<std::string>& args,
               rlim_t fileSizeLimit, uid_t asUser) {
#ifndef PNGTOOL_PATH
    (void)folder, (void)args, (void)fileSizeLimit, (void)asUser;
    return {};
#else
    apptest::ScratchFolder capture;
    const std::string outPath = capture / "out", errPath = capture / "err";
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(folder.Path().c_str()) != 0)
            ::_exit(126);
        if (asUser != 0 && ::geteuid() == 0 && (::setgid(asUser) != 0 || ::setuid(asUser) != 0))
            ::_exit(126);
        if (fileSizeLimit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
            rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(PNGTOOL_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(PNGTOOL_PATH, argv.data());
        ::_exit(127);
    }
    Result result;
    int raw = 0;
    if (pid > 0 && ::waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    return result;
#endif
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

}  // namespace tooltest

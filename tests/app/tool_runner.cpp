#include "tool_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include "tool_process.h"

namespace tooltest {

Result RunTool(const apptest::ScratchFolder& folder, const std::vector<std::string>& args,
               rlim_t fileSizeLimit, uid_t asUser) {
    // Files, not pipes: a tool that writes much cannot block on a full pipe.
    apptest::ScratchFolder capture;
    const std::string outPath = capture / "out", errPath = capture / "err";
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Result result;
    if (out >= 0 && err >= 0) {
        apptest::ToolStart start{folder.Path(), args, out, err, asUser};
        start.fileSizeLimit = fileSizeLimit;
        const pid_t pid = apptest::StartTool(start);
        ::close(out);
        ::close(err);
        result.status = apptest::WaitTool(pid).status;
        result.out = testpng::ReadText(outPath);
        result.err = testpng::ReadText(errPath);
    } else {
        if (out >= 0) ::close(out);
        if (err >= 0) ::close(err);
    }
    return result;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

}  // namespace tooltest

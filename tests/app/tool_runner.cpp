/*
 * Runs the tool, Python or Node to its end and returns what it printed. RunTool uses StartTool and
 * WaitTool with capture files; the script runners build a shell command for popen. Those return
 * text without a status, so HavePillow and HaveNode tell beforehand whether a run can work.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tool_process.h"

namespace tooltest {

Result RunTool(const apptest::ScratchFolder& folder, const std::vector<std::string>& args,
               rlim_t fileSizeLimit, uid_t asUser) {
    // Files, not pipes: a tool that writes much cannot block on a full pipe.
    apptest::ScratchFolder capture;
    const std::string outPath = capture / "out", errPath = capture / "err";
    // Close-on-exec keeps these two out of the tool, which holds only the dup2 copies on 1 and 2.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Result result;
    if (out >= 0 && err >= 0) {
        apptest::ToolStart start{folder.Path(), args, out, err, asUser};
        start.fileSizeLimit = fileSizeLimit;
        const pid_t pid = apptest::StartTool(start);
        ::close(out);
        ::close(err);
        // Waiting before the reads makes the captured files complete. After a failed fork the
        // status stays -1.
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
    // Text after the last line end is left out: "a\nb" gives only "a".
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

}  // namespace tooltest

namespace tooltest {

namespace {
constexpr const char* Python = "/usr/bin/python3";
}  // namespace

bool HavePillow() {
    // The static runs the import once per process; later calls reuse the answer.
    static const bool have = std::system((std::string(Python) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0;
    return have;
}

namespace {

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::string Quoted(const std::vector<std::string>& args) {
    std::string out;
    // {"a b", "c"} becomes " 'a b' 'c'", so the shell keeps the space inside one argument.
    for (const std::string& arg : args) out += " '" + arg + "'";
    return out;
}

}  // namespace

std::string RunPython(const apptest::ScratchFolder& folder, const std::string& script,
                      const std::vector<std::string>& args) {
    testpng::WriteFile(folder / "oracle.py", testpng::Bytes(script.begin(), script.end()));
    return Output("cd '" + folder.Path() + "' && " + Python + " oracle.py" + Quoted(args));
}

// Without node the output is empty and the comparison fails.
bool HaveNode() { return Output("node -e 'console.log(1)' 2>/dev/null") == "1\n"; }

std::string RunNode(const apptest::ScratchFolder& folder, const std::string& scriptFile,
                    const std::vector<std::string>& args) {
    // Standard error is merged in, so a script's error messages show in the returned text.
    return Output("cd '" + folder.Path() + "' && node '" + scriptFile + "'" + Quoted(args) + " 2>&1");
}

}  // namespace tooltest

/*
 * Runs the tool as a child process: StartTool forks and execs it, WaitTool reaps it and splits the
 * raw status into exit code or signal. Built without PNGTOOL_PATH, StartTool gives -1, which
 * WaitTool answers with its defaults. ReadToEnd owns the descriptor it is given.
 */
#include "tool_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace apptest {

pid_t StartTool(const ToolStart& start) {
#ifdef PNGTOOL_PATH
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    if ((start.in >= 0 && ::dup2(start.in, 0) < 0) || (start.out >= 0 && ::dup2(start.out, 1) < 0) ||
        (start.err >= 0 && ::dup2(start.err, 2) < 0) ||
        ::chdir(start.folder.c_str()) != 0)
        ::_exit(126);
    // Group before user: once setuid gives up root, setgid would be refused.
    if (start.asUser != 0 && ::geteuid() == 0 && (::setgid(start.asUser) != 0 || ::setuid(start.asUser) != 0))
        ::_exit(126);
    if (start.ignoreHangup) ::signal(SIGHUP, SIG_IGN);
    if (start.fileSizeLimit > 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        rlimit limit{start.fileSizeLimit, start.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::alarm(60);  // outlives exec
    std::vector<char*> argv{const_cast<char*>(PNGTOOL_PATH)};
    for (const std::string& a : start.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(PNGTOOL_PATH, argv.data());
    ::_exit(127);
#else
    (void)start;
    return -1;
#endif
}

ToolEnd WaitTool(pid_t pid) {
    ToolEnd end;
    int raw = 0;
    // waitpid takes 0 or -1 as a wait for other children, so a failed start must not reach it.
    if (pid <= 0 || ::waitpid(pid, &raw, 0) != pid) return end;
    if (WIFEXITED(raw)) end.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) end.signal = WTERMSIG(raw);
    return end;
}

std::string ReadToEnd(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt a read before data comes; that is not the end.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

}  // namespace apptest

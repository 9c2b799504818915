// The built pngtool as a child process whose standard streams and user the test sets.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace apptest {

// The id of an ordinary user the tests run the tool as when they run as root.
inline constexpr uid_t NobodyId = 65534;

struct ToolStart {
    std::string folder;  // the working folder
    std::vector<std::string> args;
    int out = -1;  // descriptors for standard output and error; -1: this process's
    int err = -1;
    uid_t asUser = 0;           // when started as root
    bool ignoreHangup = false;  // as nohup starts it
    rlim_t fileSizeLimit = 0;   // > 0: writes past it fail as on a full device
    int in = -1;                // descriptor for standard input; -1: this process's
};

// Starts the tool; a tool that hangs is ended after a minute.
pid_t StartTool(const ToolStart& start);

struct ToolEnd {
    int status = -1;  // exit status, or -1 when a signal ended it
    int signal = 0;   // the signal that ended it
};
ToolEnd WaitTool(pid_t pid);

// Everything up to the end of the pipe, then closes it.
std::string ReadToEnd(int fd);

}  // namespace apptest

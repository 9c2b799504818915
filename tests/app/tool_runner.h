// Runs the built pngtool to its end in a scratch folder and captures what it said
// (tool_process starts it for tests that need the running process).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "app_fixtures.h"

namespace tooltest {

struct Result {
    int status = -1;  // the exit status; -1 when the tool did not exit normally
    std::string out, err;
};

// fileSizeLimit > 0 makes writes past that size fail as on a full device. asUser:
// run under that user id when started as root, so that permissions bind.
Result RunTool(const apptest::ScratchFolder& folder, const std::vector<std::string>& args,
               rlim_t fileSizeLimit = 0, uid_t asUser = 0);

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace tooltest

namespace tooltest {

// Whether /usr/bin/python3 has Pillow.
bool HavePillow();
// Runs a Python script in the folder with the arguments; its standard output.
std::string RunPython(const apptest::ScratchFolder& folder, const std::string& script,
                      const std::vector<std::string>& args);

// Whether node runs; runs the script file with node in the folder: its standard output.
bool HaveNode();
std::string RunNode(const apptest::ScratchFolder& folder, const std::string& scriptFile,
                    const std::vector<std::string>& args);

}  // namespace tooltest

// The command line of pngtool join, read into the join's options.
#pragma once

#include <string>
#include <vector>

#include "app/join/join_options.h"
#include "cli/tool.h"

namespace tool {

extern const char* const JoinUsage;

struct JoinArguments {
    join::JoinOptions Options;
    bool DeleteSources = false;
    bool TrashSources = false;  // --trash-sources: DeleteSources, to the trash
    bool Quiet = false;
    std::string Output;
    std::vector<std::string> Inputs;
};

// ExitOk, or the usage error already reported (ExitUsage), or ExitFailed when OUT is
// the terminal and --force was not given (reported too).
int ParseJoinArguments(const Arguments& args, JoinArguments& out);

// white, black, red, green, blue, gray, magenta, cyan, yellow, #RRGGBB or transparent.
bool ParseBackground(const std::string& text, join::Background& out);

}  // namespace tool

// The subcommands of pngtool. Each returns the exit status: 0 done, 1 failed
// (message on standard error), 2 wrong usage.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tool {

enum ExitStatus { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

using Arguments = std::vector<std::string>;  // after the subcommand's name

int Join(const Arguments& args);
int Info(const Arguments& args);
int Copy(const Arguments& args);

// Writes "pngtool: <problem>" and the usage line to standard error; returns ExitUsage.
int UsageError(const std::string& problem, const char* usage);
// The message of a failure, as the window shows it, on standard error; returns ExitFailed.
int Failed(const std::string& message);
// Runs body, turning what it raises into Failed.
int Guarded(const std::function<int()>& body);
bool IsHelp(const Arguments& args);

}  // namespace tool

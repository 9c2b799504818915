// The subcommands of pngtool. Each returns the exit status: 0 done, 1 failed
// (message on standard error), 2 wrong usage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace tool {

using pngcodec::Exception;

enum ExitStatus { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

using Arguments = std::vector<std::string>;  // after the subcommand's name

int Join(const Arguments& args);
int Info(const Arguments& args);
int Copy(const Arguments& args);
int Pack(const Arguments& args);
int Split(const Arguments& args);
int Pixels(const Arguments& args);

// Writes "pngtool: <problem>" and the usage line to standard error; returns ExitUsage.
int UsageError(const std::string& problem, const char* usage);
// "pngtool: MESSAGE" on standard error; returns ExitFailed.
int Failed(const std::string& message);
// "pngtool: FILE: MESSAGE: REASON", with the file and the system's reason when the
// failure has them; a file under the working folder is shown relative to it.
int Failed(const Exception& error);
// A path as the user would write it: relative when under the working folder.
std::string DisplayName(const std::string& path);
// Runs body, turning what it raises into Failed.
int Guarded(const std::function<int()>& body);
// Runs step; a failure that names no file is said to concern file.
void Concerning(const std::string& file, const std::function<void()>& step);
bool IsHelp(const Arguments& args);

namespace text {
std::string NotOnATerminal(const std::string& output);
}  // namespace text
// Refuses an output that would put image bytes on a terminal ("-" or a name of the
// terminal that is standard output) unless force: ExitOk, or ExitFailed after
// saying so (pngtool: OUT: ... --force).
int RefuseTerminalOutput(const std::string& output, bool force);

// A decimal number 0 to max, the whole text.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& value);
// Appends the paths listed in the file list, one a line ("-": standard input; empty
// lines are passed over). ExitOk, or ExitFailed with the reason reported.
int ReadInputList(const std::string& list, std::vector<std::string>& paths);
// A comma-separated list of none,sub,up,average,paeth as a filter set.
bool ParseFilters(const std::string& list, uint8_t& set);

}  // namespace tool

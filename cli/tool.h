// The subcommands of pngtool. Each returns the exit status: 0 done, 1 failed
// (message on standard error), 2 wrong usage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/image.h"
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
int Anim(const Arguments& args);

// Writes "pngtool: <problem>" and the usage line to standard error; returns ExitUsage.
int UsageError(const std::string& problem, const char* usage);
// "pngtool: MESSAGE" on standard error; returns ExitFailed. Both show problem and
// message through ShownText.
int Failed(const std::string& message);
// "pngtool: FILE: MESSAGE (REASON)", with the file and the system's reason when the
// failure has them; a file under the working folder is shown relative to it, "-" as
// standard output.
int Failed(const Exception& error);
// text, then " (reason)" when there is one: how a reason follows every message.
std::string WithReason(const std::string& text, const std::string& reason);
// The warning of a whole read that dropped a broken animation.
bool DropsAnimation(const pngcodec::ReadWarning& warning);
// "pngtool: FILE: warning: a chunk is left out (WHAT)" on standard error for each chunk
// a read passed over (an ancillary chunk whose CRC does not match); a dropped animation
// is said as its warning says it.
void ReportLeftOut(const std::string& file, const std::vector<pngcodec::ReadWarning>& warnings);
// A path as the user would write it: relative when under the working folder, "standard
// input" for the copy of it, control characters escaped (ShownName).
std::string DisplayName(const std::string& path);
// A name with its control characters escaped, so that it shows what was read and
// nothing reaches the terminal raw: \r, \n, \t, else \xHH.
std::string ShownName(std::string_view name);
// A message as ShownName shows a name, but for the CR LF line breaks of the codec's
// own texts, which stay.
std::string ShownText(std::string_view text);

inline constexpr const char* StandardInputName = "standard input";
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
// A cell size WxH, each 1 to 65535 pixels, the whole text.
bool ParseCell(const std::string& text, uint32_t& width, uint32_t& height);
// How a list of inputs ends its names: lines (LF or CR LF, --from), or NUL bytes
// (--from0, as find -print0 and xargs -0 have them).
enum class ListEnds { Lines, Nul };
struct InputList {
    std::string file;  // "-": standard input
    ListEnds ends = ListEnds::Lines;
};
// Appends the paths named in the list. A CR before a line's LF is not part of the
// name; empty names are passed over; a listed "-" is the file of that name, never
// standard input. ExitOk, or ExitFailed with the reason reported.
int ReadInputList(const InputList& list, std::vector<std::string>& paths);
// Standard input is one stream: "-" at most once among the inputs and lists together.
// ExitOk, or the usage error reported.
int CheckStandardInputUse(const std::vector<std::string>& inputs, const std::vector<InputList>& lists,
                          const char* usage);
// The file to read an input from: for "-", a copy of standard input that can be
// opened by name again and again (files::StandardInputFile, which may raise); any
// other input as it is.
std::string InputPath(const std::string& input);
// A comma-separated list of none,sub,up,average,paeth as a filter set.
bool ParseFilters(const std::string& list, uint8_t& set);

}  // namespace tool

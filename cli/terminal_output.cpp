// Image bytes on a terminal garble the screen and help nobody: refused, as compressors
// refuse to write compressed data there, unless forced.
#include <sys/stat.h>
#include <unistd.h>

#include "cli/tool.h"

namespace tool {

namespace {

// "-", or a name that leads to the terminal standard output is (/dev/stdout, /dev/fd/1).
bool WritesToTerminal(const std::string& output) {
    if (::isatty(STDOUT_FILENO) != 1) return false;
    if (output == "-") return true;
    struct stat named {}, standard {};
    return ::stat(output.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &standard) == 0 &&
           S_ISCHR(named.st_mode) && named.st_rdev == standard.st_rdev;
}

}  // namespace

std::string text::NotOnATerminal(const std::string& output) {
    return output + ": a PNG image is not written to a terminal; redirect standard output to a file "
                    "or a program, or add --force";
}

int RefuseTerminalOutput(const std::string& output, bool force) {
    if (force || !WritesToTerminal(output)) return ExitOk;
    return Failed(text::NotOnATerminal(output));
}

}  // namespace tool

// Standard input as an input file: a pipe can be read once, front to back, but a job
// may open its inputs by name, more than once (a header first, the rows later).
#pragma once

#include <string>

namespace files {

// The name of a file that holds the bytes of standard input: on the first call they
// are all read into an unnamed file in memory (as swappable as any other), which
// lives as long as the process; later calls give the same name. Opening the name
// again gives a reader of its own, from the first byte. Raises with the system's
// reason and the file "standard input": EFOpenError when standard input cannot be read,
// EFCreateError or EWriteError when the copy cannot be made.
std::string StandardInputFile();

// Whether path is the name StandardInputFile gave.
bool IsStandardInput(const std::string& path);

}  // namespace files

// Replacing a file so that a failure never leaves a partial file behind.
#pragma once

#include <functional>
#include <string>

#include "platform/exceptions.h"
#include "platform/streams.h"

namespace files {

using pngcodec::Exception;
using pngcodec::TStream;

namespace text {
// The output cannot be read back to check it before sources are deleted.
std::string CannotReadBack(const std::string& destination);
}  // namespace text

// A check was asked for an output that cannot be read back ("-", a device, a pipe,
// a socket, a folder, a descriptor link): nothing was written.
class ECannotReadBack : public Exception {
public:
    using Exception::Exception;
};

// Writes destination through a temporary file in the same folder: write fills the
// stream, the bytes are flushed to the device, check (when given) inspects the
// temporary file by name, and only then is it renamed over destination. Any failure
// removes the temporary file, leaves an existing destination untouched and raises
// (EFCreateError when the file cannot be made or put in place, or what write and
// check raise). A destination that is a symbolic link has its target replaced; one
// that may not be written is refused with EFCreateError.
//
// The temporary file has no name until it is complete where the file system allows
// that; while it has one, SIGINT, SIGTERM and SIGHUP remove it before they end the
// process (unless the program handles or ignores them itself).
//
// Outputs that are not files are never replaced: "-" is standard output; a device or
// a named pipe, and any name whose links lead through /proc (/dev/stdout, /dev/fd/N),
// are opened and written as a shell redirection would; a folder or a socket raises
// EFCreateError. Those outputs cannot be checked: with a check they raise
// ECannotReadBack before writing anything.
void ReplaceFile(const std::string& destination, const std::function<void(TStream&)>& write,
                 const std::function<void(const std::string& writtenPath)>& check = {});

// Raises the EFCreateError that ReplaceFile would raise for a destination whose folder
// is missing or may not be written, or a file that may not be replaced: a check made
// before any work, so that a failure then leaves everything as it was.
void CheckReplaceable(const std::string& destination);

// Whether ReplaceFile can check destination after writing it: a regular file, a
// link to one, or a name not yet taken.
bool CanBeReadBack(const std::string& destination);

// Whether two paths name the same existing file (symbolic links followed).
bool SameFile(const std::string& a, const std::string& b);

// For tests: temporary files get their name from the start, as on file systems that
// cannot make unnamed ones.
void ForceNamedTemporaryFiles(bool force);

}  // namespace files

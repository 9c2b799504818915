// Replacing a file so that a failure never leaves a partial file behind.
#pragma once

#include <functional>
#include <string>

#include "platform/streams.h"

namespace join {

// Writes destination through a temporary file in the same folder: write fills the
// stream, the bytes are flushed to the device, check (when given) inspects the
// temporary file by name, and only then is it renamed over destination. Any failure
// removes the temporary file, leaves an existing destination untouched and raises
// (EFCreateError when the file cannot be made or put in place, or what write and
// check raise). A destination that is a symbolic link has its target replaced; one
// that may not be written is refused with EFCreateError.
void ReplaceFile(const std::string& destination, const std::function<void(TStream&)>& write,
                 const std::function<void(const std::string& writtenPath)>& check = {});

// Whether two paths name the same existing file (symbolic links followed).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace join

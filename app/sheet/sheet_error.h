// The sheet maker's own failures: what the codec and the files layer do not raise.
#pragma once

#include <string>

#include "platform/exceptions.h"

namespace sheet {

using pngcodec::Exception;

class ESheetError : public Exception {
public:
    using Exception::Exception;
};

// Raises ESheetError with message, said to concern file.
[[noreturn]] inline void RefuseFile(const std::string& file, const std::string& message) {
    ESheetError error(message);
    error.SetFile(file);
    throw error;
}

}  // namespace sheet

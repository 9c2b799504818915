// Saving several files as one: every file is written and checked before any takes
// its name, so that a failure leaves none of them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/streams.h"

namespace sheet {

struct PlannedOutput {
    std::string path;
    std::function<void(pngcodec::TStream&)> write;
    std::function<void(const std::string& writtenPath)> check;  // may be empty
};

// Each output through files::ReplaceFile (a temporary file, checked, renamed); the
// temporaries are all complete before the first is renamed, the first output being
// renamed last. Should a rename fail after others were done, the files this call put
// in place are removed again. Raises what the failing step raised, its file named.
// Outputs must be regular files (or names not yet taken).
void SaveTogether(const std::vector<PlannedOutput>& outputs);

}  // namespace sheet

/*
 * Builds the out-of-memory exception from its stock text, adds a reason and file unless empty, and
 * throws it.
 */
#include "codec/errors.h"
#include "codec/pnglang.h"

namespace pngcodec {

void RaiseOutOfResources(const std::string& reason, const std::string& file) {
    EPNGOutMemory error(pnglang::EPNGOutMemoryText);
    if (!reason.empty()) error.SetReason(reason);
    if (!file.empty()) error.SetFile(file);
    throw error;
}

}  // namespace pngcodec

/*
 * Builds the wording that exceptions carry and leaves throwing to the caller. SystemReason gets an
 * errno value's text from the standard library's generic category; the platform_text functions
 * join the given names or index into fixed sentences.
 */
#include "platform/exceptions.h"

#include <system_error>

namespace pngcodec {

std::string SystemReason(int error) { return std::generic_category().message(error); }

namespace platform_text {

std::string CannotOpenFile(const std::string& name) { return "Cannot open file " + name; }
std::string CannotCreateFile(const std::string& name) { return "Cannot create file " + name; }
std::string ListIndexOutOfBounds(long long index) {
    return "List index out of bounds (" + std::to_string(index) + ")";
}
std::string CannotAssign(const std::string& source, const std::string& destination) {
    return "Cannot assign a " + source + " to a " + destination;
}

}  // namespace platform_text

}  // namespace pngcodec

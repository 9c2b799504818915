/*
 * Looks the folders up on disk at each call and caches nothing, so a changed environment takes
 * effect at once; a path that is not a directory comes back as an empty string.
 */
#include "support/shared_data.h"

#include <cstdlib>
#include <filesystem>

namespace testpng {

std::string SharedDir() {
    const char* chosen = std::getenv("PNG_SHARED_DIR");
    // A variable set to nothing counts as unset: the macro's path is used then.
    std::filesystem::path dir(chosen != nullptr && *chosen != '\0' ? chosen : PNG_SHARED_DIR);
    return std::filesystem::is_directory(dir) ? dir.string() : std::string();
}

std::string PngSuiteDir() {
    const std::string shared = SharedDir();
    if (shared.empty()) return {};
    const std::filesystem::path dir = std::filesystem::path(shared) / "pngsuite";
    return std::filesystem::is_directory(dir) ? dir.string() : std::string();
}

bool SharedDataRequired() {
    const char* required = std::getenv("PNG_REQUIRE_SHARED_DATA");
    return required != nullptr && std::string(required) == "1";
}

}  // namespace testpng

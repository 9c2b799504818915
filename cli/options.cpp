// Option values shared by the subcommands.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>

#include "cli/tool.h"
#include "codec/pngimage.h"

using namespace pngcodec;

namespace tool {

// Accepts plain decimal digits only: a sign, a space, an empty text or a tail as in 12x is
// refused, since parsing must stop exactly at the end. A number too big for 64 bits fails through
// ec. After a false result value may already have been overwritten, for instance when it parsed
// but exceeds max, so callers must not use it.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty() && value <= max;
}

// Appends one path per line to paths, skipping empty lines. On a read error the paths found so far
// stay in the vector, so the returned status has to be checked.
int ReadInputList(const std::string& list, std::vector<std::string>& paths) {
    const bool standardInput = list == "-";
    std::FILE* file = standardInput ? stdin : std::fopen(list.c_str(), "rb");
    if (!file) return Failed(list + ": Cannot open the list of inputs: " + SystemReason(errno));
    std::string line;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        if (!line.empty()) paths.push_back(std::move(line));
        line.clear();
    }
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int reason = errno;
    if (!standardInput) std::fclose(file);
    if (failed) return Failed((standardInput ? std::string("standard input") : list) +
                              ": Cannot read the list of inputs: " + SystemReason(reason));
    // The last line counts even without a newline at its end.
    if (!line.empty()) paths.push_back(std::move(line));
    return ExitOk;
}

// Cuts the list at its commas and collects one bit per name. For "sub,up" the first pass takes sub
// and leaves up; the second finds no comma, takes the rest and returns true. An empty name, as in
// "sub," or an empty list, is refused. When false is returned, set may hold the bits of the names
// before the bad one.
bool ParseFilters(const std::string& list, uint8_t& set) {
    static constexpr std::pair<std::string_view, TFilterType> Names[] = {
        {"none", pfNone}, {"sub", pfSub}, {"up", pfUp}, {"average", pfAverage}, {"paeth", pfPaeth}};
    set = 0;
    std::string_view rest = list;
    while (true) {
        size_t comma = rest.find(',');
        std::string_view name = rest.substr(0, comma);
        bool known = false;
        for (const auto& [text, type] : Names) {
            if (name == text) {
                set |= FilterBit(type);
                known = true;
            }
        }
        if (!known) return false;
        if (comma == std::string_view::npos) return true;
        rest.remove_prefix(comma + 1);
    }
}

}  // namespace tool

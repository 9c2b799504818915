// Option values shared by the subcommands.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/files/standard_input.h"
#include "cli/tool.h"
#include "codec/pngimage.h"

using namespace pngcodec;

namespace tool {

// Accepts plain decimal digits and nothing else: from_chars skips no spaces and takes no sign for
// an unsigned type, "12px" stops short of the end, and a number too large for 64 bits gives an
// error. A number above max has already been stored in value, so callers use it only after true.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty() && value <= max;
}

// Reads a size such as 32x48, both sides 1 to 65535. In 32x48x2 the second part is 48x2 and is
// refused. The outputs are set only on success.
bool ParseCell(const std::string& text, uint32_t& width, uint32_t& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    uint64_t w = 0, h = 0;
    if (!ParseNumber(text.substr(0, x), 65535, w) || !ParseNumber(text.substr(x + 1), 65535, h) || w == 0 || h == 0)
        return false;
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    return true;
}

// Appends the names in a list to paths, behind those already there. Empty entries are skipped, so
// blank lines do no harm.
int ReadInputList(const InputList& list, std::vector<std::string>& paths) {
    const bool standardInput = list.file == "-";
    const std::string shown = standardInput ? std::string(StandardInputName) : list.file;
    std::FILE* file = standardInput ? stdin : std::fopen(list.file.c_str(), "rb");
    if (!file) return Failed(WithReason(shown + ": Cannot open the list of inputs", SystemReason(errno)));
    const int separator = list.ends == ListEnds::Nul ? '\0' : '\n';
    const auto add = [&paths, &list](std::string& name) {
        // In a list ended by NUL bytes a CR belongs to the name and stays.
        if (list.ends == ListEnds::Lines && !name.empty() && name.back() == '\r') name.pop_back();  // CR LF
        if (name.empty()) return;
        // A listed "-" is a file of that name: standard input is named on the command line.
        paths.push_back(name == "-" ? "./-" : std::move(name));
        // A moved-from string has no promised content, so it is emptied before the next name is
        // gathered.
        name.clear();
    };
    std::string name;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == separator) add(name);
        else name += static_cast<char>(c);
    }
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int reason = errno;
    if (!standardInput) std::fclose(file);
    if (failed) return Failed(WithReason(shown + ": Cannot read the list of inputs", SystemReason(reason)));
    // The last name may lack its separator; if it had one, name is empty here and nothing is
    // added.
    add(name);
    return ExitOk;
}

int CheckStandardInputUse(const std::vector<std::string>& inputs, const std::vector<InputList>& lists,
                          const char* usage) {
    // Counts "-" among the inputs and the lists together, since both would drain the same stream.
    const auto uses = std::count(inputs.begin(), inputs.end(), "-") +
                      std::count_if(lists.begin(), lists.end(), [](const InputList& list) { return list.file == "-"; });
    if (uses > 1) return UsageError("standard input (-) is read once: as one input or as one list", usage);
    return ExitOk;
}

// A "-" from a list arrives here as "./-", so it is left as a path to a file.
std::string InputPath(const std::string& input) {
    return input == "-" ? files::StandardInputFile() : input;
}

// Turns a list such as sub,up into a set with one bit per filter; a name given twice changes
// nothing. An empty list and a trailing comma both leave an empty name, which is unknown, so they
// are refused. After false the set may hold the names read so far.
bool ParseFilters(const std::string& list, uint8_t& set) {
    static constexpr std::pair<std::string_view, TFilterType> Names[] = {
        {"none", pfNone}, {"sub", pfSub}, {"up", pfUp}, {"average", pfAverage}, {"paeth", pfPaeth}};
    set = 0;
    std::string_view rest = list;
    while (true) {
        size_t comma = rest.find(',');
        // Without a comma the count is npos, and substr then takes all that is left.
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

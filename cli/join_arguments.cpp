/*
 * Reads the words after pngtool join into a JoinArguments and refuses combinations that make no
 * sense. ParseJoinArguments walks the words once, storing simple values straight into the result
 * and keeping flags for rules that depend on several options. Those rules are checked after the
 * loop, so the order of the options does not matter to them. Only then are the --from lists read
 * and added to the inputs, and the whole set is sorted. A caller may use the result only when the
 * status is ExitOk, because an error leaves it partly filled.
 */
#include "cli/join_arguments.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include "app/sheet/natural_order.h"

using namespace pngcodec;

namespace tool {

const char* const JoinUsage =
    "Usage: pngtool join [--vertical | --columns N] [--gap N] [--background COLOR] [--mixed]\n"
    "                    [--align start|center|end] [--map FILE.json [--format hash|array]]\n"
    "                    [--level N] [--filters LIST] [--interlace 0|1] [--fast | --small]\n"
    "                    [--delete-sources | --trash-sources] [-q | --quiet] [--sort natural|name|none]\n"
    "                    [--from LIST | --from0 LIST] [--force] -o OUT IN1 [IN2 ...]";

namespace {

// Names are compared exactly, so White is not white. The values are those of CSS, where green is
// 0, 128, 0 and not the full 255.
struct NamedColour {
    std::string_view name;
    uint8_t red, green, blue;
};

// The CSS values of these names.
constexpr NamedColour Colours[] = {
    {"white", 255, 255, 255}, {"black", 0, 0, 0},       {"red", 255, 0, 0},
    {"green", 0, 128, 0},     {"blue", 0, 0, 255},      {"gray", 128, 128, 128},
    {"magenta", 255, 0, 255}, {"cyan", 0, 255, 255},    {"yellow", 255, 255, 0},
};

// The result is 0 to 15, or -1 for another character, which callers have to test before they
// combine two digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// On false, out keeps the value it had; the caller then reports the error.
bool ParseAlign(const std::string& text, join::Align& out) {
    if (text == "start") out = join::Align::Start;
    else if (text == "center") out = join::Align::Center;
    else if (text == "end") out = join::Align::End;
    else return false;
    return true;
}

bool ParseMapFormat(const std::string& text, join::MapFormat& out) {
    if (text == "hash") out = join::MapFormat::Hash;
    else if (text == "array") out = join::MapFormat::Array;
    else return false;
    return true;
}

bool ParseCount(const std::string& text, uint64_t least, int32_t& out) {
    uint64_t value = 0;
    // The upper bound given to ParseNumber is the largest int32_t, which is why the cast below
    // loses nothing. With least 1, as for --columns, a 0 is refused; --gap passes 0 and accepts
    // it.
    if (!ParseNumber(text, std::numeric_limits<int32_t>::max(), value) || value < least) return false;
    out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

bool ParseBackground(const std::string& text, join::Background& out) {
    if (text == "transparent") {
        out = join::Background{};
        out.Transparent = true;
        return true;
    }
    for (const NamedColour& colour : Colours) {
        if (text == colour.name) {
            out = {false, colour.red, colour.green, colour.blue};
            return true;
        }
    }
    // A colour is the sign and exactly six digits; the short form #RGB is refused. The size test
    // also makes the indexes below valid.
    if (text.size() != 7 || text[0] != '#') return false;
    uint8_t channels[3];
    for (int k = 0; k < 3; ++k) {
        // Channel k has its digits at 1 + 2k and 2 + 2k, so green, k = 1, uses characters 3 and 4.
        // In #208040 they are 8 and 0, which gives 8 * 16 + 0 = 128.
        const int high = HexDigit(text[1 + 2 * k]), low = HexDigit(text[2 + 2 * k]);
        if (high < 0 || low < 0) return false;
        channels[k] = static_cast<uint8_t>(high * 16 + low);
    }
    out = {false, channels[0], channels[1], channels[2]};
    return true;
}

int ParseJoinArguments(const Arguments& args, JoinArguments& out) {
    // References into out: the options below write straight to the result.
    join::LayoutOptions& layout = out.Options.Layout;
    join::SaveSettings& encoding = out.Options.Encoding;
    bool haveOutput = false, vertical = false, columns = false, small = false, level = false, filters = false;
    bool optionsEnd = false, force = false;
    sheet::SortOrder sort = sheet::SortOrder::None;
    std::vector<InputList> lists;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        // An empty word is taken as an input here, which also keeps arg[0] from being asked of it,
        // and is refused after the loop. A lone - is an input too, and after -- so is every word.
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            out.Inputs.push_back(arg);
            continue;
        }
        // An option that takes a value has to be listed here as well as in the chain below;
        // otherwise its value stays empty and the next word is read as an input.
        const bool takesValue = arg == "-o" || arg == "--columns" || arg == "--gap" || arg == "--background" ||
                                arg == "--align" || arg == "--map" || arg == "--format" || arg == "--level" ||
                                arg == "--filters" || arg == "--interlace" || arg == "--sort" || arg == "--from" ||
                                arg == "--from0";
        if (takesValue && k + 1 >= args.size()) return UsageError(arg + " needs a value", JoinUsage);
        // The next word is taken whatever it looks like: -o --force names a file called --force.
        const std::string value = takesValue ? args[++k] : std::string();
        uint64_t number = 0;
        if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--delete-sources") {
            out.DeleteSources = true;
        } else if (arg == "--trash-sources") {
            // The trash is a way of deleting, so both flags are set; code that only asks whether
            // the sources go tests DeleteSources alone.
            out.DeleteSources = true;
            out.TrashSources = true;
        } else if (arg == "--quiet" || arg == "-q") {
            out.Quiet = true;
        } else if (arg == "--force") {
            force = true;
        } else if (arg == "--fast") {
            encoding.Fast = true;
        } else if (arg == "--small") {
            small = true;
        } else if (arg == "--vertical") {
            vertical = true;
            layout.Arrange = join::Arrangement::Column;
        } else if (arg == "--mixed") {
            layout.MixedSizes = true;
        } else if (arg == "-o") {
            // Only -o refuses to be repeated. For other options with a value the last one counts,
            // while --from and --from0 add up.
            if (haveOutput) return UsageError("-o given twice", JoinUsage);
            out.Output = value;
            haveOutput = true;
        } else if (arg == "--columns") {
            if (!ParseCount(value, 1, layout.Columns))
                return UsageError("--columns takes a number of columns, 1 or more", JoinUsage);
            columns = true;
            // --vertical sets the same field, so the later of the two would win; the flags let the
            // check after the loop refuse the pair.
            layout.Arrange = join::Arrangement::Grid;
        } else if (arg == "--gap") {
            if (!ParseCount(value, 0, layout.Gap)) return UsageError("--gap takes a number of pixels, 0 or more", JoinUsage);
        } else if (arg == "--background") {
            if (!ParseBackground(value, layout.Fill))
                return UsageError("--background takes a colour name, #RRGGBB or transparent, not '" + value + "'",
                                  JoinUsage);
        } else if (arg == "--align") {
            if (!ParseAlign(value, layout.Placement)) return UsageError("--align takes start, center or end", JoinUsage);
        } else if (arg == "--map") {
            if (value.empty()) return UsageError("--map needs a file name", JoinUsage);
            out.Options.MapFile = value;
        } else if (arg == "--format") {
            if (!ParseMapFormat(value, out.Options.MapLayout))
                return UsageError("--format takes hash or array", JoinUsage);
        } else if (arg == "--level") {
            if (!ParseNumber(value, 9, number)) return UsageError("--level takes 0 to 9", JoinUsage);
            encoding.DeflateLevel = static_cast<uint8_t>(number);
            level = true;
        } else if (arg == "--filters") {
            if (!ParseFilters(value, encoding.FilterSet))
                return UsageError("--filters takes a list of none,sub,up,average,paeth", JoinUsage);
            filters = true;
        } else if (arg == "--sort") {
            if (!sheet::ParseSortOrder(value, sort)) return UsageError("--sort takes natural, name or none", JoinUsage);
        } else if (arg == "--from" || arg == "--from0") {
            // Only noted here: no list is read until the options have been checked.
            lists.push_back({value, arg == "--from0" ? ListEnds::Nul : ListEnds::Lines});
        } else if (arg == "--interlace") {
            if (!ParseNumber(value, 1, number)) return UsageError("--interlace takes 0 or 1", JoinUsage);
            encoding.Interlace = static_cast<uint8_t>(number);
        } else {
            return UsageError("unknown option '" + arg + "'", JoinUsage);
        }
    }
    if (vertical && columns) return UsageError("--vertical and --columns do not go together", JoinUsage);
    if (small && (level || filters || encoding.Fast))
        return UsageError("--small chooses the filters and level itself: no --level, --filters or --fast with it",
                          JoinUsage);
    // Decided after the loop, so --fast takes its own filters only when --filters stands nowhere
    // on the line, before or after it.
    if (encoding.Fast && !filters) encoding.FilterSet = join::FastestSave().FilterSet;
    if (small) encoding.Small = join::SmallestFile().Small;
    // --format sets Hash or Array and never Strip, so another layout than Strip means that it was
    // given.
    if (out.Options.MapLayout != join::MapFormat::Strip && out.Options.MapFile.empty())
        return UsageError("--format needs --map FILE", JoinUsage);
    if (!haveOutput || out.Output.empty()) return UsageError("no output file (-o OUT)", JoinUsage);
    // Inputs and lists can both name standard input, so they are checked together before any list
    // is read.
    if (const int status = CheckStandardInputUse(out.Inputs, lists, JoinUsage); status != ExitOk) return status;
    for (const InputList& list : lists)
        if (const int status = ReadInputList(list, out.Inputs); status != ExitOk) return status;
    // Sorting comes after the lists, so that names from arguments and from lists are ordered as
    // one set.
    sheet::SortTexts(out.Inputs, sort);
    // Tested only now because a list may have brought the only inputs.
    if (out.Inputs.empty()) return UsageError("no input files", JoinUsage);
    for (const std::string& input : out.Inputs)
        if (input.empty()) return UsageError("an empty input name", JoinUsage);
    // The last check, so its status is the result of the whole parse.
    return RefuseTerminalOutput(out.Output, force);
}

}  // namespace tool

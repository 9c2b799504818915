/*
 * Gives every input the name its frame will carry and finds numbered runs among such names. Names
 * come from the file name or from the path below a root folder, and two inputs may not share one.
 * The animation search takes finished names: it splits each into prefix, number and extension,
 * groups those that differ only in the number, and orders each group by it. Both halves use the
 * same rule for removing the PNG extension, so names group alike with or without it.
 */
#include "app/sheet/frame_names.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "app/files/standard_input.h"
#include "app/sheet/natural_order.h"
#include "app/sheet/sheet_error.h"

namespace fs = std::filesystem;

namespace sheet {

namespace {

[[noreturn]] void Refuse(const std::string& input, const std::string& message) {
    ESheetError error(message);
    error.SetFile(input);
    throw error;
}

// Works on the text of the path alone: in /w, a/../b.png becomes /w/b.png, and links are not
// followed.
fs::path Normal(const std::string& path) { return fs::absolute(path).lexically_normal(); }

// The longest folder holding every input: their parents' common leading parts.
fs::path CommonFolder(const std::vector<std::string>& inputs) {
    std::vector<fs::path> common;
    bool first = true;
    for (const std::string& input : inputs) {
        if (files::IsStandardInput(input)) continue;  // in no folder
        const fs::path parent = Normal(input).parent_path();
        std::vector<fs::path> parts(parent.begin(), parent.end());
        if (first) {
            common = parts;
            first = false;
            continue;
        }
        // Whole path parts are compared, not characters: /a/bc/x.png and /a/bd/y.png share /a. One
        // input alone gives its own folder, and no input but standard input gives an empty path.
        size_t k = 0;
        while (k < common.size() && k < parts.size() && common[k] == parts[k]) ++k;
        common.resize(k);
    }
    fs::path folder;
    for (const fs::path& part : common) folder /= part;
    return folder;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Unknown text returns false and leaves out unchanged.
bool ParseNameSource(const std::string& text, NameSource& out) {
    if (text == "file") out = NameSource::File;
    else if (text == "path") out = NameSource::Path;
    else return false;
    return true;
}

std::string WithoutPngExtension(const std::string& name) {
    // A name that is nothing but the extension is kept, here and after a slash below (a/.png), as
    // the frame would otherwise have no name of its own.
    if (name.size() <= 4) return name;
    std::string end = name.substr(name.size() - 4);
    // Only ASCII letters are lowered, so the result does not depend on the locale.
    std::transform(end.begin(), end.end(), end.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    if (end != ".png" || name[name.size() - 5] == '/') return name;
    return name.substr(0, name.size() - 4);
}

std::vector<std::string> FrameNames(const std::vector<std::string>& inputs, const NameOptions& options) {
    std::vector<std::string> names;
    names.reserve(inputs.size());
    fs::path root;
    if (options.source == NameSource::Path) root = options.root.empty() ? CommonFolder(inputs) : Normal(options.root);
    // Maps each name to the input that took it first. The pointers refer into inputs, which
    // outlives the map.
    std::map<std::string, const std::string*> taken;
    for (const std::string& input : inputs) {
        std::string name;
        if (files::IsStandardInput(input)) {
            name = join::StandardInputFrame;
        } else if (options.source == NameSource::File) {
            name = fs::path(input).filename().string();
        } else {
            const fs::path relative = Normal(input).lexically_relative(root);
            // Under the root /a, /a/b/x.png becomes b/x.png, while /c/x.png becomes ../c/x.png and
            // is refused for its parent step.
            const bool outside = relative.empty() || relative.is_absolute() ||
                                 std::any_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; });
            if (outside) Refuse(input, "lies outside the root folder " + root.string() + " (--root), so it has no path name");
            name = relative.generic_string();
        }
        // The extension goes before the tests for empty and repeated names, so x.png and x.PNG
        // clash when it is stripped.
        if (options.stripExtension) name = WithoutPngExtension(name);
        if (name.empty()) Refuse(input, "gives an empty frame name");
        // emplace leaves an existing entry alone, so at still points to the earlier input for the
        // message.
        const auto [at, added] = taken.emplace(name, &input);
        if (!added) throw ESheetError("two inputs are named " + name + ": " + *at->second + " and " + input);
        names.push_back(std::move(name));
    }
    return names;
}

// walk_012.png gives the prefix walk_ and the digits 012, with zeros kept. A name that is all
// digits has an empty prefix. Without a number at the end, both outputs stay as they were.
bool TrailingNumber(const std::string& name, std::string& prefix, std::string& digits) {
    const std::string stem = WithoutPngExtension(name);
    size_t start = stem.size();
    while (start > 0 && IsDigit(stem[start - 1])) --start;
    if (start == stem.size()) return false;
    prefix = stem.substr(0, start);
    digits = stem.substr(start);
    return true;
}

std::vector<MapAnimation> FindAnimations(const std::vector<std::string>& names) {
    struct Run {
        std::vector<std::pair<std::string, const std::string*>> frames;  // digits, name
    };
    // Runs are keyed by everything but the number: its prefix and what follows it.
    std::map<std::pair<std::string, std::string>, Run> runs;
    for (const std::string& name : names) {
        std::string prefix, digits;
        if (!TrailingNumber(name, prefix, digits)) continue;
        // What was cut off the end, such as .png, or empty when the name has no extension.
        const std::string suffix = name.substr(WithoutPngExtension(name).size());
        runs[{prefix, suffix}].frames.push_back({digits, &name});
    }
    struct Found {
        std::string prefix;
        std::vector<std::string> frames;
    };
    std::vector<Found> found;
    for (auto& [key, run] : runs) {
        if (run.frames.size() < 2) continue;
        // Numbers are compared as text without leading zeros, so their length has no limit: 007
        // becomes 7 and 000 becomes 0.
        auto value = [](const std::string& digits) {
            const size_t first = digits.find_first_not_of('0');
            return first == std::string::npos ? std::string("0") : digits.substr(first);
        };
        std::set<std::string> values;
        for (const auto& frame : run.frames) values.insert(value(frame.first));
        // run_1 and run_01 have the same value, which leaves the order undecided, so the whole run
        // is passed over.
        if (values.size() != run.frames.size()) continue;
        std::stable_sort(run.frames.begin(), run.frames.end(),
                         [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
        Found animation{key.first, {}};
        for (const auto& frame : run.frames) animation.frames.push_back(*frame.second);
        found.push_back(std::move(animation));
    }
    auto shortName = [](const std::string& prefix) {
        std::string name = prefix;
        while (!name.empty() && (name.back() == '_' || name.back() == '-' || name.back() == '.' || name.back() == ' ' ||
                                 name.back() == '/'))
            name.pop_back();
        // walk_ becomes walk, but a prefix made only of separators is kept whole.
        return name.empty() ? prefix : name;
    };
    std::map<std::string, int> uses;
    for (const Found& animation : found) ++uses[shortName(animation.prefix)];
    std::vector<MapAnimation> animations;
    for (Found& animation : found) {
        std::string name = shortName(animation.prefix);
        // When walk_ and walk- both shorten to walk, each keeps its full prefix so that they stay
        // apart.
        if (uses[name] > 1) name = animation.prefix;
        // Names made only of digits have no prefix to name the animation by.
        if (name.empty()) continue;
        animations.push_back({std::move(name), std::move(animation.frames)});
    }
    std::stable_sort(animations.begin(), animations.end(),
                     [](const MapAnimation& a, const MapAnimation& b) { return NaturalLess(a.name, b.name); });
    // Runs that differ only in the case of their extension (run_1.png, run_1.PNG)
    // meet on one name: the first keeps it.
    animations.erase(std::unique(animations.begin(), animations.end(),
                                 [](const MapAnimation& a, const MapAnimation& b) { return a.name == b.name; }),
                     animations.end());
    return animations;
}

}  // namespace sheet

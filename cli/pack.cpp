// pngtool pack: sprites packed onto as few and as small pages as found, with a map
// that game engines load.
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>

#include "app/files/safe_file.h"
#include "app/sheet/pack_job.h"
#include "cli/tool.h"

using namespace pngcodec;

namespace tool {

namespace {

constexpr const char* PackUsage =
    "Usage: pngtool pack [--map FILE] [--format hash|array|css] [--sort natural|name|none] [--trim]\n"
    "                    [--no-dedupe] [--padding N] [--extrude N] [--max-size W[xH]] [--pot]\n"
    "                    [--square] [--fast | --small] [--from LIST] -o SHEET.png IN...";

constexpr const char* PackHelp =
    "Usage: pngtool pack [OPTIONS] -o SHEET.png IN...\n"
    "\n"
    "Packs the PNG images IN... onto as few and as small pages as it finds (RGBA,\n"
    "8 bits, or a smaller format with --small; every image's pixels copied exactly,\n"
    "alpha included) and writes a map of where each one lies. Images are never\n"
    "rotated. The same inputs and options\n"
    "give the same bytes. Pages and map are replaced only when all were written.\n"
    "\n"
    "  -o SHEET.png        the page to write; {n} in it stands for the page number\n"
    "                      (from 0), needed when the images take several pages\n"
    "                      $ pngtool pack -o atlas-{n}.png sprites/*.png\n"
    "  --map FILE          also write the map of the frames; - for standard output\n"
    "                      $ pngtool pack --map atlas.json -o atlas.png *.png\n"
    "  --format hash|array|css\n"
    "                      the map's layout (default hash): JSON with the frames by\n"
    "                      name (hash) or in a list (array), as Phaser and PixiJS\n"
    "                      load them (several pages: Phaser 3's texture list), or\n"
    "                      one CSS class per frame\n"
    "                      $ pngtool pack --map icons.css --format css -o icons.png *.png\n"
    "  --sort natural|name|none\n"
    "                      the order of the frames in the map (default natural:\n"
    "                      walk_2 before walk_10; name: byte by byte; none: as given)\n"
    "                      $ pngtool pack --sort name --map a.json -o a.png *.png\n"
    "  --trim              crop each image to its pixels that are not fully\n"
    "                      transparent; the map keeps the source size and offset\n"
    "                      $ pngtool pack --trim --map a.json -o a.png *.png\n"
    "  --no-dedupe         store identical images each on its own (by default they\n"
    "                      share one rectangle)\n"
    "                      $ pngtool pack --no-dedupe -o a.png *.png\n"
    "  --padding N         N clear pixels between frames and along the page's border\n"
    "                      (default 0)\n"
    "                      $ pngtool pack --padding 2 -o a.png *.png\n"
    "  --extrude N         repeat each frame's edge pixels N times around it, against\n"
    "                      bleeding when the frames are scaled (default 0)\n"
    "                      $ pngtool pack --extrude 1 --padding 1 -o a.png *.png\n"
    "  --max-size W[xH]    the largest page (default 4096, that is 4096x4096)\n"
    "                      $ pngtool pack --max-size 2048x1024 -o a-{n}.png *.png\n"
    "  --pot               page sides that are powers of two\n"
    "                      $ pngtool pack --pot -o a.png *.png\n"
    "  --square            square pages\n"
    "                      $ pngtool pack --square --pot -o a.png *.png\n"
    "  --fast              compress with the fast encoder: saves several times faster,\n"
    "                      pages a few percent larger or smaller\n"
    "                      $ pngtool pack --fast -o a.png *.png\n"
    "  --small             the smallest pages found: a palette or fewer bits where no\n"
    "                      pixel changes, several filter choices tried, the strongest\n"
    "                      deflate; many times slower. Not with --fast\n"
    "                      $ pngtool pack --small -o a.png *.png\n"
    "  --from LIST         also pack the files named in LIST, one a line (- for\n"
    "                      standard input), after those given as arguments\n"
    "                      $ ls art/*.png | pngtool pack --from - -o a.png\n"
    "  --help              this text\n"
    "\n"
    "A frame's name is its file name (walk_2.png); two inputs with the same name are\n"
    "refused. An image larger than a page is an error naming it.\n";

// Reads W or WxH: 2048 gives 2048 by 2048, 2048x1024 sets each side. Zero is refused, and so is
// 2048x, because the empty text after the x is no number. Both outputs are written only once the
// whole text has been accepted.
bool ParseMaxSize(const std::string& text, uint32_t& width, uint32_t& height) {
    const size_t x = text.find('x');
    uint64_t w = 0, h = 0;
    // The bound keeps each side within a signed 32-bit value, so the casts to uint32_t below lose
    // nothing.
    constexpr uint64_t largest = std::numeric_limits<int32_t>::max();
    if (!ParseNumber(text.substr(0, x), largest, w) || w == 0) return false;
    h = w;
    if (x != std::string::npos && (!ParseNumber(text.substr(x + 1), largest, h) || h == 0)) return false;
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    return true;
}

// Shared by --padding and --extrude. It leaves out untouched on failure, and its limit is the one
// quoted in their error messages.
bool ParsePixels(const std::string& text, uint32_t& out) {
    uint64_t value = 0;
    if (!ParseNumber(text, 65535, value)) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// What the command line comes to. The inputs stand in the order given, followed by those from
// --from lists; RunPack moves both members into the job.
struct PackArguments {
    sheet::PackOptions options;
    std::vector<std::string> inputs;
};

// Works in two stages: the loop checks each option by itself, then the checks after it deal with
// combinations, which can't be judged earlier because options may come in any order. Problems are
// printed here and returned as a status. The contents of out are meant for use only when ExitOk
// comes back.
int ParsePackArguments(const Arguments& args, PackArguments& out) {
    sheet::PackOptions& options = out.options;
    bool haveFormat = false, optionsEnd = false;
    std::vector<std::string> lists;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        // A lone - is let through as an input here so that the check further down can refuse it
        // with a message about file names, rather than calling it an unknown option.
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            out.inputs.push_back(arg);
            continue;
        }
        // The options listed here take the next argument whatever it looks like. In --padding -1
        // the value is therefore -1, which ParsePixels then refuses. A new option with a value has
        // to be added here as well as to the chain below, otherwise its value would arrive empty.
        const bool takesValue = arg == "-o" || arg == "--map" || arg == "--format" || arg == "--sort" ||
                                arg == "--padding" || arg == "--extrude" || arg == "--max-size" || arg == "--from";
        if (takesValue && k + 1 >= args.size()) return UsageError(arg + " needs a value", PackUsage);
        const std::string value = takesValue ? args[++k] : std::string();
        if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "-o") {
            // Only -o is refused when repeated. For the other options with a value the last one
            // wins, except --from, which adds up.
            if (!options.sheet.empty()) return UsageError("-o given twice", PackUsage);
            if (value.empty()) return UsageError("-o needs a file name", PackUsage);
            options.sheet = value;
        } else if (arg == "--map") {
            if (value.empty()) return UsageError("--map needs a file name", PackUsage);
            options.mapFile = value;
        } else if (arg == "--format") {
            if (!sheet::ParseMapFormat(value, options.format))
                return UsageError("--format takes hash, array or css", PackUsage);
            // Remembered separately because options.format has a usable value even when --format
            // was not given, so the field can't tell whether the user asked for it.
            haveFormat = true;
        } else if (arg == "--sort") {
            if (!sheet::ParseSortOrder(value, options.sort))
                return UsageError("--sort takes natural, name or none", PackUsage);
        } else if (arg == "--padding") {
            if (!ParsePixels(value, options.limits.padding))
                return UsageError("--padding takes a number of pixels, 0 to 65535", PackUsage);
        } else if (arg == "--extrude") {
            if (!ParsePixels(value, options.extrude))
                return UsageError("--extrude takes a number of pixels, 0 to 65535", PackUsage);
        } else if (arg == "--max-size") {
            if (!ParseMaxSize(value, options.limits.maxWidth, options.limits.maxHeight))
                return UsageError("--max-size takes W or WxH in pixels, e.g. 2048 or 2048x1024", PackUsage);
        } else if (arg == "--from") {
            // The lists are only noted here and read after the loop. That puts their files behind
            // the arguments, and a mistake in a later option is reported before standard input is
            // consumed.
            lists.push_back(value);
        } else if (arg == "--trim") {
            options.trim = true;
        } else if (arg == "--no-dedupe") {
            options.dedupe = false;
        } else if (arg == "--pot") {
            options.limits.powerOfTwo = true;
        } else if (arg == "--square") {
            options.limits.square = true;
        } else if (arg == "--fast") {
            // Fast and Small are separate flags, and neither option clears the other. This lets
            // the check after the loop catch the pair in either order.
            options.encoding.Fast = true;
            // The filter choice comes from the shared fast preset, so a change to that preset
            // reaches this command too.
            options.encoding.FilterSet = join::FastestSave().FilterSet;
        } else if (arg == "--small") {
            options.encoding.Small = join::SmallestFile().Small;
        } else {
            return UsageError("unknown option '" + arg + "'", PackUsage);
        }
    }
    if (options.sheet.empty()) return UsageError("no sheet to write (-o SHEET.png)", PackUsage);
    if (options.encoding.Fast && options.encoding.Small) return UsageError("--fast and --small do not go together", PackUsage);
    if (haveFormat && options.mapFile.empty()) return UsageError("--format needs --map FILE", PackUsage);
    // ReadInputList has already printed its own message, so its status is passed on as it is. The
    // test for no inputs has to follow, since the lists may supply all of them.
    for (const std::string& list : lists)
        if (const int status = ReadInputList(list, out.inputs); status != ExitOk) return status;
    if (out.inputs.empty()) return UsageError("no input files", PackUsage);
    // Frames are known by their file names: one name, one frame.
    std::map<std::string, const std::string*> names;
    // Compares the last path component only: a/walk.png and b/walk.png clash, and so does one file
    // given twice. The map holds pointers into out.inputs, which stay valid because the vector no
    // longer changes from here on.
    for (const std::string& input : out.inputs) {
        if (input.empty() || input == "-") return UsageError("an input must be a file name", PackUsage);
        const std::string name = std::filesystem::path(input).filename().string();
        // emplace doesn't replace an existing entry, so on a clash at still points to the earlier
        // input and the message can show both paths.
        const auto [at, added] = names.emplace(name, &input);
        if (!added)
            return UsageError("two inputs are named " + name + ": " + *at->second + " and " + input, PackUsage);
    }
    // One CSS class per frame: two names that differ only where the class has _ would
    // give one class two backgrounds.
    if (!options.mapFile.empty() && options.format == sheet::MapFormat::Css) {
        // This runs after the check of file names, so a clash found here comes from different
        // names that CssClassOf turns into the same class. Without a CSS map such names are
        // accepted.
        std::map<std::string, const std::string*> classes;
        for (const std::string& input : out.inputs) {
            const std::string name = sheet::CssClassOf(std::filesystem::path(input).filename().string());
            const auto [at, added] = classes.emplace(name, &input);
            if (!added)
                return UsageError("two inputs give the CSS class ." + name + ": " + *at->second + " and " + input,
                                  PackUsage);
        }
    }
    if (options.sheet == "-") return UsageError("pages are files: -o - is not taken", PackUsage);
    // A map sent to standard output has no file to collide with, so both comparisons are skipped
    // for it.
    if (!options.mapFile.empty() && options.mapFile != "-") {
        // Writing the map must not replace one of the sprites it describes.
        for (const std::string& input : out.inputs)
            if (files::SameFile(options.mapFile, input)) return UsageError("--map names an input: " + input, PackUsage);
        // The page may not exist yet, so the two names are compared as text after being made
        // absolute and normalized: ./a.png and a.png come out equal. PageName supplies the name of
        // page 0, since the sheet given may be a pattern with {n} in it.
        if (std::filesystem::absolute(options.mapFile).lexically_normal() ==
            std::filesystem::absolute(sheet::PageName(options.sheet, 0)).lexically_normal())
            return UsageError("--map names the sheet itself", PackUsage);
    }
    return ExitOk;
}

// Parses, then runs the job. A usage error returns before any job exists, while failures inside
// the job travel as exceptions to Guarded in Pack.
int RunPack(const Arguments& args) {
    PackArguments arguments;
    if (const int status = ParsePackArguments(args, arguments); status != ExitOk) return status;
    // Has to be set before the options are moved into the job on the next line; arguments must not
    // be read after that.
    arguments.options.maker = {"pngtool", PNGTOOL_VERSION};
    sheet::PackJob job(std::move(arguments.inputs), std::move(arguments.options));
    // The three steps build on each other and must run in this order: the layout is planned, the
    // pages are composed from it, and then the results are saved.
    job.Plan();
    job.Compose();
    job.Save();
    return ExitOk;
}

}  // namespace

// Help is looked for before any parsing, so it is shown even when the rest of the command line is
// incomplete. Guarded also covers the parsing, where the filesystem calls can throw.
int Pack(const Arguments& args) {
    if (IsHelp(args)) {
        std::fputs(PackHelp, stdout);
        return ExitOk;
    }
    return Guarded([&args] { return RunPack(args); });
}

}  // namespace tool

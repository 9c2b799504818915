// pngtool split: a sheet cut back into its frames, by its map or by a grid.
#include <cstdio>

#include "app/sheet/anim_job.h"
#include "app/sheet/split_job.h"
#include "cli/standard_streams.h"
#include "cli/tool.h"

namespace tool {

namespace {

// Parses the command line into one of three ways of splitting, by map, by grid or as an animation,
// and hands the work to the matching function in sheet. The loop in Split checks each option's own
// value; how the options combine is checked after it, once all are known, so their order on the
// command line does not matter. Nothing is read or written until these checks have passed. The
// splitting functions report failure by raising, which Guarded turns into the exit status.
constexpr const char* SplitUsage =
    "Usage: pngtool split [--force] -o DIR (--map MAP.json [SHEET.png] | SHEET.png --grid WxH [--gap N] | ANIM.png)";

constexpr const char* SplitHelp =
    "Usage: pngtool split [--force] -o DIR --map MAP.json [SHEET.png]\n"
    "       pngtool split [--force] -o DIR SHEET.png --grid WxH [--gap N]\n"
    "       pngtool split [--force] -o DIR ANIM.png\n"
    "\n"
    "Cuts a sheet back into its frames, each saved in DIR as an RGBA PNG. An animated\n"
    "PNG without --map or --grid gives every frame as a player shows it, named as\n"
    "--grid names cells (STEM_0.png, STEM_1.png, ...), as anim takes them back\n"
    "  $ pngtool split -o frames walk.png\n"
    "\n"
    "\n"
    "  -o DIR              the folder to write the frames to; made when missing\n"
    "                      $ pngtool split -o frames --map atlas.json\n"
    "  --map MAP.json      a map as pack writes it, in any of its formats: each\n"
    "                      frame becomes DIR/NAME (.png added where NAME has none)\n"
    "                      at its source size, trimmed pixels back at their offset,\n"
    "                      turned frames upright, premultiplied colour divided by\n"
    "                      alpha again, clear around; numbered libgdx regions come\n"
    "                      back as NAME_INDEX.png. A JSON map's related_multi_packs\n"
    "                      are read with it; {n} in MAP reads the maps of pages 0,\n"
    "                      1, ... The pages are the images the maps name, from their\n"
    "                      folders (they need only be PNG files), or SHEET.png for a\n"
    "                      map of one page. Frame names that are absolute, hold .. or\n"
    "                      a control character, or lead out of DIR are refused\n"
    "                      before anything is written\n"
    "                      $ pngtool split -o frames --map atlas.json atlas.png\n"
    "                      $ pngtool split -o frames --map atlas-{n}.xml\n"
    "  --grid WxH          cut SHEET.png into cells of W x H pixels, row by row,\n"
    "                      named after the sheet: STEM_0.png, STEM_1.png, ...\n"
    "                      $ pngtool split -o frames walk.png --grid 32x48\n"
    "  --gap N             N pixels between the cells, as join --gap puts them\n"
    "                      (default 0)\n"
    "                      $ pngtool split -o frames walk.png --grid 32x48 --gap 2\n"
    "  --force             replace files already in DIR (by default their names are\n"
    "                      refused before anything is written)\n"
    "                      $ pngtool split --force -o frames --map atlas.json\n"
    "  --help              this text\n";

}  // namespace

int Split(const Arguments& args) {
    // Help is settled before parsing, so it needs neither -o nor a sheet.
    if (IsHelp(args)) {
        Print(SplitHelp);
        return ExitOk;
    }
    sheet::SplitOptions options;
    std::string map;
    std::vector<std::string> sheets;
    bool grid = false, haveGap = false, optionsEnd = false;
    uint32_t cellW = 0, cellH = 0;
    uint64_t gap = 0;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        // The empty test comes first because arg[0] is looked at next; an empty argument counts as
        // a sheet name. A lone "-" does begin with a dash, so before "--" it ends up as an unknown
        // option and not as standard input.
        if (optionsEnd || arg.empty() || arg[0] != '-') {
            sheets.push_back(arg);
            continue;
        }
        // The four options with a value share one check and one step of k, so the branches below
        // can use value directly. A new option that takes a value must be added here, or its value
        // would be parsed as the next argument.
        const bool takesValue = arg == "-o" || arg == "--map" || arg == "--grid" || arg == "--gap";
        if (takesValue && k + 1 >= args.size()) return UsageError(arg + " needs a value", SplitUsage);
        const std::string value = takesValue ? args[++k] : std::string();
        if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "-o") {
            // Empty values are refused here because an empty folder or map means "not given" in
            // the checks after the loop.
            if (value.empty()) return UsageError("-o needs a folder", SplitUsage);
            options.folder = value;
        } else if (arg == "--map") {
            if (value.empty()) return UsageError("--map needs a file name", SplitUsage);
            map = value;
        } else if (arg == "--grid") {
            if (!ParseCell(value, cellW, cellH))
                return UsageError("--grid takes WxH, two numbers of pixels from 1 to 65535", SplitUsage);
            grid = true;
        } else if (arg == "--gap") {
            if (!ParseNumber(value, 65535, gap)) return UsageError("--gap takes a number of pixels, 0 to 65535", SplitUsage);
            // Kept apart from gap because 0 is a valid gap: "--gap 0" without --grid must still be
            // refused.
            haveGap = true;
        } else if (arg == "--force") {
            options.force = true;
        } else {
            return UsageError("unknown option '" + arg + "'", SplitUsage);
        }
    }
    if (options.folder.empty()) return UsageError("no folder to write to (-o DIR)", SplitUsage);
    // With neither --map nor --grid the one sheet is taken for an animation. This is also how a
    // bare "split -o DIR" arrives at the message listing all three choices, as it has no sheet.
    const bool animation = map.empty() && !grid;
    if (!map.empty() && grid) return UsageError("give either --map MAP.json or --grid WxH", SplitUsage);
    if (animation && sheets.size() != 1)
        return UsageError("give --map MAP.json, --grid WxH, or the animation to split", SplitUsage);
    if (haveGap && !grid) return UsageError("--gap goes with --grid", SplitUsage);
    // Concerns only --map and --grid, since the animation case has already insisted on exactly one
    // sheet. A map may come without any; a grid may not, which the next check sees to.
    if (sheets.size() > 1) return UsageError("one sheet at most", SplitUsage);
    if (grid && sheets.empty()) return UsageError("--grid needs the sheet to cut (SHEET.png)", SplitUsage);
    // Empty only for a map without SHEET.png; SplitByMap then has just the map to find its pages
    // by.
    const std::string sheet = sheets.empty() ? std::string() : sheets.front();
    return Guarded([&] {
        if (animation) sheet::SplitAnimation(sheet, options.folder, options.force);
        else if (grid) sheet::SplitByGrid(sheet, cellW, cellH, static_cast<uint32_t>(gap), options);
        else sheet::SplitByMap(map, sheet, options);
        return ExitOk;
    });
}

}  // namespace tool

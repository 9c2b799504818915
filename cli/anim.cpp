// pngtool anim: frames, a sheet's grid or the frames a map names, made into an animated PNG.
#include <cstdio>

#include "app/join/join_options.h"
#include "app/sheet/anim_job.h"
#include "app/sheet/natural_order.h"
#include "cli/tool.h"

namespace tool {

namespace {

constexpr const char* AnimUsage =
    "Usage: pngtool anim -o OUT.png [--delay MS | --fps N] [--loops N] [--fast | --small] [--mixed]\n"
    "                    (FRAMES... | --from LIST | --grid WxH SHEET.png | --map MAP.json [--frames PREFIX] [SHEET.png])";

// The bounds given here are repeated by hand in Anim's parser: 65535 for --delay and --fps, for
// instance. A limit changed in one place has to be changed in the other, and in the message that
// goes with it.
constexpr const char* AnimHelp =
    "Usage: pngtool anim -o OUT.png [OPTIONS] FRAMES...\n"
    "       pngtool anim -o OUT.png [OPTIONS] --grid WxH SHEET.png\n"
    "       pngtool anim -o OUT.png [OPTIONS] --map MAP.json [--frames PREFIX] [SHEET.png]\n"
    "\n"
    "Makes an animated PNG (APNG) of frames of one size, in natural order (walk_2\n"
    "before walk_10). The first frame is the still image that viewers without\n"
    "animation show; each later one is stored as the rectangle that changed, cleared\n"
    "or blended so that it is smallest, in ways every common player shows alike.\n"
    "By default the frames share one colour type, depth and palette that holds them\n"
    "all without loss, found at once, each frame taking the row filter that makes it\n"
    "smallest of a few.\n"
    "\n"
    "  -o OUT.png          the animation to write (- for standard output)\n"
    "  --delay MS          each frame shows MS milliseconds, 0 to 65535 (default 100)\n"
    "                      $ pngtool anim -o walk.png --delay 80 walk_*.png\n"
    "  --fps N             N frames a second, 1 to 65535, instead of --delay\n"
    "  --loops N           plays N times, 0 forever (the default)\n"
    "  --from LIST         the frames' files listed in LIST, one a line (- for\n"
    "                      standard input), after those given\n"
    "  --grid WxH          the frames are the cells of W x H pixels of SHEET.png, row\n"
    "                      by row, as split --grid cuts them\n"
    "                      $ pngtool anim -o walk.png --grid 32x48 walk-sheet.png\n"
    "  --map MAP.json      the frames a pack map names, in natural order, each at its\n"
    "                      source size with trimmed pixels back at their offset; from\n"
    "                      SHEET.png, or the page the map names\n"
    "  --frames PREFIX     with --map, only the frames whose names start with PREFIX\n"
    "                      $ pngtool anim -o walk.png --map atlas.json --frames walk_\n"
    "  --mixed             frames of different sizes are centred on the widest and\n"
    "                      the tallest (an odd difference leaves the extra pixel right\n"
    "                      and below), clear around; without it they are an error\n"
    "  --fast              the fast encoder, as copy --fast\n"
    "  --small             the smallest file found, as copy --small; many times\n"
    "                      slower. A frame the same as the one before is not stored\n"
    "                      again: the one before shows for both delays\n"
    "  --force             write OUT even when it is a terminal\n"
    "  --help              this text\n";

}  // namespace

// Works in stages: the loop only records what was asked for, the checks after it refuse
// combinations that make no sense, then the frame files are gathered and sorted, and the frames
// are read and written last. A mistake on the command line is thus reported before a frame or
// sheet is opened.
int Anim(const Arguments& args) {
    if (IsHelp(args)) {
        std::fputs(AnimHelp, stdout);
        return ExitOk;
    }
    sheet::AnimOptions options;
    std::string output, map, prefix, list;
    std::vector<std::string> inputs;
    // These record that an option was given where its value cannot tell: --frames with an empty
    // prefix still counts as given, and a delay alone would not show which of --delay and --fps
    // set it. The map needs no such flag, as an empty name is refused and an empty string can mean
    // no --map.
    bool grid = false, haveDelay = false, haveFps = false, havePrefix = false, force = false, optionsEnd = false;
    uint32_t cellW = 0, cellH = 0;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        // A lone - is an input, not an option, and after -- everything is: "-- -o" names a frame
        // file called -o.
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            inputs.push_back(arg);
            continue;
        }
        // Must name each option whose branch below reads value. One left out would get an empty
        // value, and the word after it would be taken for a frame file or another option.
        const bool takesValue = arg == "-o" || arg == "--delay" || arg == "--fps" || arg == "--loops" ||
                                arg == "--from" || arg == "--grid" || arg == "--map" || arg == "--frames";
        if (takesValue && k + 1 >= args.size()) return UsageError(arg + " needs a value", AnimUsage);
        // Steps k past the value, so the loop does not see it again. The value is taken whatever
        // it looks like: "-o --fps" writes to a file named --fps.
        const std::string value = takesValue ? args[++k] : std::string();
        uint64_t number = 0;
        if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "-o") {
            output = value;
        } else if (arg == "--delay") {
            if (!ParseNumber(value, 65535, number)) return UsageError("--delay takes milliseconds, 0 to 65535", AnimUsage);
            // The delay is kept as a fraction of a second, delayNum / delayDen: --delay 80 becomes
            // 80/1000. The limit of 65535 is what lets the number fit uint16_t without being cut.
            options.delayNum = static_cast<uint16_t>(number);
            options.delayDen = 1000;
            haveDelay = true;
        } else if (arg == "--fps") {
            // Zero is refused here though --delay takes it, because this number becomes the
            // denominator: --fps 12 is stored as 1/12 of a second.
            if (!ParseNumber(value, 65535, number) || number == 0)
                return UsageError("--fps takes frames a second, 1 to 65535", AnimUsage);
            options.delayNum = 1;
            options.delayDen = static_cast<uint16_t>(number);
            haveFps = true;
        } else if (arg == "--loops") {
            if (!ParseNumber(value, 0x7FFFFFFF, number)) return UsageError("--loops takes a number, 0 for forever", AnimUsage);
            options.loops = static_cast<uint32_t>(number);
        } else if (arg == "--from") {
            list = value;
        } else if (arg == "--grid") {
            // Fills both sizes from one value: 32x48 gives cellW 32 and cellH 48. They are used
            // only when grid is set.
            if (!ParseCell(value, cellW, cellH))
                return UsageError("--grid takes WxH, two numbers of pixels from 1 to 65535", AnimUsage);
            grid = true;
        } else if (arg == "--map") {
            if (value.empty()) return UsageError("--map needs a file name", AnimUsage);
            map = value;
        } else if (arg == "--frames") {
            prefix = value;
            havePrefix = true;
        } else if (arg == "--mixed") {
            options.mixed = true;
        } else if (arg == "--fast") {
            options.write.fast = true;
            // Can be set at once, since this command has no --filters whose choice would have to
            // win; Copy has one and waits until its loop is over.
            options.write.filters = join::FastestSave().FilterSet;
        } else if (arg == "--small") {
            options.write.small = true;
        } else if (arg == "--force") {
            force = true;
        } else {
            return UsageError("unknown option '" + arg + "'", AnimUsage);
        }
    }
    // The combinations are checked after the loop, so the order in which options were given makes
    // no difference to the outcome.
    if (output.empty()) return UsageError("no animation to write (-o OUT.png)", AnimUsage);
    if (haveDelay && haveFps) return UsageError("--delay or --fps, not both", AnimUsage);
    if (options.write.fast && options.write.small) return UsageError("--fast or --small, not both", AnimUsage);
    if (grid && !map.empty()) return UsageError("--grid or --map, not both", AnimUsage);
    if (havePrefix && map.empty()) return UsageError("--frames goes with --map", AnimUsage);
    if ((grid || !map.empty()) && !list.empty()) return UsageError("--from lists frame files, not with a sheet", AnimUsage);
    // The read below takes inputs[0] for the grid without looking, and relies on this check. A map
    // may come without a sheet; FramesFromMap then gets an empty name.
    if (grid && inputs.size() != 1) return UsageError("--grid takes one sheet (SHEET.png)", AnimUsage);
    if (!map.empty() && inputs.size() > 1) return UsageError("--map takes one sheet at most", AnimUsage);
    if (!grid && map.empty()) {
        if (!list.empty())
            if (const int status = ReadInputList(InputList{list, ListEnds::Lines}, inputs); status != ExitOk) return status;
        // Checked only after the list has been read into inputs, so --from alone is enough, while
        // an empty list with no files beside it ends here.
        if (inputs.empty()) return UsageError("no frames given", AnimUsage);
        // Sorts the files given and those listed as one sequence, so neither the shell's order nor
        // the list's decides which frame comes first: walk_10.png, walk_2.png becomes walk_2.png,
        // walk_10.png.
        sheet::SortTexts(inputs, sheet::SortOrder::Natural);
    }
    // Comes before the frames are decoded, so a refusal costs no work.
    if (const int status = RefuseTerminalOutput(output, force); status != ExitOk) return status;
    return Guarded([&] {
        // At most one of grid and map is set by now, so the order of these tests settles nothing.
        // The frames are read outside the Concerning call for the output, which keeps a failure to
        // read a frame from being put down to OUT.
        std::vector<sheet::AnimFrame> frames =
            grid ? sheet::FramesFromGrid(inputs[0], cellW, cellH)
                 : !map.empty() ? sheet::FramesFromMap(map, prefix, inputs.empty() ? std::string() : inputs[0])
                                : sheet::FramesFromFiles(inputs);
        // The frames are moved into the writer and must not be used after this call.
        Concerning(output, [&] { sheet::WriteAnimation(std::move(frames), options, output); });
        return ExitOk;
    });
}

}  // namespace tool

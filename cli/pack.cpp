// pngtool pack: sprites packed onto as few and as small pages as found, with a map
// that game engines load.
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>

#include "app/files/safe_file.h"
#include "app/sheet/pack_job.h"
#include "app/sheet/sheet_error.h"
#include "cli/standard_streams.h"
#include "cli/tool.h"

using namespace pngcodec;

namespace tool {

namespace {

// Printed after a problem with the arguments, on standard error. The formats are listed here, in
// PackHelp and in the message for a wrong --format, so a new one has to be added to all three.
constexpr const char* PackUsage =
    "Usage: pngtool pack [--map FILE] [--format hash|array|textures|pixi|libgdx|starling|css]\n"
    "                    [--names file|path] [--root DIR] [--strip-extension] [--no-animations]\n"
    "                    [--sort natural|name|none] [--trim] [--rotate] [--premultiply] [--no-dedupe]\n"
    "                    [--padding N] [--extrude N] [--max-size W[xH]] [--pot] [--square]\n"
    "                    [--fast | --small] [--from LIST | --from0 LIST] -o SHEET.png IN...";

// Printed by --help to standard output. The defaults it states are set elsewhere, in the options
// and the code that uses them, so a change there has to be repeated in this text by hand.
constexpr const char* PackHelp =
    "Usage: pngtool pack [OPTIONS] -o SHEET.png IN...\n"
    "\n"
    "Packs the PNG images IN... onto as few and as small pages as it finds (RGBA,\n"
    "8 bits, or a smaller format with --small; every image's pixels copied exactly,\n"
    "alpha included) and writes a map of where each one lies. Of the layouts within\n"
    "a few percent of the smallest area, the one closest to square is kept. Images\n"
    "are not rotated unless --rotate. The same inputs and options\n"
    "give the same bytes. Pages and map are replaced only when all were written. An\n"
    "animated PNG gives its still image; pngtool split cuts it into its frames.\n"
    "\n"
    "  -o SHEET.png        the page to write; {n} in it stands for the page number\n"
    "                      (from 0), needed when the images take several pages\n"
    "                      $ pngtool pack -o atlas-{n}.png sprites/*.png\n"
    "  --map FILE          also write the map of the frames; - for standard output;\n"
    "                      {n} as in SHEET for the formats with a map a page\n"
    "                      $ pngtool pack --map atlas.json -o atlas.png *.png\n"
    "  --format hash|array|textures|pixi|libgdx|starling|css\n"
    "                      the map's layout (default hash):\n"
    "                      hash: JSON frames by name (Phaser's load.atlas, PixiJS);\n"
    "                      several pages give Phaser 3's texture list\n"
    "                      array: Phaser's JSON array, frames in a list (PixiJS keys\n"
    "                      such frames by number: use hash or pixi there)\n"
    "                      textures: Phaser 3's multi-atlas (load.multiatlas), on\n"
    "                      one page or several\n"
    "                      pixi: PixiJS's JSON, frames by name with animations; for\n"
    "                      several pages one JSON a page (--map atlas-{n}.json), the\n"
    "                      first linking the others (meta.related_multi_packs)\n"
    "                      libgdx: the libGDX / Spine text atlas (.atlas), numbered\n"
    "                      frames as one region name with its index\n"
    "                      starling: the Starling / Sparrow XML (Phaser's\n"
    "                      load.atlasXML, HaxeFlixel), one XML a page\n"
    "                      css: one class per frame, named by the frame without its\n"
    "                      extension (a space as _), the selector escaped as CSS\n"
    "                      does (.\\31 up for 1up.png); with --trim the element keeps\n"
    "                      the source size and background-position places the\n"
    "                      trimmed pixels inside its padding\n"
    "                      $ pngtool pack --map icons.css --format css -o icons.png *.png\n"
    "  --names file|path   what a frame is called: its file name (default:\n"
    "                      walk_2.png), or its path below --root (hero/walk_2.png)\n"
    "                      $ pngtool pack --names path --map a.json -o a.png */*.png\n"
    "  --root DIR          the folder path names start from (default: the inputs'\n"
    "                      nearest common folder); an input outside it is an error\n"
    "                      $ pngtool pack --names path --root art --map a.json -o a.png art/*/*.png\n"
    "  --strip-extension   drop .png from the frame names (walk_2)\n"
    "                      $ pngtool pack --strip-extension --map a.json -o a.png *.png\n"
    "  --no-animations     list no animations (by default frames whose names differ\n"
    "                      only by a trailing number, run_1 ... run_12, are listed in\n"
    "                      that order as the animation run: animations in the JSON\n"
    "                      maps but array, the region index in libgdx)\n"
    "                      $ pngtool pack --no-animations --map a.json -o a.png *.png\n"
    "  --sort natural|name|none\n"
    "                      the order of the frames in the map (default natural:\n"
    "                      walk_2 before walk_10; name: byte by byte; none: as given)\n"
    "                      $ pngtool pack --sort name --map a.json -o a.png *.png\n"
    "  --trim              crop each image to its pixels that are not fully\n"
    "                      transparent; the map keeps the source size and offset\n"
    "                      $ pngtool pack --trim --map a.json -o a.png *.png\n"
    "  --rotate            let a frame be stored turned 90 degrees where that saves\n"
    "                      area (rotated: true); for PixiJS (pixi, hash) and\n"
    "                      libGDX / Spine (libgdx). Phaser 3 draws no rotated frame\n"
    "                      in any renderer; refused with css and starling\n"
    "                      $ pngtool pack --rotate --format pixi --map a.json -o a.png *.png\n"
    "  --premultiply       store colour multiplied by alpha, for engines that blend\n"
    "                      premultiplied; the map says so (meta.premultipliedAlpha,\n"
    "                      pma: true in libgdx); refused with css and starling\n"
    "                      $ pngtool pack --premultiply --format libgdx --map a.atlas -o a.png *.png\n"
    "  --no-dedupe         store identical images each on its own (by default they\n"
    "                      share one rectangle)\n"
    "                      $ pngtool pack --no-dedupe -o a.png *.png\n"
    "  --padding N         N clear pixels between frames and along the page's border\n"
    "                      (default 0)\n"
    "                      $ pngtool pack --padding 2 -o a.png *.png\n"
    "  --extrude N         repeat each frame's edge pixels N times around it, against\n"
    "                      bleeding when the frames are scaled (default 0)\n"
    "                      $ pngtool pack --extrude 1 --padding 1 -o a.png *.png\n"
    "  --max-size W[xH]    the largest page (default 4096, that is 4096x4096); with\n"
    "                      --pot or --square a limit they lower is told on standard\n"
    "                      error\n"
    "                      $ pngtool pack --max-size 2048x1024 -o a-{n}.png *.png\n"
    "  --pot               page sides that are powers of two\n"
    "                      $ pngtool pack --pot -o a.png *.png\n"
    "  --square            square pages\n"
    "                      $ pngtool pack --square --pot -o a.png *.png\n"
    "  --fast              compress with the fast encoder: saves several times faster,\n"
    "                      pages 1.1 to 1.4x the default's size (sprites with large\n"
    "                      clear areas around them)\n"
    "                      $ pngtool pack --fast -o a.png *.png\n"
    "  --small             the smallest pages found: a palette or fewer bits where no\n"
    "                      pixel changes, several filter choices tried, the strongest\n"
    "                      deflate; many times slower. Not with --fast\n"
    "                      $ pngtool pack --small -o a.png *.png\n"
    "  --from LIST         also pack the files named in LIST, one a line (LF or\n"
    "                      CR LF; - for standard input), after those given as\n"
    "                      arguments\n"
    "                      $ ls art/*.png | pngtool pack --from - -o a.png\n"
    "  --from0 LIST        the same with names ended by NUL bytes, as xargs -0 reads\n"
    "                      them (a name may then hold any other byte)\n"
    "                      $ printf '%s\\0' *.png | pngtool pack --from0 - -o a.png\n"
    "  --help              this text\n"
    "\n"
    "Two inputs that get one frame name are refused, naming both. One IN may be - for\n"
    "standard input (read whole first), its frame named -. An image larger than a\n"
    "page is an error naming it.\n";

// Reads 2048x1024, or 2048 alone for a square of that side. Each side is 1 to 2147483647, so it
// also fits a signed 32-bit number. The outputs keep their values when the text is refused.
bool ParseMaxSize(const std::string& text, uint32_t& width, uint32_t& height) {
    const size_t x = text.find('x');
    uint64_t w = 0, h = 0;
    constexpr uint64_t largest = std::numeric_limits<int32_t>::max();
    if (!ParseNumber(text.substr(0, x), largest, w) || w == 0) return false;
    // Stands when there is no x. With an x the second number must be there: "2048x" leaves an
    // empty text, which ParseNumber refuses.
    h = w;
    if (x != std::string::npos && (!ParseNumber(text.substr(x + 1), largest, h) || h == 0)) return false;
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    return true;
}

// Zero is accepted here, unlike for a page side, because no padding or no extrusion is a valid
// choice. The output is written only on success, so a refused text leaves the default in place.
bool ParsePixels(const std::string& text, uint32_t& out) {
    uint64_t value = 0;
    if (!ParseNumber(text, 65535, value)) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// What parsing hands to the job. The inputs start as typed, then the names from lists are added,
// and at the end "-" is replaced by the path that InputPath gives.
struct PackArguments {
    sheet::PackOptions options;
    std::vector<std::string> inputs;
};

// Works in stages whose order matters: the loop only records options, then come the checks that
// need several of them, then the lists and standard input are read, and last the names and paths
// are compared. A mistake in the options is thus mostly told before any input is touched. Returns
// ExitOk, or the status of the problem it has already reported.
int ParsePackArguments(const Arguments& args, PackArguments& out) {
    sheet::PackOptions& options = out.options;
    // The format has a default, so its value cannot tell whether --format was given; the flag can.
    bool haveFormat = false, optionsEnd = false;
    std::vector<InputList> lists;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        // An empty argument counts as an input, which keeps arg[0] from being read and lets the
        // check after the loop refuse it with a clear message. A lone "-" is standard input, not
        // an option.
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            out.inputs.push_back(arg);
            continue;
        }
        // An option that takes a value must be named both here and in the chain below. If it were
        // only in the chain, its value would be empty and the next word would be read as an input
        // or an option.
        const bool takesValue = arg == "-o" || arg == "--map" || arg == "--format" || arg == "--sort" ||
                                arg == "--padding" || arg == "--extrude" || arg == "--max-size" || arg == "--from" ||
                                arg == "--from0" || arg == "--names" || arg == "--root";
        if (takesValue && k + 1 >= args.size()) return UsageError(arg + " needs a value", PackUsage);
        // The next word is taken whatever it looks like, so in "--padding -1" the -1 reaches
        // ParsePixels and is refused as a number, not reported as an unknown option.
        const std::string value = takesValue ? args[++k] : std::string();
        if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "-o") {
            // A second -o is refused; most other options may be repeated, and the last one counts:
            // --padding 1 --padding 2 gives 2.
            if (!options.sheet.empty()) return UsageError("-o given twice", PackUsage);
            if (value.empty()) return UsageError("-o needs a file name", PackUsage);
            options.sheet = value;
        } else if (arg == "--map") {
            if (value.empty()) return UsageError("--map needs a file name", PackUsage);
            options.mapFile = value;
        } else if (arg == "--format") {
            if (!sheet::ParseMapFormat(value, options.format))
                return UsageError("--format takes hash, array, textures, pixi, libgdx, starling or css", PackUsage);
            haveFormat = true;
        } else if (arg == "--names") {
            if (!sheet::ParseNameSource(value, options.naming.source))
                return UsageError("--names takes file or path", PackUsage);
        } else if (arg == "--root") {
            if (value.empty()) return UsageError("--root needs a folder", PackUsage);
            options.naming.root = value;
        } else if (arg == "--strip-extension") {
            options.naming.stripExtension = true;
        } else if (arg == "--no-animations") {
            options.animations = false;
        } else if (arg == "--rotate") {
            options.rotate = true;
        } else if (arg == "--premultiply") {
            options.premultiply = true;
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
        } else if (arg == "--from" || arg == "--from0") {
            // Only noted here and read after the loop. Several lists may be given, and they are
            // read in the order of the command line.
            lists.push_back({value, arg == "--from0" ? ListEnds::Nul : ListEnds::Lines});
        } else if (arg == "--trim") {
            options.trim = true;
        } else if (arg == "--no-dedupe") {
            options.dedupe = false;
        } else if (arg == "--pot") {
            options.limits.powerOfTwo = true;
        } else if (arg == "--square") {
            options.limits.square = true;
        } else if (arg == "--fast") {
            // Fast alone does not choose the filters, so the set that goes with it is taken from
            // the same preset that join offers.
            options.encoding.Fast = true;
            options.encoding.FilterSet = join::FastestSave().FilterSet;
        } else if (arg == "--small") {
            options.encoding.Small = join::SmallestFile().Small;
        } else {
            return UsageError("unknown option '" + arg + "'", PackUsage);
        }
    }
    if (options.sheet.empty()) return UsageError("no sheet to write (-o SHEET.png)", PackUsage);
    // Tested after the loop, so that the order of the two options does not matter.
    if (options.encoding.Fast && options.encoding.Small) return UsageError("--fast and --small do not go together", PackUsage);
    if (haveFormat && options.mapFile.empty()) return UsageError("--format needs --map FILE", PackUsage);
    // Must come before the lists are read: two uses of standard input would leave the second one
    // with nothing.
    if (const int status = CheckStandardInputUse(out.inputs, lists, PackUsage); status != ExitOk) return status;
    for (const InputList& list : lists)
        if (const int status = ReadInputList(list, out.inputs); status != ExitOk) return status;
    // Comes after the lists, because they may supply the only inputs. A list that is empty or has
    // only blank lines ends here too.
    if (out.inputs.empty()) return UsageError("no input files", PackUsage);
    if (!options.naming.root.empty() && options.naming.source != sheet::NameSource::Path)
        return UsageError("--root goes with --names path", PackUsage);
    // Concerns names typed as an empty argument; ReadInputList adds no empty ones.
    for (const std::string& input : out.inputs)
        if (input.empty()) return UsageError("an input must be a file name", PackUsage);
    const bool haveMap = !options.mapFile.empty();
    const char* format = sheet::FormatName(options.format);
    // What a format can express matters only if a map is written, so without --map the rotation
    // and premultiply checks are passed over.
    if (haveMap && options.rotate && !sheet::HoldsRotated(options.format))
        return UsageError(std::string("--rotate does not go with --format ") + format +
                              (options.format == sheet::MapFormat::Css ? ": browsers draw no turned frames"
                                                                       : ": Phaser ignores rotated SubTextures"),
                          PackUsage);
    if (haveMap && options.premultiply && !sheet::HoldsPremultiplied(options.format))
        return UsageError(std::string("--premultiply does not go with --format ") + format +
                              ": the map cannot say its pages are premultiplied",
                          PackUsage);
    // Standard input is read now, so that its frame is named as the job will name it.
    for (std::string& input : out.inputs) input = InputPath(input);
    // One name, one frame.
    std::vector<std::string> names;
    // Building the names here brings a clash to light before any page is planned. It is caught at
    // this point because it comes from the arguments and should give the usage status 2; left to
    // Guarded it would give status 1.
    try {
        names = sheet::FrameNames(out.inputs, options.naming);
    } catch (const sheet::ESheetError& error) {
        return UsageError((error.File().empty() ? "" : DisplayName(error.File()) + ": ") + error.Message(), PackUsage);
    }
    // One CSS class per frame: two names that differ only where the class has _ would
    // give one class two backgrounds.
    if (haveMap && options.format == sheet::MapFormat::Css) {
        // Maps a class to the input that first gave it. The pointers refer into out.inputs, which
        // must not grow or be reordered while they are in use.
        std::map<std::string, const std::string*> classes;
        for (size_t k = 0; k < names.size(); ++k) {
            const std::string name = sheet::CssClassOf(names[k]);
            // emplace leaves an existing entry alone, so on a clash at->second is still the
            // earlier input and the message can name both. For example, "a b.png" and "a_b.png"
            // both give the class a_b.
            const auto [at, added] = classes.emplace(name, &out.inputs[k]);
            if (!added)
                return UsageError("two inputs give the CSS class ." + name + ": " + *at->second + " and " + out.inputs[k],
                                  PackUsage);
        }
    }
    // Several files may come of one sheet name, so standard output cannot take them. The map may
    // go there, which is why "-" is exempt from the path checks that follow.
    if (options.sheet == "-") return UsageError("pages are files: -o - is not taken", PackUsage);
    if (!options.mapFile.empty() && options.mapFile != "-") {
        // Writing the map over one of the images would destroy a source. Inputs from lists are
        // covered as well, since they are in the same vector by now.
        for (const std::string& input : out.inputs)
            if (files::SameFile(options.mapFile, input)) return UsageError("--map names an input: " + input, PackUsage);
        // Compared as text, because the sheet need not exist yet: made absolute and normalized,
        // out/../a.png and a.png are the same path. PageName fills in the page number first, so
        // that the name of a real page is compared and not the pattern.
        if (std::filesystem::absolute(options.mapFile).lexically_normal() ==
            std::filesystem::absolute(sheet::PageName(options.sheet, 0)).lexically_normal())
            return UsageError("--map names the sheet itself", PackUsage);
    }
    return ExitOk;
}

// --pot and --square may lower --max-size; the page limit then used is told once.
void TellLoweredLimit(const sheet::PageLimits& limits) {
    // Equal sides mean that nothing was lowered, and nothing is said. With --max-size 3000 --pot,
    // a side can be at most 2048, the largest power of two that fits.
    const sheet::Size largest = sheet::LargestPage(limits);
    if (largest.w == limits.maxWidth && largest.h == limits.maxHeight) return;
    // Goes to standard error, so a map written to standard output with --map - is not mixed with
    // it.
    std::fprintf(stderr, "pngtool: pages of at most %ux%u (--max-size %ux%u with%s%s)\n", largest.w, largest.h,
                 limits.maxWidth, limits.maxHeight, limits.powerOfTwo ? " --pot" : "", limits.square ? " --square" : "");
}

// Runs the whole command once help is ruled out. It catches nothing itself: what parsing or the
// job throws goes up to Guarded in Pack.
int RunPack(const Arguments& args) {
    PackArguments arguments;
    if (const int status = ParsePackArguments(args, arguments); status != ExitOk) return status;
    // Has to come before the options are moved into the job.
    TellLoweredLimit(arguments.options.limits);
    arguments.options.maker = {"pngtool", PNGTOOL_VERSION};
    // Inputs and options are handed over by move; arguments must not be read after this line.
    sheet::PackJob job(std::move(arguments.inputs), std::move(arguments.options));
    // Each step builds on the one before: the layout is planned, the pages are composed from it,
    // and only then is anything saved. An exception in Plan or Compose therefore leaves without
    // reaching Save.
    job.Plan();
    job.Compose();
    job.Save();
    return ExitOk;
}

}  // namespace

// Help is settled first, so it needs neither inputs nor -o. Everything else runs inside Guarded,
// which makes a thrown error a message and status 1, while wrong usage comes back as the plain
// return value 2.
int Pack(const Arguments& args) {
    if (IsHelp(args)) {
        Print(PackHelp);
        return ExitOk;
    }
    return Guarded([&args] { return RunPack(args); });
}

}  // namespace tool

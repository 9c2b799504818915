// pngtool join: the window's join command on a host made of the command line.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include "app/join/sprite_map.h"
#include "app/join/strip_job.h"
#include "app/files/safe_file.h"
#include "cli/join_arguments.h"
#include "cli/standard_streams.h"
#include "cli/tool.h"

using namespace pngcodec;

namespace tool {

namespace text {
// Stands between the file's name and the reason in the message for a source that stayed.
constexpr const char* CannotDeleteSource = "Cannot delete the source";
}  // namespace text

namespace {

// Options and defaults are repeated here by hand. A new option also needs its place in
// ParseJoinArguments and in JoinUsage, which is the short form shown after a usage error.
constexpr const char* JoinHelp =
    "Usage: pngtool join [OPTIONS] -o OUT IN1 [IN2 ...]\n"
    "\n"
    "Draws the PNG images IN1, IN2, ... side by side from left to right, in the order\n"
    "given, and saves the strip as the 24-bit PNG file OUT. All images must have the\n"
    "same size unless --mixed. OUT is replaced only when it was written completely.\n"
    "One IN may be - for standard input (read whole first; not deleted).\n"
    "The strip is drawn and written a band of rows at a time as the inputs are read,\n"
    "so it may have any size PNG allows; --interlace 1 and --small compose it in\n"
    "memory first, up to the pixel store limit. More than 256 inputs side by side (or\n"
    "half the open-file limit, when lower) give up their files between bands and\n"
    "read on where they stood. An animated PNG gives its still image (the one viewers\n"
    "without animation show); pngtool split cuts it into its frames.\n"
    "\n"
    "  -o OUT              the file to write; - for standard output. A device, a\n"
    "                      named pipe or /dev/stdout is written as it is, not replaced\n"
    "                      $ pngtool join -o - a.png b.png > strip.png\n"
    "\n"
    "Layout (default: one row, no gaps, white under transparent pixels):\n"
    "  --vertical          tiles top to bottom\n"
    "                      $ pngtool join --vertical -o column.png a.png b.png\n"
    "  --columns N         a grid of N columns, filled row by row; the last row may\n"
    "                      be partly empty\n"
    "                      $ pngtool join --columns 4 -o sheet.png *.png\n"
    "  --gap N             N pixels between neighbouring tiles, not around the border\n"
    "                      $ pngtool join --gap 8 -o strip.png a.png b.png\n"
    "  --background COLOR  the colour under transparent pixels, in gaps and empty\n"
    "                      cells: white (default), black, red, green, blue, gray,\n"
    "                      magenta, cyan, yellow or #RRGGBB; transparent keeps each\n"
    "                      image's alpha (an RGBA strip, gaps and empty cells clear)\n"
    "                      $ pngtool join --background '#202020' -o s.png a.png b.png\n"
    "  --mixed             images may differ in size: a row is as tall as its tallest\n"
    "                      image, a column as wide as its widest, a grid cell as\n"
    "                      large as the largest image\n"
    "                      $ pngtool join --mixed -o strip.png wide.png small.png\n"
    "  --align start|center|end\n"
    "                      where an image lies in its row, column or cell (default\n"
    "                      start: top or left)\n"
    "                      $ pngtool join --mixed --align center -o s.png a.png b.png\n"
    "  --map FILE.json     also write a sprite map: OUT's name, width and height, and\n"
    "                      each input's rectangle x, y, w, h in it, names relative to\n"
    "                      the map's folder; written after OUT was read back\n"
    "                      $ pngtool join --columns 8 --map s.json -o s.png *.png\n"
    "  --format hash|array\n"
    "                      the map's layout in place of the one above: JSON with the\n"
    "                      frames by file name (hash) or in a list (array), as\n"
    "                      Phaser and PixiJS load them\n"
    "                      $ pngtool join --map s.json --format array -o s.png *.png\n"
    "\n"
    "Encoding of OUT (default: zlib level 7, every row Sub-filtered, not interlaced):\n"
    "  --level N           deflate level 0 to 9\n"
    "                      $ pngtool join --level 9 -o strip.png a.png b.png\n"
    "  --filters LIST      row filters to choose from, comma separated, of\n"
    "                      none,sub,up,average,paeth\n"
    "                      $ pngtool join --filters up,paeth -o strip.png a.png b.png\n"
    "  --interlace 0|1     0 none, 1 Adam7\n"
    "                      $ pngtool join --interlace 1 -o strip.png a.png b.png\n"
    "  --fast              a fast encoder on every core: each row's filter chosen\n"
    "                      among all five (or --filters), matches limited to runs,\n"
    "                      the row above and copies one look-up finds. On the\n"
    "                      benchmark's strips 17x (screenshots) to 75x (photos)\n"
    "                      faster on one core. Files against the default's: photos\n"
    "                      8% smaller, nearly blank screens 20% smaller; text-heavy\n"
    "                      UI screenshots and sprite sheets 1.1 to 1.3x larger (up\n"
    "                      to 1.5x seen on UI screenshots)\n"
    "                      $ pngtool join --fast -o strip.png a.png b.png\n"
    "  --small             the smallest file found: a palette, gray, no alpha or\n"
    "                      fewer bits where no pixel changes, several filter\n"
    "                      choices tried, the strongest deflate; many times\n"
    "                      slower. Not with --level, --filters or --fast\n"
    "                      $ pngtool join --small -o shots.png shot1.png shot2.png\n"
    "\n"
    "Inputs (default: those given, in the order given):\n"
    "  --sort natural|name|none\n"
    "                      the order of the inputs (default none: as given; name:\n"
    "                      byte by byte; natural: run_2 before run_10)\n"
    "                      $ pngtool join --sort natural -o run.png run_*.png\n"
    "  --from LIST         also join the files named in LIST, one a line (LF or\n"
    "                      CR LF; - for standard input), after those given as\n"
    "                      arguments\n"
    "                      $ ls shots/*.png | pngtool join --from - -o strip.png\n"
    "  --from0 LIST        the same with names ended by NUL bytes, as xargs -0 reads\n"
    "                      them (a name may then hold any other byte)\n"
    "                      $ printf '%s\\0' *.png | pngtool join --from0 - -o s.png\n"
    "\n"
    "  --delete-sources    delete the inputs after OUT was written and read back\n"
    "                      (refused when OUT is not a regular file)\n"
    "                      $ pngtool join --delete-sources -o ../strip.png *.png\n"
    "  --trash-sources     the same, but move the inputs to the user's trash (as the\n"
    "                      window does), deleting only where no trash can take them\n"
    "                      $ pngtool join --trash-sources -o ../strip.png *.png\n"
    "  --force             write OUT even when it is a terminal (refused otherwise)\n"
    "                      $ pngtool join --force -o - a.png b.png\n"
    "  --quiet             no progress on standard error\n"
    "                      $ pngtool join --quiet -o strip.png a.png b.png\n"
    "  --help              this text\n";

// Progress on standard error, one line rewritten in place.
class Console : public join::JobProgress {
public:
    // The clock starts with the object, so the seconds shown count from just before the job runs.
    explicit Console(bool showProgress)
        : showProgress_(showProgress), start_(std::chrono::steady_clock::now()) {}
    // When the job throws, the object is destroyed before an outer handler runs, so an error
    // message starts on a line of its own and not behind the progress.
    ~Console() override { EndLine(); }

    void TilesPlaced(int32_t placed, int32_t total) override {
        if (!showProgress_) return;
        // The carriage return takes the cursor back to the start, so each call writes over the one
        // before. No newline is written, hence the flush and the note that a line is open.
        std::fprintf(stderr, "\rjoin: %d of %d images placed, %.1f s", placed, total, Elapsed());
        std::fflush(stderr);
        lineOpen_ = true;
    }
    // The save follows the last placed image on the same line.
    void Saving(int32_t percent) override {
        if (!showProgress_) return;
        // The sequence at the end clears the rest of the line, where a longer text written before
        // would otherwise still show. The doubled percent sign prints one.
        std::fprintf(stderr, "\rjoin: saving, %3d%% of rows written, %.1f s\033[K", percent, Elapsed());
        std::fflush(stderr);
        lineOpen_ = true;
    }
    void EndLine() {
        // The newline is written only for an open line, so the call after the job and the one in
        // the destructor together give one newline at most.
        if (lineOpen_) std::fputc('\n', stderr);
        lineOpen_ = false;
    }

private:
    double Elapsed() const {
        // A steady clock is used because setting the system's time during a long join would make
        // the seconds jump.
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

    // When false, both progress methods return at once, lineOpen_ stays false, and EndLine writes
    // nothing either.
    bool showProgress_;
    bool lineOpen_ = false;
    std::chrono::steady_clock::time_point start_;
};

std::string SizeText(join::TileSize size) {
    return std::to_string(size.Width) + " x " + std::to_string(size.Height);
}

// The job's text, then both sizes and what would join them.
std::string MismatchLine(const join::TileMismatch& mismatch, bool mixed) {
    std::string line = DisplayName(mismatch.File) + ": " + join::text::SizeErrorText + ": " +
                       SizeText(mismatch.Size) + " pixels, ";
    // With --mixed different sizes are allowed, so the size that disagrees is the one planned from
    // this file's own header. Without it the planned size is that of the first file, which is
    // named together with the option that would help.
    if (mixed) return line + "its header said " + SizeText(mismatch.Planned);
    return line + DisplayName(mismatch.FirstFile) + " has " + SizeText(mismatch.Planned) +
           "; --mixed joins images of different sizes";
}

// A map is written only after OUT was read back, and never over OUT or an input.
int CheckMapFile(const JoinArguments& arguments) {
    namespace fs = std::filesystem;
    const std::string& map = arguments.Options.MapFile;
    // An output that cannot be read back, such as a pipe, rules out a map, as the map is written
    // only after that reading.
    if (!files::CanBeReadBack(arguments.Output)) return Failed(files::text::CannotReadBack(arguments.Output));
    // The second test compares the names as text after making them absolute and removing . and ..
    // parts, so it also works for a file that does not exist yet: x/../a.json and a.json are the
    // same.
    const auto same = [](const std::string& a, const std::string& b) {
        return files::SameFile(a, b) || fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal();
    };
    if (same(map, arguments.Output)) return UsageError("--map names OUT itself", JoinUsage);
    // An input of - is standard input and names no file, so it is left out.
    for (const std::string& input : arguments.Inputs)
        if (input != "-" && same(map, input)) return UsageError("--map names an input: " + input, JoinUsage);
    return ExitOk;
}

// Frames of the JSON layouts are known by their file names, which a JSON text must be
// able to hold, and a hash by name holds each name once.
int CheckFrameNames(const JoinArguments& arguments) {
    const join::MapFormat layout = arguments.Options.MapLayout;
    // The plain map has neither rule. This is also the way out when no map is asked for, since
    // --format without --map was refused before.
    if (layout == join::MapFormat::Strip) return ExitOk;
    const std::string& map = arguments.Options.MapFile;
    // Tests the name as the map would hold it, seen from the map's folder. Both paths are made
    // absolute first, so that they are compared from the same starting point.
    if (!join::IsUtf8(join::NameFromMap(std::filesystem::absolute(map).string(),
                                        std::filesystem::absolute(arguments.Output).string())))
        return Failed(DisplayName(arguments.Output) + ": the name is not UTF-8, which a JSON map cannot hold");
    // Each frame name leads to the first input that has it. The pointers go into arguments.Inputs,
    // which must not change while they are in use.
    std::map<std::string, const std::string*> names;
    for (const std::string& input : arguments.Inputs) {
        const std::string name = join::FrameNameOf(input);
        if (!join::IsUtf8(name))
            return Failed(DisplayName(input) + ": the name is not UTF-8, which a JSON map cannot hold");
        // emplace leaves an entry that is already there as it is, so for a second input of the
        // same name at->second is still the first one, and the message can name both.
        const auto [at, added] = names.emplace(name, &input);
        // A list may hold the same name twice, so for --format array the repetition is let
        // through.
        if (!added && layout == join::MapFormat::Hash)
            return UsageError("two inputs are named " + name + ": " + *at->second + " and " + input +
                                  "; --format hash keys the frames by name",
                              JoinUsage);
    }
    return ExitOk;
}

int RunJoin(const Arguments& args) {
    JoinArguments arguments;
    // An error has been reported by the time the status comes back, so it is only passed on. The
    // checks that follow keep one order: arguments first, then the outputs, and the inputs are
    // opened by the job at the end.
    if (const int status = ParseJoinArguments(args, arguments); status != ExitOk) return status;
    const bool withMap = !arguments.Options.MapFile.empty();
    if (withMap)
        if (const int status = CheckMapFile(arguments); status != ExitOk) return status;
    // Runs without a map too and then returns at once, as the layout is Strip.
    if (const int status = CheckFrameNames(arguments); status != ExitOk) return status;

    // Only a file can be read back before the sources go; say so before reading any.
    const std::string& output = arguments.Output;
    // With --map this was checked above; here it is for sources deleted without one. Deleting
    // depends on reading the output back, so standard output or a pipe is refused before any work
    // is done.
    if (arguments.DeleteSources && !files::CanBeReadBack(output)) return Failed(files::text::CannotReadBack(output));

    // Inputs are resolved against the working folder, absolute ones stand for themselves.
    const std::string folder = std::filesystem::current_path().string();
    // The job gets full paths throughout, apart from - for standard output, so it does not depend
    // on the working folder.
    join::StripJob job;
    for (const std::string& input : arguments.Inputs)
        job.Inputs.push_back((std::filesystem::path(folder) / InputPath(input)).string());
    // The copy comes before the lines that set MapWriter and MapFile; after them it would
    // overwrite both.
    job.Options = arguments.Options;
    job.Options.MapWriter = {"pngtool", PNGTOOL_VERSION};
    // The - has to stay as it is: made absolute it would become a file called - in the working
    // folder.
    job.Output = output == "-" ? output : std::filesystem::absolute(output).string();
    job.DeleteSources = arguments.DeleteSources;
    job.TrashSources = arguments.TrashSources;
    // Map names are relative to the map's folder; "-" is standard output, seen from here.
    if (withMap && arguments.Options.MapFile != "-")
        job.Options.MapFile = std::filesystem::absolute(arguments.Options.MapFile).string();

    // Every output's folder is checked before any input is read: a failure writes nothing.
    Concerning(job.Output, [&job] { files::CheckReplaceable(job.Output); });
    // The map is written last, so a folder that cannot take it is found here and not after the
    // strip has been saved.
    if (withMap) Concerning(job.Options.MapFile, [&job] { files::CheckReplaceable(job.Options.MapFile); });

    // Progress rewrites its line with control characters, which would only clutter a log, so it is
    // shown just when standard error is a terminal and --quiet was not given.
    Console console(!arguments.Quiet && ::isatty(STDERR_FILENO) == 1);
    const join::StripJobResult result = join::RunStripJob(job, &console);
    // Closes the progress line before the messages below; the destructor would do it only after
    // them.
    console.EndLine();
    // Sizes that do not fit come back in the result and not as an exception, so they have to be
    // tested before the rest of it is used.
    if (result.Mismatch) return Failed(MismatchLine(*result.Mismatch, job.Options.Layout.MixedSizes));
    // The strip stays; every source that could not go is named with the reason.
    for (const join::DeleteFailure& failure : result.NotDeleted)
        Failed(WithReason(DisplayName(failure.File) + ": " + text::CannotDeleteSource, failure.Reason));
    // One source left behind is enough for a failed status, although the strip itself was saved.
    return result.NotDeleted.empty() ? ExitOk : ExitFailed;
}

}  // namespace

int Join(const Arguments& args) {
    // Help is answered before the arguments are parsed, so it asks for neither -o nor inputs.
    if (IsHelp(args)) {
        Print(JoinHelp);
        return ExitOk;
    }
    return Guarded([&args] { return RunJoin(args); });
}

}  // namespace tool

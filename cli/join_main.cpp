// pngtool join: the window's join command on a host made of the command line.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/join/folder_host.h"
#include "app/join/join_command.h"
#include "app/files/safe_file.h"
#include "cli/join_arguments.h"
#include "cli/tool.h"

using namespace pngcodec;

namespace tool {

namespace {

constexpr const char* JoinHelp =
    "Usage: pngtool join [OPTIONS] -o OUT IN1 [IN2 ...]\n"
    "\n"
    "Draws the PNG images IN1, IN2, ... side by side from left to right, in the order\n"
    "given, and saves the strip as the 24-bit PNG file OUT. All images must have the\n"
    "same size unless --mixed. OUT is replaced only when it was written completely.\n"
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
    "\n"
    "Encoding of OUT (default: zlib level 7, every row Sub-filtered, not interlaced):\n"
    "  --level N           deflate level 0 to 9\n"
    "                      $ pngtool join --level 9 -o strip.png a.png b.png\n"
    "  --filters LIST      row filters to choose from, comma separated, of\n"
    "                      none,sub,up,average,paeth\n"
    "                      $ pngtool join --filters up,paeth -o strip.png a.png b.png\n"
    "  --interlace 0|1     0 none, 1 Adam7\n"
    "                      $ pngtool join --interlace 1 -o strip.png a.png b.png\n"
    "  --fast              compress with a fast deflater, rows Up-filtered unless\n"
    "                      --filters is given: saves several times faster, OUT a\n"
    "                      few percent larger or smaller\n"
    "                      $ pngtool join --fast -o strip.png a.png b.png\n"
    "  --small             the smallest file: each row's filter chosen among all\n"
    "                      five, deflate level 9; slower. Not with --level,\n"
    "                      --filters or --fast\n"
    "                      $ pngtool join --small -o shots.png shot1.png shot2.png\n"
    "\n"
    "  --delete-sources    delete the inputs after OUT was written and read back\n"
    "                      (refused when OUT is not a regular file)\n"
    "                      $ pngtool join --delete-sources -o ../strip.png *.png\n"
    "  --quiet             no progress on standard error\n"
    "                      $ pngtool join --quiet -o strip.png a.png b.png\n"
    "  --help              this text\n";

// The inputs, all selected, in the order given.
class InputList : public join::FileList, public join::SelectionCounter {
public:
    InputList(std::string directory, std::vector<std::string> inputs)
        : directory_(std::move(directory)), inputs_(std::move(inputs)),
          selected_(inputs_.size(), 1), count_(static_cast<int32_t>(inputs_.size())) {}

    std::string Directory() const override { return directory_; }
    int32_t Count() const override { return static_cast<int32_t>(inputs_.size()); }
    std::string Item(int32_t index) const override {
        Check(index);
        return inputs_[static_cast<size_t>(index)];
    }
    bool Selected(int32_t index) const override {
        Check(index);
        return selected_[static_cast<size_t>(index)] != 0;
    }
    void Deselect(int32_t index) override {
        Check(index);
        selected_[static_cast<size_t>(index)] = 0;
    }
    void Refresh() override { selected_.assign(inputs_.size(), 0); }
    int32_t SelectedCount() const override { return count_; }

private:
    void Check(int32_t index) const {
        if (index < 0 || index >= Count()) join::RaiseListIndexError(index);
    }

    std::string directory_;
    std::vector<std::string> inputs_;
    std::vector<uint8_t> selected_;
    int32_t count_;
};

class Options : public join::CheckBox, public join::SavePrompt {
public:
    Options(bool deleteSources, std::string output)
        : deleteSources_(deleteSources), output_(std::move(output)) {}
    bool Checked() const override { return deleteSources_; }
    void SetInitialDir(const std::string&) override {}
    bool Execute() override { return true; }
    std::string FileName() const override { return output_; }

private:
    bool deleteSources_;
    std::string output_;
};

// The confirmation is implied; the command's error box becomes a line on standard error.
class Console : public join::MessageBoxes, public join::EventPump, public join::ProgressSink {
public:
    explicit Console(bool showProgress)
        : showProgress_(showProgress), start_(std::chrono::steady_clock::now()) {}
    ~Console() override { EndLine(); }

    bool Confirm(const std::string&, const std::string&) override { return true; }
    void ShowError(const std::string& text, const std::string&) override {
        EndLine();
        Failed(text);
    }
    void ShowFileError(const std::string& file, const std::string& text, const std::string&) override {
        EndLine();
        Failed(DisplayName(file) + ": " + text);
    }
    void ProcessMessages() override {}
    void Progress(int32_t placed, int32_t total) override {
        if (!showProgress_) return;
        std::fprintf(stderr, "\rjoin: %d of %d images placed, %.1f s", placed, total, Elapsed());
        std::fflush(stderr);
        lineOpen_ = true;
    }
    // The save follows the last placed image on the same line.
    void Saving(int32_t percent) override {
        if (!showProgress_) return;
        std::fprintf(stderr, "\rjoin: saving, %3d%% of rows written, %.1f s\033[K", percent, Elapsed());
        std::fflush(stderr);
        lineOpen_ = true;
    }
    void EndLine() {
        if (lineOpen_) std::fputc('\n', stderr);
        lineOpen_ = false;
    }

private:
    double Elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

    bool showProgress_;
    bool lineOpen_ = false;
    std::chrono::steady_clock::time_point start_;
};

// A map is written only after OUT was read back, and never over OUT or an input.
int CheckMapFile(const JoinArguments& arguments) {
    namespace fs = std::filesystem;
    const std::string& map = arguments.Options.MapFile;
    if (!files::CanBeReadBack(arguments.Output)) return Failed(files::text::CannotReadBack(arguments.Output));
    const auto same = [](const std::string& a, const std::string& b) {
        return files::SameFile(a, b) || fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal();
    };
    if (same(map, arguments.Output)) return UsageError("--map names OUT itself", JoinUsage);
    for (const std::string& input : arguments.Inputs)
        if (same(map, input)) return UsageError("--map names an input: " + input, JoinUsage);
    return ExitOk;
}

int RunJoin(const Arguments& args) {
    JoinArguments arguments;
    if (const int status = ParseJoinArguments(args, arguments); status != ExitOk) return status;
    const bool withMap = !arguments.Options.MapFile.empty();
    if (withMap)
        if (const int status = CheckMapFile(arguments); status != ExitOk) return status;

    // Only a file can be read back before the sources go; say so before reading any.
    const std::string& output = arguments.Output;
    if (arguments.DeleteSources && !files::CanBeReadBack(output)) return Failed(files::text::CannotReadBack(output));

    // Inputs are resolved against the working folder, absolute ones stand for themselves.
    const std::string folder = std::filesystem::current_path().string();
    const std::string saved = output == "-" ? output : std::filesystem::absolute(output).string();

    InputList list(folder, std::move(arguments.Inputs));
    Options options(arguments.DeleteSources, saved);
    Console console(!arguments.Quiet && ::isatty(STDERR_FILENO) == 1);
    join::DiskFileDeleter deleter;
    join::JoinHost host{list, list, options, console, options, console, deleter, &console};
    host.Options = arguments.Options;
    // Map names are relative to the map's folder; "-" is standard output, seen from here.
    if (withMap && arguments.Options.MapFile != "-")
        host.Options.MapFile = std::filesystem::absolute(arguments.Options.MapFile).string();
    join::JoinCommand command(host);
    join::JoinOutcome outcome;
    try {
        outcome = command.Run();
    } catch (...) {
        console.EndLine();
        throw;
    }
    console.EndLine();
    return outcome == join::JoinOutcome::Saved ? ExitOk : ExitFailed;
}

}  // namespace

int Join(const Arguments& args) {
    if (IsHelp(args)) {
        std::fputs(JoinHelp, stdout);
        return ExitOk;
    }
    return Guarded([&args] { return RunJoin(args); });
}

}  // namespace tool

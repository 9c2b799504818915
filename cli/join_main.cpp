// pngtool join: the window's join command on a host made of the command line.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/join/folder_host.h"
#include "app/join/join_command.h"
#include "app/files/safe_file.h"
#include "cli/tool.h"

namespace tool {

namespace {

constexpr const char* JoinUsage = "Usage: pngtool join [--delete-sources] [--fast] [--quiet] -o OUT IN1 [IN2 ...]";
constexpr const char* JoinHelp =
    "Usage: pngtool join [--delete-sources] [--fast] [--quiet] -o OUT IN1 [IN2 ...]\n"
    "\n"
    "Draws the PNG images IN1, IN2, ... side by side from left to right, in the order\n"
    "given, and saves the strip as the 24-bit PNG file OUT. All images must have the\n"
    "same size. OUT is replaced only when it was written completely.\n"
    "\n"
    "  -o OUT              the file to write; - for standard output. A device, a\n"
    "                      named pipe or /dev/stdout is written as it is, not replaced\n"
    "  --delete-sources    delete the inputs after OUT was written and read back\n"
    "                      (refused when OUT is not a regular file)\n"
    "  --fast              compress with a fast deflater: saves several times faster,\n"
    "                      OUT a few percent larger or smaller (default: zlib level 7)\n"
    "  --quiet             no progress on standard error\n"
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

int RunJoin(const Arguments& args) {
    bool deleteSources = false;
    bool quiet = false;
    bool fast = false;
    bool haveOutput = false;
    std::string output;
    std::vector<std::string> inputs;
    bool optionsEnd = false;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            inputs.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--delete-sources") {
            deleteSources = true;
        } else if (arg == "--fast") {
            fast = true;
        } else if (arg == "--quiet" || arg == "-q") {
            quiet = true;
        } else if (arg == "-o") {
            if (haveOutput) return UsageError("-o given twice", JoinUsage);
            if (k + 1 >= args.size()) return UsageError("-o needs a file name", JoinUsage);
            output = args[++k];
            haveOutput = true;
        } else {
            return UsageError("unknown option '" + arg + "'", JoinUsage);
        }
    }
    if (!haveOutput || output.empty()) return UsageError("no output file (-o OUT)", JoinUsage);
    if (inputs.empty()) return UsageError("no input files", JoinUsage);
    for (const std::string& input : inputs)
        if (input.empty()) return UsageError("an empty input name", JoinUsage);

    // Only a file can be read back before the sources go; say so before reading any.
    if (deleteSources && !files::CanBeReadBack(output)) return Failed(files::text::CannotReadBack(output));

    // Inputs are resolved against the working folder, absolute ones stand for themselves.
    const std::string folder = std::filesystem::current_path().string();
    const std::string saved = output == "-" ? output : std::filesystem::absolute(output).string();

    InputList list(folder, std::move(inputs));
    Options options(deleteSources, saved);
    Console console(!quiet && ::isatty(STDERR_FILENO) == 1);
    join::DiskFileDeleter deleter;
    join::JoinHost host{list, list, options, console, options, console, deleter, &console};
    host.Options.Encoding.Fast = fast;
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

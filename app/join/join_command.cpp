#include "app/join/join_command.h"

#include <exception>
#include <filesystem>
#include <vector>

#include "platform/exceptions.h"

using namespace pngcodec;

namespace join {

void RaiseListIndexError(int32_t index) {
    throw EListError(platform_text::ListIndexOutOfBounds(index));
}

namespace {

// The folder with exactly one trailing separator.
std::string FolderPathOf(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// An item is a name in the folder, or a path of its own when it is absolute.
std::string PathOf(const std::string& folderPath, const std::string& item) {
    return (std::filesystem::path(folderPath) / item).string();
}

// The window's selection as the job's tiles: read live, so that what the user changes
// while the events are let through is what the job sees next.
class SelectionSource : public TileSource {
public:
    SelectionSource(FileList& files, JoinHost& host, std::string folderPath)
        : files_(files), host_(host), folderPath_(std::move(folderPath)) {}

    int32_t Count() const override { return host_.SelectedCount(); }
    std::optional<SourceItem> Next(int32_t from) const override {
        for (int32_t i = std::max(from, 0); i < files_.Count(); ++i)
            if (files_.Selected(i)) return SourceItem{i, PathOf(folderPath_, files_.Item(i))};
        return std::nullopt;
    }
    void TilePlaced() override { host_.ProcessMessages(); }

    // The selected items' paths as the list stands now.
    std::vector<std::string> SelectedPaths() const {
        std::vector<std::string> paths;
        for (std::optional<SourceItem> item = Next(0); item; item = Next(item->Position + 1))
            paths.push_back(item->Path);
        return paths;
    }

private:
    FileList& files_;
    JoinHost& host_;
    std::string folderPath_;
};

}  // namespace

JoinOutcome JoinCommand::Run() {
    if (running_) return JoinOutcome::Busy;
    running_ = true;
    host_.RunningChanged();
    struct Reset {
        JoinCommand& command;
        ~Reset() {
            command.running_ = false;
            command.host_.RunningChanged();
        }
    } reset{*this};
    return RunOnce();
}

JoinOutcome JoinCommand::RunOnce() {
    if (!host_.Confirm(text::ConfirmText, text::ConfirmCaption)) return JoinOutcome::Declined;

    const std::string directory = files_.Directory();
    const std::string folderPath = FolderPathOf(directory);
    SelectionSource selection(files_, host_, folderPath);
    // Without a selection the list's own error ends the run, as a test past its end would.
    if (!selection.Next(0)) RaiseListIndexError(files_.Count());

    StripJob job;
    job.Tiles = &selection;
    job.Options = options_;
    StripJobRun run(job, &host_);
    if (run.Compose()) {
        host_.ShowError(text::SizeErrorText, text::SizeErrorCaption);
        return JoinOutcome::SizeMismatch;
    }

    host_.SetInitialDir(folderPath);
    if (!host_.ExecuteSave()) return JoinOutcome::Cancelled;
    const std::string saved = host_.SaveFileName();
    job.DeleteSources = host_.DeleteSourcesChecked();

    std::exception_ptr failure;
    host_.RunSave([&] {
        try {
            run.Save(saved);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
    run.WriteMap();

    // A folder changed during the run lists other files under the same names: the
    // selection no longer stands for this run's sources.
    if (job.DeleteSources && files_.Directory() == directory) run.DeleteSources(selection.SelectedPaths(), host_);
    files_.Refresh();
    for (int32_t k = 0, count = files_.Count(); k < count; ++k) files_.Deselect(k);
    return JoinOutcome::Saved;
}

}  // namespace join

#include "app/join/join_command.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "app/files/safe_file.h"
#include "app/join/size_probe.h"
#include "app/join/sprite_map.h"
#include "app/join/strip_canvas.h"
#include "app/join/tile_loader.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

using namespace pngcodec;

namespace join {

std::string text::SavedSizeDiffers(int32_t readWidth, int32_t readHeight, int32_t width, int32_t height) {
    return "lida com " + std::to_string(readWidth) + " x " + std::to_string(readHeight) + " pixels, gravada com " +
           std::to_string(width) + " x " + std::to_string(height);
}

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

// Decoding goes two files at a time while a decoded image costs little: when the
// loader has the file due, it starts on the one after next, which will be due while
// this thread decodes the next; otherwise it starts on the next while this thread
// decodes the one due. So at most two decoded images exist at a time.
constexpr int64_t LookAheadStoreBytes = 16 << 20;

std::unique_ptr<TPNGObject> TakeTile(TileLoader& loader, FileList& files, const std::string& folderPath,
                                     int32_t index, bool lookAhead) {
    const std::string path = PathOf(folderPath, files.Item(index));
    std::string upcoming[2];  // the next two selected files, as the list stands now
    int found = 0;
    for (int32_t k = index + 1; k < files.Count() && found < 2; ++k)
        if (files.Selected(k)) upcoming[found++] = PathOf(folderPath, files.Item(k));

    if (loader.Expects(path)) {
        std::unique_ptr<TPNGObject> image = loader.Take(path);
        if (lookAhead && found == 2) loader.Expect(upcoming[1]);
        return image;
    }
    // A guess that is not the next file either: the selection changed under it.
    if (found == 0 || !loader.Expects(upcoming[0])) loader.Drop();
    if (lookAhead && found > 0) loader.Expect(upcoming[0]);
    return loader.Take(path);
}

// The sizes the layout is planned for: every tile the first image's size, or with
// mixed sizes each selected file's own, read from its header before its turn.
std::vector<TileSize> PlannedSizes(const LayoutOptions& options, FileList& files, const std::string& folderPath,
                                   int32_t first, TileSize firstSize, int32_t count) {
    std::vector<TileSize> sizes(static_cast<size_t>(std::max(count, 1)), firstSize);
    if (!options.MixedSizes) return sizes;
    size_t k = 1;
    for (int32_t i = first + 1; i < files.Count() && k < sizes.size(); ++i)
        if (files.Selected(i)) sizes[k++] = ProbeTileSize(PathOf(folderPath, files.Item(i)));
    return sizes;
}

void ApplySettings(TPNGObject& strip, const SaveSettings& settings) {
    strip.DeflateLevel = settings.DeflateLevel;
    strip.FilterSet = settings.FilterSet;
    strip.InterlaceSetting = settings.Interlace;
    strip.FastDeflate = settings.Fast;
}

void WriteSpriteMap(const std::string& mapFile, const std::string& saved, int32_t width, int32_t height,
                    std::vector<Sprite> sprites) {
    for (Sprite& sprite : sprites) sprite.File = NameFromMap(mapFile, sprite.File);
    const std::string json = SpriteMapJson(NameFromMap(mapFile, saved), width, height, sprites);
    try {
        ::files::ReplaceFile(mapFile, [&json](TStream& stream) {
            stream.Write(json.data(), static_cast<int64_t>(json.size()));
        });
    } catch (Exception& error) {
        if (error.File().empty()) error.SetFile(mapFile);
        throw;
    }
}

// Reads the file just written back with the codec: it must be a PNG of the strip's
// size. The strip may be larger than the reader takes from other files; that size
// was held in memory a moment ago, so its limits are lifted for this read alone.
void CheckWritten(const std::string& path, int32_t width, int32_t height) {
    std::string reason;
    try {
        TPNGObject image;
        image.ExpectImageSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        image.LoadFromFile(path);
        if (image.GetWidth() != width || image.GetHeight() != height)
            reason = text::SavedSizeDiffers(image.GetWidth(), image.GetHeight(), width, height);
    } catch (const Exception& error) {
        reason = error.Message();
    } catch (const std::bad_alloc&) {
        reason = pnglang::EPNGOutMemoryText;
    }
    if (!reason.empty()) throw ESavedFileCheck(std::string(text::SavedFileCheckText) + ": " + reason);
}

}  // namespace

JoinOutcome JoinCommand::Run() {
    if (running_) return JoinOutcome::Busy;
    running_ = true;
    if (host_.Progress) host_.Progress->RunningChanged();
    struct Reset {
        JoinCommand& command;
        ~Reset() {
            command.running_ = false;
            if (command.host_.Progress) command.host_.Progress->RunningChanged();
        }
    } reset{*this};
    return RunOnce();
}

JoinOutcome JoinCommand::RunOnce() {
    FileList& files = host_.Files;
    const JoinOptions& options = host_.Options;
    // Owned by this run only and released on every way out.
    std::unique_ptr<StripCanvas> canvas = MakeStripCanvas(options.Layout.Fill);

    if (!host_.Boxes.Confirm(text::ConfirmText, text::ConfirmCaption)) return JoinOutcome::Declined;

    const std::string directory = files.Directory();
    const std::string folderPath = FolderPathOf(directory);

    // The list raises its index error at the end of a list without selection.
    int32_t i = 0;
    while (!files.Selected(i)) {
        if (i >= files.Count()) RaiseListIndexError(i);
        ++i;
    }

    // The first image fixes the tile size (of every tile unless sizes may differ),
    // and with it whether later files are decoded ahead of their turn.
    TileLoader loader;
    const std::string firstPath = PathOf(folderPath, files.Item(i));
    std::unique_ptr<TPNGObject> image = loader.Take(firstPath);
    const bool lookAhead = int64_t{image->GetWidth()} * image->GetHeight() * 4 <= LookAheadStoreBytes;
    const TileSize firstSize = canvas->Stage(std::move(image));

    const Layout layout(options.Layout, PlannedSizes(options.Layout, files, folderPath, i, firstSize,
                                                     host_.Selection.SelectedCount()));
    canvas->Start(layout);
    canvas->Put(layout.Tile(0));
    std::vector<Sprite> sprites;
    if (!options.MapFile.empty()) sprites.push_back({firstPath, layout.Tile(0)});
    if (host_.Progress) host_.Progress->Progress(1, host_.Selection.SelectedCount());

    // Count and selection are read anew at every test: the event pump may change them.
    ++i;
    int32_t j = 1;
    while (i < files.Count() && j < host_.Selection.SelectedCount()) {
        if (files.Selected(i)) {
            const std::string path = PathOf(folderPath, files.Item(i));
            const TileSize size = canvas->Stage(TakeTile(loader, files, folderPath, i, lookAhead));
            // The layout holds the count and sizes it was planned for; a count changed
            // since would place tiles elsewhere.
            if (host_.Selection.SelectedCount() != layout.Count() || !layout.Fits(j, size.Width, size.Height)) {
                host_.Boxes.ShowFileError(path, text::SizeErrorText, text::SizeErrorCaption);
                return JoinOutcome::SizeMismatch;
            }
            canvas->Put(layout.Tile(j));
            if (!options.MapFile.empty()) sprites.push_back({path, layout.Tile(j)});
            if (host_.Progress) host_.Progress->Progress(j + 1, host_.Selection.SelectedCount());
            host_.Events.ProcessMessages();
            ++j;
        }
        ++i;
    }
    canvas->DonePlacing();

    host_.Save.SetInitialDir(folderPath);
    if (!host_.Save.Execute()) return JoinOutcome::Cancelled;
    const std::string saved = host_.Save.FileName();
    const bool deleteSources = host_.DeleteSources.Checked();
    // Sources are deleted, and a map written, only when the strip reads back as written.
    const bool check = deleteSources || !options.MapFile.empty();

    {
        std::unique_ptr<TPNGObject> strip = canvas->TakeImage();
        canvas.reset();
        const int32_t width = strip->GetWidth();
        const int32_t height = strip->GetHeight();
        ApplySettings(*strip, options.Encoding);
        if (host_.Progress) strip->OnProgress = [this](int32_t percent) { host_.Progress->Saving(percent); };
        auto write = [&strip](TStream& stream) {
            strip->SaveToStream(stream);
            strip.reset();
        };
        std::exception_ptr failure;
        auto save = [&] {
            try {
                if (check)
                    ::files::ReplaceFile(saved, write, [&](const std::string& path) { CheckWritten(path, width, height); });
                else
                    ::files::ReplaceFile(saved, write);
            } catch (Exception& error) {
                if (error.File().empty()) error.SetFile(saved);
                failure = std::current_exception();
            } catch (...) {
                failure = std::current_exception();
            }
        };
        if (host_.Saver) host_.Saver->RunSave(save);
        else save();
        if (failure) std::rethrow_exception(failure);
        if (!options.MapFile.empty()) WriteSpriteMap(options.MapFile, saved, width, height, std::move(sprites));
    }

    // A folder changed during the run lists other files under the same names: the
    // selection no longer stands for this run's sources.
    if (deleteSources && files.Directory() == directory) {
        for (int32_t k = 0; k < files.Count(); ++k) {
            if (!files.Selected(k)) continue;
            const std::string path = PathOf(folderPath, files.Item(k));
            if (::files::SameFile(path, saved)) continue;  // never the file just written
            host_.Deleter.DeleteFile(path);
        }
    }
    files.Refresh();
    for (int32_t k = 0, count = files.Count(); k < count; ++k) files.Deselect(k);
    return JoinOutcome::Saved;
}

}  // namespace join

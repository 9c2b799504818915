/*
 * Takes a join job through its steps: compose and save the strip, write its map, then delete the
 * inputs if asked. Deletion comes last, so a mismatch or a raised failure ends the run with the
 * inputs still in place. The steps share what the run recorded: the placed tiles, the strip's size
 * and the saved path.
 */
#include "app/join/strip_job.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/files/safe_file.h"
#include "app/files/standard_input.h"
#include "app/files/trash.h"
#include "app/join/strip_canvas.h"

namespace join {

namespace {

// Null when the job brings its own source, which the run then uses without owning.
std::unique_ptr<TileSource> OwnSource(const StripJob& job) {
    if (job.Tiles) return nullptr;
    return std::make_unique<PathListSource>(job.Inputs);
}

}  // namespace

bool DiskFileDeleter::DeleteFile(const std::string& path, std::string& reason) {
    if (::unlink(path.c_str()) == 0) return true;
    // errno is read at once, before another call can change it.
    reason = std::strerror(errno);
    return false;
}

bool TrashFileDeleter::DeleteFile(const std::string& path, std::string& reason) {
    return files::TrashOrDelete(path, reason);
}

// ownSource_ is declared before source_ and so is built first, which the reference needs. The job
// is held by reference too and must outlive the run.
StripJobRun::StripJobRun(const StripJob& job, JobProgress* progress)
    : job_(job), progress_(progress), ownSource_(OwnSource(job)), source_(job.Tiles ? *job.Tiles : *ownSource_) {}

// Defined here, where StripCanvas is a complete type that unique_ptr can delete.
StripJobRun::~StripJobRun() = default;

void StripJobRun::WriteMap() {
    const JoinOptions& options = job_.Options;
    if (options.MapFile.empty() || mapWritten_) return;
    // Set before writing, so a second call does nothing even if the first one raised.
    mapWritten_ = true;
    if (options.MapLayout == MapFormat::Strip) {
        SaveSpriteMap(options.MapFile, saved_, width_, height_, placed_);
        return;
    }
    const AtlasLayout layout = options.MapLayout == MapFormat::Hash ? AtlasLayout::Hash : AtlasLayout::Array;
    SaveAtlasMap(options.MapFile, saved_, width_, height_, placed_, layout, options.MapWriter,
                 options.Layout.Fill.Transparent ? "RGBA8888" : "RGB888");
}

std::vector<DeleteFailure> StripJobRun::DeleteSources(const std::vector<std::string>& paths,
                                                      FileDeleter& deleter) const {
    std::vector<DeleteFailure> failures;
    for (const std::string& path : paths) {
        if (files::SameFile(path, saved_)) continue;  // never the file just written
        if (files::IsStandardInput(path)) continue;   // nothing on disk to delete
        std::string reason;
        if (!deleter.DeleteFile(path, reason)) failures.push_back({path, reason});
    }
    return failures;
}

StripJobResult RunStripJob(const StripJob& job, JobProgress* progress) {
    StripJobRun run(job, progress);
    StripJobResult result;
    result.Mismatch = run.ComposeAndSave(job.Output);
    if (result.Mismatch) return result;
    run.WriteMap();
    if (job.DeleteSources) {
        std::vector<std::string> sources;
        // A repeated path would fail on its second deletion, the file being gone, and be reported
        // in NotDeleted.
        for (const Sprite& tile : run.Placed())  // an input given twice goes once
            if (std::find(sources.begin(), sources.end(), tile.File) == sources.end()) sources.push_back(tile.File);
        DiskFileDeleter disk;
        TrashFileDeleter trash;
        // The cast gives both branches the common type FileDeleter.
        result.NotDeleted = run.DeleteSources(sources, job.TrashSources ? static_cast<FileDeleter&>(trash) : disk);
    }
    return result;
}

}  // namespace join

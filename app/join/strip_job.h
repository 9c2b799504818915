// A join as a plain job: the inputs, the options, the output and whether the sources
// go afterwards, run through named steps. The command line runs all steps at once;
// the window runs them one by one, asking its user between them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/join/join_options.h"
#include "app/join/layout.h"
#include "app/join/sprite_map.h"
#include "app/join/tile_source.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace join {

using pngcodec::Exception;
using pngcodec::TStream;

class StripCanvas;

namespace text {
// A tile of another size than the layout planned for it.
inline constexpr const char* SizeErrorText = "Todas as imagens devem ter o mesmo tamanho";
// The strip file could not be read back as the image just written; the reason follows.
inline constexpr const char* SavedFileCheckText =
    "A imagem gravada não pôde ser conferida; nada foi salvo nem excluído";
// The reason when the file read back has another size than the strip.
std::string SavedSizeDiffers(int32_t readWidth, int32_t readHeight, int32_t width, int32_t height);
}  // namespace text

// The written strip did not read back as a valid PNG of the strip's size. The
// destination is left as it was and no source is deleted.
class ESavedFileCheck : public Exception {
public:
    using Exception::Exception;
};

struct StripJob {
    std::vector<std::string> Inputs;  // the tiles in this order ...
    TileSource* Tiles = nullptr;      // ... or, when set, taken from this source
    JoinOptions Options;
    std::string Output;  // the strip's file; "-" is standard output
    bool DeleteSources = false;
    bool TrashSources = false;  // with DeleteSources: to the trash (TrashFileDeleter)
    // A streamed strip with more tiles side by side than this closes their files
    // between bands; 0: DefaultOpenTiles().
    int32_t OpenTiles = 0;
};

// Files a streamed strip keeps open at once: 256, or half the process's descriptor
// limit when that is lower.
int32_t DefaultOpenTiles();

// Whether a job with these options composes and saves band by band (ComposeAndSave):
// every encoding but Adam7 interlacing, which needs every row at once, and the
// smallest file, which chooses from the whole image.
bool StreamsStrip(const JoinOptions& options);

// How far a job is. Both calls are optional to follow.
class JobProgress {
public:
    virtual ~JobProgress() = default;
    // Tiles on the strip so far, of the count the source has now.
    virtual void TilesPlaced(int32_t placed, int32_t total) { (void)placed, (void)total; }
    // Percent of the strip's rows written; called on the thread that saves.
    virtual void Saving(int32_t percent) { (void)percent; }
};

// A tile that is not the size the layout planned for it, or a source whose count
// changed after the layout was planned.
struct TileMismatch {
    std::string File;
    TileSize Size;
    std::string FirstFile;  // the file whose size the layout took
    TileSize Planned;       // the size planned at the tile's place
};

class FileDeleter {
public:
    virtual ~FileDeleter() = default;
    // Deletes one file; false with the system's reason when it could not.
    virtual bool DeleteFile(const std::string& path, std::string& reason) = 0;
};

// Deletes with unlink(2): files only, never a folder.
class DiskFileDeleter : public FileDeleter {
public:
    bool DeleteFile(const std::string& path, std::string& reason) override;
};

// Moves to the user's trash (files::TrashOrDelete): deleted for good only where no
// trash can take the file.
class TrashFileDeleter : public FileDeleter {
public:
    bool DeleteFile(const std::string& path, std::string& reason) override;
};

struct DeleteFailure {
    std::string File;
    std::string Reason;
};

// One run of a job. The steps go in order: Compose, Save, then WriteMap and
// DeleteSources as the job asks. A step that raises leaves the later ones undone.
class StripJobRun {
public:
    explicit StripJobRun(const StripJob& job, JobProgress* progress = nullptr);
    ~StripJobRun();
    StripJobRun(const StripJobRun&) = delete;
    StripJobRun& operator=(const StripJobRun&) = delete;

    // Plans the layout and draws every tile onto the strip. Returns the first tile
    // that does not fit; nothing is drawn further then. The source must have an input.
    std::optional<TileMismatch> Compose() { return Compose(true); }
    // Saves the strip to output, safely; read back first when a map or deletion
    // follows. Raises with output named in the failure.
    void Save(const std::string& output);
    // Compose and Save in one pass when StreamsStrip: the layout planned from every
    // input's header (a tile of another size is returned before anything is written),
    // then each band of rows drawn from the inputs' rows as they are read and written
    // at once, so that only a band and each open input's reader are held; nothing is
    // held whole, so the store limit does not bound the strip. Otherwise Compose, then
    // Save. Raises as those do, with output or the input concerned named.
    //
    // Whatever way it takes, the answer is the one of Compose then Save: when the
    // streamed strip fails or finds a tile of another size, the tiles are loaded again
    // one after another, each whole and drawn before its size is compared, as Compose
    // does, and the first failure or mismatch found so is the one given (the streamed
    // one when there is none).
    std::optional<TileMismatch> ComposeAndSave(const std::string& output);
    // The sprite map of the saved strip, when the job asks for one. A map on standard
    // output ("-") is written by Save itself, before the strip takes its name; this
    // call then does nothing.
    void WriteMap();
    // Deletes each of paths but the saved strip itself; every one is tried.
    std::vector<DeleteFailure> DeleteSources(const std::vector<std::string>& paths, FileDeleter& deleter) const;

    // The inputs on the strip, in the order placed.
    const std::vector<Sprite>& Placed() const { return placed_; }

private:
    // Compose onto the strip; or, without strip, each tile drawn as it would be on a
    // strip of its own size (MakeCheckingCanvas), placing nothing and telling no one.
    std::optional<TileMismatch> Compose(bool strip);
    // ComposeAndSave band by band; see there.
    std::optional<TileMismatch> StreamAndSave(const std::string& output);
    // The strip written band by band to stream; see ComposeAndSave.
    void WriteBands(const Layout& layout, const std::vector<std::string>& files, TStream& stream);
    // Saves through write, read back first when a map or deletion follows.
    void Replace(const std::string& output, const std::function<void(TStream&)>& write);

    const StripJob& job_;
    JobProgress* progress_;
    std::unique_ptr<TileSource> ownSource_;
    TileSource& source_;
    std::unique_ptr<StripCanvas> canvas_;
    std::vector<Sprite> placed_;
    std::string saved_;
    bool mapWritten_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

struct StripJobResult {
    std::optional<TileMismatch> Mismatch;  // set when nothing was saved for it
    std::vector<DeleteFailure> NotDeleted;
};

// Every step of job in order: compose, save to job.Output, map, delete the inputs.
StripJobResult RunStripJob(const StripJob& job, JobProgress* progress = nullptr);

}  // namespace join

// The job's streamed compose and save: the layout planned from the inputs' headers,
// then the strip drawn a band of rows at a time from the inputs' rows as they are read,
// each band encoded at once. The pixels and bytes are those Compose and Save give.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <future>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "app/join/size_probe.h"
#include "app/join/strip_canvas.h"
#include "app/join/strip_job.h"
#include "app/join/tile_file.h"
#include "codec/drawn_rows.h"
#include "codec/format/pixel_format.h"
#include "codec/png_writer.h"
#include "codec/pnglang.h"
#include "platform/graphics.h"

using namespace pngcodec;

namespace join {

namespace {

// A band of about this many bytes of strip, and never more rows than this: enough to
// keep the per-band work small beside the rows' own.
constexpr int64_t BandBytes = 4 << 20;
constexpr int64_t MostBandRows = 64;

int32_t BandRows(int64_t rowBytes) {
    return static_cast<int32_t>(std::clamp<int64_t>(BandBytes / rowBytes, 1, MostBandRows));
}

// A failure while reading a tile names its file and, when the file says, why.
template <class F>
void AsTile(TileFile& file, F&& body) {
    try {
        body();
    } catch (Exception& error) {
        if (error.File().empty()) error.SetFile(file.Path());
        if (error.Reason().empty()) error.SetReason(file.ReadFailureReason());
        throw;
    } catch (const std::bad_alloc&) {
        RaiseOutOfResources({}, file.Path());
    }
}

// One input being drawn: its file and its rows.
struct OpenTile {
    int32_t Index = 0;
    std::unique_ptr<TileFile> File;
    std::unique_ptr<DrawnRows> Rows;
};

// The rows of one band: a 24-bit bitmap in the background colour where tiles are
// drawn, or RGBA rows clear where no tile is.
class Band {
public:
    Band(const Background& fill, int32_t width, int32_t rows) : fill_(fill), width_(width), rows_(rows) {
        if (fill.Transparent) {
            rgba_.resize(static_cast<size_t>(width) * 4 * static_cast<size_t>(rows));
            return;
        }
        // Pixels that cost nothing until written: Clear or the tiles write each one
        // before it is read.
        TBitmapInfo info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = rows;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        gdi::HBITMAP pixels = gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, nullptr);
        if (!pixels) throw std::bad_alloc();
        bitmap_.SetHandle(pixels);
        bitmap_.Canvas().BrushColor = static_cast<TColor>(gdi::RGB(fill.Red, fill.Green, fill.Blue));
    }

    void Clear() {
        if (fill_.Transparent) std::fill(rgba_.begin(), rgba_.end(), uint8_t{0});
        else bitmap_.Canvas().FillRect(bitmap_.Canvas().ClipRect());
    }

    // count rows of a tile, the first at band row y.
    void Put(DrawnRows& rows, int32_t count, int32_t x, int32_t y) {
        if (fill_.Transparent) rows.ReadNextRgba(count, RgbaRow(y) + int64_t{x} * 4, int64_t{width_} * 4);
        else rows.DrawNext(count, bitmap_.Canvas(), x, y);
    }
    // Whether Put with these arguments writes every one of the tile's pixels in the
    // band and touches nothing else, so that tiles that do may be put from two threads
    // at once.
    bool PutsOnlyItsPixels(const DrawnRows& rows, int32_t count, int32_t x, int32_t y) const {
        return fill_.Transparent || rows.DrawsRowsOnly(bitmap_, count, x, y);
    }

    // Row y of the strip, written as the next row.
    void Write(int32_t y, PngRowWriter& writer) {
        if (!fill_.Transparent) return writer.WriteBgrRow(bitmap_.ScanLine(y));
        std::memcpy(writer.Row(), RgbaRow(y), writer.RowBytes());
        writer.WriteRow();
    }

    int32_t Rows() const { return rows_; }
    int32_t Width() const { return width_; }

private:
    uint8_t* RgbaRow(int32_t y) { return rgba_.data() + int64_t{y} * width_ * 4; }

    Background fill_;
    int32_t width_;
    int32_t rows_;
    TBitmap bitmap_;
    std::vector<uint8_t> rgba_;
};

// Draws the strip's bands in order from the tiles the layout places: a tile is opened
// when the first band reaches it and closed after its last row.
class BandComposer {
public:
    // With twoThreads the tiles of a band are drawn on two threads.
    BandComposer(const Layout& layout, const std::vector<std::string>& files, int32_t bandRows, int32_t openBound,
                 bool twoThreads)
        : layout_(layout), files_(files), bandRows_(bandRows), openBound_(openBound), twoThreads_(twoThreads) {
        // Tiles in the order their first rows come.
        order_.resize(static_cast<size_t>(layout.Count()));
        for (int32_t k = 0; k < layout.Count(); ++k) order_[static_cast<size_t>(k)] = k;
        std::stable_sort(order_.begin(), order_.end(),
                         [&layout](int32_t a, int32_t b) { return layout.Tile(a).Y < layout.Tile(b).Y; });
        pieces_.reserve(order_.size());
        shared_.reserve(order_.size());
    }

    // The band of rows strip rows from top, ready to be written.
    void Compose(Band& band, int64_t top, int32_t rows) {
        while (next_ < order_.size() && layout_.Tile(order_[next_]).Y < top + rows) Open(order_[next_++]);
        // More tiles side by side than may be open: each gives up its file until its next band.
        closeBetweenBands_ = static_cast<int64_t>(open_.size()) > openBound_;
        pieces_.clear();
        shared_.clear();
        int64_t covered = 0;  // pixels that tiles write whole
        for (OpenTile& tile : open_) {
            const TileRect& rect = layout_.Tile(tile.Index);
            const int64_t from = std::max<int64_t>(top, rect.Y);
            const int64_t to = std::min<int64_t>(top + rows, int64_t{rect.Y} + rect.Height);
            if (from >= to) continue;
            Piece piece{&tile, static_cast<int32_t>(to - from), rect.X, static_cast<int32_t>(from - top), nullptr};
            if (band.PutsOnlyItsPixels(*tile.Rows, piece.Count, piece.X, piece.Y)) {
                covered += int64_t{piece.Count} * rect.Width;
                if (twoThreads_) shared_.push_back(pieces_.size());
            }
            pieces_.push_back(piece);
        }
        // The layout's tiles never overlap: when those written whole fill the band, no
        // background shows.
        if (covered < int64_t{rows} * band.Width()) band.Clear();
        Draw(band);
        std::erase_if(open_, [](const OpenTile& tile) { return !tile.Rows; });
    }

private:
    // A tile's rows in the band being drawn.
    struct Piece {
        OpenTile* Tile;
        int32_t Count, X, Y;
        std::exception_ptr Failure;
    };

    // Every piece is drawn, those in shared_ by whichever thread is free; the first
    // failure in open order is raised, as drawing them one after another would.
    void Draw(Band& band) {
        std::atomic<size_t> nextShared{0};
        auto drawShared = [&] {
            for (size_t k = nextShared++; k < shared_.size(); k = nextShared++) DrawPiece(band, pieces_[shared_[k]]);
        };
        std::future<void> helper;
        if (shared_.size() > 1) {
            // Without a thread to run on, this one draws them all.
            try {
                helper = std::async(std::launch::async, drawShared);
            } catch (const std::system_error&) {
            } catch (const std::bad_alloc&) {
            }
        }
        for (size_t k = 0, s = 0; k < pieces_.size(); ++k) {
            if (s < shared_.size() && shared_[s] == k) ++s;
            else DrawPiece(band, pieces_[k]);
        }
        drawShared();
        if (helper.valid()) helper.get();
        for (Piece& piece : pieces_)
            if (piece.Failure) std::rethrow_exception(piece.Failure);
    }

    // A tile done with is closed for good; another closed till its next band when
    // more are open than may be.
    void DrawPiece(Band& band, Piece& piece) const {
        OpenTile& tile = *piece.Tile;
        try {
            AsTile(*tile.File, [&] {
                band.Put(*tile.Rows, piece.Count, piece.X, piece.Y);
                if (tile.Rows->RowsLeft() == 0) tile.Rows->Finish();
            });
        } catch (...) {
            piece.Failure = std::current_exception();
            return;
        }
        if (tile.Rows->RowsLeft() == 0) {
            tile.Rows.reset();
            tile.File.reset();
        } else if (closeBetweenBands_) {
            tile.File->Close();
        }
    }

    void Open(int32_t index) {
        OpenTile tile;
        tile.Index = index;
        const std::string& path = files_[static_cast<size_t>(index)];
        try {
            tile.File = std::make_unique<TileFile>(path);
        } catch (Exception& error) {
            if (error.File().empty()) error.SetFile(path);
            throw;
        }
        AsTile(*tile.File, [&] {
            tile.Rows = std::make_unique<DrawnRows>(*tile.File, bandRows_);
            // A file changed since its header was read must not draw past its place.
            const TileRect& rect = layout_.Tile(index);
            if (tile.Rows->Width() != rect.Width || tile.Rows->Height() != rect.Height)
                throw Exception(text::SizeErrorText);
        });
        open_.push_back(std::move(tile));
        if (static_cast<int64_t>(open_.size()) > openBound_) open_.back().File->Close();
    }

    const Layout& layout_;
    const std::vector<std::string>& files_;
    int32_t bandRows_;
    int32_t openBound_;
    bool twoThreads_;
    bool closeBetweenBands_ = false;
    std::vector<int32_t> order_;
    size_t next_ = 0;
    std::vector<OpenTile> open_;
    std::vector<Piece> pieces_;
    std::vector<size_t> shared_;  // pieces_ any thread may draw, in order
};

}  // namespace

int32_t DefaultOpenTiles() {
    constexpr int32_t Bound = 256;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return Bound;
    return static_cast<int32_t>(std::clamp<rlim_t>(limit.rlim_cur / 2, 1, Bound));
}

bool StreamsStrip(const JoinOptions& options) {
    return options.Encoding.Interlace == 0 && !options.Encoding.Small;
}

std::optional<TileMismatch> StripJobRun::ComposeAndSave(const std::string& output) {
    if (!StreamsStrip(job_.Options)) {
        if (std::optional<TileMismatch> mismatch = Compose()) return mismatch;
        Save(output);
        return std::nullopt;
    }
    // The headers are read before the pixels and the rows of tiles side by side come
    // together, so a failure here may be another than the one loading the tiles one
    // after another gives first. Only then are they loaded so; the checking compose
    // raises what it meets first.
    std::optional<TileMismatch> mismatch;
    try {
        mismatch = StreamAndSave(output);
    } catch (...) {
        const std::exception_ptr streamed = std::current_exception();
        placed_.clear();
        if (std::optional<TileMismatch> inOrder = Compose(false)) return inOrder;
        std::rethrow_exception(streamed);
    }
    if (!mismatch) return std::nullopt;
    placed_.clear();
    std::optional<TileMismatch> inOrder = Compose(false);
    return inOrder ? inOrder : mismatch;
}

std::optional<TileMismatch> StripJobRun::StreamAndSave(const std::string& output) {
    const std::optional<SourceItem> first = source_.Next(0);
    if (!first) throw std::invalid_argument("a strip job needs an input");

    // Every header is read before any pixel: a tile of another size leaves nothing
    // written, and the layout is known before the first row.
    const LayoutOptions& options = job_.Options.Layout;
    std::vector<std::string> files;
    std::vector<TileSize> sizes;
    const TileSize firstSize = ProbeTileSize(first->Path);
    for (std::optional<SourceItem> item = first; item; item = source_.Next(item->Position + 1)) {
        const TileSize size = files.empty() ? firstSize : ProbeTileSize(item->Path);
        if (!options.MixedSizes && (size.Width != firstSize.Width || size.Height != firstSize.Height))
            return TileMismatch{item->Path, size, first->Path, firstSize};
        files.push_back(item->Path);
        sizes.push_back(size);
        // Placed in the plan; drawn as the rows come.
        if (progress_) progress_->TilesPlaced(static_cast<int32_t>(files.size()), source_.Count());
    }
    const Layout layout(options, sizes, false);
    for (size_t k = 0; k < files.size(); ++k) placed_.push_back({files[k], layout.Tile(static_cast<int32_t>(k))});
    width_ = layout.Width();
    height_ = layout.Height();
    Replace(output, [&](TStream& stream) { WriteBands(layout, files, stream); });
    return std::nullopt;
}

void StripJobRun::WriteBands(const Layout& layout, const std::vector<std::string>& files, TStream& stream) {
    const Background& fill = layout.Options().Fill;
    const SaveSettings& encoding = job_.Options.Encoding;
    ImageInfo info;
    info.width = static_cast<uint32_t>(layout.Width());
    info.height = static_cast<uint32_t>(layout.Height());
    info.bitDepth = 8;
    info.colorType = fill.Transparent ? ctRgba : ctRgb;
    WriteOptions write;
    write.level = encoding.DeflateLevel;
    write.fast = encoding.Fast;
    write.filters = encoding.FilterSet;
    std::unique_ptr<PngRowWriter> writer;
    std::unique_ptr<Band> bands[2];
    int32_t bandRows = 0;
    try {
        writer = std::make_unique<PngRowWriter>(stream, info, write);
        bandRows = BandRows(static_cast<int64_t>(writer->RowBytes()));
        for (std::unique_ptr<Band>& band : bands) band = std::make_unique<Band>(fill, layout.Width(), bandRows);
    } catch (const std::bad_alloc&) {
        RaiseOutOfResources();
    }
    // The fast encoder leaves a core free for a second drawing thread; deflate does not.
    BandComposer composer(layout, files, bandRows, job_.OpenTiles > 0 ? job_.OpenTiles : DefaultOpenTiles(),
                          encoding.Fast);

    const int64_t height = layout.Height();
    int32_t percentShown = -1;
    auto report = [&](int64_t rowsDone) {
        if (!progress_) return;
        const auto percent = static_cast<int32_t>(rowsDone * 100 / height);
        if (percent == percentShown) return;
        percentShown = percent;
        progress_->Saving(percent);
    };
    auto rowsFrom = [&](int64_t top) { return static_cast<int32_t>(std::min<int64_t>(bandRows, height - top)); };

    // The next band is drawn on another core while this one is encoded; without a
    // thread to run on, after it.
    composer.Compose(*bands[0], 0, rowsFrom(0));
    for (int64_t top = 0, current = 0; top < height; current ^= 1) {
        const int32_t rows = rowsFrom(top);
        const int64_t nextTop = top + rows;
        Band& next = *bands[current ^ 1];
        std::future<void> drawing;
        if (nextTop < height) {
            try {
                drawing = std::async(std::launch::async, [&composer, &next, nextTop, &rowsFrom] {
                    composer.Compose(next, nextTop, rowsFrom(nextTop));
                });
            } catch (const std::system_error&) {
            }
        }
        Band& band = *bands[current];
        for (int32_t y = 0; y < rows; ++y) {
            report(top + y);
            band.Write(y, *writer);
        }
        if (drawing.valid()) drawing.get();
        else if (nextTop < height) composer.Compose(next, nextTop, rowsFrom(nextTop));
        top = nextTop;
    }
    writer->Finish();
    report(height);
}

}  // namespace join

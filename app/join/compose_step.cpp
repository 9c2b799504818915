// The job's first step: the layout planned from the tiles' sizes, then every tile
// decoded (the next one on another core while they are small) and drawn in place.
#include <algorithm>

#include "app/join/size_probe.h"
#include "app/join/strip_canvas.h"
#include "app/join/strip_job.h"
#include "app/join/tile_loader.h"

using pngcodec::TPNGObject;

namespace join {

namespace {

// Decoding goes two files at a time while a decoded image costs little: when the
// loader has the file due, it starts on the one after next, which will be due while
// this thread decodes the next; otherwise it starts on the next while this thread
// decodes the one due. So at most two decoded images exist at a time.
constexpr int64_t LookAheadStoreBytes = 16 << 20;

std::unique_ptr<TPNGObject> TakeTile(TileLoader& loader, const TileSource& source, const SourceItem& due,
                                     bool lookAhead) {
    // The next two inputs, as the source stands now.
    std::optional<SourceItem> next = source.Next(due.Position + 1);
    std::optional<SourceItem> afterNext = next ? source.Next(next->Position + 1) : std::nullopt;

    if (loader.Expects(due.Path)) {
        std::unique_ptr<TPNGObject> image = loader.Take(due.Path);
        if (lookAhead && afterNext) loader.Expect(afterNext->Path);
        return image;
    }
    // A guess that is not the next file either: the source changed under it.
    if (!next || !loader.Expects(next->Path)) loader.Drop();
    if (lookAhead && next) loader.Expect(next->Path);
    return loader.Take(due.Path);
}

// The sizes the layout is planned for: every tile the first image's size, or with
// mixed sizes each input's own, read from its header before its turn.
std::vector<TileSize> PlannedSizes(const LayoutOptions& options, const TileSource& source,
                                   const SourceItem& first, TileSize firstSize) {
    std::vector<TileSize> sizes(static_cast<size_t>(std::max(source.Count(), 1)), firstSize);
    if (!options.MixedSizes) return sizes;
    std::optional<SourceItem> item = source.Next(first.Position + 1);
    for (size_t k = 1; k < sizes.size() && item; ++k, item = source.Next(item->Position + 1))
        sizes[k] = ProbeTileSize(item->Path);
    return sizes;
}

}  // namespace

std::optional<TileMismatch> StripJobRun::Compose(bool strip) {
    const std::optional<SourceItem> first = source_.Next(0);
    if (!first) throw std::invalid_argument("a strip job needs an input");
    const Background& fill = job_.Options.Layout.Fill;
    canvas_ = strip ? MakeStripCanvas(fill) : MakeCheckingCanvas(fill);
    JobProgress* const progress = strip ? progress_ : nullptr;
    const auto place = [&](const std::string& path, const TileRect& tile) {
        if (strip) placed_.push_back({path, tile});
    };

    // The first image fixes the tile size (of every tile unless sizes may differ),
    // and with it whether later files are decoded ahead of their turn.
    TileLoader loader;
    std::unique_ptr<TPNGObject> image = loader.Take(first->Path);
    const bool lookAhead = int64_t{image->GetWidth()} * image->GetHeight() * 4 <= LookAheadStoreBytes;
    const TileSize firstSize = canvas_->Stage(std::move(image));

    const Layout layout(job_.Options.Layout, PlannedSizes(job_.Options.Layout, source_, *first, firstSize), strip);
    canvas_->Start(layout);
    canvas_->Put(layout.Tile(0));
    place(first->Path, layout.Tile(0));
    if (progress) progress->TilesPlaced(1, source_.Count());

    // The count is read anew at every test: the source may change while tiles are placed.
    std::optional<SourceItem> item = source_.Next(first->Position + 1);
    for (int32_t j = 1; item && j < source_.Count(); ++j, item = source_.Next(item->Position + 1)) {
        const TileSize size = canvas_->Stage(TakeTile(loader, source_, *item, lookAhead));
        // The layout holds the count and sizes it was planned for; a count changed
        // since would place tiles elsewhere.
        if (source_.Count() != layout.Count() || !layout.Fits(j, size.Width, size.Height)) {
            const TileRect& planned = layout.Tile(std::min(j, layout.Count() - 1));
            return TileMismatch{item->Path, size, first->Path, {planned.Width, planned.Height}};
        }
        canvas_->Put(layout.Tile(j));
        place(item->Path, layout.Tile(j));
        if (progress) progress->TilesPlaced(j + 1, source_.Count());
        if (strip) source_.TilePlaced();
    }
    canvas_->DonePlacing();
    return std::nullopt;
}

}  // namespace join

// Where a job's tiles come from, in order: a fixed list of paths, or a host's live
// selection that may change while the job runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace join {

// An input and its position in the source; positions only grow along the inputs.
struct SourceItem {
    int32_t Position = 0;
    std::string Path;
};

class TileSource {
public:
    virtual ~TileSource() = default;
    // How many tiles the strip is for, as the source stands now.
    virtual int32_t Count() const = 0;
    // The first input at a position of at least from; none past the last.
    virtual std::optional<SourceItem> Next(int32_t from) const = 0;
    // A tile other than the first is on the strip: a host with an event loop lets
    // its events through here, and may change the source meanwhile.
    virtual void TilePlaced() {}
};

// Paths in the order given, every one an input.
class PathListSource : public TileSource {
public:
    explicit PathListSource(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    int32_t Count() const override { return static_cast<int32_t>(paths_.size()); }
    std::optional<SourceItem> Next(int32_t from) const override;

private:
    std::vector<std::string> paths_;
};

}  // namespace join

// The small save's search: formats and filter strategies tried on a sample, the best
// deflated whole.
#include "codec/encode/small_save.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "codec/compress/pngzlib.h"
#include "codec/encode/filter_strategy.h"
#include "codec/encode/idat_writer.h"
#include "codec/encode/reductions.h"
#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/format/stored_rows.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

// Trials rank the choices by a quicker level of the same deflater; the final stream
// gets its strongest.
constexpr int TrialLevel = 5;
constexpr int FinalLevel = 12;
// Filtered bytes a trial deflates at most: bands of rows spread over the image.
constexpr int64_t SampleBytes = int64_t{3} << 20;
constexpr int64_t MaxBands = 8;
constexpr int64_t MinBandRows = 8;
// The final stream is deflated in bands on every core, each band this large at least:
// a cut costs a few hundred bytes, one core takes some seconds for such a band.
constexpr size_t MinBandBytes = size_t{8} << 20;

[[noreturn]] void RaiseCompressError(ZResult result) {
    if (result == ZResult::MemoryError) throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    throw EPNGZLIBError(std::string(pnglang::EPNGZLIBCompressErrorText) + ZlibResultText(result));
}

int32_t RowBytesOf(uint8_t colorType, uint8_t bitDepth, int64_t width) {
    return static_cast<int32_t>(DescribePixelFormat(colorType, bitDepth).RowBytes(width));
}

// Rows of one candidate format, made from the source rows on demand.
class ReducedRows {
public:
    ReducedRows(const ImageInfo& info, const ReducedFormat& format, const StoredRowSource& rows,
                const RowConverter& toRgba)
        : info_(info), format_(format), rows_(rows), toRgba_(toRgba), reducer_(format),
          rowBytes_(RowBytesOf(format.colorType, format.bitDepth, info.width)),
          distance_(DescribePixelFormat(format.colorType, format.bitDepth).FilterDistance),
          rgba_(format.asStored ? 0 : size_t{info.width} * 4) {}

    int32_t RowBytes() const { return rowBytes_; }
    int32_t Distance() const { return distance_; }
    int BitsPerPixel() const { return DescribePixelFormat(format_.colorType, format_.bitDepth).BitsPerPixel; }

    void Row(uint32_t y, uint8_t* out) {
        if (format_.asStored) {
            std::memcpy(out, rows_(y), static_cast<size_t>(rowBytes_));
            return;
        }
        toRgba_.Convert(rows_(y), reinterpret_cast<uint8_t*>(rgba_.data()));
        reducer_.Convert(rgba_.data(), info_.width, out);
    }

private:
    const ImageInfo& info_;
    const ReducedFormat& format_;
    const StoredRowSource& rows_;
    const RowConverter& toRgba_;
    RowReducer reducer_;
    int32_t rowBytes_;
    int32_t distance_;
    std::vector<uint16_t> rgba_;
};

// The row ranges a trial looks at: the whole image when it is small, else bands spread
// evenly from top to bottom.
std::vector<std::pair<uint32_t, uint32_t>> SampleBands(uint32_t height, int64_t filteredRowBytes) {
    if (int64_t{height} * filteredRowBytes <= SampleBytes) return {{0, height}};
    const int64_t bandRows = std::max(MinBandRows, SampleBytes / MaxBands / filteredRowBytes);
    const int64_t bands = std::clamp<int64_t>(SampleBytes / (bandRows * filteredRowBytes), 1, MaxBands);
    std::vector<std::pair<uint32_t, uint32_t>> result;
    for (int64_t b = 0; b < bands; ++b) {
        const int64_t first = (int64_t{height} - bandRows) * (2 * b + 1) / (2 * bands);
        result.emplace_back(static_cast<uint32_t>(first), static_cast<uint32_t>(first + bandRows));
    }
    return result;
}

// The sample of one format, reduced once and filtered by each strategy.
class Trial {
public:
    Trial(ReducedRows& rows, const std::vector<std::pair<uint32_t, uint32_t>>& bands) : rows_(rows) {
        const size_t rowBytes = static_cast<size_t>(rows.RowBytes());
        for (const auto& [first, last] : bands) {
            // Each band filters its first row against the row above it.
            const uint32_t from = first > 0 ? first - 1 : first;
            starts_.push_back({first > 0, static_cast<uint32_t>(reduced_.size() / std::max<size_t>(rowBytes, 1)),
                               last - first});
            for (uint32_t y = from; y < last; ++y) {
                const size_t at = reduced_.size();
                reduced_.resize(at + rowBytes);
                rows.Row(y, reduced_.data() + at);
            }
            filteredRows_ += last - first;
        }
    }

    // Compressed size of the sample filtered by strategy.
    size_t Cost(FilterStrategy strategy, TWholeDeflater& deflater, StrategyFilter& filter,
                std::vector<uint8_t>& filtered, std::vector<uint8_t>& compressed) const {
        const size_t rowBytes = static_cast<size_t>(rows_.RowBytes());
        filtered.resize(filteredRows_ * (rowBytes + 1));
        uint8_t* out = filtered.data();
        for (const Band& band : starts_) {
            const uint8_t* row = reduced_.data() + size_t{band.firstRow} * rowBytes;
            const uint8_t* prior = nullptr;
            if (band.hasPrior) {
                prior = row;
                row += rowBytes;
            }
            for (uint32_t i = 0; i < band.rows; ++i, prior = row, row += rowBytes, out += rowBytes + 1)
                filter.Filter(strategy, row, prior, static_cast<int32_t>(rowBytes), out);
        }
        compressed.resize(static_cast<size_t>(deflater.Bound(filtered.size())));
        return deflater.Compress(filtered.data(), filtered.size(), compressed.data(), compressed.size());
    }

private:
    struct Band {
        bool hasPrior;
        uint32_t firstRow;  // in reduced_, the prior row when there is one
        uint32_t rows;
    };
    ReducedRows& rows_;
    std::vector<uint8_t> reduced_;
    std::vector<Band> starts_;
    size_t filteredRows_ = 0;
};

// Hands filtered rows to the deflater: gathered whole for the whole-buffer deflater,
// or fed one by one to zlib above SmallWholeLimit.
class FilteredSink {
public:
    FilteredSink(int64_t filteredBytes, std::vector<uint8_t>& stream) : stream_(stream) {
        whole_ = filteredBytes <= SmallWholeLimit;
        if (whole_) {
            filtered_.reset(new uint8_t[static_cast<size_t>(filteredBytes)]);
            return;
        }
        ZResult setUp;
        zlib_ = NewDeflater(9, setUp);
        if (setUp != ZResult::Ok) RaiseCompressError(setUp);
        piece_.resize(1 << 20);
    }

    // Where the next filtered row goes (length + 1 bytes).
    uint8_t* Next(size_t bytes) {
        if (whole_) return filtered_.get() + used_;
        row_.resize(bytes);
        return row_.data();
    }

    void Done(size_t bytes) {
        if (whole_) {
            used_ += bytes;
            return;
        }
        zlib_->Feed(row_.data(), bytes);
        while (zlib_->InputLeft() > 0) Drain(false);
    }

    void Finish() {
        if (whole_) {
            const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
            if (!DeflateWholeOnThreads(filtered_.get(), used_, FinalLevel, threads, MinBandBytes, stream_))
                RaiseCompressError(ZResult::MemoryError);
            return;
        }
        zlib_->Feed(nullptr, 0);
        while (!Drain(true)) {
        }
    }

private:
    // One step of zlib into piece_, appended to the stream; true once the stream ended.
    bool Drain(bool finish) {
        size_t made = 0;
        const ZResult result = finish ? zlib_->Finish(piece_.data(), piece_.size(), made)
                                      : zlib_->Drain(piece_.data(), piece_.size(), made);
        stream_.insert(stream_.end(), piece_.begin(), piece_.begin() + static_cast<ptrdiff_t>(made));
        if (result == ZResult::StreamEnd) return true;
        if (result != ZResult::Ok && !(result == ZResult::BufferError && made > 0)) RaiseCompressError(result);
        return false;
    }

    std::vector<uint8_t>& stream_;
    bool whole_ = true;
    std::unique_ptr<uint8_t[]> filtered_;
    size_t used_ = 0;
    std::unique_ptr<TDeflater> zlib_;
    std::vector<uint8_t> row_;
    std::vector<uint8_t> piece_;
};

// Filters every row of the format by strategy into the sink, by passes when interlaced.
void FilterImage(ReducedRows& rows, const ImageInfo& info, bool interlaced, FilterStrategy strategy,
                 FilteredSink& sink) {
    const int32_t rowBytes = rows.RowBytes();
    StrategyFilter filter(rowBytes, rows.Distance());
    std::vector<uint8_t> current(static_cast<size_t>(rowBytes) + 1), prior(current.size());
    if (!interlaced) {
        for (uint32_t y = 0; y < info.height; ++y) {
            rows.Row(y, current.data());
            const size_t bytes = static_cast<size_t>(rowBytes) + 1;
            filter.Filter(strategy, current.data(), y > 0 ? prior.data() : nullptr, rowBytes, sink.Next(bytes));
            sink.Done(bytes);
            std::swap(current, prior);
        }
        return;
    }
    // The passes gather from whole rows: the reduced image is held once.
    std::vector<uint8_t> image(size_t{info.height} * static_cast<size_t>(rowBytes));
    for (uint32_t y = 0; y < info.height; ++y) rows.Row(y, image.data() + size_t{y} * static_cast<size_t>(rowBytes));
    const int bits = rows.BitsPerPixel();
    for (int pass = 0; pass < 7; ++pass) {
        const int64_t passWidth = Adam7PassWidth(info.width, pass);
        const int32_t length = passWidth > 0 ? static_cast<int32_t>((passWidth * bits + 7) / 8) : 0;
        if (length == 0) continue;
        bool first = true;
        for (int64_t y = Adam7RowStart[pass]; y < info.height; y += Adam7RowStep[pass]) {
            GatherAdam7Row(image.data() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes), pass, info.width,
                           bits, current.data());
            const size_t bytes = static_cast<size_t>(length) + 1;
            filter.Filter(strategy, current.data(), first ? nullptr : prior.data(), length, sink.Next(bytes));
            sink.Done(bytes);
            std::swap(current, prior);
            first = false;
        }
    }
}

}  // namespace

SmallImageData CompressSmallest(const ImageInfo& info, bool interlaced, const StoredRowSource& rows,
                                const std::vector<uint8_t>& palette, const std::vector<uint8_t>& transparency,
                                const std::vector<Chunk>& chunks) {
    const RowConverter toRgba(info, SampleFormat::Rgba16, palette, transparency);
    PixelSurveyor surveyor(info.width);
    {
        std::vector<uint16_t> rgba(size_t{info.width} * 4);
        for (uint32_t y = 0; y < info.height; ++y) {
            toRgba.Convert(rows(y), reinterpret_cast<uint8_t*>(rgba.data()));
            surveyor.AddRow(rgba.data());
        }
    }
    const std::vector<ReducedFormat> formats =
        CandidateFormats(surveyor.Result(), info, palette, transparency, LimitsOfChunks(chunks));

    // Every format with every strategy on the same rows; the smallest sample wins.
    std::unique_ptr<TWholeDeflater> trialDeflater = NewWholeDeflater(TrialLevel);
    if (!trialDeflater) RaiseCompressError(ZResult::MemoryError);
    std::vector<uint8_t> filtered, compressed;
    size_t bestCost = std::numeric_limits<size_t>::max();
    size_t bestFormat = 0;
    FilterStrategy bestStrategy = FilterStrategy::None;
    for (size_t f = 0; f < formats.size(); ++f) {
        ReducedRows reduced(info, formats[f], rows, toRgba);
        const auto bands = SampleBands(info.height, int64_t{reduced.RowBytes()} + 1);
        const Trial trial(reduced, bands);
        StrategyFilter filter(reduced.RowBytes(), reduced.Distance());
        // The palette and its transparency are part of what a format costs (with their
        // chunks' 12 bytes each).
        const size_t tables = formats[f].palette.empty() ? 0 : formats[f].palette.size() + 12;
        const size_t tableCost = tables + (formats[f].transparency.empty() ? 0 : formats[f].transparency.size() + 12);
        for (const FilterStrategy strategy : AllFilterStrategies) {
            const size_t compressedSample = trial.Cost(strategy, *trialDeflater, filter, filtered, compressed);
            const size_t cost = compressedSample + tableCost;
            if (compressedSample > 0 && cost < bestCost) {
                bestCost = cost;
                bestFormat = f;
                bestStrategy = strategy;
            }
        }
    }
    filtered = {};
    compressed = {};

    const ReducedFormat& format = formats[bestFormat];
    SmallImageData result;
    result.colorType = format.colorType;
    result.bitDepth = format.bitDepth;
    result.palette = format.palette;
    result.transparency = format.transparency;
    ReducedRows reduced(info, format, rows, toRgba);
    FilteredSink sink(FilteredImageBytes(info.width, info.height, format.colorType, format.bitDepth, interlaced),
                      result.stream);
    FilterImage(reduced, info, interlaced, bestStrategy, sink);
    sink.Finish();
    return result;
}

}  // namespace pngcodec

// The small save's search: formats and filter strategies tried on a sample, the best
// deflated whole.
#include "codec/encode/small_save.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "codec/compress/pngzlib.h"
#include "platform/threads.h"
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
// gets its strongest. Small images are ranked by a level that parses near the best
// way: the quicker levels misjudge rows of long runs, as on icons (by a few percent
// of the final size), and such images leave the time for it.
constexpr int TrialLevel = 5;
constexpr int SmallImageTrialLevel = 10;
constexpr int FinalLevel = 12;
// Filtered bytes a trial deflates at most: bands of rows spread over the image.
constexpr int64_t SampleBytes = int64_t{3} << 20;
// The least a source of a set gets when many share the sample.
constexpr int64_t MinSampleBytes = int64_t{64} << 10;
constexpr int64_t MaxBands = 8;
constexpr int64_t MinBandRows = 8;
// The final stream is deflated in bands on every core, each band this large at least:
// a cut costs a few hundred bytes, one core takes some seconds for such a band.
constexpr size_t MinBandBytes = size_t{8} << 20;
// Images of up to this many filtered bytes are deflated by Zopfli too, which takes
// many times as long for a few percent less, in bands on every core (each with the
// bytes before it as its window): a band costs a block's codes, small beside the band's
// output when that is this large at least, as the strongest level's stream foretells
// (bands of a kilobyte's output cost about 0.2% of the small files' image data and keep
// three times as many cores busy as four). The smaller stream is kept.
constexpr size_t ZopfliBytes = size_t{4} << 20;
constexpr size_t ZopfliBandOutput = size_t{1} << 10;
constexpr size_t ZopfliMinBand = size_t{16} << 10;
// Larger images are deflated by Zopfli too when their rows deflate to an eighth or
// less, as screens and flat art do: there its passes find some 1% below the strongest
// level, where on photos they find next to nothing for the same time. Up to a size that
// keeps the time within a minute or so of a few cores.
constexpr size_t ZopfliLargeBytes = size_t{256} << 20;
constexpr size_t ZopfliLargeRatio = 8;
// An animation's frames: a frame that holds what changed is often part clear and part
// busy, where blocks pay also below 64 KiB (some 1.5% of such frames).
constexpr ZopfliSettings SplitToo{3, true};
// An animation's frames are deflated each on a thread of its own when they come to no
// more than this in all (each holds its filtered rows).
constexpr int64_t FramesAtOnceBytes = int64_t{64} << 20;
ZopfliSettings ZopfliSettingsFor(size_t bytes) {
    // Up to 64 KiB, block splitting takes most of the time and seldom pays; above, its
    // blocks pay and passes cost.
    ZopfliSettings settings;
    settings.iterations = bytes <= 65536 ? 10 : 3;
    settings.splitBlocks = bytes > 65536;
    return settings;
}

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
std::vector<std::pair<uint32_t, uint32_t>> SampleBands(uint32_t height, int64_t filteredRowBytes, int64_t sampleBytes) {
    if (int64_t{height} * filteredRowBytes <= sampleBytes) return {{0, height}};
    const int64_t bandRows = std::min<int64_t>(height, std::max(MinBandRows, sampleBytes / MaxBands / filteredRowBytes));
    const int64_t bands = std::clamp<int64_t>(sampleBytes / (bandRows * filteredRowBytes), 1, MaxBands);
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

    // The filtered bytes the sample comes to.
    size_t FilteredBytes() const { return filteredRows_ * (static_cast<size_t>(rows_.RowBytes()) + 1); }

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
    // expected: about the bytes the stream will take (from the trials), 0 when unknown;
    // threads: the most the deflaters use; splitToo: Zopfli also looks for new blocks
    // where it would not by the size alone, the smaller kept.
    FilteredSink(int64_t filteredBytes, size_t expected, std::vector<uint8_t>& stream, unsigned threads,
                 bool splitToo)
        : stream_(stream), expected_(expected), threads_(threads), splitToo_(splitToo) {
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
            const unsigned threads = threads_;
            auto strongest = [&] {
                return DeflateWholeOnThreads(filtered_.get(), used_, FinalLevel, threads, MinBandBytes, stream_);
            };
            const bool zopfliPays =
                used_ <= ZopfliBytes ||
                (used_ <= ZopfliLargeBytes && expected_ > 0 && expected_ <= used_ / ZopfliLargeRatio);
            if (!zopfliPays) {
                if (!strongest()) RaiseCompressError(ZResult::MemoryError);
                return;
            }
            // The strongest level beside Zopfli, on a thread of its own, where the trials
            // foretell the output that sizes Zopfli's bands; else first.
            bool made = false;
            std::exception_ptr failure;
            std::thread beside;
            if (expected_ > 0) {
                try {
                    beside = std::thread([&] {
                        try {
                            made = strongest();
                        } catch (...) {
                            failure = std::current_exception();
                        }
                    });
                } catch (const std::system_error&) {
                }
            }
            if (!beside.joinable()) {
                made = strongest();
                expected_ = stream_.size();
            }
            // Bands whose output comes to about ZopfliBandOutput.
            const size_t band = std::max(ZopfliMinBand, used_ / std::max<size_t>(expected_ / ZopfliBandOutput, 1));
            std::vector<uint8_t> zopfli;
            bool zopfliMade = false;
            try {
                const ZopfliSettings settings = ZopfliSettingsFor(used_);
                zopfliMade = ZopfliDeflateOnThreads(filtered_.get(), used_, settings, threads, band, zopfli);
                std::vector<uint8_t> split;
                if (splitToo_ && !settings.splitBlocks &&
                    ZopfliDeflateOnThreads(filtered_.get(), used_, SplitToo, threads, band, split) &&
                    (!zopfliMade || split.size() < zopfli.size())) {
                    zopfli.swap(split);
                    zopfliMade = true;
                }
            } catch (...) {
                if (beside.joinable()) beside.join();
                throw;
            }
            if (beside.joinable()) beside.join();
            if (failure) std::rethrow_exception(failure);
            if (!made) RaiseCompressError(ZResult::MemoryError);
            if (zopfliMade && zopfli.size() < stream_.size()) stream_.swap(zopfli);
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
    size_t expected_;
    unsigned threads_;
    bool splitToo_;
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

// Moves clear black (alpha 0) to entry 0 of a palette, adding it when the palette has
// room; false when it has none.
bool StartWithClearBlack(ReducedFormat& f) {
    const size_t entries = f.palette.size() / 3;
    size_t at = entries;
    for (size_t i = 0; i < f.transparency.size() && at == entries; ++i)
        if (f.transparency[i] == 0 && f.palette[3 * i] == 0 && f.palette[3 * i + 1] == 0 && f.palette[3 * i + 2] == 0)
            at = i;
    if (at < entries) {
        // Entries before it are translucent too: tRNS keeps its length.
        std::rotate(f.palette.begin(), f.palette.begin() + static_cast<ptrdiff_t>(3 * at),
                    f.palette.begin() + static_cast<ptrdiff_t>(3 * at + 3));
        std::rotate(f.transparency.begin(), f.transparency.begin() + static_cast<ptrdiff_t>(at),
                    f.transparency.begin() + static_cast<ptrdiff_t>(at + 1));
        return true;
    }
    if (entries >= 256) return false;
    f.palette.insert(f.palette.begin(), 3, 0);
    f.transparency.insert(f.transparency.begin(), 0);
    while ((size_t{1} << f.bitDepth) < entries + 1) f.bitDepth = static_cast<uint8_t>(f.bitDepth * 2);
    return true;
}

}  // namespace

std::vector<ReducedFormat> SetFormats(const std::vector<SmallSource>& sources, const std::vector<uint8_t>& palette,
                                      const std::vector<uint8_t>& transparency, const std::vector<Chunk>& chunks,
                                      const SmallSetRules& rules) {
    PixelSurvey survey;
    for (size_t s = 0; s < sources.size(); ++s) {
        const ImageInfo& info = sources[s].info;
        const RowConverter toRgba(info, SampleFormat::Rgba16, palette, transparency);
        PixelSurveyor surveyor(info.width);
        std::vector<uint16_t> rgba(size_t{info.width} * 4);
        for (uint32_t y = 0; y < info.height; ++y) {
            toRgba.Convert(sources[s].rows(y), reinterpret_cast<uint8_t*>(rgba.data()));
            surveyor.AddRow(rgba.data());
        }
        survey = s == 0 ? surveyor.Result() : MergeSurveys(survey, surveyor.Result());
    }
    const ImageInfo& source = sources.front().info;
    std::vector<ReducedFormat> formats =
        CandidateFormats(survey, source, palette, transparency, LimitsOfChunks(chunks, source, palette));
    const bool sourceAlpha = source.colorType == ctGrayAlpha || source.colorType == ctRgba || !transparency.empty();
    std::vector<ReducedFormat> kept;
    for (ReducedFormat& f : formats) {
        if (!f.asStored && f.colorType == ctPalette && rules.canvasShows && (!sourceAlpha || !StartWithClearBlack(f)))
            continue;
        kept.push_back(std::move(f));
    }
    formats = std::move(kept);
    for (ReducedFormat& f : formats) {
        if (f.asStored) continue;
        if (rules.eightBitsAtLeast) f.bitDepth = std::max<uint8_t>(f.bitDepth, 8);
        if (rules.canvasShows && sourceAlpha && f.colorType == ctGray) f.colorType = ctGrayAlpha;
        if (rules.canvasShows && sourceAlpha && f.colorType == ctRgb) f.colorType = ctRgba;
    }
    return formats;
}

SmallImageSet CompressSmallestSet(const std::vector<SmallSource>& sources, bool interlaced,
                                  const std::vector<uint8_t>& palette, const std::vector<uint8_t>& transparency,
                                  const std::vector<Chunk>& chunks, const SmallSetRules& rules) {
    const std::vector<ReducedFormat> formats = SetFormats(sources, palette, transparency, chunks, rules);
    std::vector<RowConverter> toRgba;
    for (const SmallSource& source : sources) toRgba.emplace_back(source.info, SampleFormat::Rgba16, palette, transparency);

    // Every format with every strategy on the same rows, on every core; the smallest
    // samples win, ties going to the format and strategy tried first. Each source's
    // sample is its share of the sample size, so that many frames cost as much trying as
    // one image.
    const int64_t sampleBytes = std::max<int64_t>(SampleBytes / static_cast<int64_t>(sources.size()), MinSampleBytes);
    int64_t filteredBytes = 0;
    for (const SmallSource& s : sources)
        filteredBytes += FilteredImageBytes(s.info.width, s.info.height, s.info.colorType, s.info.bitDepth, interlaced);
    const bool smallImage = filteredBytes <= int64_t{ZopfliBytes};
    // One trial a format and source, in that order.
    std::vector<std::unique_ptr<ReducedRows>> reducedRows;
    std::vector<std::unique_ptr<Trial>> trials;
    for (const ReducedFormat& format : formats) {
        for (size_t s = 0; s < sources.size(); ++s) {
            const ImageInfo& info = sources[s].info;
            reducedRows.push_back(std::make_unique<ReducedRows>(info, format, sources[s].rows, toRgba[s]));
            trials.push_back(std::make_unique<Trial>(
                *reducedRows.back(), SampleBands(info.height, int64_t{reducedRows.back()->RowBytes()} + 1, sampleBytes)));
        }
    }
    const size_t strategies = AllFilterStrategies.size();
    const size_t tasks = trials.size() * strategies;
    std::vector<size_t> costs(tasks, 0);
    std::vector<std::exception_ptr> failures(tasks);
    std::atomic<size_t> next{0};
    auto work = [&] {
        std::unique_ptr<TWholeDeflater> deflater;
        std::vector<uint8_t> filtered, compressed;
        for (size_t task; (task = next++) < tasks;) {
            try {
                if (!deflater) deflater = NewWholeDeflater(smallImage ? SmallImageTrialLevel : TrialLevel);
                if (!deflater) throw std::bad_alloc();
                const ReducedRows& reduced = *reducedRows[task / strategies];
                StrategyFilter filter(reduced.RowBytes(), reduced.Distance());
                costs[task] = trials[task / strategies]->Cost(AllFilterStrategies[task % strategies], *deflater, filter,
                                                             filtered, compressed);
            } catch (...) {
                failures[task] = std::current_exception();
            }
        }
    };
    RunOnThreads(std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), tasks), work);
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    std::vector<size_t> trialBytes;
    for (const auto& trial : trials) trialBytes.push_back(trial->FilteredBytes());
    trials.clear();
    reducedRows.clear();
    size_t bestCost = std::numeric_limits<size_t>::max();
    size_t bestFormat = 0;
    std::vector<FilterStrategy> bestStrategies(sources.size(), FilterStrategy::None);
    std::vector<size_t> bestSizes(sources.size(), 0);
    for (size_t f = 0; f < formats.size(); ++f) {
        // The palette and its transparency are part of what a format costs (with their
        // chunks' 12 bytes each).
        size_t cost = (formats[f].palette.empty() ? 0 : formats[f].palette.size() + 12) +
                      (formats[f].transparency.empty() ? 0 : formats[f].transparency.size() + 12);
        std::vector<FilterStrategy> chosen(sources.size(), FilterStrategy::None);
        std::vector<size_t> sizes(sources.size(), 0);
        for (size_t s = 0; s < sources.size() && cost != std::numeric_limits<size_t>::max(); ++s) {
            size_t best = std::numeric_limits<size_t>::max();
            for (size_t k = 0; k < strategies; ++k) {
                const size_t sample = costs[((f * sources.size()) + s) * strategies + k];
                if (sample > 0 && sample < best) {
                    best = sample;
                    chosen[s] = AllFilterStrategies[k];
                }
            }
            sizes[s] = best;
            cost = best == std::numeric_limits<size_t>::max() ? best : cost + best;
        }
        if (cost < bestCost) {
            bestCost = cost;
            bestFormat = f;
            bestStrategies = chosen;
            bestSizes = sizes;
        }
    }

    const ReducedFormat& format = formats[bestFormat];
    SmallImageSet result;
    result.colorType = format.colorType;
    result.bitDepth = format.bitDepth;
    result.palette = format.palette;
    result.transparency = format.transparency;
    for (const Chunk& chunk : chunks) {
        if (std::memcmp(chunk.type.data(), "sBIT", 4) == 0)
            result.significantBits =
                SignificantBitsFor(chunk.data, sources.front().info, format.colorType, format.bitDepth);
        if (std::memcmp(chunk.type.data(), "bKGD", 4) == 0 && !format.asStored)
            if (const auto color = BackgroundColorOf(chunk.data, sources.front().info, palette))
                result.background =
                    BackgroundFor(*color, format.colorType, format.bitDepth, format.palette, format.transparency);
    }
    // A set's sources each on a thread of their own when they are small enough together;
    // the bands do not depend on the threads, so neither do the streams.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const bool atOnce = sources.size() > 1 && filteredBytes <= FramesAtOnceBytes;
    result.streams.resize(sources.size());
    std::vector<std::exception_ptr> finalFailures(sources.size());
    auto compress = [&](size_t s) {
        const ImageInfo& info = sources[s].info;
        ReducedRows reduced(info, format, sources[s].rows, toRgba[s]);
        // The sample's stream foretells the image's, scaled by their filtered bytes.
        const int64_t filtered = FilteredImageBytes(info.width, info.height, format.colorType, format.bitDepth, interlaced);
        const size_t sampled = trialBytes[bestFormat * sources.size() + s];
        const size_t expected =
            sampled > 0 ? static_cast<size_t>(static_cast<double>(bestSizes[s]) * static_cast<double>(filtered) /
                                              static_cast<double>(sampled))
                        : 0;
        FilteredSink sink(filtered, expected, result.streams[s], atOnce ? 1 : cores, sources.size() > 1);
        FilterImage(reduced, info, interlaced, bestStrategies[s], sink);
        sink.Finish();
    };
    std::atomic<size_t> nextSource{0};
    auto compressSources = [&] {
        for (size_t s; (s = nextSource++) < sources.size();) {
            try {
                compress(s);
            } catch (...) {
                finalFailures[s] = std::current_exception();
            }
        }
    };
    RunOnThreads(atOnce ? std::min<size_t>(cores, sources.size()) : 1, compressSources);
    for (const std::exception_ptr& failure : finalFailures)
        if (failure) std::rethrow_exception(failure);
    return result;
}

SmallImageData CompressSmallest(const ImageInfo& info, bool interlaced, const StoredRowSource& rows,
                                const std::vector<uint8_t>& palette, const std::vector<uint8_t>& transparency,
                                const std::vector<Chunk>& chunks) {
    SmallImageSet set = CompressSmallestSet({{info, rows}}, interlaced, palette, transparency, chunks);
    SmallImageData result;
    result.colorType = set.colorType;
    result.bitDepth = set.bitDepth;
    result.palette = std::move(set.palette);
    result.transparency = std::move(set.transparency);
    result.stream = std::move(set.streams.front());
    result.significantBits = std::move(set.significantBits);
    result.background = std::move(set.background);
    return result;
}

}  // namespace pngcodec

namespace pngcodec {

namespace {

size_t TablesCost(const std::vector<uint8_t>& palette, const std::vector<uint8_t>& transparency) {
    return (palette.empty() ? 0 : palette.size() + 12) + (transparency.empty() ? 0 : transparency.size() + 12);
}

// Whether stream is one whole zlib stream, its checksum right, of exactly bytes bytes.
bool InflatesTo(const std::vector<uint8_t>& stream, int64_t bytes) {
    ZResult setUp;
    const std::unique_ptr<TInflater> inflater = NewInflater(setUp, true, InflateLibrary::Zlib);
    if (setUp != ZResult::Ok) return false;
    inflater->Feed(stream.data(), stream.size());
    std::vector<uint8_t> sink(1 << 16);
    int64_t total = 0;
    for (;;) {
        size_t made = 0;
        const ZResult result = inflater->Drain(sink.data(), sink.size(), made);
        total += static_cast<int64_t>(made);
        if (total > bytes) return false;
        if (result == ZResult::StreamEnd) return total == bytes && inflater->InputLeft() == 0;
        if (result != ZResult::Ok || (made == 0 && inflater->InputLeft() == 0)) return false;
    }
}

}  // namespace

bool KeepOwnImageData(SmallImageData& found, const ImageInfo& info, bool interlaced,
                      const std::vector<uint8_t>& palette, const std::vector<uint8_t>& transparency,
                      const std::vector<uint8_t>& own, const std::vector<Chunk>& chunks) {
    if (own.empty() || interlaced != info.interlaced) return false;
    if (own.size() + TablesCost(palette, transparency) >
        found.stream.size() + TablesCost(found.palette, found.transparency))
        return false;
    if (!InflatesTo(own, FilteredImageBytes(info.width, info.height, info.colorType, info.bitDepth, interlaced)))
        return false;
    found.colorType = info.colorType;
    found.bitDepth = info.bitDepth;
    found.palette = palette;
    found.transparency = transparency;
    found.stream = own;
    found.significantBits.clear();
    found.background.clear();
    for (const Chunk& chunk : chunks) {
        if (std::memcmp(chunk.type.data(), "sBIT", 4) == 0) found.significantBits = chunk.data;
        if (std::memcmp(chunk.type.data(), "bKGD", 4) == 0) found.background = chunk.data;
    }
    return true;
}

}  // namespace pngcodec

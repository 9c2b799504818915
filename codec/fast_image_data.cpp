// Bands of rows for the fast encoder, run on every core: each band a thread's own
// rows, filtered and deflated into complete blocks that end on a byte boundary, so
// the main thread only has to put them out in order.
#include "codec/fast_image_data.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "codec/pngzlib.h"

namespace pngcodec {

namespace {


// One thread's buffers, kept from band to band.
struct TBandWork {
    std::unique_ptr<uint8_t[]> rows;      // current, prior and five candidates, each after a type byte
    std::unique_ptr<uint8_t[]> filtered;  // the band's rows with their type bytes
    std::unique_ptr<uint8_t[]> output;
    std::unique_ptr<TMatchRecord[]> records;
    size_t filteredRoom = 0;
    size_t outputRoom = 0;
    size_t outputUsed = 0;
    uint32_t adler = 1;
    size_t filteredUsed = 0;

    void Prepare(int32_t rowLength, size_t bandRows, size_t bandBytes) {
        const size_t slot = static_cast<size_t>(rowLength) + 1;
        rows.reset(new uint8_t[slot * 7]);
        filteredRoom = std::max(bandBytes, slot * bandRows);
        filtered.reset(new uint8_t[filteredRoom]);
        outputRoom = DeflateBandBound(filteredRoom) + 8;
        output.reset(new uint8_t[outputRoom]);
        records.reset(new TMatchRecord[BandRecords]);
    }
};

class TBandRunner {
public:
    TBandRunner(const TFastImage& image, const TFastKernels& kernels) : image_(image), kernels_(kernels) {}

    void Run(TBandWork& work, int pass, uint32_t first, uint32_t last) const {
        const int32_t n = image_.Passes[pass].RowLength;
        const size_t slot = static_cast<size_t>(n) + 1;
        uint8_t* cur = work.rows.get() + 1;
        uint8_t* prior = cur + slot;
        uint8_t* candidates = prior + slot;
        if (first > 0) image_.Source->EncodeRow(pass, first - 1, prior);
        else std::memset(prior, 0, static_cast<size_t>(n));
        const uint8_t set = image_.FilterSet & 0x1F;
        const int single = set == 0 ? 0 : (set & (set - 1)) == 0 ? __builtin_ctz(set) : -1;
        const int32_t d = image_.FilterDistance;
        uint8_t* out = work.filtered.get();
        for (uint32_t row = first; row < last; ++row) {
            image_.Source->EncodeRow(pass, row, cur);
            if (single >= 0) {
                out[0] = static_cast<uint8_t>(single);
                kernels_.FilterRow(single, cur, prior, out + 1, n, d);
            } else {
                int best = -1;
                uint32_t bestCost = 0;
                for (int t = 0; t < 5; ++t) {
                    if (!(set & (1u << t))) continue;
                    const uint32_t cost = kernels_.FilterRow(t, cur, prior, candidates + slot * t, n, d);
                    if (best < 0 || cost < bestCost) {
                        best = t;
                        bestCost = cost;
                    }
                }
                out[0] = static_cast<uint8_t>(best);
                std::memcpy(out + 1, candidates + slot * best, static_cast<size_t>(n));
            }
            out += slot;
            std::swap(cur, prior);
        }
        work.filteredUsed = static_cast<size_t>(out - work.filtered.get());
        work.adler = Adler32(1, work.filtered.get(), work.filteredUsed);
        const uint32_t stride = static_cast<uint32_t>(slot);
        work.outputUsed = DeflateBand(kernels_, work.filtered.get(), work.filteredUsed, stride, work.records.get(),
                                     work.output.get());
    }

private:
    const TFastImage& image_;
    const TFastKernels& kernels_;
};

}  // namespace

uint64_t FastImageDataBound(uint64_t filteredBytes) {
    // Bands of at least a megabyte on a default image; a test's smaller bands stay
    // within the same room per band as stored blocks would take.
    const uint64_t bands = filteredBytes / (512 * 1024) + 1;
    return filteredBytes + filteredBytes / 8192 + bands * 64 + 16;
}

void WriteFastImageData(const TFastImage& image, const std::function<void(const uint8_t*, size_t)>& put,
                        const std::function<void(uint64_t)>& progress) {
    const TFastKernels& kernels = image.Kernels ? *image.Kernels : BestFastKernels();
    uint64_t total = 0;
    int32_t widest = 0;
    for (int p = 0; p < image.PassCount; ++p) {
        if (image.Passes[p].RowLength <= 0) continue;
        total += uint64_t{image.Passes[p].Rows} * (uint64_t(image.Passes[p].RowLength) + 1);
        widest = std::max(widest, image.Passes[p].RowLength);
    }
    unsigned threads = image.Threads ? image.Threads : std::max(1u, std::thread::hardware_concurrency());
    if (total < image.OneThreadBelow) threads = 1;
    threads = std::min(threads, 64u);
    const size_t slot = static_cast<size_t>(widest) + 1;
    const size_t bandBytes = std::max<size_t>(image.BandBytes, 1);
    const size_t bandRows = std::max<size_t>(1, bandBytes / slot);
    std::vector<TBandWork> work(threads);
    for (TBandWork& w : work) w.Prepare(widest, bandRows, bandBytes);

    static constexpr uint8_t Header[2] = {0x78, 0x01};
    put(Header, 2);
    uint32_t adler = 1;
    uint64_t rowsDone = 0;
    const TBandRunner runner(image, kernels);
    for (int p = 0; p < image.PassCount; ++p) {
        const TFastPass& pass = image.Passes[p];
        if (pass.RowLength <= 0) continue;
        const size_t passRows = std::max<size_t>(1, bandBytes / (static_cast<size_t>(pass.RowLength) + 1));
        for (uint32_t row = 0; row < pass.Rows;) {
            // One round: a band for each thread, the first on this one.
            uint32_t starts[65], count = 0;
            for (uint32_t r = row; r < pass.Rows && count < threads; ++count) {
                starts[count] = r;
                r = static_cast<uint32_t>(std::min<uint64_t>(pass.Rows, uint64_t{r} + passRows));
                starts[count + 1] = r;
            }
            std::vector<std::thread> helpers;
            for (uint32_t b = 1; b < count; ++b) {
                try {
                    helpers.emplace_back([&, b] { runner.Run(work[b], p, starts[b], starts[b + 1]); });
                } catch (const std::system_error&) {
                    runner.Run(work[b], p, starts[b], starts[b + 1]);
                }
            }
            runner.Run(work[0], p, starts[0], starts[1]);
            for (std::thread& t : helpers) t.join();
            for (uint32_t b = 0; b < count; ++b) {
                put(work[b].output.get(), work[b].outputUsed);
                adler = CombineAdler32(adler, work[b].adler, work[b].filteredUsed);
            }
            rowsDone += starts[count] - row;
            row = starts[count];
            progress(rowsDone);
        }
    }
    put(FinalEmptyBlock, 2);
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                                static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
    put(trailer, 4);
}

}  // namespace pngcodec

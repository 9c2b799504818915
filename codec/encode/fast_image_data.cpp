// Bands of rows for the fast encoder: each band filtered and deflated into complete
// blocks that end on a byte boundary, so that the bands, compressed apart on any
// thread, only have to be put out in order; the CRCs of the chunks they fall into are
// taken on the same threads, a band's pieces once the bands before it are compressed.
#include "codec/encode/fast_image_data.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "codec/compress/pngzlib.h"
#include "codec/format/layout.h"

namespace pngcodec {

namespace {

constexpr uint8_t ZlibHeader[2] = {0x78, 0x01};
constexpr uint64_t MaxThreads = 16;
constexpr uint8_t ChunkType[4] = {'I', 'D', 'A', 'T'};

// The CRC of a chunk's type, which each chunk's CRC carries on from.
uint32_t TypeCrc() {
    static const uint32_t crc = Crc32(0, ChunkType, 4);
    return crc;
}

}  // namespace

uint64_t FastImageDataWriter::Bound(uint64_t filteredBytes) {
    // Bands of at least a few rows; a test's smaller bands stay within the same room
    // per band as stored blocks would take.
    const uint64_t bands = filteredBytes / (512 * 1024) + 1;
    return filteredBytes + filteredBytes / 8192 + bands * 64 + 16;
}

FastImageDataWriter::FastImageDataWriter(const FastImageDataSettings& settings, FastOutput put)
    : settings_(settings), kernels_(settings.kernels ? *settings.kernels : BestFastKernels()), put_(std::move(put)) {
    const size_t slot = static_cast<size_t>(settings.maxRowLength) + 1;
    // Bands of the same rows whatever the threads, so that the file is the same too.
    const size_t bandBytes = std::max<size_t>(settings.bandBytes, 1);
    bandRows_ = static_cast<uint32_t>(std::clamp<size_t>(bandBytes / slot, 1, UINT32_MAX));
    // No more threads than bands, and few enough that their bands' memory stays small
    // beside the image's.
    unsigned threads = settings.threads ? settings.threads : std::max(1u, std::thread::hardware_concurrency());
    const uint64_t bands = settings.filteredBytes / (slot * bandRows_) + 1;
    threads = static_cast<unsigned>(std::min<uint64_t>({threads, bands, MaxThreads}));
    // A band to fill while each thread compresses one.
    bands_.resize(threads == 1 ? 1 : threads + 1);
    for (Band& band : bands_) {
        band.stride = std::max<size_t>(static_cast<size_t>(settings.maxRowLength), 1);
        band.raw.reset(new uint8_t[band.stride * (size_t{bandRows_} + 1)]);
        const size_t filteredRoom = slot * bandRows_;
        band.filtered.reset(new uint8_t[filteredRoom + DeflateSlack]);
        const size_t outputRoom = DeflateBandBound(filteredRoom) + 8;
        band.output.reset(new uint8_t[outputRoom]);
        band.records.reset(new TMatchRecord[BandRecords]);
        if (settings.chunkLimit) band.crcs.reset(new uint32_t[outputRoom / settings.chunkLimit + 2]);
    }
    // The zlib header goes out before the first band.
    placedEnd_ = sizeof ZlibHeader;
    if (settings.chunkLimit)
        chunk_.reserve(static_cast<size_t>(std::min<uint64_t>(settings.chunkLimit, Bound(settings.filteredBytes))));
    filling_ = &bands_[0];
    std::memset(filling_->raw.get(), 0, filling_->stride);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers_.emplace_back([this] { Helper(); });
        } catch (const std::system_error&) {
            break;  // fewer threads: this one compresses what they would have
        }
    }
}

FastImageDataWriter::~FastImageDataWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

void FastImageDataWriter::BeginPass(int32_t length) {
    if (filling_->rows > 0) Submit();
    std::memset(filling_->raw.get(), 0, static_cast<size_t>(length));
}

void FastImageDataWriter::WriteRow(int32_t length) {
    filling_->length = length;
    if (++filling_->rows == bandRows_) Submit();
}

FastImageDataWriter::Band& FastImageDataWriter::Queue() {
    std::unique_lock<std::mutex> lock(mutex_);
    filling_->state = BandState::Queued;
    ++submitted_;
    changed_.notify_all();
    while (submitted_ - emitted_ >= bands_.size()) EmitOrHelp(lock);
    return Slot(submitted_);
}

void FastImageDataWriter::Fill(Band& band, int32_t length) {
    band.rows = 0;
    band.fill = nullptr;
    band.length = length;
    filling_ = &band;
}

void FastImageDataWriter::Submit() {
    Band& done = *filling_;
    Band& next = Queue();
    // The next band starts from the last row of this one, which nobody writes to now
    // (with one band, they are the same).
    std::memcpy(next.raw.get(), done.Row(done.rows - 1), static_cast<size_t>(done.length));
    Fill(next, done.length);
}

void FastImageDataWriter::WriteRowsFrom(uint32_t height, int32_t length, const FastRowFill& fill,
                                        const std::function<void(uint32_t rowsDone)>& rowsDone) {
    if (filling_->rows > 0) Submit();
    if (fill_) {
        // The bands of an earlier pass may still make their rows with it.
        std::unique_lock<std::mutex> lock(mutex_);
        while (emitted_ < submitted_) EmitOrHelp(lock);
    }
    fill_ = fill;
    for (uint32_t y = 0; y < height;) {
        Band& band = *filling_;
        band.fill = &fill_;
        band.firstRow = y;
        band.length = length;
        band.rows = std::min(bandRows_, height - y);
        y += band.rows;
        Fill(Queue(), length);
        rowsDone(y);
    }
}

void FastImageDataWriter::EmitOrHelp(std::unique_lock<std::mutex>& lock) {
    Band& oldest = Slot(emitted_);
    if (oldest.state == BandState::Checked) {
        lock.unlock();
        if (!headerOut_) {
            PutStream(ZlibHeader, 2, nullptr);
            headerOut_ = true;
        }
        PutStream(oldest.output.get(), oldest.outputUsed, oldest.crcs.get());
        adler_ = CombineAdler32(adler_, oldest.adler, oldest.filteredUsed);
        lock.lock();
        oldest.state = BandState::Free;
        ++emitted_;
    } else if (started_ < submitted_) {
        CompressNextBand(lock);
    } else {
        changed_.wait(lock);
    }
}

// Takes the oldest band not started; the lock is held on entry and on return.
void FastImageDataWriter::CompressNextBand(std::unique_lock<std::mutex>& lock) {
    Band& band = Slot(started_++);
    band.state = BandState::Busy;
    lock.unlock();
    Compress(band);
    lock.lock();
    band.state = BandState::Done;
    // Each band compressed in order from the oldest not placed gets its place in the
    // stream, and the CRCs of its pieces are taken here, on the thread that frees it
    // (on several threads at once for different bands).
    while (placed_ < started_ && Slot(placed_).state == BandState::Done) {
        Band& next = Slot(placed_++);
        next.streamAt = placedEnd_;
        placedEnd_ += next.outputUsed;
        lock.unlock();
        if (settings_.chunkLimit) PieceCrcs(next.output.get(), next.outputUsed, next.streamAt, next.crcs.get());
        lock.lock();
        next.state = BandState::Checked;
    }
    changed_.notify_all();
}

void FastImageDataWriter::PieceCrcs(const uint8_t* bytes, size_t count, uint64_t at, uint32_t* crcs) const {
    const uint32_t limit = settings_.chunkLimit;
    while (count > 0) {
        const uint64_t into = at % limit;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(count, limit - into));
        *crcs++ = Crc32(into == 0 ? TypeCrc() : 0, bytes, take);
        bytes += take;
        count -= take;
        at += take;
    }
}

void FastImageDataWriter::PutStream(const uint8_t* bytes, size_t count, const uint32_t* crcs) {
    const uint32_t limit = settings_.chunkLimit;
    if (limit == 0) {
        put_(bytes, count);
        return;
    }
    // The pieces as PieceCrcs cut them: the bytes held are where the stream stands in
    // its chunk.
    while (count > 0) {
        const uint32_t used = static_cast<uint32_t>(chunk_.size());
        const uint32_t take = static_cast<uint32_t>(std::min<size_t>(count, limit - used));
        const uint32_t crc = crcs ? *crcs++ : Crc32(used == 0 ? TypeCrc() : 0, bytes, take);
        if (used == 0 && take == limit) {
            // A whole chunk straight from the band.
            PutChunk(bytes, limit, crc);
        } else {
            chunk_.insert(chunk_.end(), bytes, bytes + take);
            chunkCrc_ = used == 0 ? crc : CombineCrc32(chunkCrc_, crc, take);
            if (chunk_.size() == limit) {
                PutChunk(chunk_.data(), limit, chunkCrc_);
                chunk_.clear();
            }
        }
        bytes += take;
        count -= take;
    }
}

void FastImageDataWriter::PutChunk(const uint8_t* data, uint32_t count, uint32_t crc) {
    uint8_t head[8];
    WriteBigEndian32(head, count);
    std::memcpy(head + 4, ChunkType, 4);
    put_(head, 8);
    put_(data, count);
    uint8_t tail[4];
    WriteBigEndian32(tail, crc);
    put_(tail, 4);
}

void FastImageDataWriter::Helper() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || started_ < submitted_; });
        if (stopping_) return;
        CompressNextBand(lock);
    }
}

void FastImageDataWriter::Finish() {
    if (filling_->rows > 0) Submit();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (emitted_ < submitted_) EmitOrHelp(lock);
    }
    if (!headerOut_) {
        PutStream(ZlibHeader, 2, nullptr);
        headerOut_ = true;
    }
    PutStream(FinalEmptyBlock, 2, nullptr);
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler_ >> 24), static_cast<uint8_t>(adler_ >> 16),
                                static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
    PutStream(trailer, 4, nullptr);
    // The last chunk, never empty.
    if (!chunk_.empty()) {
        PutChunk(chunk_.data(), static_cast<uint32_t>(chunk_.size()), chunkCrc_);
        chunk_.clear();
    }
}

void FastImageDataWriter::Compress(Band& band) const {
    const int32_t n = band.length;
    const size_t slot = static_cast<size_t>(n) + 1;
    const uint8_t set = settings_.filterSet & 0x1F;
    const int single = set == 0 ? 0 : (set & (set - 1)) == 0 ? __builtin_ctz(set) : -1;
    const int32_t d = settings_.filterDistance;
    uint8_t* out = band.filtered.get();
    uint32_t adler = 1;
    if (band.fill) {
        if (band.firstRow > 0) (*band.fill)(band.firstRow - 1, band.raw.get());
        else std::memset(band.raw.get(), 0, static_cast<size_t>(n));
    }
    for (uint32_t row = 0; row < band.rows; ++row) {
        // Each row made just before it is filtered, while the row above is still at hand.
        if (band.fill) (*band.fill)(band.firstRow + row, band.Row(row));
        const uint8_t* cur = band.Row(row);
        const uint8_t* prior = cur - band.stride;
        int type = single;
        if (type < 0) {
            uint64_t costs[5];
            kernels_.SampledFilterCosts(cur, prior, n, d, costs);
            // Ties go to the lower type.
            for (int t = 0; t < 5; ++t)
                if ((set >> t) & 1 && (type < 0 || costs[t] < costs[type])) type = t;
        }
        adler = kernels_.FilterRowAdler(type, cur, prior, out, n, d, adler);
        out += slot;
    }
    band.filteredUsed = static_cast<size_t>(out - band.filtered.get());
    band.adler = adler;
    band.outputUsed = DeflateBand(kernels_, band.filtered.get(), band.filteredUsed, static_cast<uint32_t>(slot),
                                  static_cast<uint32_t>(d),
                                  band.records.get(), band.output.get());
}

}  // namespace pngcodec

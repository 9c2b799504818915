// The fast encoder's image data: rows gathered into bands as they come, each band
// filtered (each row's filter chosen by the cost of its residuals) and compressed on
// whichever core is free, the bands put out in order as one zlib stream cut into IDAT
// chunks. Private to the codec.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/encode/fast_deflate.h"

namespace pngcodec {

struct FastImageDataSettings {
    int32_t maxRowLength = 0;    // the longest row, without filter byte
    int32_t filterDistance = 1;  // bytes per pixel, at least 1
    uint8_t filterSet = 0;       // FilterBit()s to choose from; 0 writes every row unfiltered
    unsigned threads = 0;        // 0: one per core; never more than 16 or the bands
    uint64_t filteredBytes = 0;  // of the whole image, with filter bytes
    const TFastKernels* kernels = nullptr;  // nullptr: the best this processor runs
    // Filtered bytes per band at most (at least one row).
    size_t bandBytes = 1024 * 1024;
    // Data bytes of every IDAT chunk but the last, which has 1 to chunkLimit; 0: the
    // zlib stream goes out bare, without chunks.
    uint32_t chunkLimit = 0;
};

// Where the output goes (the IDAT chunks, or the bare zlib stream), in order, always
// from the thread that feeds the rows.
using FastOutput = std::function<void(const uint8_t* bytes, size_t count)>;

// Puts row y of a pass (its length bytes) into dest. Called on any of the writer's
// threads, each row once or twice, in no set order: it only reads what stays the same
// until the write ends, and never throws.
using FastRowFill = std::function<void(uint32_t y, uint8_t* dest)>;

// One write of the image data. Rows go in as with IdatWriter; the zlib stream comes
// out through put a band at a time, cut into IDAT chunks whose CRCs the band threads
// take over their parts of the stream. The constructor throws std::bad_alloc when the
// bands cannot be had; nothing else throws but put.
class FastImageDataWriter {
public:
    FastImageDataWriter(const FastImageDataSettings& settings, FastOutput put);
    ~FastImageDataWriter();
    FastImageDataWriter(const FastImageDataWriter&) = delete;
    FastImageDataWriter& operator=(const FastImageDataWriter&) = delete;

    // The most bytes of zlib stream for this many filtered bytes.
    static uint64_t Bound(uint64_t filteredBytes);

    // Each pass filters its first row against zeros.
    void BeginPass(int32_t length);
    uint8_t* Row() { return filling_->Row(filling_->rows); }
    void WriteRow(int32_t length);
    // A whole pass of height rows from fill (kept until Finish), made on the threads
    // that compress them; rowsDone(n) on this thread as n rows are handed over. Then
    // BeginPass or Finish.
    void WriteRowsFrom(uint32_t height, int32_t length, const FastRowFill& fill,
                       const std::function<void(uint32_t rowsDone)>& rowsDone);
    // Puts out every band, the last block and the checksum.
    void Finish();

private:
    // Done: compressed; Checked: placed in the stream, the CRCs of its pieces taken.
    enum class BandState { Free, Queued, Busy, Done, Checked };
    struct Band {
        // raw: the row before the band (row 0), then the band's rows, maxRowLength apart.
        std::unique_ptr<uint8_t[]> raw, filtered, output;
        std::unique_ptr<TMatchRecord[]> records;
        size_t stride = 0;
        int32_t length = 0;  // of every row in the band
        uint32_t rows = 0;
        // Rows made when compressed: from row firstRow of the pass on, the row before
        // it (zeros for the first) made again for the filters.
        const FastRowFill* fill = nullptr;
        uint32_t firstRow = 0;
        size_t filteredUsed = 0, outputUsed = 0;
        uint32_t adler = 1;
        // The output's place in the zlib stream, and the CRC of each of its pieces
        // between chunk boundaries: of the type and the piece where a chunk starts with
        // it, else of the piece alone.
        uint64_t streamAt = 0;
        std::unique_ptr<uint32_t[]> crcs;
        BandState state = BandState::Free;
        uint8_t* Row(uint32_t index) { return raw.get() + stride * (size_t{index} + 1); }
    };

    void Compress(Band& band) const;
    // The CRCs of the pieces of count bytes at stream position at into crcs.
    void PieceCrcs(const uint8_t* bytes, size_t count, uint64_t at, uint32_t* crcs) const;
    // Puts count bytes of the zlib stream out in chunks (crcs: their pieces' CRCs, or
    // nullptr to take them here).
    void PutStream(const uint8_t* bytes, size_t count, const uint32_t* crcs);
    void PutChunk(const uint8_t* data, uint32_t count, uint32_t crc);
    void Submit();
    // Queues the filling band; returns the one to fill next, free by then.
    Band& Queue();
    // Starts filling band with rows of length bytes.
    void Fill(Band& band, int32_t length);
    // With the lock held: puts out the oldest band if done, else compresses a queued
    // one here, else waits for a helper.
    void EmitOrHelp(std::unique_lock<std::mutex>& lock);
    void CompressNextBand(std::unique_lock<std::mutex>& lock);
    void Helper();
    Band& Slot(uint64_t sequence) { return bands_[sequence % bands_.size()]; }

    FastImageDataSettings settings_;
    const TFastKernels& kernels_;
    FastOutput put_;
    uint32_t bandRows_ = 1;
    std::vector<Band> bands_;
    Band* filling_ = nullptr;
    FastRowFill fill_;
    bool headerOut_ = false;
    uint32_t adler_ = 1;
    // The chunk the next bytes of the stream go to: its bytes so far (held here unless
    // a whole chunk goes out straight from a band) and their CRC, the type's included.
    std::vector<uint8_t> chunk_;
    uint32_t chunkCrc_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    // placed_: bands given their place in the stream, which follows placedEnd_.
    uint64_t submitted_ = 0, started_ = 0, placed_ = 0, emitted_ = 0;
    uint64_t placedEnd_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace pngcodec

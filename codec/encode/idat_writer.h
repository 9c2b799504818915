// Rows of image data filtered, deflated and cut into IDAT chunks. Shared by every writer
// of pixels in the codec. Private to the codec.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "codec/compress/pngzlib.h"
#include "codec/encode/fast_image_data.h"
#include "codec/errors.h"
#include "codec/format/png_format.h"
#include "codec/image.h"
#include "platform/streams.h"

namespace pngcodec {

// Bytes deflate gets for a whole image: every row of every pass with its filter byte.
int64_t FilteredImageBytes(uint32_t width, uint32_t height, uint8_t colorType, uint8_t bitDepth,
                           bool interlaced);

struct IdatWriterSettings {
    int32_t maxRowLength = 0;     // the longest row, without filter byte
    int32_t filterDistance = 1;   // bytes per pixel, at least 1
    uint8_t filterSet = 0;        // FilterBit()s to choose from; 0 writes every row unfiltered
    uint8_t level = 7;            // deflate level 0 to 9
    bool fast = false;            // the fast encoder instead of level: each row's filter chosen
                                  // among filterSet, bands of rows on every core
    unsigned threads = 0;         // of the fast encoder; 0: one per core (a small image uses one)
    uint32_t chunkLimit = 65535;  // largest IDAT data, clamped to 65535 ... 2^31 - 1
    int64_t filteredBytes = 0;    // FilteredImageBytes of the image
};

// The settings a write of info's rows gets from the options: Sub unless filters are
// named, the options' level, the fast encoder when asked. maxRowLength: the longest row.
IdatWriterSettings IdatSettingsFor(const WriteOptions& options, const ImageInfo& info, int64_t maxRowLength,
                                   bool interlaced);

// One write of the image data, from the first row to the last chunk. Raises
// EPNGZLIBError (compression) or EPNGOutMemory; bad_alloc can leave the constructor.
class IdatWriter {
public:
    IdatWriter(TStream& stream, const IdatWriterSettings& settings);
    IdatWriter(const IdatWriter&) = delete;
    IdatWriter& operator=(const IdatWriter&) = delete;

    // Each pass filters its first row against zeros.
    void BeginPass(int32_t length);
    // Where the caller puts the next row's bytes.
    uint8_t* Row() { return fast_ ? fast_->Row() : currentRow_; }
    // Filters and deflates Row(), length bytes.
    void WriteRow(int32_t length);
    // A whole pass of height rows of length bytes, row y put into its buffer by
    // fill(y, dest): here, or with the fast encoder on the threads that compress it
    // (fill only reads what stays the same until Finish and never throws; it is kept
    // until then). rowsDone(n) here as n rows are taken. Then BeginPass or Finish.
    void WriteRowsFrom(uint32_t height, int32_t length, const FastRowFill& fill,
                       const std::function<void(uint32_t rowsDone)>& rowsDone);
    // Ends the zlib stream and writes the last chunks.
    void Finish();

private:
    uint8_t ChooseFilter(int32_t length);
    void FeedDeflate(const uint8_t* bytes, uint32_t count);
    void FlushOutput();
    [[noreturn]] void RaiseZlibError(ZResult result) const;

    TStream& stream_;
    int32_t filterDistance_;
    uint8_t filterSet_;
    // All row buffers in one block. Each row is preceded by one byte holding its
    // filter type, so a row goes to deflate in one call with the byte before it.
    // currentRow_ and filterBuffers_[0] (the previous row) trade places after each
    // row; both carry type 0.
    std::unique_ptr<uint8_t[]> rows_;
    uint8_t* currentRow_ = nullptr;
    uint8_t* filterBuffers_[5] = {};
    std::unique_ptr<TDeflater> deflater_;
    // Compressed bytes wait here until they fill a chunk or the stream ends.
    std::unique_ptr<uint8_t[]> output_;
    uint32_t outputSize_ = 0;
    uint32_t outputUsed_ = 0;
    // Instead of the row buffers and deflater_; last, so that its threads end first.
    std::unique_ptr<FastImageDataWriter> fast_;
};

// Every row of an image through the writer, then Finish: top to bottom, or pass by pass
// when interlaced (a pass without columns writes nothing, not even filter-type bytes).
// row(y) gives stored row y of info's rows.
void WriteStoredRows(IdatWriter& idat, const ImageInfo& info, bool interlaced,
                     const std::function<const uint8_t*(uint32_t)>& row);

}  // namespace pngcodec

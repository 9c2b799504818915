// A file's image data as its rows are stored, top-down: read through the chunk walk a
// few rows at a time, or, for an interlaced image, de-interlaced into memory as a whole.
// A read through ISA-L that fails is done again through zlib from the first row (see
// IdatRows). Private to the codec.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/compress/pngzlib.h"
#include "codec/decode/idat_rows.h"
#include "codec/format/chunk_walk.h"
#include "codec/image.h"

namespace pngcodec {

class StoredImageRows {
public:
    // The walk stands at the first image data chunk, not yet begun. limit: the bytes of
    // rows this read may hold; EPNGSizeExceeds names it when the rows of a block (or,
    // interlaced, of the whole image) would exceed it.
    StoredImageRows(ChunkWalk& walk, const ImageInfo& info, InflateLibrary library, int64_t limit);
    StoredImageRows(const StoredImageRows&) = delete;
    StoredImageRows& operator=(const StoredImageRows&) = delete;

    int64_t RowBytes() const { return rowBytes_; }
    uint32_t RowsOut() const { return rowsOut_; }
    // The next row (RowsOut() below the height), valid until the next call: as the file
    // stores it, with the bits past the last pixel as they came (interlaced: zero).
    // Raises the file's fault when it cannot be read.
    const uint8_t* NextRow();
    // Reads (and checks) the rows not yet read; the walk's image data then ends.
    void Finish();
    // An interlaced image's rows, once a row was read, given away.
    std::shared_ptr<uint8_t> TakeImage() { return std::move(image_); }
    // Before the first row: the data of the image data's chunks is put into into as it
    // is read (see IdatRows::Capture); nullptr: no more. Capturing: still put there.
    void Capture(std::vector<uint8_t>* into, uint64_t limit);
    bool Capturing() const { return rows_->Capture != nullptr; }
    // Image data read by the caller, for the capture.
    void Keep(const uint8_t* bytes, int64_t count) { rows_->Keep(bytes, count); }

private:
    const uint8_t* FetchRow();
    const uint8_t* NextRowOfImage();
    void DecodePasses(uint8_t* target);

    ImageInfo info_;
    int64_t limit_;
    int64_t rowBytes_ = 0;
    std::unique_ptr<IdatRows> rows_;
    uint32_t rowsOut_ = 0;
    bool finished_ = false;
    std::shared_ptr<uint8_t> image_;  // interlaced: de-interlaced whole
    bool passesDecoded_ = false;
};

}  // namespace pngcodec

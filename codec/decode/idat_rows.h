// The image data of a file as unfiltered rows: the IDAT chunks read through the chunk
// walk with their CRCs checked, inflated a block of rows at a time and unfiltered.
// Shared by every reader of pixels in the codec. Private to the codec.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "codec/compress/pngzlib.h"
#include "codec/errors.h"
#include "codec/format/chunk_walk.h"
#include "codec/format/filters.h"
#include "codec/format/png_format.h"
#include "platform/streams.h"

namespace pngcodec {

// One read of the image data: from the first IDAT chunk's data to the CRC of the chunk
// in which the image ends.
//
// Rows are inflated a block of many rows at a time: an inflater slows down near the end
// of its output room, which one call per row would reach at every row. What a broken
// file gives is the same as row by row: the rows completed before the inflater or the
// chunk walk failed come out, then the failure is raised.
class IdatRows {
public:
    // The walk stands at the first IDAT chunk (its body, not yet begun); the image
    // data begins here. fullRowLength is the row length without the filter byte of
    // the image (no Adam7 pass row is longer), filterDistance its bytes per pixel.
    // Raises EPngInvalidIHDR when no kernel serves the distance or the length.
    IdatRows(ChunkWalk& walk, int32_t fullRowLength, int64_t height, int32_t filterDistance);
    IdatRows(const IdatRows&) = delete;
    IdatRows& operator=(const IdatRows&) = delete;

    // Starts (again) at the first chunk's data with this inflater.
    void Start(InflateLibrary library);
    // ISA-L decodes ahead of the rows asked for, so it may report a fault that zlib,
    // which stops at the last row, never reaches, and it does not say where the fault
    // lies; it also keeps back the last few bytes of a cut stream. A read through ISA-L
    // that fails is therefore done again through zlib from the first IDAT, where the
    // stream can go back. False when the read was not through ISA-L or cannot go back.
    bool RestartWithZlib();

    // Rows of a pass (or of the whole image): rowLength bytes each without the filter
    // byte. A pass starts with all-zero rows before its first one.
    void BeginPass(int32_t rowLength, int64_t rows);
    // The next row of the pass, unfiltered, or nullptr when the input has ended. A row
    // cut short by the end of the input still comes out; its missing tail holds the
    // row two before it in the pass (zeros for a pass's first two rows), as a pair of
    // alternating row buffers would. Raises a failure once the rows before it are out.
    uint8_t* NextRow();
    // After the last row: raises a fault found meanwhile and ends the walk's image
    // data (the rest of the current chunk read, its CRC checked).
    void Finish();

    // Given the data of the IDAT chunks as they are read (nullptr: nobody), so that
    // the image's own stream can be kept; emptied when a read starts again. Past
    // CaptureLimit bytes it is emptied and no longer given anything.
    std::vector<uint8_t>* Capture = nullptr;
    uint64_t CaptureLimit = 0;
    // Gives bytes to Capture as the rule above says (image data read by the caller).
    void Keep(const uint8_t* bytes, int64_t count);

private:
    int32_t ReadImageBytes(uint8_t* buffer, int32_t count);
    void FillBlock();
    [[noreturn]] void ZlibFailure(ZResult result) const;
    // Row slot i of the block; slots -2 and -1 hold the two rows before slot 0.
    uint8_t* Slot(int64_t i) const { return blockRows_ + i * slotBytes_; }

    ChunkWalk& walk_;
    const UnfilterKernels* kernels_ = nullptr;

    std::unique_ptr<TInflater> inflater_;
    std::unique_ptr<uint8_t[]> input_;   // InputBufferSize bytes read from the stream
    int64_t produced_ = 0;     // bytes the current ReadImageBytes has inflated so far
    InflateLibrary library_ = InflateLibrary::Zlib;

    // The row block: slots of filter byte + row bytes, back to back, so that each
    // row's previous row is the slot before it.
    std::unique_ptr<uint8_t[]> blockMemory_;
    size_t blockBytes_ = 0;
    uint8_t* blockRows_ = nullptr;   // slot 0
    int64_t slotBytes_ = 0;          // rowLength + 1 of the current pass
    int64_t rowsPerBlock_ = 0;
    int64_t rowsLeft_ = 0;           // rows of the pass not yet inflated
    int64_t filled_ = 0;             // rows in the block, the short one included
    int64_t next_ = 0;               // the next of them to hand out
    int64_t shortRow_ = -1;          // the row cut short by the end of the input
    int64_t shortBytes_ = 0;         // bytes of it that arrived
    bool inputEnded_ = false;
    std::exception_ptr failure_;     // raised once the rows before it are out
};

}  // namespace pngcodec

// Image data decoding: inflate the IDAT chunks straight from the stream, reverse the
// row filters and hand each row to the row decoder of the image's format.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "codec/filters.h"
#include "codec/layout.h"
#include "codec/pixel_format.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "codec/pngzlib.h"
#include "codec/row_decoders.h"

namespace pngcodec {

namespace {

// Inflated bytes a block of rows aims at: big enough that the inflater's calls are few, small
// enough to stay in cache while the rows are unfiltered and converted.
constexpr size_t BlockTargetBytes = 128 * 1024;

// Compressed bytes read from the stream at a time.
constexpr int64_t InputBufferSize = 65535;

// ---------------------------------------------------------------------------------
// One read of the image data: from the first IDAT chunk's data to the CRC of the chunk
// in which the image ends. Owns the inflate state and the row block for exactly that
// long, also when an exception leaves.
//
// Rows are inflated a block of many rows at a time: an inflater slows down near the end
// of its output room, which one call per row would reach at every row. What a broken
// file leaves is the same as row by row: the rows completed before the inflater or the
// chunk walk failed are decoded, then the failure is raised.

class ImageDataReader {
public:
    ImageDataReader(TPNGObject& owner, TStream& stream) : owner_(owner), stream_(stream) {}
    void Run(const TChunkType& type, int32_t size);

private:
    int32_t ReadImageBytes(uint8_t* buffer, int32_t count);
    void EnterNextChunk();
    void ReadRestOfChunk();
    void CheckStoredCrc();
    void StartInflating(InflateLibrary library, int32_t size);
    void DecodeImage();
    bool RetryWithZlib(int64_t dataStart, int32_t size);
    void BeginPass(int64_t rows);
    uint8_t* NextRow();
    void FillBlock();
    void UnfilterRow(uint8_t* row) const;
    void DecodeNonInterlaced();
    void DecodeAdam7();

    uint8_t* StoreRow(int64_t y) const { return StoreRowAddress(*header_, y); }
    uint8_t* AlphaRow(int64_t y) const {
        return header_->AlphaPlane ? header_->AlphaPlane + int64_t{width_} * y : nullptr;
    }
    // Row slot i of the block; slots -2 and -1 hold the two rows before slot 0.
    uint8_t* Slot(int64_t i) const { return blockRows_ + i * slotBytes_; }
    template <class E>
    [[noreturn]] void Fail(const char* message) const {
        owner_.RaiseError<E>(message);
    }
    [[noreturn]] void ZlibFailure(ZResult result) const {
        // The inflater could not have its memory: that is the codec's out-of-resources error.
        if (result == ZResult::MemoryError) owner_.RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
        owner_.RaiseError<EPNGZLIBError>(std::string(pnglang::EPNGZLIBErrorText) +
                                         ZlibResultText(result));
    }

    TPNGObject& owner_;
    TStream& stream_;
    TChunkIHDR* header_ = nullptr;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    const RowDecoderPair* decoders_ = nullptr;
    const UnfilterKernels* kernels_ = nullptr;
    RowDecodeContext context_{};

    std::unique_ptr<TInflater> inflater_;
    std::unique_ptr<uint8_t[]> input_;   // InputBufferSize bytes read from the stream
    int64_t produced_ = 0;     // bytes the current ReadImageBytes has inflated so far
    uint32_t crc_ = 0;         // CRC of the current chunk's type and data so far
    int64_t chunkLeft_ = 0;    // data bytes of the current chunk not yet taken from the stream
    uint32_t chunkLength_ = 0;
    TChunkType firstType_{};
    int64_t chunksChecked_ = 0;   // IDAT CRCs checked by this read
    int64_t chunksReported_ = 0;  // of them, told to the load observer
    InflateLibrary library_ = InflateLibrary::Zlib;

    // The row block: slots of filter byte + RowLength bytes, back to back, so that
    // each row's previous row is the slot before it.
    std::unique_ptr<uint8_t[]> blockMemory_;
    size_t blockBytes_ = 0;
    uint8_t* blockRows_ = nullptr;   // slot 0
    int64_t slotBytes_ = 0;          // RowLength + 1 of the current pass
    int64_t rowsPerBlock_ = 0;
    int64_t rowsLeft_ = 0;           // rows of the pass not yet inflated
    int64_t filled_ = 0;             // rows in the block, the short one included
    int64_t next_ = 0;               // the next of them to hand out
    int64_t shortRow_ = -1;          // the row cut short by the end of the input
    int64_t shortBytes_ = 0;         // bytes of it that arrived
    bool inputEnded_ = false;
    std::exception_ptr failure_;     // raised once the rows before it are decoded
    int32_t rowLength_ = 0;     // of the current pass
    int32_t filterDistance_ = 0;
};

void ImageDataReader::Run(const TChunkType& type, int32_t size) {
    header_ = owner_.Header();
    width_ = header_->Width;
    height_ = header_->Height;
    decoders_ = FindRowDecoder(header_->ColorType, header_->BitDepth);
    if (!decoders_ || !header_->PixelBits || (FormatOf(*header_).HasAlpha && !header_->AlphaPlane))
        Fail<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);

    if (header_->HasColorTable) BuildGrayColorTable(*header_, owner_.DecodeGammaTable.data());
    firstType_ = type;
    owner_.RowAndPixelBytes(rowLength_, filterDistance_);
    kernels_ = UnfilterKernelsFor(filterDistance_);
    if (!kernels_ || rowLength_ <= 0 || rowLength_ == INT32_MAX)
        Fail<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);
    const uint8_t* gamma = owner_.DecodeGammaTable.data();
    context_ = {gamma, static_cast<int32_t>(width_), rowLength_, header_->RowStride,
                IsIdentityGamma(gamma)};

    input_.reset(new uint8_t[InputBufferSize]);

    // Adam7 pass rows are never longer than the full row. At least four rows a block
    // besides the two carried over, so that carrying them costs little; no more than
    // a small image needs.
    const size_t fullSlot = static_cast<size_t>(rowLength_) + 1;
    const size_t wholeImage = (size_t{height_} + 2) * fullSlot;
    blockBytes_ = std::max(std::min(BlockTargetBytes, wholeImage), 6 * fullSlot);
    blockMemory_.reset(new uint8_t[blockBytes_]());

    const int64_t dataStart = stream_.Position();
    try {
        StartInflating(owner_.Inflater, size);
        DecodeImage();
    } catch (...) {
        if (!RetryWithZlib(dataStart, size)) throw;
    }
}

void ImageDataReader::StartInflating(InflateLibrary library, int32_t size) {
    library_ = library;
    ZResult setUp;
    inflater_ = NewInflater(setUp, false, library);
    if (setUp != ZResult::Ok) ZlibFailure(setUp);
    crc_ = Crc32(0, firstType_.data(), 4);
    chunkLeft_ = std::max<int32_t>(size, 0);
    chunkLength_ = static_cast<uint32_t>(chunkLeft_);
    chunksChecked_ = 0;
    failure_ = nullptr;
    inputEnded_ = false;
}

void ImageDataReader::DecodeImage() {
    owner_.RowAndPixelBytes(rowLength_, filterDistance_);
    if (owner_.InterlaceSetting == 0) DecodeNonInterlaced();
    else if (owner_.InterlaceSetting == 1) DecodeAdam7();
    // A fault found after the last row was made is still the file's fault.
    if (failure_) std::rethrow_exception(failure_);
    ReadRestOfChunk();
    CheckStoredCrc();
}

// ISA-L decodes ahead of the rows asked for, so it may report a fault that zlib, which
// stops at the last row, never reaches, and it does not say where the fault lies; it also
// keeps back the last few bytes of a cut stream. A read through ISA-L that fails is
// therefore done again through zlib from the first IDAT, where the stream can go back: a
// file then loads, or fails and leaves the same rows, as through zlib. The rows ISA-L made
// before its failing step are rows zlib makes too.
bool ImageDataReader::RetryWithZlib(int64_t dataStart, int32_t size) {
    if (library_ != InflateLibrary::Isal) return false;
    if (stream_.Seek(dataStart - stream_.Position()) != dataStart) return false;
    StartInflating(InflateLibrary::Zlib, size);
    DecodeImage();
    return true;
}

// Fills buffer with count inflated bytes, crossing into following IDAT chunks; fewer
// only when the stream ends. Then the inflater still gives what it can make of the input
// it already has, so a cut file shows all that arrived, however the rows are read.
int32_t ImageDataReader::ReadImageBytes(uint8_t* buffer, int32_t count) {
    produced_ = 0;
    while (produced_ < count) {
        bool inputEnded = false;
        if (inflater_->NeedsInput()) {
            // An empty chunk, or one used up: on to the next. Input is never read
            // across a chunk's end, so its CRC is complete here.
            if (chunkLeft_ == 0) {
                EnterNextChunk();
                continue;
            }
            const int64_t want = std::min<int64_t>(InputBufferSize, chunkLeft_);
            const int64_t got = stream_.Read(input_.get(), want);
            if (got > 0) {
                chunkLeft_ -= got;
                crc_ = Crc32(crc_, input_.get(), static_cast<size_t>(got));
                inflater_->Feed(input_.get(), static_cast<size_t>(got));
            } else {
                inputEnded = true;
            }
        }
        size_t made = 0;
        const ZResult result = inflater_->Drain(buffer + produced_, static_cast<size_t>(count - produced_), made);
        produced_ += static_cast<int64_t>(made);
        if (inputEnded) {
            // The missing data is the failure; whatever the inflater says of the cut
            // stream only ends the read.
            if (result != ZResult::Ok || made == 0) break;
        } else if (result == ZResult::StreamEnd) {
            // Whatever follows the zlib stream is not image data.
            inflater_->Feed(nullptr, 0);
        } else if (static_cast<int>(result) < 0 || result == ZResult::NeedDictionary) {
            // The inflater would answer "need dictionary" forever without taking input.
            ZlibFailure(result);
        }
    }
    return static_cast<int32_t>(produced_);
}

void ImageDataReader::EnterNextChunk() {
    CheckStoredCrc();
    uint8_t head[8];
    if (!ReadExactly(stream_, head, 8) || std::memcmp(head + 4, "IDAT", 4) != 0)
        Fail<EPNGMissingMultipleIDAT>(pnglang::EPNGMissingMultipleIDATText);
    const uint32_t length = ReadBigEndian32(head);
    // Not a PNG length: data that cannot be read, as the chunk loop treats it.
    if (length > MaxChunkLength) Fail<EPngInvalidCRC>(pnglang::EPngInvalidCRCText);
    crc_ = Crc32(0, head + 4, 4);
    chunkLeft_ = length;
    chunkLength_ = length;
}

// The image may be complete before the current chunk's data is: take the rest into the
// CRC so that the check reads the chunk's own CRC and the stream stands after it.
void ImageDataReader::ReadRestOfChunk() {
    while (chunkLeft_ > 0) {
        const int64_t want = std::min<int64_t>(InputBufferSize, chunkLeft_);
        const int64_t got = stream_.Read(input_.get(), want);
        if (got <= 0) return;  // the CRC read fails next
        chunkLeft_ -= got;
        crc_ = Crc32(crc_, input_.get(), static_cast<size_t>(got));
    }
}

void ImageDataReader::CheckStoredCrc() {
    uint8_t stored[4];
    if (!ReadExactly(stream_, stored, 4))
        owner_.RaiseError<EPngInvalidCRC>(pnglang::EPngInvalidCRCText,
                                          pnglang::FileEndsInChunkReason(firstType_.data(), stream_.Position()));
    if (ReadBigEndian32(stored) != crc_) Fail<EPngInvalidCRC>(pnglang::EPngInvalidCRCText);
    // A retried read reports only the chunks the first one did not reach.
    if (++chunksChecked_ <= chunksReported_) return;
    chunksReported_ = chunksChecked_;
    if (owner_.LoadObserver)
        owner_.LoadObserver->ChunkLoaded(MakeChunkType("IDAT"), chunkLength_, nullptr);
}

// A pass starts with all-zero rows before its first one.
void ImageDataReader::BeginPass(int64_t rows) {
    slotBytes_ = int64_t{rowLength_} + 1;
    rowsPerBlock_ = static_cast<int64_t>(blockBytes_) / slotBytes_ - 2;
    blockRows_ = blockMemory_.get() + 2 * slotBytes_;
    std::memset(Slot(-2), 0, static_cast<size_t>(2 * slotBytes_));
    rowsLeft_ = rows;
    filled_ = next_ = 0;
    shortRow_ = -1;
}

// The next row of the pass, filter byte first, or nullptr when the input has ended.
// A row cut short by the end of the input is still handed out; its missing tail
// repeats the row two before it in the pass (zeros for a pass's first two rows), which
// is what a cut file has always shown there.
uint8_t* ImageDataReader::NextRow() {
    if (next_ == filled_) FillBlock();
    if (next_ == filled_) {
        if (failure_) std::rethrow_exception(failure_);
        return nullptr;
    }
    uint8_t* row = Slot(next_);
    if (next_ == shortRow_)
        std::memcpy(row + shortBytes_, Slot(next_ - 2) + shortBytes_,
                    static_cast<size_t>(slotBytes_ - shortBytes_));
    ++next_;
    return row;
}

void ImageDataReader::FillBlock() {
    if (failure_ || inputEnded_ || rowsLeft_ == 0) return;
    // The last two rows become the two before slot 0. Copied in this order, a block
    // of one row carries its own previous row along first.
    if (filled_ > 0) {
        std::memmove(Slot(-2), Slot(filled_ - 2), static_cast<size_t>(slotBytes_));
        std::memmove(Slot(-1), Slot(filled_ - 1), static_cast<size_t>(slotBytes_));
    }
    const int64_t want = std::min(rowsPerBlock_, rowsLeft_);
    const int32_t request = static_cast<int32_t>(want * slotBytes_);
    int64_t got = 0;
    try {
        got = ReadImageBytes(Slot(0), request);
    } catch (...) {
        failure_ = std::current_exception();
        got = produced_;
    }
    // Bytes after a failure never make a row; a short count without one means the
    // input has ended, and every later read would get nothing.
    filled_ = got / slotBytes_;
    if (!failure_ && got < want * slotBytes_) {
        inputEnded_ = true;
        shortBytes_ = got % slotBytes_;
        if (shortBytes_ > 0) shortRow_ = filled_++;
    }
    next_ = 0;
    rowsLeft_ -= filled_;
}

void ImageDataReader::UnfilterRow(uint8_t* row) const {
    const uint8_t filter = row[0];
    // Unknown filter types leave the row as it is.
    if (filter > 4) return;
    kernels_->ByType[filter](row + 1, row - slotBytes_ + 1, rowLength_);
}

void ImageDataReader::DecodeNonInterlaced() {
    const RowDecoder decode = decoders_->Full;
    BeginPass(height_);
    for (uint32_t y = 0; y < height_; ++y) {
        uint8_t* row = NextRow();
        if (!row) return;
        UnfilterRow(row);
        decode(context_, row + 1, StoreRow(y), AlphaRow(y));
    }
}

void ImageDataReader::DecodeAdam7() {
    const Adam7RowDecoder decode = decoders_->Adam7;
    for (int pass = 0; pass < 7; ++pass) {
        rowLength_ = PackedRowBytes(static_cast<int32_t>(Adam7PassWidth(width_, pass)),
                                    header_->ColorType, header_->BitDepth);
        if (rowLength_ == 0) continue;  // no column of this pass in the image
        BeginPass(Adam7PassHeight(height_, pass));
        for (int64_t y = Adam7RowStart[pass]; y < height_; y += Adam7RowStep[pass]) {
            uint8_t* row = NextRow();
            if (!row) break;
            UnfilterRow(row);
            decode(context_, pass, row + 1, StoreRow(y), AlphaRow(y));
        }
    }
}

}  // namespace

bool TChunkIDAT::ReadFrom(TStream& stream, const TChunkType& type, int32_t size) {
    // Image data goes straight into the pixel store; the payload stays empty.
    SetPayloadSize(0);
    try {
        ImageDataReader reader(*Owner, stream);
        reader.Run(type, size);
    } catch (const std::bad_alloc&) {
        // Memory failures inside Run first meet its own catch, so they arrive here only when the
        // restart was refused or failed as well.
        Owner->RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
    return true;
}

}  // namespace pngcodec

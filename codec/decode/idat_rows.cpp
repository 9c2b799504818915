// Image data as unfiltered rows: the IDAT chunk walk, inflating and unfiltering.
#include "codec/decode/idat_rows.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "codec/format/layout.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

// Inflated bytes a block of rows aims at: big enough that zlib's calls are few, small
// enough to stay in cache while the rows are unfiltered and converted.
constexpr size_t BlockTargetBytes = 128 * 1024;

// Compressed bytes read from the stream at a time.
constexpr int64_t InputBufferSize = 65535;

}  // namespace

IdatRows::IdatRows(ChunkWalk& walk, int32_t fullRowLength, int64_t height, int32_t filterDistance)
    : walk_(walk) {
    kernels_ = UnfilterKernelsFor(filterDistance);
    if (!kernels_ || fullRowLength <= 0 || fullRowLength == INT32_MAX)
        throw EPngInvalidIHDR(pnglang::EPNGInvalidIHDRText);
    input_.reset(new uint8_t[InputBufferSize]);
    // At least four rows a block besides the two carried over, so that carrying them
    // costs little; no more than a small image needs.
    const size_t fullSlot = static_cast<size_t>(fullRowLength) + 1;
    const size_t wholeImage = (static_cast<size_t>(height) + 2) * fullSlot;
    blockBytes_ = std::max(std::min(BlockTargetBytes, wholeImage), 6 * fullSlot);
    blockMemory_.reset(new uint8_t[blockBytes_]());
    walk_.BeginImageData();
}

void IdatRows::ZlibFailure(ZResult result) const {
    // The inflater could not have its memory: that is the codec's out-of-resources error.
    if (result == ZResult::MemoryError) throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    throw EPNGZLIBError(std::string(pnglang::EPNGZLIBErrorText) + ZlibResultText(result));
}

void IdatRows::Start(InflateLibrary library) {
    library_ = library;
    ZResult setUp;
    inflater_ = NewInflater(setUp, false, library);
    if (setUp != ZResult::Ok) ZlibFailure(setUp);
    failure_ = nullptr;
    inputEnded_ = false;
    if (Capture) Capture->clear();
}

bool IdatRows::RestartWithZlib() {
    if (library_ != InflateLibrary::Isal || !walk_.RewindImageData()) return false;
    Start(InflateLibrary::Zlib);
    return true;
}

// Fills buffer with count inflated bytes, crossing into following IDAT chunks; fewer
// only when the stream ends. Then zlib still gives what it can make of the input it
// already has, so a cut file shows all that arrived, however the rows are read.
int32_t IdatRows::ReadImageBytes(uint8_t* buffer, int32_t count) {
    produced_ = 0;
    while (produced_ < count) {
        bool inputEnded = false;
        if (inflater_->NeedsInput()) {
            // The walk crosses into the next chunk where one is used up.
            const int64_t got = walk_.ReadImageData(input_.get(), InputBufferSize);
            if (got > 0) {
                Keep(input_.get(), got);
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

void IdatRows::Keep(const uint8_t* bytes, int64_t count) {
    if (!Capture) return;
    if (Capture->size() + static_cast<uint64_t>(count) > CaptureLimit) {
        *Capture = {};
        Capture = nullptr;
        return;
    }
    Capture->insert(Capture->end(), bytes, bytes + count);
}

void IdatRows::Finish() {
    // A fault found after the last row was made is still the file's fault.
    if (failure_) std::rethrow_exception(failure_);
    walk_.EndImageData([this](const uint8_t* bytes, int64_t count) { Keep(bytes, count); });
}

void IdatRows::BeginPass(int32_t rowLength, int64_t rows) {
    slotBytes_ = int64_t{rowLength} + 1;
    rowsPerBlock_ = static_cast<int64_t>(blockBytes_) / slotBytes_ - 2;
    blockRows_ = blockMemory_.get() + 2 * slotBytes_;
    std::memset(Slot(-2), 0, static_cast<size_t>(2 * slotBytes_));
    rowsLeft_ = rows;
    filled_ = next_ = 0;
    shortRow_ = -1;
}

uint8_t* IdatRows::NextRow() {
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
    // Unknown filter types leave the row as it is.
    const uint8_t filter = row[0];
    if (filter <= 4) kernels_->ByType[filter](row + 1, row - slotBytes_ + 1, static_cast<int32_t>(slotBytes_ - 1));
    return row + 1;
}

void IdatRows::FillBlock() {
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

}  // namespace pngcodec

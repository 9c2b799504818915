// Rows filtered, deflated and written as IDAT chunks.
#include "codec/encode/idat_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "codec/format/chunk_io.h"
#include "codec/format/filters.h"
#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/format/stored_rows.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

constexpr uint8_t AllFilters = 0x1F;           // bits 0 to 4; higher bits name no filter

// Positions j >= 2 whose byte repeats one of the two bytes before it.
int32_t RepeatScore(const uint8_t* row, int32_t n) {
    // The two tests are joined by a bitwise or, so a byte that matches both neighbours counts
    // once. The row 5 5 5 7 5 scores 2: position 2 repeats the byte before it, position 4 the one
    // two back.
    int32_t score = 0;
    for (int32_t j = 2; j < n; ++j) score += (row[j] == row[j - 1]) | (row[j] == row[j - 2]);
    return score;
}

}  // namespace

// Each row costs its packed bytes plus one filter byte: 10 pixels of 8-bit RGB over 4 rows make 4
// * 31 = 124. The sums are 64-bit, as the product of height and row length can pass 32 bits.
int64_t FilteredImageBytes(uint32_t width, uint32_t height, uint8_t colorType, uint8_t bitDepth,
                           bool interlaced) {
    if (!interlaced)
        return int64_t{height} * (PackedRowBytes(static_cast<int32_t>(width), colorType, bitDepth) + int64_t{1});
    int64_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const int64_t passWidth = Adam7PassWidth(width, pass);
        int32_t length = PackedRowBytes(static_cast<int32_t>(passWidth), colorType, bitDepth);
        // A pass without columns has length 0 and must not add filter bytes for its rows, in step
        // with WriteStoredRows, which skips such a pass.
        if (length > 0) total += Adam7PassHeight(height, pass) * (length + int64_t{1});
    }
    return total;
}

IdatWriterSettings IdatSettingsFor(const WriteOptions& options, const ImageInfo& info, int64_t maxRowLength,
                                   bool interlaced) {
    IdatWriterSettings settings;
    // An empty set in the options means Sub here, whereas an empty filterSet in the writer means
    // no filtering. To get unfiltered rows through the options, the None bit has to be named.
    settings.filterSet = options.filters != 0 ? options.filters : FilterBit(pfSub);
    settings.level = static_cast<uint8_t>(options.level);
    settings.fast = options.fast;
    settings.chunkLimit = options.idatLimit;
    settings.maxRowLength = static_cast<int32_t>(maxRowLength);
    settings.filterDistance = DescribePixelFormat(info.colorType, info.bitDepth).FilterDistance;
    settings.filteredBytes = FilteredImageBytes(info.width, info.height, info.colorType, info.bitDepth, interlaced);
    return settings;
}

// Sets up one of two ways of working. With the fast encoder only fast_ is made, and the row
// buffers, deflater and output buffer stay empty, which is why the methods ask for fast_ before
// touching them.
IdatWriter::IdatWriter(TStream& stream, const IdatWriterSettings& settings)
    : stream_(stream), filterDistance_(settings.filterDistance), filterSet_(settings.filterSet & AllFilters) {
    const uint32_t limit = std::clamp(settings.chunkLimit, MinIdatChunkLimit, MaxChunkLength);
    if (settings.fast) {
        // The fast writer cuts the chunks itself.
        FastImageDataSettings fast;
        fast.maxRowLength = settings.maxRowLength;
        fast.filterDistance = settings.filterDistance;
        fast.filterSet = filterSet_;
        fast.threads = settings.threads;
        fast.filteredBytes = static_cast<uint64_t>(settings.filteredBytes);
        fast.chunkLimit = limit;
        // The callback holds this, so the writer has to stay where it was built; copying is
        // deleted in the class.
        fast_ = std::make_unique<FastImageDataWriter>(fast, [this](const uint8_t* bytes, size_t count) {
            stream_.Write(bytes, static_cast<int64_t>(count));
        });
        return;
    }
    // One slot is a row and its leading filter byte. Two slots are always there, for the current
    // row and the previous one, and each of Sub to Paeth in the set adds one: a set of None, Sub
    // and Average needs four.
    const size_t slot = static_cast<size_t>(settings.maxRowLength) + 1;
    size_t slots = 2;
    for (int t = pfSub; t <= pfPaeth; ++t)
        if (filterSet_ & (1u << t)) ++slots;
    // The block is zeroed because the bytes before the first two slots' rows are never set
    // afterwards: their 0 is the filter type None. The other slots get their type written below.
    rows_.reset(new uint8_t[slot * slots]());
    uint8_t* next = rows_.get() + 1;
    currentRow_ = next;
    next += slot;
    filterBuffers_[pfNone] = next;
    next += slot;
    for (int t = pfSub; t <= pfPaeth; ++t) {
        if (!(filterSet_ & (1u << t))) continue;
        filterBuffers_[t] = next;
        next[-1] = static_cast<uint8_t>(t);
        next += slot;
    }
    ZResult setUp = ZResult::Ok;
    deflater_ = NewDeflater(settings.level, setUp);
    const uint64_t bound = deflater_->Bound(static_cast<uint64_t>(settings.filteredBytes));

    // The output buffer is the chunk size. Above the least limit it need not be
    // larger than the whole compressed stream can be: the chunks come out the same,
    // and a large limit does not cost its full size for a small image.
    outputSize_ = bound < limit ? std::max(MinIdatChunkLimit, static_cast<uint32_t>(bound)) : limit;
    output_.reset(new uint8_t[outputSize_]);
    if (setUp != ZResult::Ok) RaiseZlibError(setUp);
}

// Running out of memory becomes EPNGOutMemory; any other result becomes EPNGZLIBError with the
// result's text added.
void IdatWriter::RaiseZlibError(ZResult result) const {
    if (result == ZResult::MemoryError) throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    throw EPNGZLIBError(std::string(pnglang::EPNGZLIBCompressErrorText) + ZlibResultText(result));
}

// The previous row's buffer is cleared for length bytes only, which must not exceed maxRowLength.
// Without this the first row of a pass would be filtered against the last row of the pass before.
void IdatWriter::BeginPass(int32_t length) {
    if (fast_) return fast_->BeginPass(length);
    std::memset(filterBuffers_[pfNone], 0, static_cast<size_t>(length));
}

// Fills the buffer of each filter in the set, then returns the type whose buffer is to be written.
// The candidates must be made before the swap, as they read the previous row from
// filterBuffers_[pfNone]; after it that slot holds the current row, and currentRow_ points at the
// old previous row, free to be overwritten.
uint8_t IdatWriter::ChooseFilter(int32_t length) {
    const uint8_t* cur = currentRow_;
    const uint8_t* prior = filterBuffers_[pfNone];
    const int32_t d = filterDistance_;
    if (filterSet_ & FilterBit(pfSub)) SubFilter(cur, filterBuffers_[pfSub], length, d);
    if (filterSet_ & FilterBit(pfUp)) UpFilter(cur, prior, filterBuffers_[pfUp], length);
    if (filterSet_ & FilterBit(pfAverage)) AverageFilter(cur, prior, filterBuffers_[pfAverage], length, d);
    if (filterSet_ & FilterBit(pfPaeth)) PaethFilter(cur, prior, filterBuffers_[pfPaeth], length, d);
    // The current row becomes the None candidate and the next row's prior.
    std::swap(currentRow_, filterBuffers_[pfNone]);

    if (filterSet_ == 0) return pfNone;
    // A one-member set always yields its member, unscored.
    if ((filterSet_ & (filterSet_ - 1)) == 0) {
        // Clearing the lowest set bit left nothing, so there is exactly one member and the loop
        // ends at its number: 0b01000 gives 3.
        uint8_t t = 0;
        while (!(filterSet_ & (1u << t))) ++t;
        return t;
    }
    // Ties go to the lower type; with no repeats anywhere the row goes out
    // unfiltered, also when None is not in the set.
    uint8_t choice = pfNone;
    int32_t best = 0;
    for (uint8_t t = pfNone; t <= pfPaeth; ++t) {
        if (!(filterSet_ & (1u << t))) continue;
        // Rows of one or two bytes score 0 under every filter and so go out unfiltered when the
        // set has several members.
        int32_t score = RepeatScore(filterBuffers_[t], length);
        if (score > best) {
            choice = t;
            best = score;
        }
    }
    return choice;
}

void IdatWriter::WriteRow(int32_t length) {
    if (fast_) return fast_->WriteRow(length);
    const uint8_t filterType = ChooseFilter(length);
    // Byte before the row: its filter type.
    FeedDeflate(filterBuffers_[filterType] - 1, static_cast<uint32_t>(length) + 1);
}

// rowsDone is called height + 1 times, with 0 before the first row and height after the last.
// Row() is asked again for each row because WriteRow swaps the buffers.
void IdatWriter::WriteRowsFrom(uint32_t height, int32_t length, const FastRowFill& fill,
                               const std::function<void(uint32_t rowsDone)>& rowsDone) {
    if (fast_) return fast_->WriteRowsFrom(height, length, fill, rowsDone);
    for (uint32_t y = 0; y < height; ++y) {
        rowsDone(y);
        fill(y, Row());
        WriteRow(length);
    }
    rowsDone(height);
}

// Returns once the deflater has taken all the input; compressed bytes may still wait in output_
// for the next call. A full buffer is flushed at once, so there is always room when the next Drain
// begins.
void IdatWriter::FeedDeflate(const uint8_t* bytes, uint32_t count) {
    deflater_->Feed(bytes, count);
    while (deflater_->InputLeft() > 0) {
        size_t made = 0;
        const ZResult result = deflater_->Drain(output_.get() + outputUsed_, outputSize_ - outputUsed_, made);
        outputUsed_ += static_cast<uint32_t>(made);
        if (result != ZResult::Ok && result != ZResult::BufferError) RaiseZlibError(result);
        if (outputUsed_ == outputSize_) {
            FlushOutput();
        } else if (result == ZResult::BufferError) {
            // Room and input but no progress: calling again would spin.
            RaiseZlibError(result);
        }
    }
}

// Draws out what the deflater still holds until it reports the end of the stream. The buffer may
// already be partly filled by earlier rows, and these bytes go out with the first chunk written
// here.
void IdatWriter::Finish() {
    if (fast_) return fast_->Finish();
    deflater_->Feed(nullptr, 0);
    for (;;) {
        size_t made = 0;
        const ZResult result = deflater_->Finish(output_.get() + outputUsed_, outputSize_ - outputUsed_, made);
        outputUsed_ += static_cast<uint32_t>(made);
        if (result == ZResult::StreamEnd) break;
        if (result != ZResult::Ok && result != ZResult::BufferError) RaiseZlibError(result);
        // An empty buffer after a call means that lack of room was not what stopped the deflater,
        // so another round would not help. With bytes in it, flushing makes room and the loop goes
        // on.
        if (outputUsed_ == 0) RaiseZlibError(result);  // no progress; never an empty chunk
        FlushOutput();
    }
    if (outputUsed_ > 0) FlushOutput();
}

// Writes whatever has gathered, full or not, and makes the whole buffer free again. Callers see to
// it that there is at least one byte.
void IdatWriter::FlushOutput() {
    static constexpr uint8_t type[4] = {'I', 'D', 'A', 'T'};
    WriteChunk(stream_, type, output_.get(), outputUsed_);
    outputUsed_ = 0;
}

// The writer must have been set up for the same image and the same interlacing, with a
// maxRowLength that covers the longest row. It cannot take further rows afterwards, as the stream
// is ended here.
void WriteStoredRows(IdatWriter& idat, const ImageInfo& info, bool interlaced,
                     const std::function<const uint8_t*(uint32_t)>& row) {
    if (!interlaced) {
        const auto length = static_cast<int32_t>(StoredRowBytes(info, info.width));
        idat.BeginPass(length);
        for (uint32_t y = 0; y < info.height; ++y) {
            // The row is copied because the writer keeps it as the prior of the next one. Row()
            // must be asked each time, since the buffer changes after every row.
            std::memcpy(idat.Row(), row(y), static_cast<size_t>(length));
            idat.WriteRow(length);
        }
    } else {
        const int bits = BitsPerPixel(info);
        for (int pass = 0; pass < 7; ++pass) {
            const auto length = static_cast<int32_t>(StoredRowBytes(info, Adam7PassWidth(info.width, pass)));
            if (length == 0) continue;
            idat.BeginPass(length);
            // A 64-bit y cannot wrap when the step is added near the largest height. The pass with
            // index 2 starts at row 4 and steps by 8, so an image of 10 rows gives it row 4 alone,
            // and one of 4 rows gives it none.
            for (int64_t y = Adam7RowStart[pass]; y < info.height; y += Adam7RowStep[pass]) {
                GatherAdam7Row(row(static_cast<uint32_t>(y)), pass, info.width, bits, idat.Row());
                idat.WriteRow(length);
            }
        }
    }
    idat.Finish();
}

}  // namespace pngcodec

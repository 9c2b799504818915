// Image data encoding: rows of the pixel store, filtered and deflated into IDAT chunks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "codec/filters.h"
#include "codec/layout.h"
#include "codec/pixel_format.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "codec/pngzlib.h"
#include "codec/row_encoders.h"

namespace pngcodec {

namespace {

constexpr uint8_t AllFilters = 0x1F;           // bits 0 to 4; higher bits name no filter

// Positions j >= 2 whose byte repeats one of the two bytes before it.
int32_t RepeatScore(const uint8_t* row, int32_t n) {
    int32_t score = 0;
    for (int32_t j = 2; j < n; ++j) score += (row[j] == row[j - 1]) | (row[j] == row[j - 2]);
    return score;
}

// Bytes fed to deflate for the whole image: every row with its filter-type byte.
int64_t FilteredBytes(const TChunkIHDR& h, uint8_t interlace) {
    const int64_t width = h.Width;
    const int64_t height = h.Height;
    if (interlace == 0)
        return height * (PackedRowBytes(static_cast<int32_t>(width), h.ColorType, h.BitDepth) + int64_t{1});
    int64_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const int64_t passWidth = Adam7PassWidth(width, pass);
        int32_t length = PackedRowBytes(static_cast<int32_t>(passWidth), h.ColorType, h.BitDepth);
        if (length > 0) total += Adam7PassHeight(height, pass) * (length + int64_t{1});
    }
    return total;
}

// The state of one write of the image data, from the first row to the last chunk.
class TImageDataWriter {
public:
    TImageDataWriter(TPNGObject& owner, TChunkIHDR& header, TStream& stream);
    TImageDataWriter(const TImageDataWriter&) = delete;
    TImageDataWriter& operator=(const TImageDataWriter&) = delete;

    void Run();

private:
    uint8_t ChooseFilter(int32_t length);
    void FeedDeflate(const uint8_t* bytes, uint32_t count);
    void FinishDeflate();
    void FlushOutput();
    void WriteIdatChunk(const uint8_t* bytes, uint32_t count);
    void EncodeNonInterlaced();
    void EncodeAdam7();
    void FeedRow(uint8_t filterType, int32_t length);
    void ReportProgress(uint64_t rowsDone);
    [[noreturn]] void RaiseZlibError(ZResult result) const;

    const uint8_t* SourceRow(uint32_t y) const { return StoreRowAddress(header_, y); }
    const uint8_t* AlphaRow(uint32_t y) const {
        return header_.AlphaPlane ? header_.AlphaPlane + int64_t{width_} * y : nullptr;
    }

    TPNGObject& owner_;
    TChunkIHDR& header_;
    TStream& stream_;
    uint32_t width_;
    uint32_t height_;
    int32_t rowLength_ = 0;
    int32_t filterDistance_ = 0;
    uint8_t filterSet_;
    uint64_t rowsTotal_ = 0;  // rows of all passes, for progress
    int32_t percentShown_ = -1;
    const TRowEncoderEntry* encoder_;
    TRowEncodeParams params_{};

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
};

TImageDataWriter::TImageDataWriter(TPNGObject& owner, TChunkIHDR& header, TStream& stream)
    : owner_(owner),
      header_(header),
      stream_(stream),
      width_(header.Width),
      height_(header.Height),
      filterSet_(owner.FilterSet & AllFilters),
      encoder_(FindRowEncoder(header.ColorType, header.BitDepth)) {
    owner.RowAndPixelBytes(rowLength_, filterDistance_);
    const auto& gamma = owner.EncodeGammaTable;
    params_ = {static_cast<int32_t>(width_), rowLength_,
               FormatOf(header).StoreBitCount, gamma.data(),
               IsIdentityGamma(gamma.data())};

    const size_t slot = static_cast<size_t>(rowLength_) + 1;
    size_t slots = 2;
    for (int t = pfSub; t <= pfPaeth; ++t)
        if (filterSet_ & (1u << t)) ++slots;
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

    // The output buffer is the chunk size. Above the least limit it need not be
    // larger than the whole compressed stream can be: the chunks come out the same,
    // and a large limit does not cost its full size for a small image.
    ZResult setUp;
    deflater_ = owner.FastDeflate ? NewFastDeflater(setUp) : NewDeflater(owner.DeflateLevel, setUp);
    const uint32_t limit = owner.IdatChunkBytes();
    const uint64_t bound = deflater_->Bound(static_cast<uint64_t>(FilteredBytes(header, owner.InterlaceSetting)));
    outputSize_ = bound < limit ? std::max(MinIdatChunkLimit, static_cast<uint32_t>(bound)) : limit;
    output_.reset(new uint8_t[outputSize_]);
    if (setUp != ZResult::Ok) RaiseZlibError(setUp);
}

void TImageDataWriter::RaiseZlibError(ZResult result) const {
    if (result == ZResult::MemoryError) owner_.RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    owner_.RaiseError<EPNGZLIBError>(std::string(pnglang::EPNGZLIBCompressErrorText) +
                                     ZlibResultText(result));
}

void TImageDataWriter::Run() {
    if (owner_.InterlaceSetting == 0) EncodeNonInterlaced();
    else EncodeAdam7();
    ReportProgress(rowsTotal_);
}

void TImageDataWriter::ReportProgress(uint64_t rowsDone) {
    if (!owner_.OnProgress) return;
    const int32_t percent = rowsTotal_ == 0 ? 100 : static_cast<int32_t>(rowsDone * 100 / rowsTotal_);
    if (percent == percentShown_) return;
    percentShown_ = percent;
    owner_.OnProgress(percent);
}

uint8_t TImageDataWriter::ChooseFilter(int32_t length) {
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
        int32_t score = RepeatScore(filterBuffers_[t], length);
        if (score > best) {
            choice = t;
            best = score;
        }
    }
    return choice;
}

void TImageDataWriter::FeedRow(uint8_t filterType, int32_t length) {
    // Byte before the row: its filter type.
    FeedDeflate(filterBuffers_[filterType] - 1, static_cast<uint32_t>(length) + 1);
}

void TImageDataWriter::FeedDeflate(const uint8_t* bytes, uint32_t count) {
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

void TImageDataWriter::FinishDeflate() {
    deflater_->Feed(nullptr, 0);
    for (;;) {
        size_t made = 0;
        const ZResult result = deflater_->Finish(output_.get() + outputUsed_, outputSize_ - outputUsed_, made);
        outputUsed_ += static_cast<uint32_t>(made);
        if (result == ZResult::StreamEnd) break;
        if (result != ZResult::Ok && result != ZResult::BufferError) RaiseZlibError(result);
        if (outputUsed_ == 0) RaiseZlibError(result);  // no progress; never an empty chunk
        FlushOutput();
    }
    if (outputUsed_ > 0) FlushOutput();
}

void TImageDataWriter::FlushOutput() {
    WriteIdatChunk(output_.get(), outputUsed_);
    outputUsed_ = 0;
}

void TImageDataWriter::WriteIdatChunk(const uint8_t* bytes, uint32_t count) {
    static constexpr uint8_t type[4] = {'I', 'D', 'A', 'T'};
    uint8_t length[4], tail[4];
    WriteBigEndian32(length, count);
    WriteBigEndian32(tail, ChunkCrc(type, bytes, count));
    stream_.Write(length, 4);
    stream_.Write(type, 4);
    stream_.Write(bytes, count);
    stream_.Write(tail, 4);
}

void TImageDataWriter::EncodeNonInterlaced() {
    const TRowEncoder encode = encoder_->Plain;
    rowsTotal_ = height_;
    for (uint32_t y = 0; y < height_; ++y) {
        ReportProgress(y);
        encode(params_, SourceRow(y), AlphaRow(y), currentRow_);
        FeedRow(ChooseFilter(rowLength_), rowLength_);
    }
    FinishDeflate();
}

void TImageDataWriter::EncodeAdam7() {
    const TAdam7RowEncoder encode = encoder_->Adam7;
    for (int pass = 0; pass < 7; ++pass)
        if (Adam7PassWidth(width_, pass) > 0) rowsTotal_ += static_cast<uint64_t>(Adam7PassHeight(height_, pass));
    uint64_t rowsDone = 0;
    for (int pass = 0; pass < 7; ++pass) {
        int32_t length = PackedRowBytes(static_cast<int32_t>(Adam7PassWidth(width_, pass)),
                                        header_.ColorType, header_.BitDepth);
        // Each pass filters its first row against zeros.
        std::memset(filterBuffers_[pfNone], 0, static_cast<size_t>(length));
        // A pass without columns writes nothing, not even filter-type bytes.
        if (length == 0) continue;
        for (uint32_t r = Adam7RowStart[pass]; r < height_; r += Adam7RowStep[pass]) {
            ReportProgress(rowsDone++);
            encode(params_, pass, SourceRow(r), AlphaRow(r), currentRow_);
            FeedRow(ChooseFilter(length), length);
        }
    }
    FinishDeflate();
}

}  // namespace

void CheckEncodable(const TPNGObject& owner, const TChunkIHDR& header, uint8_t bitDepth) {
    if (owner.InterlaceSetting > 1)
        owner.RaiseError<EPNGUnknownInterlace>(pnglang::EPNGUnknownInterlaceText);

    // The encoders read whole rows of the store: it must be the one this header makes.
    const TBitmapInfoHeader& dib = header.DibInfo.bmiHeader;
    const PixelFormat format = DescribePixelFormat(header.ColorType, bitDepth);
    const int32_t bitCount = format.StoreBitCount;
    if (!FindRowEncoder(header.ColorType, bitDepth) || header.Width == 0 || header.Height == 0 ||
        !header.PixelBits || dib.biBitCount != bitCount || int64_t{dib.biWidth} != header.Width ||
        int64_t{dib.biHeight} != header.Height ||
        header.RowStride != DibRowStride(bitCount, header.Width) ||
        (format.HasAlpha && !header.AlphaPlane))
        owner.RaiseError<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);

    // A PNG row can be up to eight times its store row; the row buffers and their
    // counts are 32-bit.
    const int64_t rowBytes = format.RowBytes(header.Width);
    if (rowBytes >= INT32_MAX) owner.RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);

    // deflateInit would refuse these levels.
    if (owner.DeflateLevel > 9)
        owner.RaiseError<EPNGZLIBError>(std::string(pnglang::EPNGZLIBCompressErrorText) +
                                        ZlibResultText(ZResult::StreamError));
}

void CheckImageBeforeSave(const TPNGObject& image) {
    if (!image.ChunkList.FirstOfClass(TChunkIDAT::Class)) return;
    // What the image data chunk would raise, raised before the signature is out.
    auto* header = dynamic_cast<TChunkIHDR*>(image.ChunkList.ChunkAt(0));
    if (!header) throw EInvalidCast(platform_text::InvalidCast);
    // The header is written first and turns 2-bit samples into 4-bit ones.
    CheckEncodable(image, *header, WrittenBitDepth(header->BitDepth));
}

bool TChunkIDAT::WriteTo(TStream& stream) {
    TChunkIHDR* header = Header();  // EInvalidCast when chunk 0 is of another class
    if (!header) throw EPNGHeaderNotPresent(pnglang::EPNGHeaderNotPresentText);
    CheckEncodable(*Owner, *header, header->BitDepth);
    try {
        TImageDataWriter writer(*Owner, *header, stream);
        writer.Run();
    } catch (const std::bad_alloc&) {
        Owner->RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
    return true;
}

}  // namespace pngcodec

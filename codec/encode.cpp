// Image data encoding: rows of the pixel store, filtered and deflated into IDAT chunks.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "codec/pngzlib.h"
#include "codec/row_encoders.h"

namespace {

constexpr uint32_t MinIdatChunkLimit = 65535;
constexpr uint32_t MaxChunkData = 0x7FFFFFFF;  // the largest length a PNG chunk may have
constexpr uint8_t AllFilters = 0x1F;           // bits 0 to 4; higher bits name no filter

// The bits per pixel of the store that a header of this format prepares.
int32_t StoreBitCount(uint8_t colorType, uint8_t bitDepth) {
    if (colorType == 2 || colorType == 6) return 24;
    return bitDepth == 16 ? 8 : bitDepth;
}

bool HasAlphaPlane(uint8_t colorType) { return colorType == 4 || colorType == 6; }

int SamplesPerPixel(uint8_t colorType) {
    switch (colorType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// out[i] = a[i] - b[i] modulo 256 for i < n, eight lanes at a time in a 64-bit
// word: the high bit of each lane is kept out of the subtraction so that no borrow
// crosses into the next lane, then put back.
void SubtractBytes(const uint8_t* a, const uint8_t* b, uint8_t* __restrict out, int32_t n) {
    constexpr uint64_t High = 0x8080808080808080ull;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        uint64_t r = ((x | High) - (y & ~High)) ^ ((x ^ ~y) & High);
        std::memcpy(out + i, &r, 8);
    }
    for (; i < n; ++i) out[i] = static_cast<uint8_t>(a[i] - b[i]);
}

// The PNG filters (all arithmetic modulo 256); d >= 1 is the filter distance.
void SubFilter(const uint8_t* cur, uint8_t* __restrict out, int32_t n, int32_t d) {
    int32_t head = std::min(d, n);
    std::memcpy(out, cur, static_cast<size_t>(head));
    SubtractBytes(cur + head, cur, out + head, n - head);
}

void UpFilter(const uint8_t* cur, const uint8_t* prior, uint8_t* __restrict out, int32_t n) {
    SubtractBytes(cur, prior, out, n);
}

void AverageFilter(const uint8_t* __restrict cur, const uint8_t* __restrict prior,
                   uint8_t* __restrict out, int32_t n, int32_t d) {
    int32_t head = std::min(d, n);
    for (int32_t i = 0; i < head; ++i) out[i] = static_cast<uint8_t>(cur[i] - (prior[i] >> 1));
    for (int32_t i = head; i < n; ++i)
        out[i] = static_cast<uint8_t>(cur[i] - ((prior[i] + cur[i - d]) >> 1));
}

void PaethFilter(const uint8_t* __restrict cur, const uint8_t* __restrict prior,
                 uint8_t* __restrict out, int32_t n, int32_t d) {
    int32_t head = std::min(d, n);
    // Left and upper-left are 0 here, so the predictor is the byte above.
    for (int32_t i = 0; i < head; ++i) out[i] = static_cast<uint8_t>(cur[i] - prior[i]);
    for (int32_t i = head; i < n; ++i)
        out[i] = static_cast<uint8_t>(cur[i] - PaethPredictor(cur[i - d], prior[i], prior[i - d]));
}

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
        int64_t passWidth = width <= Adam7ColumnStart[pass]
                                ? 0
                                : (width - Adam7ColumnStart[pass] + Adam7ColumnStep[pass] - 1) /
                                      Adam7ColumnStep[pass];
        int64_t passHeight = height <= Adam7RowStart[pass]
                                 ? 0
                                 : (height - Adam7RowStart[pass] + Adam7RowStep[pass] - 1) /
                                       Adam7RowStep[pass];
        int32_t length = PackedRowBytes(static_cast<int32_t>(passWidth), h.ColorType, h.BitDepth);
        if (length > 0) total += passHeight * (length + int64_t{1});
    }
    return total;
}

ZlibStream UnopenedRecord() {
    ZlibStream record{};
    record.InitResult = Z_STREAM_ERROR;  // nothing for deflateEnd
    return record;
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
    void WriteIdatChunk(const uint8_t* bytes, uint32_t count);
    void EncodeNonInterlaced();
    void EncodeAdam7();
    void FeedRow(uint8_t filterType, int32_t length);
    void ReportProgress(uint64_t rowsDone);
    [[noreturn]] void RaiseZlibError(int result) const;

    const uint8_t* SourceRow(uint32_t y) const {
        return header_.PixelBits + int64_t{header_.RowStride} * (int64_t{height_} - 1 - y);
    }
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
    // Closed on every way out, a constructor that throws included.
    ZlibStream zlib_ = UnopenedRecord();
    ZlibStreamGuard zlibGuard_{zlib_, ZlibStreamGuard::Kind::Deflate};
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
    bool linear = true;
    for (int i = 0; i < 256; ++i) linear &= gamma[i] == i;
    params_ = {static_cast<int32_t>(width_), rowLength_,
               StoreBitCount(header.ColorType, header.BitDepth), gamma.data(), linear};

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
    uint32_t limit = std::clamp(owner.IdatChunkLimit, MinIdatChunkLimit, MaxChunkData);
    uLong bound = deflateBound(Z_NULL, static_cast<uLong>(FilteredBytes(header, owner.InterlaceSetting)));
    uint32_t bufferSize = bound < limit ? std::max(MinIdatChunkLimit, static_cast<uint32_t>(bound)) : limit;
    OpenDeflateStream(stream, owner.DeflateLevel, static_cast<int32_t>(bufferSize), zlib_);
    if (zlib_.InitResult != Z_OK) RaiseZlibError(zlib_.InitResult);
}

void TImageDataWriter::RaiseZlibError(int result) const {
    if (result == Z_MEM_ERROR) owner_.RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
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
    z_stream& z = zlib_.ZState;
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = count;
    while (z.avail_in > 0) {
        int result = deflate(&z, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_BUF_ERROR) RaiseZlibError(result);
        if (z.avail_out == 0) {
            WriteIdatChunk(zlib_.WorkBuffer, zlib_.WorkBufferSize);
            z.next_out = zlib_.WorkBuffer;
            z.avail_out = zlib_.WorkBufferSize;
        } else if (result == Z_BUF_ERROR) {
            // Room and input but no progress: calling again would spin.
            RaiseZlibError(result);
        }
    }
}

void TImageDataWriter::FinishDeflate() {
    z_stream& z = zlib_.ZState;
    z.next_in = nullptr;
    z.avail_in = 0;
    for (;;) {
        int result = deflate(&z, Z_FINISH);
        if (result == Z_STREAM_END) break;
        if (result != Z_OK && result != Z_BUF_ERROR) RaiseZlibError(result);
        uint32_t produced = zlib_.WorkBufferSize - z.avail_out;
        if (produced == 0) RaiseZlibError(result);  // no progress; never an empty chunk
        WriteIdatChunk(zlib_.WorkBuffer, produced);
        z.next_out = zlib_.WorkBuffer;
        z.avail_out = zlib_.WorkBufferSize;
    }
    uint32_t produced = zlib_.WorkBufferSize - z.avail_out;
    if (produced > 0) WriteIdatChunk(zlib_.WorkBuffer, produced);
}

void TImageDataWriter::WriteIdatChunk(const uint8_t* bytes, uint32_t count) {
    static constexpr uint8_t type[4] = {'I', 'D', 'A', 'T'};
    uint8_t length[4] = {uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count)};
    uint32_t crc = ~UpdateCrc(UpdateCrc(0xFFFFFFFFu, type, 4), bytes, count);
    uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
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
    for (int pass = 0; pass < 7; ++pass) {
        const int64_t column = Adam7ColumnStart[pass], row = Adam7RowStart[pass];
        if (width_ > column && height_ > row)
            rowsTotal_ += static_cast<uint64_t>((height_ - row + Adam7RowStep[pass] - 1) / Adam7RowStep[pass]);
    }
    uint64_t rowsDone = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const int64_t start = Adam7ColumnStart[pass];
        const int64_t step = Adam7ColumnStep[pass];
        int64_t passWidth = width_ <= start ? 0 : (width_ - start + step - 1) / step;
        int32_t length = PackedRowBytes(static_cast<int32_t>(passWidth), header_.ColorType, header_.BitDepth);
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
    const int32_t bitCount = StoreBitCount(header.ColorType, bitDepth);
    if (!FindRowEncoder(header.ColorType, bitDepth) || header.Width == 0 || header.Height == 0 ||
        !header.PixelBits || dib.biBitCount != bitCount || int64_t{dib.biWidth} != header.Width ||
        int64_t{dib.biHeight} != header.Height ||
        header.RowStride != DibRowStride(bitCount, header.Width) ||
        (HasAlphaPlane(header.ColorType) && !header.AlphaPlane))
        owner.RaiseError<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);

    // A PNG row can be up to eight times its store row; the row buffers and their
    // counts are 32-bit.
    const int64_t rowBytes = (int64_t{header.Width} * bitDepth * SamplesPerPixel(header.ColorType) + 7) / 8;
    if (rowBytes >= INT32_MAX) owner.RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);

    // deflateInit would refuse these levels.
    if (owner.DeflateLevel > 9)
        owner.RaiseError<EPNGZLIBError>(std::string(pnglang::EPNGZLIBCompressErrorText) +
                                        ZlibResultText(Z_STREAM_ERROR));
}

void CheckImageBeforeSave(const TPNGObject& image) {
    if (!image.ChunkList.FirstOfClass(TChunkIDAT::Class)) return;
    // What the image data chunk would raise, raised before the signature is out.
    auto* header = dynamic_cast<TChunkIHDR*>(image.ChunkList.ChunkAt(0));
    if (!header) throw EInvalidCast(platform_text::InvalidCast);
    // The header is written first and turns 2-bit samples into 4-bit ones.
    CheckEncodable(image, *header, header->BitDepth == 2 ? 4 : header->BitDepth);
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

// Image data encoding: rows of the pixel store made into PNG rows for the IDAT writer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "codec/bitmap/row_encoders.h"
#include "codec/bitmap/store_layout.h"
#include "codec/compress/pngzlib.h"
#include "codec/encode/idat_writer.h"
#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

// The state of one write of the image data, from the first row to the last chunk.
class TImageDataWriter {
public:
    TImageDataWriter(TPNGObject& owner, TChunkIHDR& header, TStream& stream);
    TImageDataWriter(const TImageDataWriter&) = delete;
    TImageDataWriter& operator=(const TImageDataWriter&) = delete;

    void Run();

private:
    void EncodeNonInterlaced();
    void EncodeAdam7();
    void ReportProgress(uint64_t rowsDone);

    const uint8_t* SourceRow(uint32_t y) const { return StoreRowAddress(header_, y); }
    const uint8_t* AlphaRow(uint32_t y) const {
        return header_.AlphaPlane ? header_.AlphaPlane + int64_t{width_} * y : nullptr;
    }

    TPNGObject& owner_;
    TChunkIHDR& header_;
    uint32_t width_;
    uint32_t height_;
    int32_t rowLength_ = 0;
    uint64_t rowsTotal_ = 0;  // rows of all passes, for progress
    int32_t percentShown_ = -1;
    const TRowEncoderEntry* encoder_;
    TRowEncodeParams params_{};
    std::unique_ptr<IdatWriter> idat_;
};

TImageDataWriter::TImageDataWriter(TPNGObject& owner, TChunkIHDR& header, TStream& stream)
    : owner_(owner),
      header_(header),
      width_(header.Width),
      height_(header.Height),
      encoder_(FindRowEncoder(header.ColorType, header.BitDepth)) {
    int32_t filterDistance = 0;
    owner.RowAndPixelBytes(rowLength_, filterDistance);
    const auto& gamma = owner.EncodeGammaTable;
    params_ = {static_cast<int32_t>(width_), rowLength_,
               FormatOf(header).StoreBitCount, gamma.data(),
               IsIdentityGamma(gamma.data())};
    IdatWriterSettings settings;
    settings.maxRowLength = rowLength_;
    settings.filterDistance = filterDistance;
    settings.filterSet = owner.FilterSet;
    settings.level = owner.DeflateLevel;
    settings.fast = owner.FastDeflate;
    settings.threads = owner.SaveThreads;
    settings.chunkLimit = owner.IdatChunkBytes();
    settings.filteredBytes = FilteredImageBytes(width_, height_, header.ColorType, header.BitDepth,
                                                owner.InterlaceSetting != 0);
    idat_ = std::make_unique<IdatWriter>(stream, settings);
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

void TImageDataWriter::EncodeNonInterlaced() {
    const TRowEncoder encode = encoder_->Plain;
    rowsTotal_ = height_;
    const size_t storeRow = static_cast<size_t>(header_.RowStride);
    // Rows made where the writer wants them, on its threads with the fast encoder: the
    // store and the settings stay as they are until the write ends.
    idat_->WriteRowsFrom(
        height_, rowLength_,
        [this, encode, storeRow](uint32_t y, uint8_t* dest) {
            // The store runs bottom up: the next row is asked for ahead of the loads,
            // which do not find it by themselves.
            if (y + 1 < height_) {
                const uint8_t* next = SourceRow(y + 1);
                for (size_t k = 0; k < storeRow; k += 64) __builtin_prefetch(next + k);
            }
            encode(params_, SourceRow(y), AlphaRow(y), dest);
        },
        [this](uint32_t rowsDone) { ReportProgress(rowsDone); });
    idat_->Finish();
}

void TImageDataWriter::EncodeAdam7() {
    const TAdam7RowEncoder encode = encoder_->Adam7;
    for (int pass = 0; pass < 7; ++pass)
        if (Adam7PassWidth(width_, pass) > 0) rowsTotal_ += static_cast<uint64_t>(Adam7PassHeight(height_, pass));
    uint64_t rowsDone = 0;
    for (int pass = 0; pass < 7; ++pass) {
        int32_t length = PackedRowBytes(static_cast<int32_t>(Adam7PassWidth(width_, pass)),
                                        header_.ColorType, header_.BitDepth);
        // A pass without columns writes nothing, not even filter-type bytes.
        if (length == 0) continue;
        idat_->BeginPass(length);
        for (uint32_t r = Adam7RowStart[pass]; r < height_; r += Adam7RowStep[pass]) {
            ReportProgress(rowsDone++);
            encode(params_, pass, SourceRow(r), AlphaRow(r), idat_->Row());
            idat_->WriteRow(length);
        }
    }
    idat_->Finish();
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

// Image data decoding: the unfiltered rows of the IDAT chunks, each handed to the row
// decoder of the image's format.
#include <memory>
#include <new>
#include <optional>

#include "codec/bitmap/row_decoders.h"
#include "codec/bitmap/store_layout.h"
#include "codec/decode/idat_rows.h"
#include "codec/format/chunk_walk.h"
#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

// One decode of the image data into the pixel store, also when an exception leaves.
class ImageDataReader {
public:
    ImageDataReader(TPNGObject& owner, ChunkWalk& walk) : owner_(owner), walk_(walk) {}
    void Run();

private:
    void DecodeImage();
    void DecodeNonInterlaced();
    void DecodeAdam7();

    uint8_t* StoreRow(int64_t y) const { return StoreRowAddress(*header_, y); }
    uint8_t* AlphaRow(int64_t y) const {
        return header_->AlphaPlane ? header_->AlphaPlane + int64_t{width_} * y : nullptr;
    }

    TPNGObject& owner_;
    ChunkWalk& walk_;
    TChunkIHDR* header_ = nullptr;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    const RowDecoderPair* decoders_ = nullptr;
    RowDecodeContext context_{};
    std::unique_ptr<IdatRows> rows_;
    int32_t rowLength_ = 0;
};

void ImageDataReader::Run() {
    header_ = owner_.Header();
    width_ = header_->Width;
    height_ = header_->Height;
    decoders_ = FindRowDecoder(header_->ColorType, header_->BitDepth);
    if (!decoders_ || !header_->PixelBits || (FormatOf(*header_).HasAlpha && !header_->AlphaPlane))
        owner_.RaiseError<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);

    if (header_->HasColorTable) BuildGrayColorTable(*header_, owner_.DecodeGammaTable.data());
    int32_t filterDistance = 0;
    owner_.RowAndPixelBytes(rowLength_, filterDistance);
    rows_ = std::make_unique<IdatRows>(walk_, rowLength_, height_, filterDistance);
    const uint8_t* gamma = owner_.DecodeGammaTable.data();
    context_ = {gamma, static_cast<int32_t>(width_), rowLength_, header_->RowStride,
                IsIdentityGamma(gamma)};

    try {
        rows_->Start(owner_.Inflater);
        DecodeImage();
    } catch (...) {
        // The rows made before the failing step are rows zlib makes too.
        if (!rows_->RestartWithZlib()) throw;
        DecodeImage();
    }
}

void ImageDataReader::DecodeImage() {
    if (owner_.InterlaceSetting == 0) DecodeNonInterlaced();
    else if (owner_.InterlaceSetting == 1) DecodeAdam7();
    rows_->Finish();
}

void ImageDataReader::DecodeNonInterlaced() {
    const RowDecoder decode = decoders_->Full;
    rows_->BeginPass(rowLength_, height_);
    for (uint32_t y = 0; y < height_; ++y) {
        const uint8_t* row = rows_->NextRow();
        if (!row) return;
        decode(context_, row, StoreRow(y), AlphaRow(y));
    }
}

void ImageDataReader::DecodeAdam7() {
    const Adam7RowDecoder decode = decoders_->Adam7;
    for (int pass = 0; pass < 7; ++pass) {
        const int32_t length = PackedRowBytes(static_cast<int32_t>(Adam7PassWidth(width_, pass)),
                                              header_->ColorType, header_->BitDepth);
        if (length == 0) continue;  // no column of this pass in the image
        rows_->BeginPass(length, Adam7PassHeight(height_, pass));
        for (int64_t y = Adam7RowStart[pass]; y < height_; y += Adam7RowStep[pass]) {
            const uint8_t* row = rows_->NextRow();
            if (!row) break;
            decode(context_, pass, row, StoreRow(y), AlphaRow(y));
        }
    }
}

}  // namespace

bool TChunkIDAT::ReadFrom(TStream& stream, const TChunkType& type, int32_t size) {
    // Image data goes straight into the pixel store; the payload stays empty.
    SetPayloadSize(0);
    try {
        // The load's walk stands at this chunk; read on its own, the chunk walks the
        // image data's chunks as the load would.
        ChunkWalk* walk = Owner->loadWalk_;
        std::optional<ChunkWalk> own;
        if (!walk || &walk->Stream() != &stream || walk->CurrentStage() != ChunkWalk::Stage::Body ||
            walk->Current().Action != ChunkAction::ImageData) {
            walk = &own.emplace(ChunkWalk::AtImageData(stream, ChunkRules::Bitmap, type, size));
            walk->ImageDataObserver = Owner->LoadObserver;
        }
        ImageDataReader reader(*Owner, *walk);
        reader.Run();
    } catch (const std::bad_alloc&) {
        Owner->RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
    return true;
}

}  // namespace pngcodec

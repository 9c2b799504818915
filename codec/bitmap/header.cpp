// The header chunk and the pixel store it owns.
#include <cstring>
#include <new>

#include "codec/bitmap/store_layout.h"
#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

namespace pngcodec {

// Keeps the image header's fields and owns the pixel memory made from them: a DIB section for the
// colours and, for formats with alpha, a separate plane of one byte per pixel. Reading and copying
// both set the fields first and then call PreparePixelStore, which drops the old store, sizes the
// new one and allocates it. The other chunks work on this state through the owner: the palette
// fills DibInfo's colour table, and the image data is encoded from PixelBits and AlphaPlane.
PixelFormat FormatOf(const TChunkIHDR& header) {
    return DescribePixelFormat(header.ColorType, header.BitDepth);
}

TChunkIHDR::~TChunkIHDR() { ReleasePixelStore(); }

// Each check raises before any pixel memory is allocated, so a refused header costs no more than
// its payload.
bool TChunkIHDR::ReadFrom(TStream& stream, const TChunkType& type, int32_t size) {
    TChunk::ReadFrom(stream, type, size);
    if (PayloadSize < 13) Owner->RaiseError<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);
    const uint8_t* p = Payload();
    Width = ReadBigEndian32(p);
    Height = ReadBigEndian32(p + 4);
    BitDepth = p[8];
    ColorType = p[9];
    CompressionMethod = p[10];
    FilterMethod = p[11];
    InterlaceMethod = p[12];
    if ((Width > 65535 || Height > 65535) && !Owner->IsExpectedImageSize(Width, Height))
        Owner->RaiseError<EPNGSizeExceeds>(pnglang::EPNGSizeExceedsText);
    if (CompressionMethod != 0)
        Owner->RaiseError<EPNGUnknownCompression>(pnglang::EPNGUnknownCompressionText);
    if (InterlaceMethod != 0 && InterlaceMethod != 1)
        Owner->RaiseError<EPNGUnknownInterlace>(pnglang::EPNGUnknownInterlaceText);
    // Formats outside PNG, and images without pixels, have nothing to decode into.
    if (!IsSupportedFormat(ColorType, BitDepth) || Width == 0 || Height == 0)
        Owner->RaiseError<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);
    // From here on the owner's setting counts, not this field: WriteTo and the image data encoder
    // both take the interlace method from the owner.
    Owner->InterlaceSetting = InterlaceMethod;
    if (Owner->headerOnly_) {
        // Sizing alone still applies the stride and memory limits, so a header-only load refuses
        // an oversized image without allocating its store.
        SizePixelStore();
        return true;
    }
    // Rows drawn a band at a time need a store of the band only.
    if (Owner->storeRows_ > 0 && Height > static_cast<uint32_t>(Owner->storeRows_))
        Height = static_cast<uint32_t>(Owner->storeRows_);
    // Height may now be the band's: with storeRows_ at 16, a 1000-row image gets Height 16. The
    // file's own height stays in payload bytes 4 to 7, where DrawnRows reads it.
    PreparePixelStore();
    return true;
}

bool TChunkIHDR::WriteTo(TStream& stream) {
    // The field itself changes, not just the written byte, because the image data chunk later
    // picks its encoder by BitDepth and must match the header already written.
    BitDepth = WrittenBitDepth(BitDepth);
    SetPayloadSize(13);
    uint8_t* p = Payload();
    WriteBigEndian32(p, Width);
    WriteBigEndian32(p + 4, Height);
    p[8] = BitDepth;
    p[9] = ColorType;
    p[10] = CompressionMethod;
    p[11] = FilterMethod;
    p[12] = Owner->InterlaceSetting;
    return WriteRaw(stream);
}

void TChunkIHDR::CopyFrom(const TChunk& source) {
    const auto* from = dynamic_cast<const TChunkIHDR*>(&source);
    if (!from) Owner->RaiseError<EPngError>(pnglang::EPNGCannotAssignChunkText);
    Width = from->Width;
    Height = from->Height;
    BitDepth = from->BitDepth;
    ColorType = from->ColorType;
    CompressionMethod = from->CompressionMethod;
    FilterMethod = from->FilterMethod;
    InterlaceMethod = from->InterlaceMethod;
    // Needs the copied fields, and must precede the copies below: it replaces both memory blocks
    // and clears the colour table.
    PreparePixelStore();
    if (PixelBits && from->PixelBits)
        std::memcpy(PixelBits, from->PixelBits, static_cast<size_t>(int64_t{RowStride} * Height));
    if (AlphaPlane && from->AlphaPlane)
        std::memcpy(AlphaPlane, from->AlphaPlane, static_cast<size_t>(int64_t{Width} * Height));
    std::memcpy(DibInfo.bmiColors, from->DibInfo.bmiColors, sizeof DibInfo.bmiColors);
}

void TChunkIHDR::FillDibHeader() {
    const PixelFormat format = FormatOf(*this);
    // A colour type the codec does not know leaves the flag as it was.
    if (format.KnownColorType) HasColorTable = format.HasColorTable;
    const uint16_t bits = format.StoreBitCount;
    // This clears the colour table too, so palette colours must be filled in after it.
    std::memset(&DibInfo, 0, sizeof DibInfo);
    // A format without a store depth leaves the whole structure zero, and PreparePixelStore then
    // creates no DIB section.
    if (bits == 0) return;
    DibInfo.bmiHeader.biSize = 40;
    DibInfo.bmiHeader.biWidth = static_cast<int32_t>(Width);
    // A positive height makes the DIB bottom-up: the last image row comes first in memory, which
    // RowWindow's offset relies on.
    DibInfo.bmiHeader.biHeight = static_cast<int32_t>(Height);
    DibInfo.bmiHeader.biPlanes = 1;
    DibInfo.bmiHeader.biBitCount = bits;
    DibInfo.bmiHeader.biCompression = BI_RGB;
}

// RowStride must be set first. A 24-bit store of 100 by 10 pixels with alpha takes 300 * 10 + 100
// * 10 = 4000 bytes.
int64_t TChunkIHDR::PixelStoreBytes() const {
    int64_t bytes = int64_t{RowStride} * Height;
    if (FormatOf(*this).HasAlpha) bytes += int64_t{Width} * Height;
    return bytes;
}

void TChunkIHDR::SizePixelStore() {
    FillDibHeader();
    int64_t stride = DibRowStride(DibInfo.bmiHeader.biBitCount, Width);
    // Checked in 64 bits before the narrowing below: 800,000,000 pixels at 24 bits need
    // 2,400,000,000 bytes a row, more than an int32_t holds.
    if (stride > INT32_MAX) Owner->RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    RowStride = static_cast<int32_t>(stride);
    if (PixelStoreBytes() > TPNGObject::PixelStoreLimit() && !Owner->IsExpectedImageSize(Width, Height))
        Owner->RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText,
                                         pnglang::StoreLimitReason("an image", Width, Height, PixelStoreBytes(),
                                                                   TPNGObject::PixelStoreLimit()));
}

void TChunkIHDR::PreparePixelStore() {
    std::memset(&DibInfo, 0, sizeof DibInfo);
    // Released before sizing, so the old and new stores are not held together; if sizing raises,
    // the pointers are already null.
    ReleasePixelStore();
    SizePixelStore();
    try {
        if (FormatOf(*this).HasAlpha) {
            alphaBlock_ = std::make_shared<TPixelBlock>(static_cast<size_t>(int64_t{Width} * Height));
            AlphaPlane = alphaBlock_->Data();
        }
    } catch (const std::bad_alloc&) {
        ReleasePixelStore();
        Owner->RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText,
                                         pnglang::StoreNotGivenReason(Width, Height, PixelStoreBytes()));
    }
    DibDC = gdi::CreateCompatibleDC(nullptr);
    if (DibInfo.bmiHeader.biBitCount != 0) {
        void* bits = nullptr;
        DibHandle = gdi::CreateDIBSection(DibDC, &DibInfo, gdi::DIB_RGB_COLORS, &bits);
        PixelBits = static_cast<uint8_t*>(bits);
        // Either handle may have failed alone; the release deletes whichever was made, and the
        // alpha plane with it.
        if (!DibHandle || !DibDC) {
            const int64_t bytes = PixelStoreBytes();
            ReleasePixelStore();
            Owner->RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText,
                                             pnglang::StoreNotGivenReason(Width, Height, bytes));
        }
    }
    if (Owner->PaletteHandle) {
        gdi::DeleteObject(Owner->PaletteHandle);
        Owner->PaletteHandle = nullptr;
    }
    // Fresh pixel memory is zero already; writing it would only make it resident.
}

// May run on a partly built or already empty store, since handles are tested before deletion and
// nulled after it. The size fields and DibInfo stay as they are.
void TChunkIHDR::ReleasePixelStore() {
    if (DibHandle) gdi::DeleteObject(DibHandle);
    if (DibDC) gdi::DeleteDC(DibDC);
    alphaBlock_.reset();
    DibHandle = nullptr;
    DibDC = nullptr;
    AlphaPlane = nullptr;
    // The bits belong to the DIB section and went with its handle, so the pointer is only cleared.
    PixelBits = nullptr;
}

}  // namespace pngcodec

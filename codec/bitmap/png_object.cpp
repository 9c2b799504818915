// The bitmap image object TPNGObject: life cycle, copying, size queries and row addressing.
#include <algorithm>
#include <cstring>

#include "codec/bitmap/store_layout.h"
#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

namespace pngcodec {

// Keeps an image as an owned list of chunks with the header in first place, and answers size and
// row queries from that header. Assign and AssignTo choose a route by the other object's type, and
// image-to-image copies in both directions end in CopyImageFrom, which empties the list and
// rebuilds it. Without a header the size queries give 0, while Header, and with it RowAddress,
// raises.
int64_t TPNGObject::PixelStoreLimit() { return ProcessPixelStoreLimit(); }
void TPNGObject::SetPixelStoreLimit(int64_t bytes) { SetProcessPixelStoreLimit(bytes); }

void TPNGObject::ExpectImageSize(uint32_t width, uint32_t height) {
    expectedWidth_ = width;
    expectedHeight_ = height;
}

TPNGObject::TPNGObject() {
    EnsureChunkRegistry();
    // Identity from the start, so an image filled by hand writes its colours unchanged.
    ResetGammaTables();
}

TPNGObject::~TPNGObject() {
    RemoveAllChunks();
    // GetPalette creates this handle on first use and stores it in the object, which has to delete
    // it.
    if (PaletteHandle) gdi::DeleteObject(PaletteHandle);
}

void TPNGObject::RemoveAllChunks() {
    ResetGammaTables();
    for (int32_t i = 0; i < ChunkList.Count(); ++i) delete ChunkList.ChunkAt(i);
    ChunkList.Resize(0);
}

void TPNGObject::ResetGammaTables() {
    for (int i = 0; i < 256; ++i) {
        DecodeGammaTable[i] = static_cast<uint8_t>(i);
        EncodeGammaTable[i] = static_cast<uint8_t>(i);
    }
}

void TPNGObject::Assign(TPersistent* source) {
    if (auto* png = dynamic_cast<TPNGObject*>(source)) {
        // CopyImageFrom deletes this object's chunks before it reads the source, so copying an
        // image onto itself would lose them.
        if (png != this) CopyImageFrom(*png);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        TColor key = bitmap->TransparentColor();
        bool transparent = bitmap->GetTransparent();
        AssignFromBitmapHandle(bitmap->Handle(), transparent, ColorToRGB(key));
        return;
    }
    TGraphic::Assign(source);
}

void TPNGObject::AssignTo(TPersistent* dest) {
    if (auto* png = dynamic_cast<TPNGObject*>(dest)) {
        if (png != this) png->CopyImageFrom(*this);
        return;
    }
    // An image without a header has no pixels to hand over, so a bitmap destination then falls
    // through to the base class.
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest); bitmap && HasHeader()) {
        AssignToBitmap(*bitmap);
        return;
    }
    TGraphic::AssignTo(dest);
}

void TPNGObject::CopyImageFrom(const TPNGObject& source) {
    InterlaceSetting = source.InterlaceSetting;
    SetIdatChunkLimit(source.IdatChunkLimit);
    DeflateLevel = source.DeflateLevel;
    FastDeflate = source.FastDeflate;
    SaveThreads = source.SaveThreads;
    SmallFile = source.SmallFile;
    Inflater = source.Inflater;
    FilterSet = source.FilterSet;
    RemoveAllChunks();
    try {
        ChunkList.Resize(source.ChunkList.Count());
        for (int32_t i = 0; i < source.ChunkList.Count(); ++i) {
            const TChunk* from = source.ChunkList.ChunkAt(i);
            TChunk* chunk = from->ClassType().Create(this);
            // Listed before its content is copied, so RemoveAllChunks can still free the chunk if
            // CopyFrom throws.
            ChunkList.PutItemAt(i, chunk);
            chunk->CopyFrom(*from);
        }
    } catch (const std::bad_alloc&) {
        // The previous chunks are already deleted here, so a failed copy does not bring the old
        // image back.
        RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
}

int32_t TPNGObject::GetWidth() const {
    return HasHeader() ? static_cast<int32_t>(Header()->Width) : 0;
}

int32_t TPNGObject::GetHeight() const {
    return HasHeader() ? static_cast<int32_t>(Header()->Height) : 0;
}

bool TPNGObject::GetEmpty() const { return ChunkList.Count() == 0; }

void TPNGObject::SetWidth(int32_t) { RaiseError<EPngError>(pnglang::EPNGCannotChangeSizeText); }
void TPNGObject::SetHeight(int32_t) { RaiseError<EPngError>(pnglang::EPNGCannotChangeSizeText); }

bool TPNGObject::HasHeader() const {
    // Only position 0 counts. The cast gives null for any other chunk class, which is what makes
    // the static_cast in Header valid.
    return ChunkList.Count() > 0 && dynamic_cast<TChunkIHDR*>(ChunkList.ChunkAt(0)) != nullptr;
}

TChunkIHDR* TPNGObject::Header() const {
    if (!HasHeader()) RaiseError<EPNGHeaderNotPresent>(pnglang::EPNGHeaderNotPresentText);
    return static_cast<TChunkIHDR*>(ChunkList.ChunkAt(0));
}

uint8_t* TPNGObject::RowAddress(int32_t y) const {
    return StoreRowAddress(*Header(), y);
}

void TPNGObject::SetIdatChunkLimit(uint32_t value) {
    IdatChunkLimit = std::max(value, MinIdatChunkLimit);
}

uint32_t TPNGObject::IdatChunkBytes() const {
    // The setter applies only the lower bound, so a limit above MaxChunkLength is stored as given
    // and cut here on use.
    return std::clamp(IdatChunkLimit, MinIdatChunkLimit, MaxChunkLength);
}

void TPNGObject::RowAndPixelBytes(int32_t& rowBytes, int32_t& pixelBytes) const {
    rowBytes = 0;
    pixelBytes = 0;
    if (!HasHeader()) return;
    const PixelFormat format = FormatOf(*Header());
    rowBytes = PackedRowBytes(static_cast<int32_t>(Header()->Width), format.ColorType, format.BitDepth);
    // PNG filters look back by this distance, which is one byte when pixels are smaller than a
    // byte.
    pixelBytes = format.FilterDistance;
}

}  // namespace pngcodec

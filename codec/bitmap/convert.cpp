// Images built from bitmaps, and bitmaps from images.
#include <memory>
#include <new>

#include "codec/format/pixel_format.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

template <class E>
[[noreturn]] void Raise(const TChunk& chunk, const char* message) {
    if (chunk.Owner) chunk.Owner->RaiseError<E>(message);
    throw E(message);
}

// Releases a context also when the copy raises.
struct TContext {
    gdi::HDC Handle = gdi::CreateCompatibleDC(nullptr);
    ~TContext() {
        if (Handle) gdi::DeleteDC(Handle);
    }
};

}  // namespace

void FillHeaderFromBitmap(TChunkIHDR& header, gdi::HBITMAP handle, const gdi::TBitmapRecord& record) {
    const bool palette = record.bmBitsPixel < 16;
    int64_t height = record.bmHeight < 0 ? -int64_t{record.bmHeight} : record.bmHeight;
    header.Width = record.bmWidth > 0 ? static_cast<uint32_t>(record.bmWidth) : 0;
    header.Height = static_cast<uint32_t>(height);
    header.BitDepth = palette ? static_cast<uint8_t>(record.bmBitsPixel) : 8;
    header.ColorType = palette ? ctPalette : ctRgb;
    header.CompressionMethod = 0;
    header.InterlaceMethod = 0;
    if (header.Width == 0 || header.Height == 0 || !IsSupportedFormat(header.ColorType, header.BitDepth))
        Raise<EPngInvalidIHDR>(header, pnglang::EPNGInvalidIHDRText);
    header.PreparePixelStore();

    // A bitmap with the store's layout lends its block (the fresh one was never
    // written, so dropping it costs nothing). Writers on either side copy before they
    // write.
    gdi::TGdiBitmap* store = header.DibHandle;
    if (store && gdi::SharePixels(*handle, *store)) {
        header.PixelBits = store->Bits();
        return;
    }

    // Rows arrive bottom-up in the store's own layout; indexed stores get the
    // bitmap's colours in their colour table.
    TContext context;
    if (!context.Handle ||
        gdi::GetDIBits(context.Handle, handle, 0, header.Height, header.PixelBits, &header.DibInfo,
                       gdi::DIB_RGB_COLORS) != static_cast<int32_t>(header.Height))
        Raise<EPNGOutMemory>(header, pnglang::EPNGOutMemoryText);
}

// The new chunks are complete before the old ones go, so a bitmap that cannot be
// converted leaves the image as it was. An empty bitmap gives an empty image.
void TPNGObject::AssignFromBitmapHandle(gdi::HBITMAP handle, bool transparent, gdi::COLORREF keyColor) {
    gdi::TBitmapRecord record{};
    if (!handle || gdi::GetObject(handle, sizeof record, &record) == 0) {
        RemoveAllChunks();
        return;
    }
    const bool palette = record.bmBitsPixel < 16;
    TChunkPLTE* plte = nullptr;
    TChunktRNS* trns = nullptr;
    try {
        auto header = std::make_unique<TChunkIHDR>(this);
        FillHeaderFromBitmap(*header, handle, record);
        std::unique_ptr<TChunk> chunks[5];
        int32_t count = 0;
        chunks[count++] = std::move(header);
        if (palette) chunks[count++] = std::make_unique<TChunkPLTE>(this);
        if (transparent) chunks[count++] = std::make_unique<TChunktRNS>(this);
        chunks[count++] = std::make_unique<TChunkIDAT>(this);
        chunks[count++] = std::make_unique<TChunkIEND>(this);

        RemoveAllChunks();
        ChunkList.Resize(count);
        for (int32_t i = 0; i < count; ++i) ChunkList.PutItemAt(i, chunks[i].release());
        if (palette) plte = static_cast<TChunkPLTE*>(ChunkList.ChunkAt(1));
        if (transparent) trns = static_cast<TChunktRNS*>(ChunkList.ChunkAt(palette ? 2 : 1));
    } catch (const std::bad_alloc&) {
        RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
    if (plte) plte->EntryCount = 1 << record.bmBitsPixel;
    // After the copy: a palette image's key is searched in the colour table just written.
    if (trns) trns->SetKeyColor(keyColor);
}

void TPNGObject::AssignToBitmap(TBitmap& bitmap) {
    TChunkIHDR& header = *Header();
    if (!header.PixelBits) RaiseError<EPNGNoImageData>(pnglang::EPNGNoImageDataText);
    // Everything that may raise comes before the bitmap changes.
    const bool keyed = TransparencyKind() == BitTransparency;
    gdi::COLORREF key = 0;
    if (keyed) key = static_cast<TChunktRNS*>(ChunkList.FirstOfClass(TChunktRNS::Class))->KeyColor();

    gdi::HDC screen = gdi::GetDC(nullptr);
    gdi::HBITMAP handle = gdi::CreateDIBitmap(screen, &header.DibInfo.bmiHeader, gdi::CBM_INIT,
                                              header.PixelBits, &header.DibInfo, gdi::DIB_RGB_COLORS);
    gdi::ReleaseDC(nullptr, screen);
    if (!handle) RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    bitmap.SetHandle(handle);
    switch (header.DibInfo.bmiHeader.biBitCount) {
        case 1: bitmap.SetPixelFormat(TPixelFormat::pf1bit); break;
        case 4: bitmap.SetPixelFormat(TPixelFormat::pf4bit); break;
        case 8: bitmap.SetPixelFormat(TPixelFormat::pf8bit); break;
        case 24: bitmap.SetPixelFormat(TPixelFormat::pf24bit); break;
        case 32: bitmap.SetPixelFormat(TPixelFormat::pf32bit); break;
        default: break;
    }
    // The alpha plane does not travel: only a key makes the bitmap transparent.
    if (keyed) bitmap.SetTransparentColor(static_cast<TColor>(key));
    bitmap.SetTransparent(keyed);
}

}  // namespace pngcodec

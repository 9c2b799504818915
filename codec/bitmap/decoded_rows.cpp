// An image's rows as the colours and alpha it shows, and an RGBA image built from them.
#include <cstring>
#include <new>
#include <vector>

#include "codec/bitmap/palette_entries.h"
#include "codec/bitmap/store_layout.h"
#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "platform/pixel_rows.h"

namespace pngcodec {

namespace {

// Turns stored image rows of differing layouts into plain colour and alpha bytes, and writes such
// rows into an image with an alpha plane. Constructing a reader checks the store, picks one of
// three row kinds, then resolves the transparent key and the colour entries once. After that each
// row is read independently, in whatever order the caller likes. The image functions at the end
// use this: one gives an image a fresh 8-bit RGBA store, the other copies a source's decoded rows
// into such a store at an offset.
enum class TRowKind { Bgr, GrayAlpha, Indexed };

// Row reads take their extent from the header's Width and Height but their bytes from the store,
// so the two must agree before a row is touched. The comparison is done in 64 bits because the
// header's sizes are unsigned and the store's are signed.
const TChunkIHDR& PixelsOf(const TPNGObject& image) {
    const TChunkIHDR& header = *image.Header();
    const TBitmapInfoHeader& dib = header.DibInfo.bmiHeader;
    if (!header.PixelBits || int64_t{dib.biWidth} != header.Width || int64_t{dib.biHeight} != header.Height)
        image.RaiseError<EPNGNoImageData>(pnglang::EPNGNoImageDataText);
    return header;
}

TRowKind KindOf(const TPNGObject& image, const TChunkIHDR& header) {
    const uint16_t bits = header.DibInfo.bmiHeader.biBitCount;
    if (bits == 24) return TRowKind::Bgr;
    // Tested before the indexed depths, because an 8-bit store passes that test too and its gray
    // levels would be taken for table indexes.
    if (FormatOf(header).HasAlpha && bits == 8 && header.AlphaPlane) return TRowKind::GrayAlpha;
    if (bits != 1 && bits != 4 && bits != 8) image.RaiseError<EPNGNoImageData>(pnglang::EPNGNoImageDataText);
    return TRowKind::Indexed;
}

template <class T>
void Allocate(const TPNGObject& image, std::vector<T>& buffer, size_t count) {
    try {
        buffer.resize(count);
    } catch (const std::bad_alloc&) {
        image.RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
}

}  // namespace

// Image and Header are references, so the image must outlive the reader and keep its header chunk
// meanwhile.
struct TDecodedRowReader::TState {
    const TPNGObject& Image;
    const TChunkIHDR& Header;
    TRowKind Kind;
    int32_t Width;
    int32_t Height;
    bool Keyed = false;    // Bgr: pixels of the key colour are transparent
    uint8_t Key[3] = {};   // blue, green, red
    TEntryTable Entries;   // Indexed
    std::vector<uint32_t> Indexes;  // Indexed: one row, unpacked
    std::vector<uint8_t> Bgr;       // Rgba: one row before interleaving
    std::vector<uint8_t> Alpha;

    // Header is declared before Kind, Width and Height, whose initializers read it; members
    // initialize in declaration order.
    explicit TState(const TPNGObject& image)
        : Image(image),
          Header(PixelsOf(image)),
          Kind(KindOf(image, Header)),
          Width(static_cast<int32_t>(Header.Width)),
          Height(static_cast<int32_t>(Header.Height)) {}

    void ReadKey();
    void ReadBgrAlpha(int32_t y, uint8_t* bgr, uint8_t* alpha);
    void ReadRgba(int32_t y, uint8_t* rgba);
};

// A key compares colours as drawing does: the key as the pixels show it. Gray levels
// are indexes; the entries showing the key are the transparent ones.
void TDecodedRowReader::TState::ReadKey() {
    const auto* trns = static_cast<const TChunktRNS*>(Image.ChunkList.FirstOfClass(TChunktRNS::Class));
    const bool keyed = trns && FormatOf(Header).KeySamples > 0;
    const gdi::COLORREF key = keyed ? Image.TransparentKeyColor() : 0;
    // A COLORREF holds red in its lowest byte while stored pixels start with blue: key 0x00112233
    // becomes the bytes 0x11, 0x22, 0x33, ready for memcmp against a pixel.
    Key[0] = gdi::GetBValue(key);
    Key[1] = gdi::GetGValue(key);
    Key[2] = gdi::GetRValue(key);
    if (Kind == TRowKind::Bgr) Keyed = keyed;
    if (Kind != TRowKind::Indexed) return;
    // The table is filled before the key is applied, so the key's zero alpha overrides what was
    // filled in. Every entry of the key's colour is cleared, duplicates included.
    FillEntryTable(Image, Header, Entries);
    if (keyed)
        for (int32_t i = 0; i < Entries.Count; ++i)
            if (std::memcmp(Entries.Bgr[i], Key, 3) == 0) Entries.Alpha[i] = 0;
    Allocate(Image, Indexes, static_cast<size_t>(Width));
}

// Writes Width * 3 colour bytes and Width alpha bytes, without padding. y must lie in 0..Height-1;
// it is not checked here.
void TDecodedRowReader::TState::ReadBgrAlpha(int32_t y, uint8_t* bgr, uint8_t* alpha) {
    const uint8_t* store = StoreRowAddress(Header, y);
    const uint8_t* alphaRow = Header.AlphaPlane ? Header.AlphaPlane + int64_t{y} * Width : nullptr;
    const size_t width = static_cast<size_t>(Width);
    switch (Kind) {
        case TRowKind::Bgr:
            std::memcpy(bgr, store, width * 3);
            // An alpha plane takes precedence over a key. The key test reads the colours just
            // copied to bgr, so the copy has to come first.
            if (alphaRow) std::memcpy(alpha, alphaRow, width);
            else if (!Keyed) std::memset(alpha, 255, width);
            else
                for (size_t x = 0; x < width; ++x) alpha[x] = std::memcmp(bgr + 3 * x, Key, 3) == 0 ? 0 : 255;
            break;
        case TRowKind::GrayAlpha:
            for (size_t x = 0; x < width; ++x) bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = store[x];
            std::memcpy(alpha, alphaRow, width);
            break;
        case TRowKind::Indexed:
            gdi::ReadIndices(store, Header.DibInfo.bmiHeader.biBitCount, 0, Width, Indexes.data());
            for (size_t x = 0; x < width; ++x) {
                const uint32_t i = Indexes[x];
                // With 5 entries, index 4 is the last accepted and 5 raises; with no entries the
                // first pixel raises. Pixels to its left have already been written by then.
                if (i >= static_cast<uint32_t>(Entries.Count))
                    Image.RaiseError<EPngError>(pnglang::EPNGUnknownPalEntryText);
                std::memcpy(bgr + 3 * x, Entries.Bgr[i], 3);
                alpha[x] = Entries.Alpha[i];
            }
            break;
    }
}

void TDecodedRowReader::TState::ReadRgba(int32_t y, uint8_t* rgba) {
    // The intermediate row is made on the first RGBA read and reused, so callers wanting separate
    // colours and alpha never allocate it.
    if (Bgr.empty()) {
        Allocate(Image, Bgr, static_cast<size_t>(Width) * 3);
        Allocate(Image, Alpha, static_cast<size_t>(Width));
    }
    ReadBgrAlpha(y, Bgr.data(), Alpha.data());
    for (size_t x = 0; x < static_cast<size_t>(Width); ++x) {
        rgba[4 * x] = Bgr[3 * x + 2];
        rgba[4 * x + 1] = Bgr[3 * x + 1];
        rgba[4 * x + 2] = Bgr[3 * x];
        rgba[4 * x + 3] = Alpha[x];
    }
}

TDecodedRowReader::TDecodedRowReader(const TPNGObject& image) {
    try {
        state_ = std::make_unique<TState>(image);
    } catch (const std::bad_alloc&) {
        image.RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
    state_->ReadKey();
}

// Defined here, where TState is a complete type and can be deleted.
TDecodedRowReader::~TDecodedRowReader() = default;

int32_t TDecodedRowReader::Width() const { return state_->Width; }
int32_t TDecodedRowReader::Height() const { return state_->Height; }

// Rgba needs 4 * Width bytes in colours and ignores alpha; the other layout needs 3 * Width bytes
// there and Width in alpha.
void TDecodedRowReader::ReadRow(int32_t y, TLayout layout, uint8_t* colours, uint8_t* alpha) {
    if (layout == TLayout::Rgba) state_->ReadRgba(y, colours);
    else state_->ReadBgrAlpha(y, colours, alpha);
}

// The three chunks are made while the old ones still exist, so a failure in making them leaves the
// image's chunks in place.
void MakeTransparentImage(TPNGObject& image, uint32_t width, uint32_t height) {
    try {
        auto header = std::make_unique<TChunkIHDR>(&image);
        header->Width = width;
        header->Height = height;
        header->BitDepth = 8;
        header->ColorType = ctRgba;
        header->PreparePixelStore();
        auto data = std::make_unique<TChunkIDAT>(&image);
        auto end = std::make_unique<TChunkIEND>(&image);
        image.RemoveAllChunks();
        image.ChunkList.Resize(3);
        image.ChunkList.PutItemAt(0, header.release());
        image.ChunkList.PutItemAt(1, data.release());
        image.ChunkList.PutItemAt(2, end.release());
    } catch (const std::bad_alloc&) {
        image.RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
}

// Replaces colours and alpha rather than blending them. The source placed at (x, y) must fit
// inside the image, as nothing is clipped.
void PutDecodedImage(TPNGObject& image, int32_t x, int32_t y, const TPNGObject& source) {
    TDecodedRowReader rows(source);
    TChunkIHDR& header = *image.Header();
    if (header.DibInfo.bmiHeader.biBitCount != 24 || !header.AlphaPlane)
        image.RaiseError<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);
    for (int32_t row = 0; row < rows.Height(); ++row) {
        const int64_t targetY = int64_t{y} + row;
        // Colours advance three bytes per pixel, alpha one. In an image 100 wide, x = 10 and
        // targetY = 2 start 30 bytes into the colour row and at byte 210 of the alpha plane.
        rows.ReadRow(row, TDecodedRowReader::TLayout::BgrAndAlpha, StoreRowAddress(header, targetY) + int64_t{x} * 3,
                     header.AlphaPlane + targetY * header.Width + x);
    }
}

}  // namespace pngcodec

/*
 * Turns a decoded image's stored rows into separate colour and alpha rows. The constructor settles
 * what is the same for all rows: which of three layouts the pixels have, the key colour, and for
 * indexed images a table of colour and alpha per entry. Read then only copies, compares or looks
 * up, so the tables and the unpacking buffer must match the image as it was at construction.
 */
#include "app/join/tile_rows.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/pnglang.h"
#include "platform/pixel_rows.h"

using namespace pngcodec;

namespace join {

namespace {

const TChunkIHDR& PixelsOf(TPNGObject& image) {
    const TChunkIHDR& header = *image.Header();
    const TBitmapInfoHeader& dib = header.DibInfo.bmiHeader;
    // The constructor's initialiser list calls this first, so width and height are narrowed to 32
    // bits only after both were seen to equal the bitmap header's fields.
    if (!header.PixelBits || int64_t{dib.biWidth} != header.Width || int64_t{dib.biHeight} != header.Height)
        image.RaiseError<EPNGNoImageData>(pnglang::EPNGNoImageDataText);
    return header;
}

}  // namespace

TileRowReader::TileRowReader(TPNGObject& image)
    : image_(image),
      header_(PixelsOf(image)),
      width_(static_cast<int32_t>(header_.Width)),
      height_(static_cast<int32_t>(header_.Height)) {
    const uint16_t bits = header_.DibInfo.bmiHeader.biBitCount;
    const auto* trns = static_cast<const TChunktRNS*>(image.ChunkList.FirstOfClass(TChunktRNS::Class));
    // A key compares colours as drawing does: the key as the pixels show it.
    const bool keyed = trns && (header_.ColorType == 0 || header_.ColorType == 2);
    const gdi::COLORREF key = keyed ? image.TransparentKeyColor() : 0;
    key_[0] = gdi::GetBValue(key);
    key_[1] = gdi::GetGValue(key);
    key_[2] = gdi::GetRValue(key);

    if (bits == 24) {
        kind_ = Kind::Bgr;
        keyed_ = keyed;
        return;
    }
    // A gray image with an alpha plane must be caught before the indexed case, which would also
    // accept its 8 bits but ignore the plane.
    if (header_.ColorType == 4 && bits == 8 && header_.AlphaPlane) {
        kind_ = Kind::GrayAlpha;
        return;
    }
    if (bits != 1 && bits != 4 && bits != 8) image.RaiseError<EPNGNoImageData>(pnglang::EPNGNoImageDataText);
    kind_ = Kind::Indexed;
    // A palette image has the entries of its palette chunk, each with its own alpha;
    // gray levels are the colour table's, transparent only where they show the key.
    entryCount_ = 1u << bits;
    if (header_.ColorType == 3) {
        const auto* plte = static_cast<const TChunkPLTE*>(image.ChunkList.FirstOfClass(TChunkPLTE::Class));
        // With 4 bits and 10 palette entries, indexes 10 to 15 have no colour and Read raises on
        // them; without a palette chunk every index does.
        entryCount_ = plte ? static_cast<uint32_t>(std::clamp(plte->EntryCount, 0, 256)) : 0;
    }
    for (uint32_t i = 0; i < entryCount_; ++i) {
        const TRGBQuad& c = header_.DibInfo.bmiColors[i];
        entryBgr_[i][0] = c.rgbBlue;
        entryBgr_[i][1] = c.rgbGreen;
        entryBgr_[i][2] = c.rgbRed;
        if (header_.ColorType == 3) entryAlpha_[i] = trns ? trns->TransparencyData[i] : 255;
        else entryAlpha_[i] = keyed && std::memcmp(entryBgr_[i], key_, 3) == 0 ? 0 : 255;
    }
    try {
        indexes_.resize(static_cast<size_t>(width_));
    } catch (const std::bad_alloc&) {
        image.RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
}

void TileRowReader::Read(int32_t y, uint8_t* bgr, uint8_t* alpha) {
    const uint8_t* store = image_.RowAddress(y);
    // The product is taken in 64 bits: row 50000 of an image 50000 pixels wide starts at
    // 2500000000, past a 32-bit int.
    const uint8_t* alphaRow = header_.AlphaPlane ? header_.AlphaPlane + int64_t{y} * width_ : nullptr;
    switch (kind_) {
        case Kind::Bgr:
            std::memcpy(bgr, store, static_cast<size_t>(width_) * 3);
            // An alpha plane wins over the key. The key test reads bgr, so the colours must be
            // copied first.
            if (alphaRow) std::memcpy(alpha, alphaRow, static_cast<size_t>(width_));
            else if (!keyed_) std::memset(alpha, 255, static_cast<size_t>(width_));
            else
                for (int32_t x = 0; x < width_; ++x) alpha[x] = std::memcmp(bgr + 3 * x, key_, 3) == 0 ? 0 : 255;
            break;
        case Kind::GrayAlpha:
            for (int32_t x = 0; x < width_; ++x) bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = store[x];
            std::memcpy(alpha, alphaRow, static_cast<size_t>(width_));
            break;
        case Kind::Indexed:
            gdi::ReadIndices(store, header_.DibInfo.bmiHeader.biBitCount, 0, width_, indexes_.data());
            for (int32_t x = 0; x < width_; ++x) {
                const uint32_t i = indexes_[static_cast<size_t>(x)];
                if (i >= entryCount_) image_.RaiseError<EPngError>(pnglang::EPNGUnknownPalEntryText);
                std::memcpy(bgr + 3 * x, entryBgr_[i], 3);
                alpha[x] = entryAlpha_[i];
            }
            break;
    }
}

}  // namespace join

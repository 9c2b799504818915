// Drawn rows: the file read row by row into a band-high image that holds the file's
// header, palette, transparency and gamma, then drawn as that image draws.
#include "codec/bitmap/store_layout.h"
#include "codec/drawn_rows.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "codec/bitmap/row_decoders.h"
#include "codec/format/chunk_io.h"
#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

bool IsType(const std::array<char, 4>& type, const char* text) { return std::memcmp(type.data(), text, 4) == 0; }

}  // namespace

struct DrawnRows::State {
    State(TStream& stream, int32_t bandRows) : band(bandRows) {
        // The reader tells of each chunk before the image data in file order; the
        // image takes those that change what it draws as a load would take them.
        reader = std::make_unique<ImageReader>(
            stream, [this](const std::array<char, 4>& type, uint32_t, std::span<const uint8_t> data) {
                if (!started) Take(type, data);
            });
        started = true;
        if (!image.HasHeader()) throw EPNGHeaderNotPresent(pnglang::EPNGHeaderNotPresentText);
        TChunkIHDR& header = *image.Header();
        if (header.HasColorTable) BuildGrayColorTable(header, image.DecodeGammaTable.data());
        decode = FindRowDecoder(header.ColorType, header.BitDepth)->Full;
        const uint8_t* gamma = image.DecodeGammaTable.data();
        context = {gamma, static_cast<int32_t>(header.Width),
                   PackedRowBytes(static_cast<int32_t>(header.Width), header.ColorType, header.BitDepth),
                   header.RowStride, IsIdentityGamma(gamma)};
        kind = image.TransparencyKind();
        plainCopy = kind == NoTransparency && header.DibInfo.bmiHeader.biBitCount == 24;
    }

    // One chunk as the image's load would read it; the header with the band's height.
    void Take(const std::array<char, 4>& type, std::span<const uint8_t> data) {
        const bool header = IsType(type, "IHDR");
        if (!header && !IsType(type, "PLTE") && !IsType(type, "tRNS") && !IsType(type, "gAMA")) return;
        std::vector<uint8_t> payload(data.begin(), data.end());
        if (header) {
            if (payload.size() < 13) throw EPngInvalidIHDR(pnglang::EPNGInvalidIHDRText);
            width = static_cast<int32_t>(ReadBigEndian32(payload.data()));
            height = static_cast<int32_t>(ReadBigEndian32(payload.data() + 4));
            WriteBigEndian32(payload.data() + 4, static_cast<uint32_t>(band));
            payload[12] = 0;  // the reader hands out interlaced rows whole
            image.ExpectImageSize(static_cast<uint32_t>(width), static_cast<uint32_t>(band));
        } else if (!image.HasHeader()) {
            return;
        }
        TMemoryStream chunk;
        const TChunkType chunkType = {static_cast<uint8_t>(type[0]), static_cast<uint8_t>(type[1]),
                                      static_cast<uint8_t>(type[2]), static_cast<uint8_t>(type[3])};
        WriteChunk(chunk, chunkType.data(), payload.data(), static_cast<uint32_t>(payload.size()));
        chunk.SetPosition(8);
        const int32_t at = image.ChunkList.Count();
        image.ChunkList.Resize(at + 1);
        image.ChunkList.PutItemAt(at, CreateChunkByType(&image, chunkType));
        image.ChunkList.ChunkAt(at)->ReadFrom(chunk, chunkType, static_cast<int32_t>(payload.size()));
    }

    // The image shows count rows from here on: the top count rows of its store.
    void Show(int32_t count) {
        TChunkIHDR& header = *image.Header();
        header.Height = static_cast<uint32_t>(count);
        header.DibInfo.bmiHeader.biHeight = count;
    }

    // Decodes the next count rows; row r goes to store(r) and the image's alpha plane.
    template <class Store>
    void ReadRows(int32_t count, Store store) {
        if (count < 1 || count > band || count > height - rowsRead)
            throw EPngError(pnglang::EPNGNoMoreRowsText);
        Show(count);
        TChunkIHDR& header = *image.Header();
        for (int32_t r = 0; r < count; ++r) {
            const std::span<const uint8_t> row = reader->NextRow();
            decode(context, row.data(), store(r), header.AlphaPlane ? header.AlphaPlane + int64_t{width} * r : nullptr);
        }
        rowsRead += count;
    }
    void ReadRows(int32_t count) {
        const TChunkIHDR& header = *image.Header();
        ReadRows(count, [&header](int32_t r) { return StoreRowAddress(header, r); });
    }

    int32_t band;
    TPNGObject image;
    std::unique_ptr<ImageReader> reader;
    bool started = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowsRead = 0;
    RowDecoder decode = nullptr;
    RowDecodeContext context{};
    pngcodec::TransparencyKind kind = NoTransparency;
    bool plainCopy = false;  // opaque 24-bit rows draw as they are stored
};

DrawnRows::DrawnRows(TStream& stream, int32_t bandRows) {
    if (bandRows < 1) throw EPngError(pnglang::EPNGNoMoreRowsText);
    try {
        state_ = std::make_unique<State>(stream, bandRows);
    } catch (const std::bad_alloc&) {
        throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    }
}

DrawnRows::~DrawnRows() = default;

int32_t DrawnRows::Width() const { return state_->width; }
int32_t DrawnRows::Height() const { return state_->height; }
int32_t DrawnRows::RowsLeft() const { return state_->height - state_->rowsRead; }
TransparencyKind DrawnRows::TransparencyKind() const { return state_->kind; }

bool DrawnRows::DrawsRowsOnly(const TBitmap& target, int32_t count, int32_t x, int32_t y) const {
    const State& s = *state_;
    const bool inside = x >= 0 && y >= 0 && int64_t{x} + s.width <= target.GetWidth() &&
                        int64_t{y} + count <= target.GetHeight();
    return s.plainCopy && inside && target.PixelFormat() == TPixelFormat::pf24bit;
}

void DrawnRows::DrawNext(int32_t count, TCanvas& canvas, int32_t x, int32_t y) {
    State& s = *state_;
    TBitmap& target = canvas.Bitmap();
    // Opaque 24-bit rows draw as they are stored: decoded straight onto the canvas.
    if (DrawsRowsOnly(target, count, x, y)) {
        s.ReadRows(count, [&](int32_t r) { return target.ScanLine(y + r) + int64_t{x} * 3; });
        return;
    }
    s.ReadRows(count);
    canvas.Draw(x, y, &s.image);
}

void DrawnRows::ReadNextRgba(int32_t count, uint8_t* rgba, int64_t stride) {
    State& s = *state_;
    s.ReadRows(count);
    TDecodedRowReader rows(s.image);
    for (int32_t r = 0; r < count; ++r) rows.ReadRow(r, TDecodedRowReader::TLayout::Rgba, rgba + r * stride);
}

void DrawnRows::Finish() {
    State& s = *state_;
    if (s.rowsRead != s.height) throw EPngError(pnglang::EPNGRowsMissingText);
    s.reader->Finish();
}

}  // namespace pngcodec

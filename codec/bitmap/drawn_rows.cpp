// Drawn rows: the file loaded as the bitmap image loads it, chunk by chunk through the
// same walk and classes, into an image whose store holds a band of rows; the image data
// read a band at a time and drawn as that image draws. A file whose chunks would change
// the image after its rows are drawn, or that needs every row at once, is loaded whole
// and drawn from memory a band at a time.
#include "codec/bitmap/store_layout.h"
#include "codec/drawn_rows.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "codec/bitmap/chunk_load.h"
#include "codec/bitmap/row_decoders.h"
#include "codec/decode/stored_image_rows.h"
#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

// Chunks after the image data that change what the loaded image draws: its colours, its
// transparency, its gamma (through which keys and later palettes are seen); and a header,
// which a load reads as any chunk, with its own checks and limits.
bool ChangesDrawingLater(const TChunkType& type) {
    for (const char* name : {"PLTE", "tRNS", "gAMA", "IHDR"})
        if (std::memcmp(type.data(), name, 4) == 0) return true;
    return false;
}

// For one drawing, the loaded image shows only rows [first, first + count) of its store,
// as an image of count rows.
class RowWindow {
public:
    RowWindow(TChunkIHDR& header, int32_t first, int32_t count)
        : header_(header), height_(header.Height), bits_(header.PixelBits), alpha_(header.AlphaPlane) {
        header.PixelBits = bits_ + int64_t{header.RowStride} * (int64_t{height_} - first - count);
        if (alpha_) header.AlphaPlane = alpha_ + int64_t{header.Width} * first;
        header.Height = static_cast<uint32_t>(count);
        header.DibInfo.bmiHeader.biHeight = count;
    }
    ~RowWindow() {
        header_.PixelBits = bits_;
        header_.AlphaPlane = alpha_;
        header_.Height = height_;
        header_.DibInfo.bmiHeader.biHeight = static_cast<int32_t>(height_);
    }
    RowWindow(const RowWindow&) = delete;
    RowWindow& operator=(const RowWindow&) = delete;

private:
    TChunkIHDR& header_;
    uint32_t height_;
    uint8_t* bits_;
    uint8_t* alpha_;
};

}  // namespace

struct DrawnRows::State {
    State(TStream& stream, int32_t bandRows) : band(bandRows) {
        const int64_t start = stream.Position();
        image.storeRows_ = band;
        load = std::make_unique<TChunkLoad>(image, stream);
        TChunkLoad::TStep step;
        while ((step = load->Step()) == TChunkLoad::TStep::Chunk) {
        }
        if (step == TChunkLoad::TStep::Ended) {
            load->Finish();  // without image data
            throw EPNGNoImageData(pnglang::EPNGNoImageDataText);
        }
        TChunkIHDR& header = *image.Header();
        width = static_cast<int32_t>(header.Width);
        height = static_cast<int32_t>(ReadBigEndian32(header.Payload() + 4));
        if (LoadsWhole() && stream.Seek(start - stream.Position()) == start) {
            load.reset();
            image.RemoveAllChunks();
            image.storeRows_ = 0;
            image.LoadFromStream(stream);
            kind = image.TransparencyKind();
            return;
        }
        if (header.HasColorTable) BuildGrayColorTable(header, image.DecodeGammaTable.data());
        decode = FindRowDecoder(header.ColorType, header.BitDepth)->Full;
        const uint8_t* gamma = image.DecodeGammaTable.data();
        context = {gamma, width, PackedRowBytes(width, header.ColorType, header.BitDepth), header.RowStride,
                   IsIdentityGamma(gamma)};
        const ImageInfo info{static_cast<uint32_t>(width), static_cast<uint32_t>(height), header.BitDepth,
                             header.ColorType, image.InterlaceSetting == 1};
        rows = std::make_unique<StoredImageRows>(load->Walk(), info, image.Inflater, ProcessPixelStoreLimit());
        kind = image.TransparencyKind();
        plainCopy = kind == NoTransparency && header.DibInfo.bmiHeader.biBitCount == 24;
    }

    // Whether the rows cannot be drawn as they come and give what the whole image draws:
    // an interlaced image (every row at once), a second header (which a load reads as
    // any chunk: it sets the interlace method the image data is read with), or chunks
    // after the image data that change the drawing.
    bool LoadsWhole() {
        if (image.InterlaceSetting != 0) return true;
        for (int32_t i = 1; i < image.ChunkList.Count(); ++i)
            if (dynamic_cast<const TChunkIHDR*>(image.ChunkList.ChunkAt(i))) return true;
        const std::vector<TChunkType> later = load->Walk().TypesAhead();
        return std::any_of(later.begin(), later.end(), ChangesDrawingLater);
    }

    // The band image shows count rows from here on: the top count rows of its store.
    void Show(int32_t count) {
        TChunkIHDR& header = *image.Header();
        header.Height = static_cast<uint32_t>(count);
        header.DibInfo.bmiHeader.biHeight = count;
    }

    void Check(int32_t count) const {
        if (count < 1 || count > band || count > height - rowsRead) throw EPngError(pnglang::EPNGNoMoreRowsText);
    }

    // Decodes the next count rows; row r goes to store(r) and the image's alpha plane.
    template <class Store>
    void ReadRows(int32_t count, Store store) {
        Check(count);
        Show(count);
        TChunkIHDR& header = *image.Header();
        for (int32_t r = 0; r < count; ++r)
            decode(context, rows->NextRow(), store(r), header.AlphaPlane ? header.AlphaPlane + int64_t{width} * r : nullptr);
        rowsRead += count;
    }
    void ReadRows(int32_t count) {
        const TChunkIHDR& header = *image.Header();
        ReadRows(count, [&header](int32_t r) { return StoreRowAddress(header, r); });
    }

    bool Whole() const { return !load; }

    int32_t band;
    TPNGObject image;  // with a band of rows, or loaded whole
    std::unique_ptr<TChunkLoad> load;
    std::unique_ptr<StoredImageRows> rows;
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
    if (s.Whole()) {
        s.Check(count);
        {
            RowWindow window(*s.image.Header(), s.rowsRead, count);
            canvas.Draw(x, y, &s.image);
        }
        s.rowsRead += count;
        return;
    }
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
    int32_t first = 0;
    if (s.Whole()) {
        s.Check(count);
        first = s.rowsRead;
        s.rowsRead += count;
    } else {
        s.ReadRows(count);
    }
    TDecodedRowReader rows(s.image);
    for (int32_t r = 0; r < count; ++r) rows.ReadRow(first + r, TDecodedRowReader::TLayout::Rgba, rgba + r * stride);
}

void DrawnRows::Finish() {
    State& s = *state_;
    if (s.rowsRead != s.height) throw EPngError(pnglang::EPNGRowsMissingText);
    if (s.Whole()) return;
    s.rows->Finish();
    while (s.load->Step() != TChunkLoad::TStep::Ended) {
    }
    s.load->Finish();
}

}  // namespace pngcodec

#include "app/join/strip_canvas.h"

#include <new>

#include "app/join/tile_rows.h"
#include "codec/pnglang.h"
#include "platform/graphics.h"

using namespace pngcodec;

namespace join {

namespace {

// Tiles drawn on a working bitmap painted with the background first, so their
// transparent pixels show the background and never the tile before them, then
// copied one to one onto the strip.
class OpaqueCanvas : public StripCanvas {
public:
    explicit OpaqueCanvas(const Background& background)
        : colour_(static_cast<TColor>(gdi::RGB(background.Red, background.Green, background.Blue))) {}

    TileSize Stage(std::unique_ptr<TPNGObject> image) override {
        TBitmap& bitmap = *imageBitmap_;
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        bitmap.SetWidth(image->GetWidth());
        bitmap.SetHeight(image->GetHeight());
        // The same size keeps what the previous image left.
        bitmap.Canvas().BrushColor = colour_;
        bitmap.Canvas().FillRect(bitmap.Canvas().ClipRect());
        bitmap.Canvas().Draw(0, 0, image.get());
        return {bitmap.GetWidth(), bitmap.GetHeight()};
    }

    void Start(const Layout& layout) override {
        stripBitmap_->SetWidth(layout.Width());
        stripBitmap_->SetHeight(layout.Height());
        stripBitmap_->Canvas().BrushColor = colour_;
        stripBitmap_->Canvas().FillRect(stripBitmap_->Canvas().ClipRect());
        stripBitmap_->SetPixelFormat(TPixelFormat::pf24bit);
        imageBitmap_->SetPixelFormat(TPixelFormat::pf24bit);
    }

    void Put(const TileRect& tile) override { stripBitmap_->Canvas().Draw(tile.X, tile.Y, imageBitmap_.get()); }

    void DonePlacing() override { imageBitmap_.reset(); }

    std::unique_ptr<TPNGObject> TakeImage() override {
        auto strip = std::make_unique<TPNGObject>();
        strip->Assign(stripBitmap_.get());
        // The image shares the strip's pixels; without the bitmap they are its alone.
        stripBitmap_.reset();
        return strip;
    }

private:
    TColor colour_;
    std::unique_ptr<TBitmap> imageBitmap_ = std::make_unique<TBitmap>();
    std::unique_ptr<TBitmap> stripBitmap_ = std::make_unique<TBitmap>();
};

// The strip is the pixel store of an 8-bit RGBA image from the start: fresh store
// memory is zero, so gaps and empty cells are transparent black.
class TransparentCanvas : public StripCanvas {
public:
    TileSize Stage(std::unique_ptr<TPNGObject> image) override {
        staged_ = std::move(image);
        return {staged_->GetWidth(), staged_->GetHeight()};
    }

    void Start(const Layout& layout) override {
        try {
            auto header = std::make_unique<TChunkIHDR>(strip_.get());
            header->Width = static_cast<uint32_t>(layout.Width());
            header->Height = static_cast<uint32_t>(layout.Height());
            header->BitDepth = 8;
            header->ColorType = 6;
            header->PreparePixelStore();
            auto data = std::make_unique<TChunkIDAT>(strip_.get());
            auto end = std::make_unique<TChunkIEND>(strip_.get());
            strip_->ChunkList.Resize(3);
            strip_->ChunkList.PutItemAt(0, header.release());
            strip_->ChunkList.PutItemAt(1, data.release());
            strip_->ChunkList.PutItemAt(2, end.release());
        } catch (const std::bad_alloc&) {
            strip_->RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
        }
    }

    void Put(const TileRect& tile) override {
        std::unique_ptr<TPNGObject> image = std::move(staged_);
        TileRowReader rows(*image);
        const TChunkIHDR& header = *strip_->Header();
        for (int32_t y = 0; y < rows.Height(); ++y) {
            const int64_t stripY = int64_t{tile.Y} + y;
            rows.Read(y, strip_->RowAddress(static_cast<int32_t>(stripY)) + int64_t{tile.X} * 3,
                      header.AlphaPlane + stripY * header.Width + tile.X);
        }
    }

    void DonePlacing() override { staged_.reset(); }

    std::unique_ptr<TPNGObject> TakeImage() override { return std::move(strip_); }

private:
    std::unique_ptr<TPNGObject> staged_;
    std::unique_ptr<TPNGObject> strip_ = std::make_unique<TPNGObject>();
};

}  // namespace

std::unique_ptr<StripCanvas> MakeStripCanvas(const Background& background) {
    if (background.Transparent) return std::make_unique<TransparentCanvas>();
    return std::make_unique<OpaqueCanvas>(background);
}

}  // namespace join

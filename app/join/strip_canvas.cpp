#include "app/join/strip_canvas.h"

#include "platform/graphics.h"

using namespace pngcodec;

namespace join {

namespace {

// Tiles drawn on a working bitmap painted with the background first, so their
// transparent pixels show the background and never the tile before them, then
// copied one to one onto the strip. A tile without transparency would cover that
// paint entirely: it is drawn straight onto the strip, which leaves the same pixels.
class OpaqueCanvas : public StripCanvas {
public:
    explicit OpaqueCanvas(const Background& background)
        : colour_(static_cast<TColor>(gdi::RGB(background.Red, background.Green, background.Blue))) {}

    TileSize Stage(std::unique_ptr<TPNGObject> image) override {
        if (image->TransparencyKind() == NoTransparency) {
            staged_ = std::move(image);
            return {staged_->GetWidth(), staged_->GetHeight()};
        }
        staged_.reset();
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
    // A 24-bit strip in the background colour. Made 24-bit from the start: a bitmap
    // sized first and converted after holds the same pixels at the end, through two
    // more passes over the largest buffer of the run.
    void Start(const Layout& layout) override {
        stripBitmap_->SetPixelFormat(TPixelFormat::pf24bit);
        stripBitmap_->SetWidth(layout.Width());
        stripBitmap_->SetHeight(layout.Height());  // painted white
        if (colour_ != clWhite) {
            stripBitmap_->Canvas().BrushColor = colour_;
            stripBitmap_->Canvas().FillRect(stripBitmap_->Canvas().ClipRect());
        }
    }
    void Put(const TileRect& tile) override {
        if (staged_) {
            stripBitmap_->Canvas().Draw(tile.X, tile.Y, staged_.get());
            staged_.reset();
        } else {
            stripBitmap_->Canvas().Draw(tile.X, tile.Y, imageBitmap_.get());
        }
    }
    void DonePlacing() override {
        staged_.reset();
        imageBitmap_.reset();
    }
    std::unique_ptr<TPNGObject> TakeImage() override {
        auto strip = std::make_unique<TPNGObject>();
        strip->Assign(stripBitmap_.get());
        // The image shares the strip's pixels; without the bitmap they are its alone.
        stripBitmap_.reset();
        return strip;
    }

private:
    TColor colour_;
    std::unique_ptr<TPNGObject> staged_;  // a tile without transparency, until Put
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
        MakeTransparentImage(*strip_, static_cast<uint32_t>(layout.Width()), static_cast<uint32_t>(layout.Height()));
    }

    void Put(const TileRect& tile) override {
        std::unique_ptr<TPNGObject> image = std::move(staged_);
        PutDecodedImage(*strip_, tile.X, tile.Y, *image);
    }

    void DonePlacing() override { staged_.reset(); }

    std::unique_ptr<TPNGObject> TakeImage() override { return std::move(strip_); }

private:
    std::unique_ptr<TPNGObject> staged_;
    std::unique_ptr<TPNGObject> strip_ = std::make_unique<TPNGObject>();
};

class CheckingCanvas : public StripCanvas {
public:
    explicit CheckingCanvas(const Background& background) : background_(background) {}

    TileSize Stage(std::unique_ptr<TPNGObject> image) override {
        tile_ = MakeStripCanvas(background_);
        staged_ = tile_->Stage(std::move(image));
        return staged_;
    }
    void Start(const Layout&) override {}
    void Put(const TileRect&) override {
        LayoutOptions one;
        one.Fill = background_;
        const Layout layout(one, {staged_}, false);
        tile_->Start(layout);
        tile_->Put(layout.Tile(0));
        tile_.reset();
    }
    void DonePlacing() override { tile_.reset(); }
    std::unique_ptr<TPNGObject> TakeImage() override { return nullptr; }

private:
    Background background_;
    std::unique_ptr<StripCanvas> tile_;
    TileSize staged_;
};

}  // namespace

std::unique_ptr<StripCanvas> MakeCheckingCanvas(const Background& background) {
    return std::make_unique<CheckingCanvas>(background);
}

std::unique_ptr<StripCanvas> MakeStripCanvas(const Background& background) {
    if (background.Transparent) return std::make_unique<TransparentCanvas>();
    return std::make_unique<OpaqueCanvas>(background);
}

}  // namespace join

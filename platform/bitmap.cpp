// Bitmaps and canvases (placeholder until they land).
#include "platform/exceptions.h"
#include "platform/graphics.h"


gdi::HDC TCanvas::Handle() { return &dc_; }
TRect TCanvas::ClipRect() const { return {0, 0, owner_.GetWidth(), owner_.GetHeight()}; }
void TCanvas::FillRect(const TRect&) {}
void TCanvas::Draw(int32_t x, int32_t y, TGraphic* graphic) {
    if (graphic && !graphic->GetEmpty())
        graphic->Draw(*this, {x, y, x + graphic->GetWidth(), y + graphic->GetHeight()});
}

TBitmap::TBitmap() : canvas_(*this) {}
TBitmap::~TBitmap() { if (handle_) gdi::DeleteObject(handle_); }
void TBitmap::Assign(TPersistent* source) { if (!source) SetHandle(nullptr); else TGraphic::Assign(source); }
void TBitmap::Draw(TCanvas&, const TRect&) {}
int32_t TBitmap::GetWidth() const { return handle_ ? handle_->Width : 0; }
int32_t TBitmap::GetHeight() const { return handle_ ? handle_->Height : 0; }
bool TBitmap::GetEmpty() const { return handle_ == nullptr; }
void TBitmap::SetWidth(int32_t) {}
void TBitmap::SetHeight(int32_t) {}
TPixelFormat TBitmap::PixelFormat() const { return pixelFormat_; }
void TBitmap::SetPixelFormat(TPixelFormat format) { pixelFormat_ = format; }
TColor TBitmap::TransparentColor() const { return transparentColor_; }
void TBitmap::SetHandle(gdi::HBITMAP handle) { if (handle_ && handle_ != handle) gdi::DeleteObject(handle_); handle_ = handle; }
gdi::HBITMAP TBitmap::ReleaseHandle() { auto* h = handle_; handle_ = nullptr; return h; }
uint8_t* TBitmap::ScanLine(int32_t y) const { return handle_ ? handle_->Row(y) : nullptr; }
void TBitmap::LoadFromStream(TStream&) {}
void TBitmap::SaveToStream(TStream&) {}
void TBitmap::LoadFromClipboardFormat(uint16_t, gdi::HGDIOBJ, gdi::HPALETTE) {}
void TBitmap::SaveToClipboardFormat(uint16_t& format, gdi::HGDIOBJ& data, gdi::HPALETTE& palette) { format = 0; data = nullptr; palette = nullptr; }
void TBitmap::Resize(int32_t, int32_t) {}

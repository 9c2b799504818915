// Bitmaps and their canvases, Windows BMP files and the clipboard bitmap format.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/exceptions.h"
#include "platform/gdi_internal.h"
#include "platform/gdi_pixels.h"
#include "platform/graphics.h"

namespace pngcodec {

namespace {

constexpr const char* InvalidBitmapText = "Bitmap image is not valid";
constexpr const char* OutOfResourcesText = "Out of system resources";
constexpr const char* ScanLineOutOfRangeText = "Scan line index out of range";
constexpr const char* UnsupportedPixelFormatText = "Unsupported pixel format";

// Bits per pixel of a format; 0 for the ones this platform has no layout for.
uint16_t BitsOf(TPixelFormat format) {
    // Zero is what SetPixelFormat tests to refuse a format. Two formats share 24 bits, so the way
    // back through FormatOf loses pfDevice: it gives pf24bit.
    switch (format) {
        case TPixelFormat::pf1bit: return 1;
        case TPixelFormat::pf4bit: return 4;
        case TPixelFormat::pf8bit: return 8;
        case TPixelFormat::pfDevice:  // device bitmaps are 24-bit
        case TPixelFormat::pf24bit: return 24;
        case TPixelFormat::pf32bit: return 32;
        default: return 0;
    }
}

TPixelFormat FormatOf(uint16_t bits) {
    switch (bits) {
        case 1: return TPixelFormat::pf1bit;
        case 4: return TPixelFormat::pf4bit;
        case 8: return TPixelFormat::pf8bit;
        case 32: return TPixelFormat::pf32bit;
        default: return TPixelFormat::pf24bit;
    }
}

// Gives a bitmap the caller owns: until a TBitmap takes it over, each path that throws has to pass
// it to DeleteObject. The extents are 64-bit so that LoadFromStream can negate a height without
// overflow.
gdi::HBITMAP NewBitmapOrThrow(int64_t width, int64_t height, uint16_t bits, bool topDown) {
    gdi::HBITMAP bitmap = gdi::detail::NewBitmap(width, height, bits, topDown);
    if (!bitmap) throw EOutOfResources(OutOfResourcesText);
    return bitmap;
}

// The copy takes over the row order of the source as well as its size and depth. Both pixel blocks
// then have the same layout, and one memcpy of Stride * Height bytes is enough.
gdi::HBITMAP CopyOf(const gdi::TGdiBitmap& source) {
    gdi::HBITMAP copy = NewBitmapOrThrow(source.Width, source.Height, source.BitCount, source.TopDown);
    std::memcpy(copy->Colors, source.Colors, sizeof copy->Colors);
    std::memcpy(copy->Bits(), source.Bits(), static_cast<size_t>(source.Stride * source.Height));
    return copy;
}

// Pixels of one bitmap into another, colour by colour (nearest table entry when the
// target is indexed).
void ConvertPixels(const gdi::TGdiBitmap& from, gdi::TGdiBitmap& to) {
    gdi::detail::TTransferMode mode;
    mode.MonoByBkColor = false;
    // Source and target get the same extent, so nothing is stretched: the overlap is copied one to
    // one from the top left corner. Going from 10x4 to 6x8, for example, moves 6x4 pixels.
    int32_t w = std::min(from.Width, to.Width), h = std::min(from.Height, to.Height);
    if (!gdi::detail::Transfer(gdi::detail::ViewOf(to), 0, 0, w, h, gdi::detail::ViewOf(from), 0,
                               0, w, h, mode))
        throw EOutOfResources(OutOfResourcesText);
}

// Right - Left without overflow; a negative extent draws nothing.
int32_t Extent(int32_t from, int32_t to) {
    // From -1 to 2147483647 is 2147483648, one more than int32_t holds, and comes out as
    // 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{to} - from, INT32_MIN, INT32_MAX));
}

// Little-endian fields of the BMP file format.
void Put16(uint8_t* p, uint32_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
// Low half first: 0x12345678 is stored as 78 56 34 12. Put16 drops everything above its low 16
// bits, so v can be passed whole.
void Put32(uint8_t* p, uint32_t v) { Put16(p, v); Put16(p + 2, v >> 16); }
uint32_t Get16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

// A stream may hand over fewer bytes than asked for, so this loops until the count is met. An end
// or error before that throws EInvalidGraphic; a count of zero reads nothing and succeeds, as for
// the absent colour table of a 24-bit file.
void ReadExactly(TStream& stream, void* buffer, int64_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        int64_t got = stream.Read(p, count);
        if (got <= 0) throw EInvalidGraphic(InvalidBitmapText);
        p += got;
        count -= got;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------
// Canvas

gdi::HDC TCanvas::Handle() {
    // A context from here may be drawn on, so the pixels must stop being shared first, or the
    // drawing would show in whatever shares them. SourceHandle skips that step and is for reading
    // only.
    owner_.UnsharePixels();
    return SourceHandle();
}

gdi::HDC TCanvas::SourceHandle() {
    // The context is a member of the canvas and is selected afresh on each call; the pointer lives
    // no longer than the canvas.
    dc_.Selected = owner_.Handle();
    return &dc_;
}

TRect TCanvas::ClipRect() const { return {0, 0, owner_.GetWidth(), owner_.GetHeight()}; }

void TCanvas::FillRect(const TRect& rect) {
    if (!owner_.Handle()) return;
    owner_.UnsharePixels();
    gdi::detail::FillPixels(gdi::detail::ViewOf(*owner_.Handle()), rect.Left, rect.Top,
                            rect.Width(), rect.Height(),
                            gdi::detail::QuadOfColorRef(ColorToRGB(BrushColor)));
}

void TCanvas::Draw(int32_t x, int32_t y, TGraphic* graphic) {
    if (!graphic || graphic->GetEmpty()) return;
    // Summed in 64 bits because the edges of the rectangle are 32-bit: x = 2147483000 with a width
    // of 1000 gives 2147484000, which the casts below could not hold.
    int64_t right = int64_t{x} + graphic->GetWidth(), bottom = int64_t{y} + graphic->GetHeight();
    if (right > INT32_MAX || bottom > INT32_MAX) return;  // wholly outside any bitmap
    graphic->Draw(*this, {x, y, static_cast<int32_t>(right), static_cast<int32_t>(bottom)});
}

// ---------------------------------------------------------------------------------
// Bitmap: life cycle and size

TBitmap::TBitmap() : canvas_(*this) {}

TBitmap::~TBitmap() {
    if (handle_) gdi::DeleteObject(handle_);
}

// Takes ownership of the new handle and frees the old one, unless both are the same. The canvas
// context is moved along so that it does not keep pointing at a deleted bitmap. Size and pixel
// format are left alone: callers must set them to match.
void TBitmap::ReplaceHandle(gdi::HBITMAP handle) {
    if (handle_ && handle_ != handle) gdi::DeleteObject(handle_);
    handle_ = handle;
    canvas_.dc_.Selected = handle;
}

// Adopts the handle together with its size and format. Null empties the bitmap but keeps
// pixelFormat_, which Resize uses when it next has to create pixels.
void TBitmap::SetHandle(gdi::HBITMAP handle) {
    ReplaceHandle(handle);
    width_ = handle ? handle->Width : 0;
    height_ = handle ? handle->Height : 0;
    if (handle) pixelFormat_ = FormatOf(handle->BitCount);
}

// Ownership passes to the caller, who must delete the handle. The bitmap is left empty, so its
// destructor frees nothing.
gdi::HBITMAP TBitmap::ReleaseHandle() {
    gdi::HBITMAP handle = handle_;
    handle_ = nullptr;
    canvas_.dc_.Selected = nullptr;
    width_ = height_ = 0;
    return handle;
}

void TBitmap::Assign(TPersistent* source) {
    if (source == this) return;
    if (!source) {
        SetHandle(nullptr);
        return;
    }
    if (auto* other = dynamic_cast<TBitmap*>(source)) {
        // The copy is made before anything here changes, so running out of resources leaves this
        // bitmap as it was.
        gdi::HBITMAP copy = other->handle_ ? CopyOf(*other->handle_) : nullptr;
        ReplaceHandle(copy);
        // Size and format are copied from the fields, not derived from the handle: a source with a
        // width but no height yet has no handle, and pfDevice cannot be told from pf24bit by the
        // bit count.
        width_ = other->width_;
        height_ = other->height_;
        pixelFormat_ = other->pixelFormat_;
        transparentColor_ = other->transparentColor_;
        SetTransparent(other->GetTransparent());
        return;
    }
    TGraphic::Assign(source);
}

int32_t TBitmap::GetWidth() const { return width_; }
int32_t TBitmap::GetHeight() const { return height_; }
bool TBitmap::GetEmpty() const { return handle_ == nullptr; }

// Negative values count as 0. On a new bitmap SetWidth(100) only records the width, as the height
// is still 0; SetHeight(50) then creates the 100x50 pixels.
void TBitmap::SetWidth(int32_t value) {
    value = std::max(value, 0);
    if (value != width_) Resize(value, height_);
}

void TBitmap::SetHeight(int32_t value) {
    value = std::max(value, 0);
    if (value != height_) Resize(width_, value);
}

// A new size: a white bitmap with the old pixels in its top left corner. Indexed
// bitmaps keep their colour table, so the old pixels keep their indexes.
void TBitmap::Resize(int32_t width, int32_t height) {
    // With either side 0 there are no pixels, but the other side is remembered for the next call.
    // The old pixels are gone: setting the size back gives a white bitmap.
    if (width == 0 || height == 0) {
        ReplaceHandle(nullptr);
        width_ = width;
        height_ = height;
        return;
    }
    uint16_t bits = handle_ ? handle_->BitCount : BitsOf(pixelFormat_);
    gdi::HBITMAP bitmap = NewBitmapOrThrow(width, height, bits, false);
    // The colour table has to be in place before pixels are converted, since they are matched
    // against its entries.
    if (bits <= 8) {
        if (handle_) std::memcpy(bitmap->Colors, handle_->Colors, sizeof bitmap->Colors);
        else gdi::detail::DefaultColors(bits, bitmap->Colors);
    }
    // Until ReplaceHandle the new bitmap belongs to nobody, so a failure must delete it here. The
    // old pixels and size are then still intact.
    try {
        gdi::detail::FillPixels(gdi::detail::ViewOf(*bitmap), 0, 0, width, height, gdi::detail::White);
        if (handle_) ConvertPixels(*handle_, *bitmap);
    } catch (...) {
        gdi::DeleteObject(bitmap);
        throw;
    }
    ReplaceHandle(bitmap);
    width_ = width;
    height_ = height;
}

TPixelFormat TBitmap::PixelFormat() const { return pixelFormat_; }

void TBitmap::SetPixelFormat(TPixelFormat format) {
    uint16_t bits = BitsOf(format);
    if (bits == 0) throw EInvalidGraphic(UnsupportedPixelFormatText);
    // Pixels are converted only when the depth changes. Between pfDevice and pf24bit just the
    // field changes, and without a handle the format is merely kept for Resize.
    if (handle_ && handle_->BitCount != bits) {
        gdi::HBITMAP bitmap = NewBitmapOrThrow(handle_->Width, handle_->Height, bits, false);
        // The new table holds the default colours, so going to an indexed format moves each pixel
        // to the nearest of those.
        gdi::detail::DefaultColors(bits, bitmap->Colors);
        try {
            ConvertPixels(*handle_, *bitmap);
        } catch (...) {
            gdi::DeleteObject(bitmap);
            throw;
        }
        ReplaceHandle(bitmap);
    }
    pixelFormat_ = format;
}

TColor TBitmap::TransparentColor() const {
    // -1 stands for no colour chosen; the first pixel of the last row then decides, so the result
    // can change when that pixel is drawn over.
    if (transparentColor_ != -1) return transparentColor_;
    if (!handle_) return clBlack;
    uint32_t quad = gdi::detail::PixelQuad(gdi::detail::ViewOf(*handle_), 0, handle_->Height - 1);
    // The quad has red in bits 16 to 23, while a TColor has it in the lowest byte: quad 0x102030
    // becomes 0x302010.
    return static_cast<TColor>(gdi::RGB(static_cast<uint8_t>(quad >> 16), static_cast<uint8_t>(quad >> 8),
                                        static_cast<uint8_t>(quad)));
}

uint8_t* TBitmap::ScanLine(int32_t y) const {
    if (!handle_ || y < 0 || y >= handle_->Height) throw EInvalidGraphic(ScanLineOutOfRangeText);
    // The pointer returned is writable even though the method is const, so the pixels are unshared
    // first. Fetch it again after a change of size, format or handle, which can free the bitmap it
    // points into.
    UnsharePixels();
    return handle_->Row(y);
}

// The handle stays the same object, so contexts that select it stay valid.
void TBitmap::UnsharePixels() const {
    if (!handle_) return;
    try {
        gdi::UnsharePixels(*handle_);
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(OutOfResourcesText);
    }
}

// ---------------------------------------------------------------------------------
// Bitmap as a graphic

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
    if (!handle_) return;
    // This bitmap is only read, so its pixels may stay shared; the target goes through Handle,
    // which unshares them.
    gdi::HDC source = canvas_.SourceHandle();
    const int32_t w = Extent(rect.Left, rect.Right), h = Extent(rect.Top, rect.Bottom);
    if (GetTransparent())
        gdi::TransparentBlt(canvas.Handle(), rect.Left, rect.Top, w, h, source, 0, 0, handle_->Width,
                            handle_->Height, ColorToRGB(TransparentColor()));
    else
        gdi::StretchBlt(canvas.Handle(), rect.Left, rect.Top, w, h, source, 0, 0, handle_->Width,
                        handle_->Height, gdi::SRCCOPY);
}

// BMP file: 14-byte file header, 40-byte info header, colour table, rows bottom-up.
void TBitmap::SaveToStream(TStream& stream) {
    if (!handle_) return;
    const gdi::TGdiBitmap& b = *handle_;
    const uint32_t colors = b.BitCount <= 8 ? 1u << b.BitCount : 0;
    // Rows start at 54 without a colour table, and at 54 + 256 * 4 = 1078 for 8 bits.
    const uint32_t offset = 14 + 40 + colors * 4;
    const int64_t imageBytes = b.Stride * b.Height;
    // Fields not set below stay zero. That includes the compression, which means plain rows, and
    // the number of colours used, where zero means the full table; LoadFromStream reads both that
    // way.
    uint8_t head[54] = {'B', 'M'};
    Put32(head + 2, static_cast<uint32_t>(std::min<int64_t>(offset + imageBytes, UINT32_MAX)));
    Put32(head + 10, offset);
    Put32(head + 14, 40);
    Put32(head + 18, static_cast<uint32_t>(b.Width));
    Put32(head + 22, static_cast<uint32_t>(b.Height));
    Put16(head + 26, 1);
    Put16(head + 28, b.BitCount);
    Put32(head + 34, static_cast<uint32_t>(std::min<int64_t>(imageBytes, UINT32_MAX)));
    stream.Write(head, sizeof head);
    if (colors) stream.Write(b.Colors, colors * 4);
    // Rows not stored top-down already lie in file order and go out in one write. A top-down
    // bitmap is written from its last row to its first, since the positive height in the header
    // promises bottom-up rows.
    if (!b.TopDown) {
        stream.Write(b.Bits(), imageBytes);
    } else {
        for (int32_t y = b.Height - 1; y >= 0; --y) stream.Write(b.Row(y), b.Stride);
    }
}

void TBitmap::LoadFromStream(TStream& stream) {
    uint8_t head[54];
    // The first 18 bytes end with the size of the info header, which is checked before the other
    // 36 bytes of the 54 are read.
    ReadExactly(stream, head, 18);
    const uint32_t offBits = Get32(head + 10), infoSize = Get32(head + 14);
    if (head[0] != 'B' || head[1] != 'M' || infoSize < 40 || infoSize > 1024)
        throw EInvalidGraphic(InvalidBitmapText);
    ReadExactly(stream, head + 18, 36);
    const int32_t width = static_cast<int32_t>(Get32(head + 18));
    const int32_t height = static_cast<int32_t>(Get32(head + 22));
    const uint32_t bits = Get16(head + 28), compression = Get32(head + 30);
    // Only indexed files have a colour table that describes their pixels; a table in
    // another file is skipped by the offset of the rows.
    const uint32_t maxColors = bits <= 8 ? 1u << bits : 0;
    uint32_t colors = maxColors ? Get32(head + 46) : 0;
    // A count of zero means a full table: 16 entries at 4 bits.
    if (colors == 0) colors = maxColors;
    // A negative height marks top-down rows. INT32_MIN is refused because its positive counterpart
    // does not fit in 32 bits, and a colour count above the maximum would run past the table.
    if (!gdi::detail::IsSupportedBitCount(bits) || compression != BI_RGB || width <= 0 ||
        height == 0 || height == INT32_MIN || colors > maxColors)
        throw EInvalidGraphic(InvalidBitmapText);
    // Longer info headers are accepted, and what follows their first 40 bytes is skipped to reach
    // the colour table.
    stream.Seek(infoSize - 40);
    const int64_t consumed = 14 + int64_t{infoSize} + int64_t{colors} * 4;
    // An offset of zero means the rows follow the table directly. One that points into the headers
    // or the table is refused, which also keeps the seek below from going backwards.
    if (offBits != 0 && offBits < consumed) throw EInvalidGraphic(InvalidBitmapText);

    gdi::HBITMAP bitmap = NewBitmapOrThrow(width, height < 0 ? -int64_t{height} : height,
                                           static_cast<uint16_t>(bits), height < 0);
    try {
        ReadExactly(stream, bitmap->Colors, int64_t{colors} * 4);
        for (uint32_t i = 0; i < colors; ++i) bitmap->Colors[i].rgbReserved = 0;
        if (offBits > consumed) stream.Seek(offBits - consumed);
        // The file may claim more rows than it holds: only what is read is touched.
        ReadExactly(stream, bitmap->Bits(), bitmap->Stride * bitmap->Height);
    } catch (...) {
        gdi::DeleteObject(bitmap);
        throw;
    }
    // Reached only after everything was read, so a broken file leaves the present image in place.
    SetHandle(bitmap);
}

// ---------------------------------------------------------------------------------
// Clipboard: CF_BITMAP with a copy of the bitmap; the palette is a copy of the colour
// table of indexed bitmaps and none otherwise.

void TBitmap::SaveToClipboardFormat(uint16_t& format, gdi::HGDIOBJ& data, gdi::HPALETTE& palette) {
    // The outputs are set before the check for an empty bitmap, so the caller gets nulls instead
    // of stale values. Otherwise the caller receives the copy, and for indexed bitmaps a palette
    // too.
    format = CF_BITMAP;
    data = nullptr;
    palette = nullptr;
    if (!handle_) return;
    gdi::HBITMAP copy = CopyOf(*handle_);
    if (copy->BitCount <= 8) {
        try {
            gdi::TLogPalette entries;
            for (uint32_t i = 0; i < (1u << copy->BitCount); ++i) {
                const TRGBQuad& c = copy->Colors[i];
                entries.Entries.push_back({c.rgbRed, c.rgbGreen, c.rgbBlue, 0});
            }
            palette = gdi::CreatePalette(entries);
        } catch (...) {
            gdi::DeleteObject(copy);
            throw;
        }
    }
    // Assigned last: if the palette fails, the copy has been deleted and data is still null.
    data = copy;
}

// The bitmap's own colour table describes its pixels, so the palette is not needed.
void TBitmap::LoadFromClipboardFormat(uint16_t format, gdi::HGDIOBJ data, gdi::HPALETTE /*palette*/) {
    // The cast gives null both for null data and for an object that is not a bitmap, so one test
    // covers the two.
    auto* bitmap = dynamic_cast<gdi::TGdiBitmap*>(data);
    if (format != CF_BITMAP || !bitmap || !bitmap->Bits())
        throw EInvalidGraphic(platform_text::UnsupportedClipboardFormat);
    // The caller's bitmap is copied, not adopted, and stays the caller's to free.
    SetHandle(CopyOf(*bitmap));
}

}  // namespace pngcodec

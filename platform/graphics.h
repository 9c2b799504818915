// Graphics objects: the persistent/graphic base classes, bitmaps with their canvas,
// colours and the clipboard bitmap format.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gdi.h"
#include "platform/streams.h"

namespace pngcodec {

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
};

// A colour value: a COLORREF, or a system-colour constant (high byte 0xFF, the low
// byte the system colour's index).
using TColor = int32_t;
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlack = 0x000000;

// Plain RGB values pass unchanged; system-colour constants become their RGB value.
gdi::COLORREF ColorToRGB(TColor color);

constexpr uint16_t CF_BITMAP = 2;

class TPersistent {
public:
    virtual ~TPersistent() = default;
    virtual std::string ClassName() const { return "TPersistent"; }
    // Takes the content of source; the base asks source to assign itself and raises
    // EConvertError when it cannot. A null source is handled by the subclasses.
    virtual void Assign(TPersistent* source);

protected:
    friend class TPersistentAccess;
    // Gives this object's content to dest; the base raises EConvertError.
    virtual void AssignTo(TPersistent* dest);
    static void CallAssignTo(TPersistent* source, TPersistent* dest) { source->AssignTo(dest); }
};

class TCanvas;

class TGraphic : public TPersistent {
public:
    std::string ClassName() const override { return "TGraphic"; }

    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual bool GetEmpty() const = 0;
    virtual void SetWidth(int32_t value) = 0;
    virtual void SetHeight(int32_t value) = 0;
    virtual bool GetTransparent() const { return transparent_; }
    virtual void SetTransparent(bool value) { transparent_ = value; }
    virtual gdi::HPALETTE GetPalette() { return nullptr; }

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // Opens the file (EFOpenError) and loads it.
    virtual void LoadFromFile(const std::string& fileName);
    // Creates or truncates the file (EFCreateError), saves, and flushes it; a write
    // that cannot complete raises EWriteError.
    virtual void SaveToFile(const std::string& fileName);

    // Told how far a long save has come, in percent (0 first, 100 last), on the thread
    // that saves; set it to show progress.
    std::function<void(int32_t percentDone)> OnProgress;

    virtual void LoadFromClipboardFormat(uint16_t format, gdi::HGDIOBJ data,
                                         gdi::HPALETTE palette) = 0;
    // The caller owns data and palette afterwards (free them with gdi::DeleteObject).
    virtual void SaveToClipboardFormat(uint16_t& format, gdi::HGDIOBJ& data,
                                       gdi::HPALETTE& palette) = 0;

private:
    bool transparent_ = false;
};

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

class TBitmap;

// The drawing surface of a bitmap.
class TCanvas {
public:
    explicit TCanvas(TBitmap& owner) : owner_(owner) {}
    // A device context with the bitmap selected, for drawing on it: the bitmap's pixels
    // are its own from here on (see TBitmap::Handle). Valid while the bitmap keeps its
    // handle and its pixels are not shared again; take it anew after giving them away.
    gdi::HDC Handle();
    TBitmap& Bitmap() const { return owner_; }
    TRect ClipRect() const;
    TColor BrushColor = clWhite;  // a new canvas's brush is solid white
    void FillRect(const TRect& rect);
    // Nothing for an empty graphic; otherwise the graphic draws itself into
    // (x, y, x + width, y + height).
    void Draw(int32_t x, int32_t y, TGraphic* graphic);

private:
    friend class TBitmap;  // keeps dc_ selecting its current handle
    // The same context for reading the bitmap: its pixels stay shared.
    gdi::HDC SourceHandle();
    TBitmap& owner_;
    gdi::TDeviceContext dc_;
};

// A bitmap with the sizing rules the tool relies on:
//  - setting Width or Height to the current value keeps the pixels;
//  - a new size gives a white bitmap with the old pixels copied to its top left;
//  - setting PixelFormat converts and keeps the pixels (nothing when unchanged).
class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    std::string ClassName() const override { return "TBitmap"; }

    // Assign(nullptr) empties the bitmap; a TBitmap source is copied.
    void Assign(TPersistent* source) override;

    void Draw(TCanvas& canvas, const TRect& rect) override;
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    bool GetEmpty() const override;
    void SetWidth(int32_t value) override;
    void SetHeight(int32_t value) override;

    TPixelFormat PixelFormat() const;
    void SetPixelFormat(TPixelFormat format);

    TColor TransparentColor() const;
    void SetTransparentColor(TColor color) { transparentColor_ = color; }

    // The bitmap object; nullptr for an empty bitmap. SetHandle takes ownership.
    // Its pixel block may be shared with an image built from this bitmap, so the handle
    // is for reading: write through Canvas, ScanLine or FillRect, which make the pixels
    // this bitmap's own first, or call UnsharePixels before writing through it.
    gdi::HBITMAP Handle() const { return handle_; }
    void SetHandle(gdi::HBITMAP handle);
    // Gives up ownership of the handle; the bitmap is empty afterwards.
    gdi::HBITMAP ReleaseHandle();

    TCanvas& Canvas() { return canvas_; }
    // Start of image row y counted from the top, for reading and writing: the pixels
    // are this bitmap's own afterwards.
    uint8_t* ScanLine(int32_t y) const;
    // Copies a pixel block shared with another owner, so that writes stay here.
    // EOutOfResources when the copy cannot be had.
    void UnsharePixels() const;

    void LoadFromStream(TStream& stream) override;  // Windows BMP file
    void SaveToStream(TStream& stream) override;    // Windows BMP file
    void LoadFromClipboardFormat(uint16_t format, gdi::HGDIOBJ data,
                                 gdi::HPALETTE palette) override;
    void SaveToClipboardFormat(uint16_t& format, gdi::HGDIOBJ& data,
                               gdi::HPALETTE& palette) override;

private:
    void Resize(int32_t width, int32_t height);
    // Takes ownership of handle in place of the current one; the size is left alone.
    void ReplaceHandle(gdi::HBITMAP handle);

    gdi::HBITMAP handle_ = nullptr;
    int32_t width_ = 0;   // kept while the other side is 0 and there are no pixels
    int32_t height_ = 0;
    TPixelFormat pixelFormat_ = TPixelFormat::pfDevice;
    TColor transparentColor_ = -1;  // -1: the colour of the bottom-left pixel
    TCanvas canvas_;
};

}  // namespace pngcodec

#include "app/window/clipboard_copy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScopeGuard>

#include <filesystem>
#include <new>
#include <string>

#include "app/window/file_controls.h"
#include "codec/pngimage.h"
#include "platform/exceptions.h"
#include "platform/graphics.h"

namespace {

// Palette index of pixel x in a row of 1, 4 or 8 bits; the leftmost pixel is in the
// high bits of its byte.
inline uint8_t IndexAt(const uint8_t* row, int32_t x, uint16_t bitCount) {
    switch (bitCount) {
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 0x01;
        case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
        default: return row[x];
    }
}

}  // namespace

QImage ImageOfBitmap(const gdi::TGdiBitmap& bitmap) {
    const uint16_t bits = bitmap.BitCount;
    const bool known = bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
    // The rows must lie inside the pixel block whatever the fields say.
    if (!known || !bitmap.Pixels || bitmap.Width <= 0 || bitmap.Height <= 0 ||
        bitmap.Stride < (int64_t{bitmap.Width} * bits + 7) / 8 ||
        bitmap.Stride > static_cast<int64_t>(bitmap.Pixels->Size()) / bitmap.Height)
        throw EInvalidGraphic(platform_text::UnsupportedClipboardFormat);

    QImage image(bitmap.Width, bitmap.Height, QImage::Format_RGB32);
    if (image.isNull()) throw std::bad_alloc();

    QRgb table[256];
    for (int i = 0; i < 256; ++i) {
        const TRGBQuad& c = bitmap.Colors[i];
        table[i] = qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
    }
    const int32_t step = bits / 8;  // bytes per pixel when 24 or 32
    for (int32_t y = 0; y < bitmap.Height; ++y) {
        const uint8_t* src = bitmap.Row(y);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (bits <= 8) {
            for (int32_t x = 0; x < bitmap.Width; ++x) dst[x] = table[IndexAt(src, x, bits)];
        } else {
            // Blue, green, red; a fourth byte is not alpha and is ignored.
            for (int32_t x = 0; x < bitmap.Width; ++x, src += step) dst[x] = qRgb(src[2], src[1], src[0]);
        }
    }
    return image;
}

void CopyFirstSelectedToClipboard(const TFileListBox& files) {
    int32_t first = 0;
    while (first < files.Count() && !files.Selected(first)) ++first;
    if (first >= files.Count()) return;

    std::string folder = files.Directory();
    if (folder.empty() || folder.back() != '/') folder += '/';
    TPNGObject png;
    png.LoadFromFile((std::filesystem::path(folder) / files.Item(first)).string());

    uint16_t format = 0;
    gdi::HGDIOBJ data = nullptr;
    gdi::HPALETTE palette = nullptr;
    const auto release = qScopeGuard([&] {
        if (data != nullptr) gdi::DeleteObject(data);
        if (palette != nullptr) gdi::DeleteObject(palette);
    });
    png.SaveToClipboardFormat(format, data, palette);
    const auto* bitmap = dynamic_cast<const gdi::TGdiBitmap*>(data);
    if (format != CF_BITMAP || bitmap == nullptr)
        throw EInvalidGraphic(platform_text::UnsupportedClipboardFormat);
    QGuiApplication::clipboard()->setImage(ImageOfBitmap(*bitmap));
}

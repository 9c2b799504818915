/*
 * Puts the first selected file of the list on the desktop clipboard. The PNG is loaded, the codec
 * turns it into a GDI bitmap, and the bitmap's pixels are copied row by row into a QImage, which
 * no longer needs the GDI handles.
 */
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
#include "platform/pixel_rows.h"

using namespace pngcodec;

QImage ImageOfBitmap(const gdi::TGdiBitmap& bitmap) {
    const gdi::TPixelReader pixels(bitmap);
    if (!pixels.Valid()) throw EInvalidGraphic(platform_text::UnsupportedClipboardFormat);

    QImage image(pixels.Width(), pixels.Height(), QImage::Format_RGB32);
    if (image.isNull()) throw std::bad_alloc();

    // Colours are read as 0x00RRGGBB, a QRgb without its alpha.
    static_assert(sizeof(QRgb) == sizeof(uint32_t));
    for (int32_t y = 0; y < pixels.Height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        pixels.ReadColors(y, 0, pixels.Width(), row);
        // Fills the top byte, which Format_RGB32 expects to be 0xFF: 0x00112233 becomes
        // 0xFF112233.
        for (int32_t x = 0; x < pixels.Width(); ++x) row[x] |= 0xFF000000u;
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
    // Set up before the call that fills the handles, so they are deleted on every way out,
    // including an exception from that call or from the checks after it. The bitmap must live
    // until ImageOfBitmap has read it.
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

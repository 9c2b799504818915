// Pixel access, palette handle and clipboard (placeholders until they land).
#include "codec/pngimage.h"

gdi::COLORREF TPNGObject::GetPixelColor(int32_t, int32_t) { return 0; }
void TPNGObject::SetPixelColor(int32_t, int32_t, TColor) {}
gdi::HPALETTE TPNGObject::GetPalette() { return nullptr; }
void TPNGObject::LoadFromClipboardFormat(uint16_t, gdi::HGDIOBJ, gdi::HPALETTE) {}
void TPNGObject::SaveToClipboardFormat(uint16_t& format, gdi::HGDIOBJ& data, gdi::HPALETTE& palette) {
    format = 0; data = nullptr; palette = nullptr;
}

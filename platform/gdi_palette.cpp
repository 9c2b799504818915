// Logical palettes.
#include "platform/gdi.h"

namespace pngcodec {

namespace gdi {

HPALETTE CreatePalette(const TLogPalette& palette) { return new TLogPalette(palette); }

// CLR_INVALID (all bits set) for a missing or empty palette, as on Windows.
uint32_t GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
    if (!palette || palette->Entries.empty()) return 0xFFFFFFFFu;
    const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    uint32_t best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (size_t i = 0; i < palette->Entries.size(); ++i) {
        const TLogPaletteEntry& e = palette->Entries[i];
        int dr = e.peRed - r, dg = e.peGreen - g, db = e.peBlue - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {  // strict: the lowest index keeps a tie
            bestDistance = d;
            best = static_cast<uint32_t>(i);
            if (d == 0) break;
        }
    }
    return best;
}

}  // namespace gdi

}  // namespace pngcodec

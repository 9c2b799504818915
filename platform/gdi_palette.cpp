// Logical palettes (placeholder until they land).
#include "platform/gdi.h"

namespace gdi {
HPALETTE CreatePalette(const TLogPalette& palette) { return new TLogPalette(palette); }
uint32_t GetNearestPaletteIndex(HPALETTE, COLORREF) { return 0; }
}  // namespace gdi

// Block transfers, DIB copies and palettes (placeholders until they land).
#include "platform/gdi.h"

namespace gdi {
HBITMAP CreateDIBitmap(HDC, const TBitmapInfoHeader*, uint32_t, const void*, const TBitmapInfo*, uint32_t) { return nullptr; }
bool BitBlt(HDC, int32_t, int32_t, int32_t, int32_t, HDC, int32_t, int32_t, uint32_t) { return false; }
bool StretchBlt(HDC, int32_t, int32_t, int32_t, int32_t, HDC, int32_t, int32_t, int32_t, int32_t, uint32_t) { return false; }
int32_t StretchDIBits(HDC, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const void*, const TBitmapInfo*, uint32_t, uint32_t) { return 0; }
int32_t GetDIBits(HDC, HBITMAP, uint32_t, uint32_t, void*, TBitmapInfo*, uint32_t) { return 0; }
}  // namespace gdi

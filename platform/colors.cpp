// Colour values (placeholder until system colours land).
#include "platform/graphics.h"

gdi::COLORREF ColorToRGB(TColor color) { return static_cast<gdi::COLORREF>(color) & 0xFFFFFF; }

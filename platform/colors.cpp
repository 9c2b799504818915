// Colour values: system-colour constants resolved to fixed RGB values.
#include <array>

#include "platform/graphics.h"

namespace pngcodec {

namespace {

using gdi::RGB;

// The classic Windows ("Windows Standard") scheme, indexed by the system colour's
// number: gray 3-D faces, navy captions and selection, a teal desktop. There is no
// desktop to ask, so these stay fixed; numbers past the table read as black, as an
// unknown system colour does on Windows.
constexpr std::array<gdi::COLORREF, 31> SystemColors = {
    RGB(192, 192, 192),  //  0 clScrollBar
    RGB(0, 128, 128),    //  1 clBackground
    RGB(0, 0, 128),      //  2 clActiveCaption
    RGB(128, 128, 128),  //  3 clInactiveCaption
    RGB(192, 192, 192),  //  4 clMenu
    RGB(255, 255, 255),  //  5 clWindow
    RGB(0, 0, 0),        //  6 clWindowFrame
    RGB(0, 0, 0),        //  7 clMenuText
    RGB(0, 0, 0),        //  8 clWindowText
    RGB(255, 255, 255),  //  9 clCaptionText
    RGB(192, 192, 192),  // 10 clActiveBorder
    RGB(192, 192, 192),  // 11 clInactiveBorder
    RGB(128, 128, 128),  // 12 clAppWorkSpace
    RGB(0, 0, 128),      // 13 clHighlight
    RGB(255, 255, 255),  // 14 clHighlightText
    RGB(192, 192, 192),  // 15 clBtnFace
    RGB(128, 128, 128),  // 16 clBtnShadow
    RGB(128, 128, 128),  // 17 clGrayText
    RGB(0, 0, 0),        // 18 clBtnText
    RGB(192, 192, 192),  // 19 clInactiveCaptionText
    RGB(255, 255, 255),  // 20 clBtnHighlight
    RGB(0, 0, 0),        // 21 3-D dark shadow
    RGB(223, 223, 223),  // 22 3-D light
    RGB(0, 0, 0),        // 23 tooltip text
    RGB(255, 255, 225),  // 24 tooltip background
    RGB(0, 0, 0),        // 25 (unused)
    RGB(0, 0, 255),      // 26 hot-tracked item
    RGB(16, 132, 208),   // 27 active caption gradient
    RGB(181, 181, 181),  // 28 inactive caption gradient
    RGB(0, 0, 128),      // 29 menu highlight
    RGB(192, 192, 192),  // 30 menu bar
};

}  // namespace

gdi::COLORREF ColorToRGB(TColor color) {
    uint32_t value = static_cast<uint32_t>(color);
    if ((value & 0xFF000000u) == (static_cast<uint32_t>(clSystemColor) & 0xFF000000u)) {
        uint32_t index = value & 0xFFu;
        return index < SystemColors.size() ? SystemColors[index] : 0;
    }
    return value & 0xFFFFFFu;
}

}  // namespace pngcodec

// Every colour type and bit depth a PNG file may have.
#pragma once

namespace testpng {

struct PngFormat {
    int colorType;
    int bitDepth;
};

inline constexpr PngFormat AllPngFormats[] = {
    {0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
    {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16},
};

}  // namespace testpng

#include <cstdio>
#include "codec/pngimage.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    try {
        TPNGObject png;
        png.LoadFromFile(argv[1]);
        const gdi::COLORREF pixel = png.GetPixelColor(0, 0);
        std::printf("%dx%d, top left #%02X%02X%02X\n", png.GetWidth(), png.GetHeight(),
                    gdi::GetRValue(pixel), gdi::GetGValue(pixel), gdi::GetBValue(pixel));
        png.InterlaceSetting = 1;  // Adam7
        png.DeflateLevel = 9;
        png.FilterSet = FilterBit(pfSub) | FilterBit(pfPaeth);
        png.SaveToFile(argv[2]);
    } catch (const Exception& error) {  // every codec and file error derives from it
        std::fprintf(stderr, "%s\n", error.Message().c_str());
        return 1;
    }
}

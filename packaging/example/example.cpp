#include <cstdio>
#include "codec/pngimage.h"

namespace png = pngcodec;  // every name of the library is in namespace pngcodec

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    try {
        png::TPNGObject image;
        image.LoadFromFile(argv[1]);
        const png::gdi::COLORREF pixel = image.GetPixelColor(0, 0);
        std::printf("%dx%d, top left #%02X%02X%02X\n", image.GetWidth(), image.GetHeight(),
                    png::gdi::GetRValue(pixel), png::gdi::GetGValue(pixel), png::gdi::GetBValue(pixel));
        image.InterlaceSetting = 1;  // Adam7
        image.DeflateLevel = 9;
        image.FilterSet = png::FilterBit(png::pfSub) | png::FilterBit(png::pfPaeth);
        image.SaveToFile(argv[2]);
    } catch (const png::Exception& error) {  // every codec and file error derives from it
        std::fprintf(stderr, "%s\n", error.Message().c_str());
        return 1;
    }
}

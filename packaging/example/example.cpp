#include <cstdint>
#include <cstdio>
#include "codec/image.h"

namespace png = pngcodec;  // every name of the library is in namespace pngcodec

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    try {
        // 8-bit RGBA whatever the file holds: palette, gray and transparency expanded.
        const png::Image image = png::Image::Read(argv[1]);
        const uint8_t* rgba = image.Row(0).data();
        std::printf("%ux%u, top left #%02X%02X%02X alpha %u\n", image.Width(), image.Height(),
                    rgba[0], rgba[1], rgba[2], rgba[3]);

        // Every sample whole: 16 bits each, in the host's byte order.
        const png::Image deep = png::Image::Read(argv[1], png::SampleFormat::Rgba16);
        const auto* rgba16 = reinterpret_cast<const uint16_t*>(deep.Row(0).data());
        std::printf("16-bit top left %u %u %u %u\n", rgba16[0], rgba16[1], rgba16[2], rgba16[3]);

        // Written with every chunk as read, but interlaced and as small as the codec
        // makes it: the same pixels, in whatever colour type and bit depth hold them best.
        png::WriteOptions options;
        options.interlace = true;
        options.small = true;
        image.Write(argv[2], options);
    } catch (const png::Exception& error) {  // every codec and file error derives from it
        std::fprintf(stderr, "%s: %s\n", error.File().c_str(), error.Message().c_str());
        return 1;
    }
}

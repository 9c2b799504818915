#include <cstdint>
#include <cstdio>
#include <vector>
#include "codec/image.h"

namespace png = pngcodec;

int main(int argc, char** argv) {
    if (argc != 2) return 2;  // feeding IN.png
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) return 1;
    try {
        // Bytes as they arrive, here 1000 at a time from a file, as from a socket.
        png::PushReader reader;
        std::vector<uint8_t> piece(1000);
        uint32_t rows = 0;
        bool told = false;
        for (size_t got; (got = std::fread(piece.data(), 1, piece.size(), in)) > 0;) {
            reader.Feed({piece.data(), got});
            if (reader.HeaderReady() && !told) {
                std::printf("%ux%u, %u-bit, colour type %u\n", reader.Info().width, reader.Info().height,
                            reader.Info().bitDepth, reader.Info().colorType);
                told = true;
            }
            while (const auto row = reader.NextRow()) ++rows;  // a row as stored, to show
        }
        reader.EndInput();  // the rows the last bytes still make
        while (reader.NextRow()) ++rows;
        reader.Finish();  // raises unless the file was whole
        std::printf("%u rows\n", rows);
    } catch (const png::Exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.Message().c_str());
        std::fclose(in);
        return 1;
    }
    std::fclose(in);
}

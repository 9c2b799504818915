#include <cstdint>
#include <cstdio>
#include <vector>
#include "codec/image.h"

namespace png = pngcodec;

int main(int argc, char** argv) {
    if (argc != 2) return 2;  // rows OUT.png
    try {
        // 8192 x 8192 RGB written a row at a time: only a few rows are ever held, and
        // OUT.png is replaced only by Finish, once the whole file is written.
        const png::ImageInfo info{8192, 8192, 8, 2, false};
        png::WriteOptions options;
        options.fast = true;  // the fast encoder, on every core
        png::ImageWriter writer(argv[1], info, options);
        writer.AddText({"Software", "rows example", "", "", false});
        std::vector<uint8_t> row(writer.RowBytes());
        for (uint32_t y = 0; y < info.height; ++y) {
            for (uint32_t x = 0; x < info.width; ++x) {
                row[3 * x] = uint8_t(x);
                row[3 * x + 1] = uint8_t(y);
                row[3 * x + 2] = uint8_t((x ^ y) >> 5);
            }
            writer.WriteRow(row);
        }
        writer.Finish();
    } catch (const png::Exception& error) {
        std::fprintf(stderr, "%s: %s\n", error.File().c_str(), error.Message().c_str());
        return 1;
    }
}

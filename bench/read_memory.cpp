// Peak memory of a whole-image read into memory: our Image::Read from a path against
// libspng decoding the same file (streamed from the file) to the same format. One
// read a process, so that each peak stands alone:
//
//   read_memory ours|spng rgb8|rgba8 FILE
//
// prints {"reader": ..., "format": ..., "pixel_bytes": ..., "base_bytes": ...,
// "peak_bytes": ...}: the decoded pixels' size, the resident size before the read and
// the peak resident size of the process.
#include <spng.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "codec/image.h"

namespace {

int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

int64_t PeakBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

// The checksum keeps the decoded pixels from being optimised away.
uint32_t Touch(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; i += 4096) sum += bytes[i];
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: read_memory ours|spng rgb8|rgba8 FILE\n");
        return 2;
    }
    const std::string reader = argv[1], format = argv[2], file = argv[3];
    const bool rgb = format == "rgb8";
    const int64_t base = ResidentBytes();
    size_t pixels = 0;
    uint32_t sum = 0;
    if (reader == "ours") {
        try {
            const pngcodec::Image image =
                pngcodec::Image::Read(file, rgb ? pngcodec::SampleFormat::Rgb8 : pngcodec::SampleFormat::Rgba8);
            pixels = image.RowBytes() * image.Height();
            sum = Touch(image.Row(0).data(), image.RowBytes()) + Touch(image.Row(image.Height() - 1).data(), image.RowBytes());
        } catch (const pngcodec::Exception& error) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), error.Message().c_str());
            return 1;
        }
    } else if (reader == "spng") {
        FILE* in = std::fopen(file.c_str(), "rb");
        spng_ctx* ctx = spng_ctx_new(0);
        if (!in || !ctx || spng_set_png_file(ctx, in) != 0) return 1;
        const int fmt = rgb ? SPNG_FMT_RGB8 : SPNG_FMT_RGBA8;
        if (spng_decoded_image_size(ctx, fmt, &pixels) != 0) return 1;
        auto* out = static_cast<uint8_t*>(std::malloc(pixels));
        if (!out || spng_decode_image(ctx, out, pixels, fmt, 0) != 0) return 1;
        sum = Touch(out, pixels);
        std::free(out);
        spng_ctx_free(ctx);
        std::fclose(in);
    } else {
        return 2;
    }
    std::printf("{\"reader\": \"%s\", \"format\": \"%s\", \"pixel_bytes\": %zu, \"base_bytes\": %lld, "
                "\"peak_bytes\": %lld, \"sum\": %u}\n",
                reader.c_str(), format.c_str(), pixels, static_cast<long long>(base),
                static_cast<long long>(PeakBytes()), sum);
}

// The least work a join can do, as a yardstick for pngtool: inflate and unfilter each
// input straight into its tile of the strip, then Sub-filter, deflate at level 7 and
// write the strip in 65535-byte IDAT chunks. Inputs must be 8-bit RGB, not
// interlaced (what the join corpus holds); no CRC check on reading.
//
//   join_floor -o OUT IN1 [IN2 ...]
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using bench::Bytes;

// Owns the output file from construction until Close or the destructor, whichever comes first.
// Bytes land in the order of the calls, so the caller must write the signature, IHDR, IDAT and
// IEND in that order, and nothing after Close, which leaves file_ null.
class ChunkWriter {
public:
    explicit ChunkWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
        if (!file_) throw std::runtime_error("cannot create " + path);
    }
    ~ChunkWriter() {
        if (file_) std::fclose(file_);
    }
    // A size of zero writes nothing, so the null data of an empty chunk never reaches fwrite.
    void Raw(const void* data, size_t size) {
        if (size && std::fwrite(data, 1, size, file_) != size) throw std::runtime_error("write failed");
    }
    // Lays out a PNG chunk: big-endian length, type, data, CRC. The length counts the data alone,
    // while the CRC covers type and data but not the length. A size of 65535 gives the length
    // bytes 0, 0, 255, 255.
    void Chunk(const char* type, const uint8_t* data, uint32_t size) {
        uint8_t head[8] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size),
                           uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3])};
        uLong crc = crc32(0, head + 4, 4);
        if (size > 0) crc = crc32(crc, data, size);  // zlib answers a null buffer with 0
        uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
        Raw(head, 8);
        Raw(data, size);
        Raw(tail, 4);
    }
    // file_ is cleared before fclose, so the destructor does not close the file a second time when
    // this throws. fclose flushes what stdio still buffers, so a write error may show only here.
    void Close() {
        FILE* f = file_;
        file_ = nullptr;
        if (std::fclose(f) != 0) throw std::runtime_error("close failed");
    }

private:
    FILE* file_;
};

int Run(const std::string& outPath, const std::vector<std::string>& inputs) {
    uint32_t width = 0, height = 0;
    size_t tileBytes = 0, stripBytes = 0;
    std::unique_ptr<uint8_t[]> strip;
    Bytes filtered;
    Bytes zeros;
    for (size_t j = 0; j < inputs.size(); ++j) {
        bench::PngInfo info;
        std::string error;
        {
            // The bytes of the file are released at the end of this block, before the larger
            // buffers are filled.
            Bytes file = bench::ReadFile(inputs[j]);
            if (!bench::ParsePng(file, info, error)) throw std::runtime_error(inputs[j] + ": " + error);
        }
        if (info.colorType != 2 || info.bitDepth != 8 || info.interlace != 0)
            throw std::runtime_error(inputs[j] + ": not 8-bit RGB without interlacing");
        // The first input fixes the tile size and all buffers. Three inputs 100 pixels wide give
        // tileBytes 300 and stripBytes 900; filtered has 301 bytes a row, one more for the filter
        // type.
        if (j == 0) {
            width = info.width;
            height = info.height;
            tileBytes = size_t{width} * 3;
            stripBytes = tileBytes * inputs.size();
            strip.reset(new uint8_t[stripBytes * height]);
            filtered.resize((tileBytes + 1) * height);
            zeros.assign(tileBytes, 0);
        } else if (info.width != width || info.height != height) {
            throw std::runtime_error("Todas as imagens devem ter o mesmo tamanho");
        }
        if (!bench::InflateAndUnfilter(info, filtered.data(), filtered.size(), zeros.data()))
            throw std::runtime_error(inputs[j] + ": bad image data");
        // Skips the filter byte of each row and interleaves the tiles. With the sizes 300 and 900,
        // row 2 of the second input goes from offset 603 to offset 2100.
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(&strip[y * stripBytes + j * tileBytes], &filtered[y * (tileBytes + 1) + 1], tileBytes);
    }
    filtered = Bytes();

    ChunkWriter out(outPath);
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    out.Raw(signature, 8);
    uint32_t stripWidth = uint32_t(width * inputs.size());
    uint8_t ihdr[13] = {uint8_t(stripWidth >> 24), uint8_t(stripWidth >> 16), uint8_t(stripWidth >> 8),
                        uint8_t(stripWidth), uint8_t(height >> 24), uint8_t(height >> 16),
                        uint8_t(height >> 8), uint8_t(height), 8, 2, 0, 0, 0};
    out.Chunk("IHDR", ihdr, 13);

    z_stream z{};
    if (deflateInit(&z, 7) != Z_OK) throw std::runtime_error("deflateInit failed");
    // Set up only after deflateInit succeeded, so deflateEnd also runs when a chunk write throws.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, deflateEnd);
    Bytes row(stripBytes + 1);
    Bytes idat(65535);
    z.next_out = idat.data();
    z.avail_out = uInt(idat.size());
    // Goes one step past the last row: at y == height there is no new input, only Z_FINISH to
    // drain the compressor.
    for (uint32_t y = 0; y <= height; ++y) {
        int flush = Z_NO_FLUSH;
        if (y < height) {
            bench::SubFilterRow(&strip[y * stripBytes], stripBytes, 3, row.data());
            z.next_in = row.data();
            z.avail_in = uInt(row.size());
        } else {
            flush = Z_FINISH;
        }
        for (;;) {
            int rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
            // Writes a chunk when the buffer is full, or at the end when it holds anything. If the
            // stream ends with avail_out at 65000, the last chunk has 535 bytes; an untouched
            // buffer gives no empty chunk.
            if (z.avail_out == 0 || (rc == Z_STREAM_END && z.avail_out < idat.size())) {
                out.Chunk("IDAT", idat.data(), uint32_t(idat.size() - z.avail_out));
                z.next_out = idat.data();
                z.avail_out = uInt(idat.size());
            }
            if (rc == Z_STREAM_END) break;
            // Leaves only when the row is used up, because the next step overwrites the same row
            // buffer.
            if (flush == Z_NO_FLUSH && z.avail_in == 0) break;
        }
    }
    out.Chunk("IEND", nullptr, 0);
    out.Close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) out = argv[++i];
        else inputs.emplace_back(argv[i]);
    }
    if (out.empty() || inputs.empty()) {
        std::fprintf(stderr, "usage: join_floor -o OUT IN1 [IN2 ...]\n");
        return 2;
    }
    try {
        return Run(out, inputs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "join_floor: %s\n", e.what());
        return 1;
    }
}

/*
 * Builds PNG files byte by byte, independently of the codec and libpng, so tests can also make
 * files that are malformed on purpose. Chunk frames a payload with its length and CRC, Png puts
 * the signature before finished chunks, and SimplePng combines these with Zlib into a whole file.
 * The rest reads and writes files for the tests, throwing std::runtime_error on failure.
 */
#include "support/png_builder.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testpng {

// Most significant byte first, as PNG wants: 258 becomes 0, 0, 1, 2.
void AppendBE32(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

Bytes Signature() { return {137, 80, 78, 71, 13, 10, 26, 10}; }

Bytes Chunk(const std::string& type, const Bytes& data) {
    Bytes out;
    AppendBE32(out, static_cast<uint32_t>(data.size()));
    // type must have at least four characters; any further ones are ignored.
    out.insert(out.end(), type.begin(), type.begin() + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    // Empty data is skipped because zlib's crc32 returns its start value for a null buffer, which
    // would lose the CRC of the type.
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    AppendBE32(out, static_cast<uint32_t>(crc));
    return out;
}

Bytes ChunkWithBadCrc(const std::string& type, const Bytes& data) {
    Bytes out = Chunk(type, data);
    // Flips one bit of the stored CRC, so it is sure to mismatch while length, type and data stay
    // intact.
    out.back() ^= 0x01;
    return out;
}

Bytes IhdrData(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
               uint8_t interlace, uint8_t compression) {
    Bytes d;
    AppendBE32(d, width);
    AppendBE32(d, height);
    d.push_back(bitDepth);
    d.push_back(colorType);
    d.push_back(compression);
    // The filter method, between compression and interlace as IHDR orders them; the parameters
    // come in another order.
    d.push_back(0);
    d.push_back(interlace);
    return d;
}

Bytes Ihdr(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType, uint8_t interlace) {
    return Chunk("IHDR", IhdrData(width, height, bitDepth, colorType, interlace));
}

Bytes Iend() { return Chunk("IEND", {}); }

Bytes Zlib(const Bytes& raw, int level) {
    // The worst-case size goes in, and compress2 replaces it with the actual size, to which out is
    // then cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Neither the order nor the presence of chunks is checked.
Bytes Png(std::initializer_list<Bytes> chunks) {
    Bytes out = Signature();
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// rawScanlines must already contain the filter byte before each row, and the rows of each pass if
// interlaced.
Bytes SimplePng(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
                const Bytes& rawScanlines, uint8_t interlace) {
    return Png({Ihdr(width, height, bitDepth, colorType, interlace),
                Chunk("IDAT", Zlib(rawScanlines)), Iend()});
}

Bytes ReadFile(const std::string& path) {
    // Binary mode prevents newline translation, which would alter the bytes on some platforms.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Tested after the write, so a failed open is caught here as well.
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace testpng

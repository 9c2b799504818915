/*
 * Takes PNG files apart and puts them through several libraries, so that the stages and the whole
 * decodes can be run side by side. ParsePng joins the IDAT data; InflateAndUnfilter inflates it
 * with zlib or ISA-L into rows of one filter byte plus packed pixels and undoes the filters in
 * place. The caller's zeroRow stands for the row above the first and must be as long as the
 * longest packed row. Separate functions filter and deflate rows, and others decode or encode
 * complete files with libpng, spng and stb. PNG functions report failure by returning false, while
 * the file and deflate helpers throw.
 */
#include "bench_support.h"

#include <isa-l/igzip_lib.h>
#include <png.h>
#include <spng.h>
#include <stb/stb_image.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace bench {

namespace {

// Reads a big-endian number: the bytes 0, 0, 1, 0 give 256. The widening comes before the shift
// because a promoted int would overflow for a first byte of 128 or more.
uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Adam7: pass p takes the pixels that start at kRowStart[p], kColStart[p] and lie kRowStep[p],
// kColStep[p] apart.
constexpr std::array<int, 7> kRowStart = {0, 0, 4, 0, 2, 0, 1};
constexpr std::array<int, 7> kColStart = {0, 4, 0, 2, 0, 1, 0};
constexpr std::array<int, 7> kRowStep = {8, 8, 8, 4, 4, 2, 2};
constexpr std::array<int, 7> kColStep = {8, 8, 4, 4, 2, 2, 1};

// Pass sizes of an image: one pass of the full size when not interlaced.
template <class F>
void ForEachPass(const PngInfo& info, F f) {
    if (info.interlace == 0) {
        f(info.width, info.height);
        return;
    }
    for (int p = 0; p < 7; ++p) {
        // Rounds up the number of columns the pass touches. For width 5, pass 1 starts at column 4
        // and gets (5 - 4 + 7) / 8 = 1; for width 4 the test gives 0, where the unsigned
        // subtraction could otherwise wrap for narrower images.
        uint32_t w = info.width > uint32_t(kColStart[p])
                         ? (info.width - kColStart[p] + kColStep[p] - 1) / kColStep[p] : 0;
        uint32_t h = info.height > uint32_t(kRowStart[p])
                         ? (info.height - kRowStart[p] + kRowStep[p] - 1) / kRowStep[p] : 0;
        // A pass without pixels has no bytes in the stream, not even filter bytes, so counting it
        // would shift all that follows.
        if (w != 0 && h != 0) f(w, h);
    }
}

// Picks the neighbour closest to a + b - c, where a is left, b above and c above left; ties go to
// a, then b. With a = 10, b = 20, c = 15 the distances are 5, 5 and 0, so the result is 15.
inline uint8_t Paeth(int a, int b, int c) {
    int pa = std::abs(b - c);
    int pb = std::abs(a - c);
    int pc = std::abs(a + b - 2 * c);
    int bc = pb <= pc ? b : c;
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

// One kernel per filter distance so that the compiler keeps the pixel in registers.
template <size_t Bpp>
void UnfilterFixed(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n) {
    // Works in place from left to right: row[i - Bpp] must already be decoded when it is read, and
    // prev must be the decoded row above. Type 0 and unknown types leave the row as it is.
    switch (type) {
    case 1:
        for (size_t i = Bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - Bpp]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
        break;
    case 3:
        // The first pixel has no left neighbour; it counts as zero, which leaves half of the byte
        // above.
        for (size_t i = 0; i < Bpp && i < n; ++i) row[i] = uint8_t(row[i] + (prev[i] >> 1));
        for (size_t i = Bpp; i < n; ++i)
            row[i] = uint8_t(row[i] + ((row[i - Bpp] + prev[i]) >> 1));
        break;
    case 4:
        // With a and c both zero the Paeth choice is b, so the first pixel needs no call.
        for (size_t i = 0; i < Bpp && i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
        for (size_t i = Bpp; i < n; ++i)
            row[i] = uint8_t(row[i] + Paeth(row[i - Bpp], prev[i], prev[i - Bpp]));
        break;
    default:
        break;
    }
}

#if defined(__SSE2__)
// Pixel-at-a-time SIMD for 3- and 4-byte pixels, as the fast decoders do it: the
// left neighbour stays in a register, so the chain from pixel to pixel is short.
// Pixels are assembled in a register: a partial memcpy into a stack word makes the
// next load wait for a store it cannot forward from.
template <size_t Bpp>
__m128i LoadPixel(const uint8_t* p) {
    // A 3-byte pixel is read byte by byte, because a 4-byte load at the last pixel would run past
    // the row. The top byte of v is then zero.
    uint32_t v;
    if constexpr (Bpp == 4) std::memcpy(&v, p, 4);
    else v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    return _mm_cvtsi32_si128(static_cast<int>(v));
}

template <size_t Bpp>
void StorePixel(uint8_t* p, __m128i v) {
    uint32_t x = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    if constexpr (Bpp == 4) {
        std::memcpy(p, &x, 4);
    } else {
        // A fourth byte must not be written: it belongs to the next pixel, which is still
        // filtered, or lies behind the row.
        p[0] = uint8_t(x);
        p[1] = uint8_t(x >> 8);
        p[2] = uint8_t(x >> 16);
    }
}

// Handles types 1, 3 and 4, where a pixel depends on the one to its left. For other types it
// returns false with the row untouched, and UnfilterRow falls back to UnfilterFixed. n must be a
// multiple of Bpp, since the loops take whole pixels.
template <size_t Bpp>
bool UnfilterSimd(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero;
    switch (type) {
    case 1:
        for (size_t i = 0; i < n; i += Bpp) {
            a = _mm_add_epi8(a, LoadPixel<Bpp>(row + i));
            StorePixel<Bpp>(row + i, a);
        }
        return true;
    case 3:
        for (size_t i = 0; i < n; i += Bpp) {
            // For a = 5 and b = 8 the rounded-up mean is 7; 5 xor 8 is odd, so 1 comes off and avg
            // is 6, as in UnfilterFixed.
            __m128i b = LoadPixel<Bpp>(prev + i);
            // (a + b) >> 1 without overflow: the rounded-up mean less the odd bit.
            __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
            a = _mm_add_epi8(avg, LoadPixel<Bpp>(row + i));
            StorePixel<Bpp>(row + i, a);
        }
        return true;
    case 4: {
        __m128i c = zero;  // as 16-bit lanes, like a below
        for (size_t i = 0; i < n; i += Bpp) {
            __m128i b = _mm_unpacklo_epi8(LoadPixel<Bpp>(prev + i), zero);
            // The differences reach from -255 to 255 and their sum from -510 to 510, which is why
            // this case runs in 16-bit lanes.
            __m128i pbRaw = _mm_sub_epi16(a, c);   // a - c: |.| is pb
            __m128i paRaw = _mm_sub_epi16(b, c);   // b - c: |.| is pa
            __m128i pcRaw = _mm_add_epi16(paRaw, pbRaw);
            // SSE2 has no 16-bit absolute value, so the larger of x and -x serves.
            __m128i pa = _mm_max_epi16(paRaw, _mm_sub_epi16(zero, paRaw));
            __m128i pb = _mm_max_epi16(pbRaw, _mm_sub_epi16(zero, pbRaw));
            __m128i pc = _mm_max_epi16(pcRaw, _mm_sub_epi16(zero, pcRaw));
            __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
            // The choice between b and c comes first and a is laid over it last. That order gives
            // ties to a, then b, then c, exactly as Paeth does.
            __m128i useB = _mm_cmpeq_epi16(smallest, pb);
            __m128i pick = _mm_or_si128(_mm_and_si128(useB, b), _mm_andnot_si128(useB, c));
            __m128i useA = _mm_cmpeq_epi16(smallest, pa);
            pick = _mm_or_si128(_mm_and_si128(useA, a), _mm_andnot_si128(useA, pick));
            __m128i x = _mm_unpacklo_epi8(LoadPixel<Bpp>(row + i), zero);
            // The mask keeps the sum modulo 256 and stops the pack below from saturating: 200 +
            // 100 = 300 becomes 44, where packing 300 would give 255.
            a = _mm_and_si128(_mm_add_epi16(x, pick), _mm_set1_epi16(0xFF));
            StorePixel<Bpp>(row + i, _mm_packus_epi16(a, a));
            // The byte above this pixel is above left of the next one.
            c = b;
        }
        return true;
    }
    default:
        return false;
    }
}
#endif

// libpng reading from memory.
struct MemoryReader {
    const Bytes* data;
    // Stays at or below the data's size, so the subtraction in ReadCallback cannot wrap.
    size_t offset;
};

void ReadCallback(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // png_error does not return: it ends in ErrorCallback, which jumps out, so the copy below runs
    // with enough bytes left.
    if (count > r->data->size() - r->offset) png_error(png, "read past end");
    std::memcpy(out, r->data->data() + r->offset, count);
    r->offset += count;
}

void WriteCallback(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// The output is a vector in memory, so there is nothing to flush.
void FlushCallback(png_structp) {}

// libpng requires that an error handler does not return. The message goes into the caller's error
// string before the jump to the setjmp in LibpngReadImpl or LibpngWriteImpl.
void ErrorCallback(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// Warnings are dropped and do not touch the error string; a decode that merely warns still
// succeeds.
void WarningCallback(png_structp, png_const_charp) {}

// Everything of one libpng read that must survive a longjmp lives here, not on the
// stack of the function that calls setjmp.
struct LibpngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    MemoryReader reader{};
    std::vector<png_bytep> rows;
    // Runs after success, failure and a jump alike, because the object belongs to the caller of
    // the function with the setjmp. Pointers that are still null are accepted.
    ~LibpngRead() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Decodes to 8-bit RGB or RGBA. With grow set, that vector is sized to fit and receives the
// pixels; otherwise they go to pixels, which must hold at least the whole image in size bytes.
bool LibpngReadImpl(LibpngRead& r, uint8_t* const pixels, const size_t size,
                    uint32_t* widthOut, uint32_t* heightOut, int* channelsOut,
                    Bytes* grow, std::string& error) {
    // An error in a libpng call below comes back here with a nonzero value, and error already
    // holds the message.
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r.reader, ReadCallback);
    png_read_info(r.png, r.info);
    // Expands palettes and low bit depths to 8 bits and turns tRNS into alpha. With the next two
    // calls that leaves 3 or 4 channels of one byte.
    png_set_expand(r.png);
    png_set_strip_16(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_interlace_handling(r.png);
    // Must follow the transformations and precede the size queries, which would otherwise describe
    // the rows as stored in the file.
    png_read_update_info(r.png, r.info);
    uint32_t width = png_get_image_width(r.png, r.info);
    uint32_t height = png_get_image_height(r.png, r.info);
    int channels = png_get_channels(r.png, r.info);
    size_t rowBytes = png_get_rowbytes(r.png, r.info);
    if (rowBytes != size_t{width} * channels) {
        error = "unexpected row size";
        return false;
    }
    if (grow) grow->resize(rowBytes * height);
    uint8_t* target = grow ? grow->data() : pixels;
    if ((grow ? grow->size() : size) < rowBytes * height) {
        error = "buffer too small";
        return false;
    }
    r.rows.resize(height);
    // An interlaced image is filled in over several passes, so libpng needs the addresses of all
    // rows at once.
    for (uint32_t y = 0; y < height; ++y) r.rows[y] = target + y * rowBytes;
    png_read_image(r.png, r.rows.data());
    png_read_end(r.png, nullptr);
    // Set last, so a failed read leaves the caller's width, height and channels as they were.
    if (widthOut) *widthOut = width;
    if (heightOut) *heightOut = height;
    if (channelsOut) *channelsOut = channels;
    return true;
}

// Hands error to libpng as its error pointer, which is where ErrorCallback writes. With full set,
// the pixels and sizes go there and pixels and size are not used.
bool LibpngDecode(const Bytes& file, uint8_t* pixels, size_t size, Decoded* full,
                  std::string& error) {
    LibpngRead r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, ErrorCallback, WarningCallback);
    if (!r.png) return false;
    r.info = png_create_info_struct(r.png);
    if (!r.info) return false;
    r.reader = MemoryReader{&file, 0};
    if (full)
        return LibpngReadImpl(r, nullptr, 0, &full->width, &full->height, &full->channels,
                              &full->pixels, error);
    return LibpngReadImpl(r, pixels, size, nullptr, nullptr, nullptr, nullptr, error);
}

struct SpngContext {
    spng_ctx* ctx = spng_ctx_new(0);
    ~SpngContext() { spng_ctx_free(ctx); }
};

struct LibpngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
    ~LibpngWrite() { png_destroy_write_struct(&png, &info); }
};

// Writes 8-bit RGB without interlacing, with the Sub filter fixed for the rows, so no time goes
// into choosing filters. The settings must be in place before png_write_info starts the output.
bool LibpngWriteImpl(LibpngWrite& w, const uint8_t* rgb, uint32_t width, uint32_t height,
                     int level, size_t idatSize, Bytes& out) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &out, WriteCallback, FlushCallback);
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(w.png, level);
    png_set_compression_strategy(w.png, Z_DEFAULT_STRATEGY);
    png_set_compression_mem_level(w.png, 8);
    png_set_compression_window_bits(w.png, 15);
    // This buffer sets how much compressed data goes into one IDAT chunk.
    png_set_compression_buffer_size(w.png, idatSize);
    png_set_IHDR(w.png, w.info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    size_t rowBytes = size_t{width} * 3;
    w.rows.resize(height);
    // libpng's row pointers are not const, but it filters a copy and leaves the pixels alone.
    for (uint32_t y = 0; y < height; ++y) w.rows[y] = const_cast<png_bytep>(rgb + y * rowBytes);
    png_write_info(w.png, w.info);
    png_write_image(w.png, w.rows.data());
    png_write_end(w.png, nullptr);
    return true;
}

}  // namespace

Bytes ReadFile(const std::string& path) {
    // Opened at the end, so that tellg gives the size; the position goes back to 0 before the
    // read. An empty file gives an empty vector.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot open " + path);
    Bytes bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Looks in dir itself, not below it, and matches .png in lower case. The sort is needed because
// the directory iterator promises no order.
std::vector<std::string> PngFilesIn(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".png")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Resets info, then walks the chunks. A false return leaves a reason in error.
bool ParsePng(const Bytes& file, PngInfo& info, std::string& error) {
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    info = PngInfo{};
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) {
        error = "not a PNG";
        return false;
    }
    bool header = false;
    size_t pos = 8;
    // A chunk has 12 bytes around its data: length, type and CRC. pos never passes the end of the
    // file, because the length test below admits just chunks that fit, so the subtraction cannot
    // wrap.
    while (file.size() - pos >= 12) {
        uint32_t length = Be32(&file[pos]);
        const uint8_t* type = &file[pos + 4];
        // A chunk that runs past the end stops the walk; what was gathered before it is still
        // judged below.
        if (length > file.size() - pos - 12) break;
        const uint8_t* data = &file[pos + 8];
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
            info.width = Be32(data);
            info.height = Be32(data + 4);
            info.bitDepth = data[8];
            info.colorType = data[9];
            info.interlace = data[12];
            header = true;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            info.hasTrns = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The zlib stream may be split between IDAT chunks at any byte, so the parts are
            // joined before inflating.
            info.idat.insert(info.idat.end(), data, data + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        pos += size_t{length} + 12;
    }
    if (!header || info.idat.empty()) {
        error = "no header or no image data";
        return false;
    }
    // Sides are held to 1 to 65535. Interlace above 1 is refused because ForEachPass treats all
    // nonzero values as Adam7.
    if (info.width == 0 || info.height == 0 || info.width > 65535 || info.height > 65535 ||
        FilterBytes(info.colorType, info.bitDepth) == 0 || info.interlace > 1) {
        error = "unsupported header";
        return false;
    }
    return true;
}

// Rounds up to whole bytes: 10 gray pixels of 1 bit take (10 + 7) / 8 = 2 bytes, 10 RGB pixels of
// 8 bits take 30.
size_t PackedRowBytes(uint32_t width, int colorType, int bitDepth) {
    size_t channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    return (size_t{width} * channels * size_t(bitDepth) + 7) / 8;
}

// The distance in bytes to the left neighbour for the filters: 6 for 16-bit RGB, and at least 1
// where pixels share a byte. An unknown bit depth gives 0, which ParsePng refuses.
size_t FilterBytes(int colorType, int bitDepth) {
    size_t channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4
                    : (colorType == 0 || colorType == 3) ? 1 : 0;
    if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8 && bitDepth != 16)
        return 0;
    return std::max<size_t>(1, channels * size_t(bitDepth) / 8);
}

// The size of the inflated stream, with one filter byte per row of each pass. A 10 by 4 RGB image
// of 8 bits without interlacing gives 4 * (30 + 1) = 124.
uint64_t FilteredBytes(const PngInfo& info) {
    uint64_t total = 0;
    ForEachPass(info, [&](uint32_t w, uint32_t h) {
        total += uint64_t{h} * (PackedRowBytes(w, info.colorType, info.bitDepth) + 1);
    });
    return total;
}

uint64_t ImageBytes(const PngInfo& info) {
    return uint64_t{info.height} * PackedRowBytes(info.width, info.colorType, info.bitDepth);
}

// Turns the run-time distance into a template argument. The cases are the nonzero values
// FilterBytes can return; another bpp leaves the row unchanged.
void UnfilterRow(uint8_t type, uint8_t* row, const uint8_t* prev, size_t rowBytes, size_t bpp) {
    switch (bpp) {
    case 1: UnfilterFixed<1>(type, row, prev, rowBytes); break;
    case 2: UnfilterFixed<2>(type, row, prev, rowBytes); break;
#if defined(__SSE2__)
    case 3:
        if (!UnfilterSimd<3>(type, row, prev, rowBytes)) UnfilterFixed<3>(type, row, prev, rowBytes);
        break;
    case 4:
        if (!UnfilterSimd<4>(type, row, prev, rowBytes)) UnfilterFixed<4>(type, row, prev, rowBytes);
        break;
#else
    case 3: UnfilterFixed<3>(type, row, prev, rowBytes); break;
    case 4: UnfilterFixed<4>(type, row, prev, rowBytes); break;
#endif
    case 6: UnfilterFixed<6>(type, row, prev, rowBytes); break;
    case 8: UnfilterFixed<8>(type, row, prev, rowBytes); break;
    default: break;
    }
}

bool UnfilterImage(uint8_t* data, const PngInfo& info, const uint8_t* zeroRow) {
    size_t bpp = FilterBytes(info.colorType, info.bitDepth);
    bool ok = true;
    ForEachPass(info, [&](uint32_t w, uint32_t h) {
        size_t rowBytes = PackedRowBytes(w, info.colorType, info.bitDepth);
        // Filters do not reach across passes, so each pass starts again from zeroRow.
        const uint8_t* prev = zeroRow;
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t type = data[0];
            // A bad filter type makes the result false, but the walk goes on and leaves that row
            // as it was.
            if (type > 4) ok = false;
            UnfilterRow(type, data + 1, prev, rowBytes, bpp);
            prev = data + 1;
            data += rowBytes + 1;
        }
    });
    return ok;
}

// The inverse of filter type 1. out needs rowBytes + 1 bytes and must not overlap row: 10, 20, 30
// with bpp 1 becomes 1, 10, 10, 10.
void SubFilterRow(const uint8_t* row, size_t rowBytes, size_t bpp, uint8_t* out) {
    out[0] = 1;
    size_t head = std::min(bpp, rowBytes);
    std::memcpy(out + 1, row, head);
    for (size_t i = bpp; i < rowBytes; ++i) out[1 + i] = uint8_t(row[i] - row[i - bpp]);
}

// prev is the unfiltered row above. Differences wrap modulo 256: 3 - 5 is stored as 254, and 254 +
// 5 gives 3 again when decoding.
void UpFilterRow(const uint8_t* row, const uint8_t* prev, size_t rowBytes, uint8_t* out) {
    out[0] = 2;
    for (size_t i = 0; i < rowBytes; ++i) out[1 + i] = uint8_t(row[i] - prev[i]);
}

namespace {

// Inflates one stream piece by piece: each call fills exactly size bytes or fails.
class ZlibPieces {
public:
    // Keeps pointers into in, which must outlive the object.
    ZlibPieces(const Bytes& in) : ok_(inflateInit(&z_) == Z_OK) {
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
    }
    ~ZlibPieces() {
        if (ok_) inflateEnd(&z_);
    }
    bool Next(uint8_t* out, size_t size) {
        if (!ok_) return false;
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(size);
        int rc = inflate(&z_, Z_SYNC_FLUSH);
        // Room left in out means the stream ended or broke off early. Z_STREAM_END is fine when it
        // comes with the last byte asked for.
        return z_.avail_out == 0 && (rc == Z_OK || rc == Z_STREAM_END);
    }

private:
    // Must stay declared before ok_: members are initialised in that order, and inflateInit needs
    // z_ already zeroed.
    z_stream z_{};
    bool ok_;
};

class IsalPieces {
public:
    IsalPieces(const Bytes& in) : state_(new (std::nothrow) inflate_state) {
        if (!state_) return;
        isal_inflate_init(state_.get());
        // Makes ISA-L expect the zlib wrapper around the deflate data. Set after
        // isal_inflate_init, which resets the field.
        state_->crc_flag = ISAL_ZLIB;
        state_->next_in = const_cast<uint8_t*>(in.data());
        state_->avail_in = static_cast<uint32_t>(in.size());
    }
    bool Next(uint8_t* out, size_t size) {
        if (!state_) return false;
        state_->next_out = out;
        state_->avail_out = static_cast<uint32_t>(size);
        // ISA-L may return with room left while it still holds output of its own.
        while (state_->avail_out != 0) {
            // Shows whether the call made progress. With no progress and no input left the stream
            // is cut short, and without that test the loop would never end.
            uint32_t before = state_->avail_out;
            if (isal_inflate(state_.get()) != ISAL_DECOMP_OK) return false;
            if (state_->avail_out == before && state_->avail_in == 0) return false;
            if (state_->block_state == ISAL_BLOCK_FINISH && state_->avail_out != 0) return false;
        }
        return true;
    }

private:
    std::unique_ptr<inflate_state> state_;  // tens of KiB: kept off the stack
};

template <class Pieces>
bool InflateAndUnfilterWith(Pieces& pieces, const PngInfo& info, uint8_t* out, size_t size,
                            const uint8_t* zeroRow) {
    // Interlaced images are inflated whole, since their row length changes from pass to pass.
    if (info.interlace != 0) return pieces.Next(out, size) && UnfilterImage(out, info, zeroRow);
    const size_t rowBytes = PackedRowBytes(info.width, info.colorType, info.bitDepth);
    const size_t stride = rowBytes + 1, bpp = FilterBytes(info.colorType, info.bitDepth);
    // About 256 KiB at a time, so rows are unfiltered soon after they are written. A stride of
    // 5761 (1920 RGB pixels) gives 45 rows; a stride above 256 KiB still gives 1.
    const size_t block = std::max<size_t>(1, (256 * 1024) / stride);  // rows per inflate call
    const uint8_t* prev = zeroRow;
    for (uint32_t y = 0; y < info.height;) {
        const uint32_t rows = static_cast<uint32_t>(std::min<size_t>(block, info.height - y));
        // Earlier rows in out are already unfiltered by now, so the inflater must keep its own
        // history and not read it back from there.
        if (!pieces.Next(out + y * stride, rows * stride)) return false;
        for (uint32_t r = 0; r < rows; ++r, ++y) {
            uint8_t* row = out + y * stride;
            if (row[0] > 4) return false;
            UnfilterRow(row[0], row + 1, prev, rowBytes, bpp);
            prev = row + 1;
        }
    }
    return true;
}

}  // namespace

bool InflateAndUnfilter(const PngInfo& info, uint8_t* out, size_t size, const uint8_t* zeroRow,
                        Inflater inflater) {
    if (size < FilteredBytes(info)) return false;
    // Cut to the exact stream size, because Next fails when it cannot fill all it is given. Bytes
    // of out beyond it stay untouched.
    size = static_cast<size_t>(FilteredBytes(info));
    if (inflater == Inflater::Isal) {
        IsalPieces pieces(info.idat);
        return InflateAndUnfilterWith(pieces, info, out, size, zeroRow);
    }
    ZlibPieces pieces(info.idat);
    return InflateAndUnfilterWith(pieces, info, out, size, zeroRow);
}

// Returns the length of the stream. out grows when needed but never shrinks, so its size may be
// larger than the result.
size_t DeflateIsalFastInto(const uint8_t* in, size_t inSize, Bytes& out) {
    isal_zstream z;
    isal_deflate_init(&z);
    // Level 1 needs this working memory, which must live until isal_deflate returns.
    std::vector<uint8_t> levelBuffer(ISAL_DEF_LVL1_DEFAULT);
    z.level = 1;
    z.level_buf = levelBuffer.data();
    z.level_buf_size = static_cast<uint32_t>(levelBuffer.size());
    z.gzip_flag = IGZIP_ZLIB;
    z.end_of_stream = 1;
    z.flush = NO_FLUSH;
    // Room for data that does not compress: 1000000 bytes of input get 1000000 + 62500 + 1024 =
    // 1063524.
    const size_t bound = inSize + inSize / 16 + 1024;
    if (out.size() < bound) out.resize(bound);
    z.next_in = const_cast<uint8_t*>(in);
    z.avail_in = static_cast<uint32_t>(inSize);
    z.next_out = out.data();
    z.avail_out = static_cast<uint32_t>(out.size());
    // COMP_OK also comes back when the output is full, so the end state must be checked too.
    if (isal_deflate(&z) != COMP_OK || z.internal_state.state != ZSTATE_END)
        throw std::runtime_error("isal_deflate did not finish");
    return z.total_out;
}

size_t DeflateInto(const uint8_t* in, size_t inSize, int level, Bytes& out) {
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) throw std::runtime_error("deflateInit failed");
    // Asked after deflateInit because the bound depends on the stream's settings. With that much
    // room a single Z_FINISH call can complete.
    size_t bound = deflateBound(&z, static_cast<uLong>(inSize));
    if (out.size() < bound) out.resize(bound);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(inSize);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    size_t produced = z.total_out;
    // Released before the check, so the throw below does not leak the stream.
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return produced;
}

// Bit 4 of the colour type marks alpha (types 4 and 6), and tRNS becomes alpha when decoding. Gray
// and palette images without it count as 3, the same layout LibpngReadImpl produces.
int ChannelsFor(const PngInfo& info) {
    return (info.colorType & 4) != 0 || info.hasTrns ? 4 : 3;
}

bool DecodeLibpng(const Bytes& file, Decoded& out, std::string& error) {
    out = Decoded{};
    return LibpngDecode(file, nullptr, 0, &out, error);
}

bool DecodeLibpngInto(const Bytes& file, uint8_t* pixels, size_t size, std::string& error) {
    return LibpngDecode(file, pixels, size, nullptr, error);
}

bool DecodeSpngInto(const Bytes& file, uint8_t* pixels, size_t size, int channels,
                    std::string& error) {
    SpngContext c;
    if (!c.ctx) {
        error = "spng_ctx_new failed";
        return false;
    }
    int fmt = channels == 4 ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    size_t need = 0;
    int rc = spng_set_png_buffer(c.ctx, file.data(), file.size());
    // Each step runs if the ones before returned 0, so rc keeps the first failure for the message
    // at the end.
    if (rc == 0) rc = spng_decoded_image_size(c.ctx, fmt, &need);
    if (rc == 0 && need > size) {
        error = "buffer too small";
        return false;
    }
    if (rc == 0) rc = spng_decode_image(c.ctx, pixels, need, fmt, SPNG_DECODE_TRNS);
    if (rc != 0) {
        error = spng_strerror(rc);
        return false;
    }
    return true;
}

bool DecodeSpng(const Bytes& file, Decoded& out, std::string& error) {
    out = Decoded{};
    PngInfo info;
    // Parsed just for the size and channel count, to size the buffer; spng then reads the file
    // from the start.
    if (!ParsePng(file, info, error)) return false;
    out.width = info.width;
    out.height = info.height;
    out.channels = ChannelsFor(info);
    out.pixels.resize(size_t{info.width} * info.height * out.channels);
    return DecodeSpngInto(file, out.pixels.data(), out.pixels.size(), out.channels, error);
}

bool DecodeStb(const Bytes& file, int channels, Decoded& out, std::string& error) {
    out = Decoded{};
    int width = 0, height = 0, inFile = 0;
    // stb allocates the pixels, so they must go back through stbi_image_free; the pointer does
    // that also if the copy below throws.
    std::unique_ptr<uint8_t, void (*)(void*)> pixels(
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &inFile, channels),
        stbi_image_free);
    if (!pixels) {
        error = stbi_failure_reason();
        return false;
    }
    out.width = static_cast<uint32_t>(width);
    out.height = static_cast<uint32_t>(height);
    // The requested count, not the file's own in inFile: stb converts the pixels to it.
    out.channels = channels;
    out.pixels.assign(pixels.get(), pixels.get() + size_t(out.width) * out.height * channels);
    return true;
}

// Decodes and drops the pixels, without the copy into a vector that DecodeStb makes.
bool DecodeStbOnce(const Bytes& file, int channels, std::string& error) {
    int width = 0, height = 0, inFile = 0;
    uint8_t* pixels =
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &inFile, channels);
    if (!pixels) {
        error = stbi_failure_reason();
        return false;
    }
    stbi_image_free(pixels);
    return true;
}

bool EncodeLibpngRgb(const uint8_t* rgb, uint32_t width, uint32_t height, int level,
                     size_t idatSize, Bytes& out, std::string& error) {
    LibpngWrite w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, ErrorCallback, WarningCallback);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    if (!w.info) return false;
    // WriteCallback appends, so old content must go first. The capacity stays, and a later encode
    // into the same vector can reuse it.
    out.clear();
    return LibpngWriteImpl(w, rgb, width, height, level, idatSize, out);
}

}  // namespace bench

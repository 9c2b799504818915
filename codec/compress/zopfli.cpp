// Zopfli's deflate behind the door: bands of one buffer compressed on several
// threads, each with the bytes before it as its window, joined bit to bit into one
// zlib stream.
#include <zlib.h>
#include <zopfli/deflate.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>

#include "codec/compress/pngzlib.h"
#include "platform/threads.h"

namespace pngcodec {

namespace {

// Zopfli fits its codes to each band's blocks: on large images of flat and busy parts,
// bands of half a megabyte came out 0.2% smaller than of a megabyte at three passes,
// for about the same time (a quarter of a megabyte gave 0.4% more for twice the time).
constexpr size_t MaxBand = 500000;
// Each cut costs a block's end: no more bands than a many-core machine keeps busy
// (while a megabyte a band allows).
constexpr size_t MostBands = 16;

// Zopfli's output, malloc'ed by the library.
struct FreeBytes {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};

// A band's blocks: bits of a deflate stream, the last byte's high bits unused (and 0)
// when bits is not a multiple of 8.
struct BandBits {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
    // Whether the blocks go on from any bit. Zopfli takes a stored block where it is
    // smallest, and a stored block's data starts at a byte: such a band is only right
    // from a byte boundary.
    bool shiftable = false;
};

// Appends bits right after the stream's last bit (used: the bits of the stream's last
// byte taken, 0 when it is whole).
void AppendBits(std::vector<uint8_t>& stream, unsigned& used, const uint8_t* bytes, size_t bits) {
    if (bits == 0) return;
    const size_t whole = (bits + 7) / 8;
    if (used == 0) {
        stream.insert(stream.end(), bytes, bytes + whole);
    } else {
        for (size_t i = 0; i < whole; ++i) {
            stream.back() = static_cast<uint8_t>(stream.back() | (bytes[i] << used));
            stream.push_back(static_cast<uint8_t>(bytes[i] >> (8 - used)));
        }
        // The last byte pushed may hold none of the bits.
        if ((used + bits + 7) / 8 < whole + 1) stream.pop_back();
    }
    used = static_cast<unsigned>((used + bits) % 8);
}

// Whether band, begun two bits into a byte (after an empty fixed-code block), inflates
// to input[from, to) with the bytes before from as its window: then it holds no stored
// block, and no other block depends on where it begins.
bool InflatesShifted(const BandBits& band, const uint8_t* input, size_t from, size_t to, bool last) {
    // Not the last block, fixed codes, the end code: ten zero bits but the second.
    std::vector<uint8_t> shifted{0x02, 0x00};
    unsigned used = 2;
    AppendBits(shifted, used, band.bytes.data(), band.bits);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    const size_t window = std::min<size_t>(from, 32768);
    bool right = window == 0 || inflateSetDictionary(&z, input + from - window, static_cast<uInt>(window)) == Z_OK;
    std::vector<uint8_t> sink(to - from + 1);
    z.next_in = shifted.data();
    z.avail_in = static_cast<uInt>(shifted.size());  // a band is at most a few megabytes
    z.next_out = sink.data();
    z.avail_out = static_cast<uInt>(sink.size());
    const int result = right ? inflate(&z, Z_SYNC_FLUSH) : Z_DATA_ERROR;
    right = right && (last ? result == Z_STREAM_END : result == Z_OK || result == Z_BUF_ERROR) &&
            z.total_out == to - from && std::equal(sink.begin(), sink.begin() + static_cast<ptrdiff_t>(to - from), input + from);
    inflateEnd(&z);
    return right;
}

// Deflates input[from, to) with input[0, from) as its window; only the last band's
// last block is marked the last.
BandBits DeflateBand(const uint8_t* input, size_t from, size_t to, const ZopfliSettings& settings, bool last) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = settings.iterations;
    options.blocksplitting = settings.splitBlocks ? 1 : 0;
    unsigned char* out = nullptr;
    size_t size = 0;
    unsigned char bit = 0;  // bits used of the last byte, 0 when it is whole
    ZopfliDeflatePart(&options, 2, last ? 1 : 0, input, from, to, &bit, &out, &size);
    const std::unique_ptr<unsigned char, FreeBytes> owned(out);
    BandBits band;
    band.bytes.assign(out, out + size);
    band.bits = size * 8 - (bit == 0 ? 0 : 8 - bit);
    band.shiftable = from > 0 && InflatesShifted(band, input, from, to, last);
    return band;
}

// Joins a band to the stream: right after its last bit where the band goes on from
// any, else from the next byte, after an empty stored block that ends there.
void AppendBand(std::vector<uint8_t>& stream, unsigned& used, const BandBits& band) {
    if (used != 0 && !band.shiftable) {
        // The stored block's three header bits are 0: they fit in the unused (zero)
        // bits of the last byte, or spill into one more; then it is padded to the byte.
        if (used > 5) stream.push_back(0);
        stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
        used = 0;
    }
    AppendBits(stream, used, band.bytes.data(), band.bits);
}

}  // namespace

bool ZopfliDeflateOnThreads(const uint8_t* input, size_t count, const ZopfliSettings& settings, unsigned threads,
                            size_t minBand, std::vector<uint8_t>& stream) {
    if (settings.iterations < 1 || count == 0) return false;
    threads = std::max(threads, 1u);
    // Zopfli's work memory is some 50 bytes for each byte of the band. The bands do not
    // depend on the threads, so that the stream does not either.
    const size_t bands = std::max(std::clamp<size_t>(count / std::max<size_t>(minBand, 1), 1, MostBands),
                                  (count + MaxBand - 1) / MaxBand);
    std::vector<BandBits> parts(bands);
    std::vector<std::exception_ptr> failures(bands);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t band; (band = next++) < bands;) {
            try {
                const size_t from = count * band / bands, to = count * (band + 1) / bands;
                parts[band] = DeflateBand(input, from, to, settings, band + 1 == bands);
            } catch (...) {
                failures[band] = std::current_exception();
            }
        }
    };
    // Each thread holds a band's work memory: no more threads than MostBands.
    RunOnThreads(std::min({size_t{threads}, bands, MostBands}), work);
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);

    size_t total = 7;
    for (const auto& part : parts) total += part.bytes.size();
    stream.clear();
    stream.reserve(total);
    stream.push_back(0x78);  // 32K window, the strongest level
    stream.push_back(0xDA);
    unsigned used = 0;
    for (auto& part : parts) {
        AppendBand(stream, used, part);
        part = {};
    }
    const uint32_t sum = Adler32(1, input, count);
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<uint8_t>(sum >> shift));
    return true;
}

}  // namespace pngcodec

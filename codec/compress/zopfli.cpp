// Zopfli's deflate behind the door: bands of one buffer compressed on several
// threads, each with the bytes before it as its window, joined into one zlib stream.
#include <zopfli/deflate.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "codec/compress/pngzlib.h"

namespace pngcodec {

namespace {

constexpr size_t MaxBand = 1000000;
// Each cut costs a block's end: no more bands than a many-core machine keeps busy
// (while a megabyte a band allows).
constexpr size_t MostBands = 16;

// Zopfli's output, malloc'ed by the library.
struct FreeBytes {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};

// Deflates input[from, to) with input[0, from) as its window. A band that is not the
// last ends with an empty stored block, so that it ends on a byte boundary and the
// next band's blocks follow it.
std::vector<uint8_t> DeflateBand(const uint8_t* input, size_t from, size_t to, const ZopfliSettings& settings,
                                 bool last) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = settings.iterations;
    options.blocksplitting = settings.splitBlocks ? 1 : 0;
    unsigned char* out = nullptr;
    size_t size = 0;
    unsigned char bit = 0;  // bits used of the last byte, 0 when it is whole
    ZopfliDeflatePart(&options, 2, last ? 1 : 0, input, from, to, &bit, &out, &size);
    const std::unique_ptr<unsigned char, FreeBytes> owned(out);
    std::vector<uint8_t> band(out, out + size);
    if (!last) {
        // The stored block's three header bits are 0: they fit in the unused (zero)
        // bits of the last byte, or spill into one more; then it is padded to the byte.
        if (bit == 0 || bit > 5) band.push_back(0);
        band.insert(band.end(), {0x00, 0x00, 0xFF, 0xFF});
    }
    return band;
}

}  // namespace

bool ZopfliDeflateOnThreads(const uint8_t* input, size_t count, const ZopfliSettings& settings, unsigned threads,
                            size_t minBand, std::vector<uint8_t>& stream) {
    if (settings.iterations < 1 || count == 0) return false;
    threads = std::max(threads, 1u);
    // Zopfli's own calls take a megabyte at a time: its work memory is some 30 bytes
    // for each byte of the band. The bands do not depend on the threads, so that the
    // stream does not either.
    const size_t bands = std::max(std::clamp<size_t>(count / std::max<size_t>(minBand, 1), 1, MostBands),
                                  (count + MaxBand - 1) / MaxBand);
    std::vector<std::vector<uint8_t>> parts(bands);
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
    std::vector<std::thread> workers;
    for (size_t t = 1; t < std::min<size_t>(threads, bands); ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: this one takes their bands
        }
    }
    work();
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);

    size_t total = 6;
    for (const auto& part : parts) total += part.size();
    stream.clear();
    stream.reserve(total);
    stream.insert(stream.end(), {0x78, 0xDA});  // 32K window, the strongest level
    for (auto& part : parts) {
        stream.insert(stream.end(), part.begin(), part.end());
        part = {};
    }
    const uint32_t sum = Adler32(1, input, count);
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<uint8_t>(sum >> shift));
    return true;
}

}  // namespace pngcodec

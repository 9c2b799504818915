// The whole-buffer deflater on libdeflate; bands deflated on several threads are
// joined with the help of zlib's inflater, which finds where each band's last block
// begins.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <new>

#include "codec/compress/pngzlib.h"
#include "platform/threads.h"

namespace pngcodec {

namespace {

// The bands of DeflateWholeOnThreads come from the input's size alone, so that the
// stream is the same on any machine; each cut costs a few hundred bytes, so a huge
// input takes larger bands rather than more.
constexpr size_t MostWholeBands = 64;

class LibdeflateDeflater final : public TWholeDeflater {
public:
    explicit LibdeflateDeflater(libdeflate_compressor* compressor) : compressor_(compressor) {}
    ~LibdeflateDeflater() override { libdeflate_free_compressor(compressor_); }
    LibdeflateDeflater(const LibdeflateDeflater&) = delete;
    LibdeflateDeflater& operator=(const LibdeflateDeflater&) = delete;

    size_t Compress(const uint8_t* input, size_t count, uint8_t* output, size_t room) override {
        return libdeflate_zlib_compress(compressor_, input, count, output, room);
    }
    uint64_t Bound(uint64_t count) const override {
        return libdeflate_zlib_compress_bound(compressor_, static_cast<size_t>(count));
    }
    size_t CompressRaw(const uint8_t* input, size_t count, uint8_t* output, size_t room) {
        return libdeflate_deflate_compress(compressor_, input, count, output, room);
    }
    size_t RawBound(size_t count) { return libdeflate_deflate_compress_bound(compressor_, count); }

private:
    libdeflate_compressor* compressor_;
};

std::unique_ptr<LibdeflateDeflater> NewLibdeflate(int level) {
    if (level < 1 || level > 12) return nullptr;
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (!compressor) return nullptr;
    try {
        return std::make_unique<LibdeflateDeflater>(compressor);
    } catch (const std::bad_alloc&) {
        libdeflate_free_compressor(compressor);
        throw;
    }
}

// Turns a complete raw deflate stream into one that goes on: its last block is no
// longer the last, and an empty stored block ends it on a byte boundary. False when
// the stream does not inflate.
bool OpenEnd(std::vector<uint8_t>& raw) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    std::vector<uint8_t> sink(1 << 16);
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());  // bands are far below 4 GiB
    // Where the block being read began: byte and bit of its last-block flag.
    size_t headerByte = 0;
    uint8_t headerBit = 1;
    // Bits of the last byte after the last block's end (the inflater drops them from
    // its count once the stream is done).
    int unusedAtEnd = -1;
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = sink.data();
        z.avail_out = static_cast<uInt>(sink.size());
        result = inflate(&z, Z_BLOCK);
        if (result != Z_OK || !(z.data_type & 128)) continue;
        // Between blocks: the next header (or the end) is after the unused bits of the
        // last byte taken, or at the next byte when there are none.
        const int unused = z.data_type & 7;
        if (z.data_type & 64) {
            unusedAtEnd = unused;
            continue;
        }
        const size_t taken = raw.size() - z.avail_in;
        headerByte = unused ? taken - 1 : taken;
        headerBit = static_cast<uint8_t>(unused ? 0x100 >> unused : 1);
    }
    const bool whole = result == Z_STREAM_END && z.avail_in == 0 && unusedAtEnd >= 0;
    inflateEnd(&z);
    if (!whole || raw.empty()) return false;
    raw[headerByte] &= static_cast<uint8_t>(~headerBit);
    // The stored block's three header bits are 0: they fit in the unused (zero) bits
    // of the last byte, or spill into one more.
    raw.back() &= static_cast<uint8_t>(0xFF >> unusedAtEnd);
    if (unusedAtEnd < 3) raw.push_back(0);
    raw.insert(raw.end(), {0x00, 0x00, 0xFF, 0xFF});
    return true;
}

}  // namespace

std::unique_ptr<TWholeDeflater> NewWholeDeflater(int level) { return NewLibdeflate(level); }

bool DeflateWholeOnThreads(const uint8_t* input, size_t count, int level, unsigned threads, size_t minBand,
                           std::vector<uint8_t>& stream) {
    const size_t bands = std::clamp<size_t>(count / std::max<size_t>(minBand, 1), 1, MostWholeBands);
    if (bands == 1) {
        const auto deflater = NewLibdeflate(level);
        if (!deflater) return false;
        stream.resize(static_cast<size_t>(deflater->Bound(count)));
        const size_t made = deflater->Compress(input, count, stream.data(), stream.size());
        stream.resize(made);
        return made > 0;
    }
    std::vector<std::vector<uint8_t>> raws(bands);
    std::vector<uLong> sums(bands);
    std::vector<char> done(bands, 0);
    std::vector<std::exception_ptr> failures(bands);
    std::atomic<size_t> next{0};
    auto deflateBand = [&](size_t band) {
        try {
            const size_t from = count * band / bands, to = count * (band + 1) / bands;
            const auto deflater = NewLibdeflate(level);
            if (!deflater) return;
            // The room is as large as the band and left uncleared: only the pages
            // deflate writes cost memory, and the band keeps just what it made.
            const size_t bound = deflater->RawBound(to - from);
            const std::unique_ptr<uint8_t[]> room(new uint8_t[bound]);
            const size_t made = deflater->CompressRaw(input + from, to - from, room.get(), bound);
            std::vector<uint8_t>& raw = raws[band];
            raw.assign(room.get(), room.get() + made);
            sums[band] = adler32_z(adler32(0, nullptr, 0), input + from, to - from);
            done[band] = !raw.empty() && (band + 1 == bands || OpenEnd(raw));
        } catch (...) {
            failures[band] = std::current_exception();
        }
    };
    auto work = [&] {
        for (size_t band; (band = next++) < bands;) deflateBand(band);
    };
    RunOnThreads(std::min<size_t>(std::max(threads, 1u), bands), work);
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    if (std::find(done.begin(), done.end(), 0) != done.end()) return false;

    uLong sum = sums[0];
    for (size_t band = 1; band < bands; ++band) {
        const size_t from = count * band / bands, to = count * (band + 1) / bands;
        sum = adler32_combine(sum, sums[band], static_cast<z_off_t>(to - from));
    }
    size_t total = 6;
    for (const auto& raw : raws) total += raw.size();
    stream.clear();
    stream.reserve(total);
    stream.insert(stream.end(), {0x78, 0xDA});  // 32K window, the strongest level
    for (auto& raw : raws) {
        stream.insert(stream.end(), raw.begin(), raw.end());
        raw = {};
    }
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<uint8_t>(sum >> shift));
    return true;
}

}  // namespace pngcodec

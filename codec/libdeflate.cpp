// The whole-buffer deflater on libdeflate.
#include <libdeflate.h>

#include <new>

#include "codec/pngzlib.h"

namespace pngcodec {

namespace {

// Compresses a whole buffer in one call into a zlib stream through libdeflate; the factory
// allocates the compressor and the object owns and frees it, so copying is deleted.
class LibdeflateDeflater final : public TWholeDeflater {
public:
    explicit LibdeflateDeflater(libdeflate_compressor* compressor) : compressor_(compressor) {}
    ~LibdeflateDeflater() override { libdeflate_free_compressor(compressor_); }
    LibdeflateDeflater(const LibdeflateDeflater&) = delete;
    LibdeflateDeflater& operator=(const LibdeflateDeflater&) = delete;

    size_t Compress(const uint8_t* input, size_t count, uint8_t* output, size_t room) override {
        // Gives 0 when the stream does not fit in room; a room of Bound(count) rules that out.
        return libdeflate_zlib_compress(compressor_, input, count, output, room);
    }
    uint64_t Bound(uint64_t count) const override {
        return libdeflate_zlib_compress_bound(compressor_, static_cast<size_t>(count));
    }

private:
    libdeflate_compressor* compressor_;
};

}  // namespace

std::unique_ptr<TWholeDeflater> NewWholeDeflater(int level) {
    // Level 0 or 13 yields nullptr, the same result as a failed compressor allocation.
    if (level < 1 || level > 12) return nullptr;
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (!compressor) return nullptr;
    try {
        return std::make_unique<LibdeflateDeflater>(compressor);
    } catch (const std::bad_alloc&) {
        // Nothing owns the compressor yet when make_unique throws, so it is freed here.
        libdeflate_free_compressor(compressor);
        throw;
    }
}

}  // namespace pngcodec

// The process-wide limit on the pixels one image may hold in memory.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "codec/format/png_format.h"

namespace pngcodec {

namespace {
// 2 GiB: about 700 million truecolour pixels, or 500 million with alpha.
constexpr int64_t DefaultPixelStoreLimit = int64_t{2} << 30;

int64_t InitialPixelStoreLimit() {
    if (const char* text = std::getenv("PNG_MAX_STORE_BYTES")) {
        char* end = nullptr;
        long long value = std::strtoll(text, &end, 10);
        if (end != text && *end == '\0' && value > 0) return value;
    }
    return DefaultPixelStoreLimit;
}

std::atomic<int64_t>& PixelStoreLimitValue() {
    static std::atomic<int64_t> limit{InitialPixelStoreLimit()};
    return limit;
}
}  // namespace

int64_t ProcessPixelStoreLimit() { return PixelStoreLimitValue().load(); }
void SetProcessPixelStoreLimit(int64_t bytes) {
    PixelStoreLimitValue().store(bytes > 0 ? bytes : DefaultPixelStoreLimit);
}

}  // namespace pngcodec

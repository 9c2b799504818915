// The process-wide pixel store limit, changed for a scope and restored on every way
// out, so that a failed assertion cannot leave it changed for later tests.
#pragma once

#include <cstdint>

#include "codec/pngimage.h"

namespace testpng {

using pngcodec::TPNGObject;

class ScopedPixelStoreLimit {
public:
    explicit ScopedPixelStoreLimit(int64_t limit) : saved_(TPNGObject::PixelStoreLimit()) {
        TPNGObject::SetPixelStoreLimit(limit);
    }
    ~ScopedPixelStoreLimit() { TPNGObject::SetPixelStoreLimit(saved_); }
    ScopedPixelStoreLimit(const ScopedPixelStoreLimit&) = delete;
    ScopedPixelStoreLimit& operator=(const ScopedPixelStoreLimit&) = delete;

private:
    int64_t saved_;
};

}  // namespace testpng

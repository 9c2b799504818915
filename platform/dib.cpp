#include "platform/dib.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {
// Below this size the heap's zeroed memory is cheap enough; above it, fresh pages
// from the system are zero already and cost nothing until written.
constexpr size_t MapThreshold = 1 << 20;
}

TPixelBlock::TPixelBlock(size_t size) : size_(size) {
    if (size >= MapThreshold) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<uint8_t*>(p);
        mapped_ = true;
    } else {
        data_ = static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
        if (!data_) throw std::bad_alloc();
    }
}

TPixelBlock::~TPixelBlock() {
    if (mapped_) ::munmap(data_, size_);
    else std::free(data_);
}

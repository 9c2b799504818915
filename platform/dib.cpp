#include "platform/dib.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace pngcodec {

namespace {
// Below this size blocks come from the heap, which hands back memory freed by the
// last image: clearing it is cheaper than faulting in fresh pages, image after
// image. Above it, fresh pages from the system are zero already and cost nothing
// until written, so a header that claims a huge image costs no more than its data.
constexpr size_t MapThreshold = size_t{32} << 20;
}

TPixelBlock::TPixelBlock(size_t size) : size_(size) {
    if (size >= MapThreshold) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        // Large pages where the system offers them on request: a block this large is
        // usually written whole, and one fault per 2 MiB costs far less than one per page.
        ::madvise(p, size, MADV_HUGEPAGE);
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

void UnshareBlock(TPixelBlockRef& block) {
    if (!block || block.use_count() <= 1) return;
    auto own = std::make_shared<TPixelBlock>(block->Size());
    std::memcpy(own->Data(), block->Data(), block->Size());
    block = std::move(own);
}

}  // namespace pngcodec

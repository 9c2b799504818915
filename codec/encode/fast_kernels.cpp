// The fast encoder's kernels for the baseline instruction set, and the choice among
// the sets at run time.
#define PNG_FAST_KERNEL_SET portable
#define PNG_FAST_PORTABLE
#include "codec/encode/fast_kernels.h"

#include <cstring>

namespace pngcodec {

#ifdef PNG_FAST_SIMD_KERNELS
namespace sse41 {
size_t FindMatches(const uint8_t*, size_t, size_t, uint32_t, uint32_t, TMatchRecord*, size_t, TSymbolCounts&,
                   TFinderState&, size_t&);
void FilterCosts(const uint8_t*, const uint8_t*, int32_t, int32_t, uint64_t*);
void FilterRow(int, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t);
void SampledFilterCosts(const uint8_t*, const uint8_t*, int32_t, int32_t, uint64_t*);
uint32_t FilterRowAdler(int, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t, uint32_t);
void WriteSymbols(TBitState&, const uint8_t*, const TMatchRecord*, size_t, const TBlockCodes&);
}  // namespace sse41
namespace avx2 {
size_t FindMatches(const uint8_t*, size_t, size_t, uint32_t, uint32_t, TMatchRecord*, size_t, TSymbolCounts&,
                   TFinderState&, size_t&);
void FilterCosts(const uint8_t*, const uint8_t*, int32_t, int32_t, uint64_t*);
void FilterRow(int, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t);
void SampledFilterCosts(const uint8_t*, const uint8_t*, int32_t, int32_t, uint64_t*);
uint32_t FilterRowAdler(int, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t, uint32_t);
void WriteSymbols(TBitState&, const uint8_t*, const TMatchRecord*, size_t, const TBlockCodes&);
}  // namespace avx2
namespace avx512 {
size_t FindMatches(const uint8_t*, size_t, size_t, uint32_t, uint32_t, TMatchRecord*, size_t, TSymbolCounts&,
                   TFinderState&, size_t&);
void FilterCosts(const uint8_t*, const uint8_t*, int32_t, int32_t, uint64_t*);
void FilterRow(int, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t);
void SampledFilterCosts(const uint8_t*, const uint8_t*, int32_t, int32_t, uint64_t*);
uint32_t FilterRowAdler(int, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t, uint32_t);
void WriteSymbols(TBitState&, const uint8_t*, const TMatchRecord*, size_t, const TBlockCodes&);
}  // namespace avx512
#endif

namespace {

const TFastKernels PortableKernels{"portable", portable::FindMatches, portable::FilterCosts, portable::FilterRow,
                                     portable::SampledFilterCosts, portable::FilterRowAdler, portable::WriteSymbols};
#ifdef PNG_FAST_SIMD_KERNELS
const TFastKernels Sse41Kernels{"sse4.1", sse41::FindMatches, sse41::FilterCosts, sse41::FilterRow,
                                     sse41::SampledFilterCosts, sse41::FilterRowAdler, sse41::WriteSymbols};
const TFastKernels Avx2Kernels{"avx2", avx2::FindMatches, avx2::FilterCosts, avx2::FilterRow,
                                     avx2::SampledFilterCosts, avx2::FilterRowAdler, avx2::WriteSymbols};
const TFastKernels Avx512Kernels{"avx512", avx512::FindMatches, avx512::FilterCosts, avx512::FilterRow,
                                 avx512::SampledFilterCosts, avx512::FilterRowAdler, avx512::WriteSymbols};
#endif

}  // namespace

const TFastKernels* FastKernelsNamed(const char* name) {
    if (std::strcmp(name, "portable") == 0) return &PortableKernels;
#ifdef PNG_FAST_SIMD_KERNELS
    if (std::strcmp(name, "sse4.1") == 0 && __builtin_cpu_supports("sse4.1")) return &Sse41Kernels;
    if (std::strcmp(name, "avx2") == 0 && __builtin_cpu_supports("avx2")) return &Avx2Kernels;
    if (std::strcmp(name, "avx512") == 0 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2"))
        return &Avx512Kernels;
#endif
    return nullptr;
}

const TFastKernels& BestFastKernels() {
    static const TFastKernels& best = [] () -> const TFastKernels& {
        if (const TFastKernels* k = FastKernelsNamed("avx512")) return *k;
        if (const TFastKernels* k = FastKernelsNamed("avx2")) return *k;
        if (const TFastKernels* k = FastKernelsNamed("sse4.1")) return *k;
        return PortableKernels;
    }();
    return best;
}

}  // namespace pngcodec

// The fast encoder's kernels for the baseline instruction set, and the choice among
// the sets at run time.
#define PNG_FAST_KERNEL_SET portable
#define PNG_FAST_PORTABLE
#include "codec/encode/fast_kernels.h"

#include <cstring>

namespace pngcodec {

#ifdef PNG_FAST_SIMD_KERNELS
// Each set's kernels, made from fast_kernels.h in a file of their own.
#define PNG_DECLARE_FAST_KERNELS(set)                                                                      \
    namespace set {                                                                                        \
    size_t FindMatches(const uint8_t*, size_t, size_t, uint32_t, uint32_t, TMatchRecord*, size_t, TSymbolCounts&, \
                       TFinderState&, size_t&);                                                            \
    void FilterCosts(const uint8_t*, const uint8_t*, int32_t, int32_t, uint64_t*);                         \
    void FilterRow(int, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t);                       \
    void SampledFilterCosts(const uint8_t*, const uint8_t*, int32_t, int32_t, uint64_t*);                  \
    uint32_t FilterRowAdler(int, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t, uint32_t);    \
    void WriteSymbols(TBitState&, const uint8_t*, const TMatchRecord*, size_t, const TBlockCodes&);        \
    }
// Parameter types here have to match the definitions in fast_kernels.h exactly: a differing one
// would declare another overload, which shows up only when linking. The costs[5] parameters there
// are plain pointers to C++, hence uint64_t* here.
PNG_DECLARE_FAST_KERNELS(sse41)
PNG_DECLARE_FAST_KERNELS(avx2)
PNG_DECLARE_FAST_KERNELS(avx512)
#undef PNG_DECLARE_FAST_KERNELS
#endif

namespace {

// A set's kernels, as TFastKernels lists them.
#define PNG_FAST_KERNELS_OF(name, set)                                                                    \
    TFastKernels {                                                                                        \
        name, set::FindMatches, set::FilterCosts, set::FilterRow, set::SampledFilterCosts, set::FilterRowAdler, \
            set::WriteSymbols                                                                             \
    }
// The fields are filled by position, and FilterCosts and SampledFilterCosts have the same
// signature, so swapping those two would still compile.
const TFastKernels PortableKernels = PNG_FAST_KERNELS_OF("portable", portable);
#ifdef PNG_FAST_SIMD_KERNELS
// Taking a kernel's address runs none of its instructions, so these tables may exist on a
// processor without the set; FastKernelsNamed tests for it before handing one out.
const TFastKernels Sse41Kernels = PNG_FAST_KERNELS_OF("sse4.1", sse41);
const TFastKernels Avx2Kernels = PNG_FAST_KERNELS_OF("avx2", avx2);
const TFastKernels Avx512Kernels = PNG_FAST_KERNELS_OF("avx512", avx512);
#endif
#undef PNG_FAST_KERNELS_OF

}  // namespace

// Gives nullptr alike for an unknown name, a set not built in and one this processor lacks. The
// name is compared exactly and must not be null; the result points to static storage.
const TFastKernels* FastKernelsNamed(const char* name) {
    if (std::strcmp(name, "portable") == 0) return &PortableKernels;
#ifdef PNG_FAST_SIMD_KERNELS
    if (std::strcmp(name, "sse4.1") == 0 && __builtin_cpu_supports("sse4.1")) return &Sse41Kernels;
    if (std::strcmp(name, "avx2") == 0 && __builtin_cpu_supports("avx2")) return &Avx2Kernels;
    // AVX-512F alone is not enough, as the byte permutes need VBMI: a processor without that gets
    // nullptr here, and BestFastKernels goes on to avx2.
    if (std::strcmp(name, "avx512") == 0 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2"))
        return &Avx512Kernels;
#endif
    return nullptr;
}

const TFastKernels& BestFastKernels() {
    // Chosen once, on the first call, even when several threads make it together. The lambda's
    // spelled-out return type keeps it from returning a copy of the table.
    static const TFastKernels& best = [] () -> const TFastKernels& {
        // Widest first, as a processor with a wider set usually passes the narrower tests too.
        if (const TFastKernels* k = FastKernelsNamed("avx512")) return *k;
        if (const TFastKernels* k = FastKernelsNamed("avx2")) return *k;
        if (const TFastKernels* k = FastKernelsNamed("sse4.1")) return *k;
        return PortableKernels;
    }();
    return best;
}

}  // namespace pngcodec

// The row filter kernels against the filters as defined, byte by byte: every filter,
// every filter distance, rows of one pixel up to rows with a ragged tail. Run in the
// build with SIMD kernels and in the one without (PNG_SIMD=OFF).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "codec/format/filters.h"
#include "codec/pngimage.h"

using namespace pngcodec;

namespace {

using Bytes = std::vector<uint8_t>;

// The predictor of a filter from the left (a), above (b) and upper-left (c) bytes.
int Predict(int type, int a, int b, int c) {
    switch (type) {
        case pfSub: return a;
        case pfUp: return b;
        case pfAverage: return (a + b) / 2;
        case pfPaeth: {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        default: return 0;
    }
}

Bytes ReferenceFilter(int type, const Bytes& cur, const Bytes& prior, int d) {
    Bytes out(cur.size());
    for (size_t i = 0; i < cur.size(); ++i) {
        const int a = i >= size_t(d) ? cur[i - d] : 0, c = i >= size_t(d) ? prior[i - d] : 0;
        out[i] = static_cast<uint8_t>(cur[i] - Predict(type, a, prior[i], c));
    }
    return out;
}

Bytes ReferenceUnfilter(int type, const Bytes& filtered, const Bytes& prior, int d) {
    Bytes row(filtered.size());
    for (size_t i = 0; i < row.size(); ++i) {
        const int a = i >= size_t(d) ? row[i - d] : 0, c = i >= size_t(d) ? prior[i - d] : 0;
        row[i] = static_cast<uint8_t>(filtered[i] + Predict(type, a, prior[i], c));
    }
    return row;
}

Bytes Noise(size_t n, unsigned& seed) {
    Bytes b(n);
    // Runs of equal bytes and the extremes make the Paeth ties and the 9-bit sums of
    // Average come up, which plain noise rarely does.
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned r = seed >> 16;
        b[i] = (r & 3) == 0 ? (r & 4 ? 255 : 0) : (r & 3) == 1 && i > 0 ? b[i - 1] : uint8_t(r >> 3);
    }
    return b;
}

constexpr int Distances[] = {1, 2, 3, 4, 6, 8};
constexpr int PixelCounts[] = {1, 2, 3, 5, 7, 16, 17, 33, 100};

TEST(Filters, UnfilterKernelsMatchTheDefinition) {
    unsigned seed = 7;
    for (int d : Distances) {
        const UnfilterKernels* kernels = UnfilterKernelsFor(d);
        ASSERT_NE(kernels, nullptr) << d;
        for (int type = pfNone; type <= pfPaeth; ++type) {
            for (int pixels : PixelCounts) {
                const size_t n = size_t(pixels) * d;
                const Bytes filtered = Noise(n, seed), prior = Noise(n, seed);
                // Guard bytes after the row: a kernel never writes past it.
                Bytes row = filtered;
                row.resize(n + 16, 0xA5);
                kernels->ByType[type](row.data(), prior.data(), static_cast<int32_t>(n));
                EXPECT_EQ(Bytes(row.begin(), row.begin() + n), ReferenceUnfilter(type, filtered, prior, d))
                    << "distance " << d << ", filter " << type << ", " << pixels << " pixels";
                EXPECT_EQ(Bytes(row.begin() + n, row.end()), Bytes(16, 0xA5)) << d << " " << type;
            }
        }
    }
}

TEST(Filters, FiltersMatchTheDefinitionAndReverse) {
    unsigned seed = 11;
    for (int d : Distances) {
        for (int pixels : PixelCounts) {
            const size_t n = size_t(pixels) * d;
            const Bytes cur = Noise(n, seed), prior = Noise(n, seed);
            const int32_t length = static_cast<int32_t>(n);
            for (int type = pfSub; type <= pfPaeth; ++type) {
                Bytes out(n);
                switch (type) {
                    case pfSub: SubFilter(cur.data(), out.data(), length, d); break;
                    case pfUp: UpFilter(cur.data(), prior.data(), out.data(), length); break;
                    case pfAverage: AverageFilter(cur.data(), prior.data(), out.data(), length, d); break;
                    case pfPaeth: PaethFilter(cur.data(), prior.data(), out.data(), length, d); break;
                }
                EXPECT_EQ(out, ReferenceFilter(type, cur, prior, d))
                    << "distance " << d << ", filter " << type << ", " << pixels << " pixels";
                UnfilterKernelsFor(d)->ByType[type](out.data(), prior.data(), length);
                EXPECT_EQ(out, cur) << "distance " << d << ", filter " << type;
            }
        }
    }
}

TEST(Filters, NoKernelsForDistancesNoFormatHas) {
    for (int d : {0, 5, 7, 9, 16}) EXPECT_EQ(UnfilterKernelsFor(d), nullptr) << d;
}

}  // namespace

/*
 * Finds the first offset at which two byte ranges part and builds a gtest failure message around
 * it. BytesEqual hands the same offset to Around for both ranges, so the two excerpts start at the
 * same byte.
 */
#include "support/byte_compare.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace testpng {

namespace {

constexpr size_t Context = 8;  // bytes shown on each side of the first difference

std::string Around(std::span<const uint8_t> bytes, size_t at) {
    // The test keeps the unsigned subtraction from wrapping near the start. With at = 20 the
    // excerpt runs from 12 up to, not including, 29.
    const size_t from = at > Context ? at - Context : 0;
    const size_t to = std::min(bytes.size(), at + Context + 1);
    std::string out = from > 0 ? "... " : "";
    for (size_t i = from; i < to; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, i == at ? "[%02x] " : "%02x ", bytes[i]);
        out += hex;
    }
    // Reached when this range is a prefix of the other, so the difference is its end.
    if (at >= bytes.size()) out += "[end] ";
    if (to < bytes.size()) out += "...";
    return out;
}

}  // namespace

testing::AssertionResult BytesEqual(const char* actualExpr, const char* expectedExpr,
                                    std::span<const uint8_t> actual, std::span<const uint8_t> expected) {
    const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (a == actual.end() && e == expected.end()) return testing::AssertionSuccess();
    const size_t at = static_cast<size_t>(a - actual.begin());
    return testing::AssertionFailure()
           << actualExpr << " and " << expectedExpr << " differ first at offset " << at << " (sizes "
           << actual.size() << " and " << expected.size() << ")\n  " << actualExpr << ": "
           << Around(actual, at) << "\n  " << expectedExpr << ": " << Around(expected, at);
}

}  // namespace testpng

// Comparing byte vectors, such as whole files, with a message that names the first
// differing offset and shows the bytes around it, instead of printing both in full.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

namespace testpng {

// A gtest predicate-formatter: success when both hold the same bytes.
testing::AssertionResult BytesEqual(const char* actualExpr, const char* expectedExpr,
                                    std::span<const uint8_t> actual, std::span<const uint8_t> expected);

}  // namespace testpng

#define EXPECT_BYTES_EQ(actual, expected) EXPECT_PRED_FORMAT2(::testpng::BytesEqual, actual, expected)
#define ASSERT_BYTES_EQ(actual, expected) ASSERT_PRED_FORMAT2(::testpng::BytesEqual, actual, expected)

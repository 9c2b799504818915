// The test helper for byte comparisons: its message must point at the first difference.
#include <gtest/gtest.h>

#include <string>

#include "support/byte_compare.h"
#include "support/png_builder.h"

using namespace testpng;

// Checks that a failed BytesEqual reports the first differing offset and both sizes, and shows the
// bytes around it in hex with the differing one in brackets. A 100-byte file of sevens is compared
// with itself, with a copy changed in two places, with a shortened copy and with an empty one.
TEST(BytesEqual, NamesTheFirstDifferingOffset) {
    Bytes file(100, 7);
    EXPECT_TRUE(BytesEqual("a", "b", file, file));

    struct Case {
        const char* what;
        Bytes other;
        const char* said;
    };
    Bytes changed = file;
    changed[60] = 0xAB;
    // A second difference further on: the message must still name 60, not 90.
    changed[90] = 0xCD;
    const Case cases[] = {
        {"changed", changed, "differ first at offset 60 (sizes 100 and 100)"},
        {"shorter", Bytes(file.begin(), file.begin() + 40), "differ first at offset 40 (sizes 100 and 40)"},
        {"empty", Bytes{}, "differ first at offset 0 (sizes 100 and 0)"},
    };
    for (const Case& c : cases) {
        const testing::AssertionResult result = BytesEqual("a", "b", file, c.other);
        ASSERT_FALSE(result) << c.what;
        const std::string message = result.message();
        EXPECT_NE(message.find(c.said), std::string::npos) << c.what << ": " << message;
    }
    const std::string shown = BytesEqual("a", "b", file, changed).message();
    EXPECT_NE(shown.find("07 07 [07] 07"), std::string::npos) << shown;
    EXPECT_NE(shown.find("07 07 [ab] 07"), std::string::npos) << shown;
}

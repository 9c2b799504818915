// Data shared beside the checkout (../shared), such as PngSuite. Tests that need it
// skip on a checkout without it; PNG_REQUIRE_SHARED_DATA=1 turns those skips into
// failures, so that a run meant to cover the data cannot pass without it.
// PNG_SHARED_DIR, when set, names another folder to use.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testpng {

// The shared data folder, or "" when it is absent.
std::string SharedDir();
// Its PngSuite folder, or "" when absent.
std::string PngSuiteDir();

// True when PNG_REQUIRE_SHARED_DATA=1.
bool SharedDataRequired();

}  // namespace testpng

// Ends the test when dir is "": a skip, or a failure when shared data is required.
#define PNG_NEED_SHARED_DATA(dir, what)                                                     \
    do {                                                                                    \
        if (!(dir).empty()) break;                                                          \
        if (::testpng::SharedDataRequired())                                                \
            FAIL() << (what) << " is absent from the shared data and PNG_REQUIRE_SHARED_DATA=1"; \
        GTEST_SKIP() << (what) << " is absent from the shared data";                        \
    } while (0)

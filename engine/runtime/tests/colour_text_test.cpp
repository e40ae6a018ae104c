/*
 * Checks that a caret and the one digit after it are dropped while other characters stay, whether
 * the result goes to a separate buffer or over its own source.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/shared/colour_text.h"

namespace {

TEST(ColourCodes, Removal) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"^1error", "error"},  {"^abc", "^abc"}, {"^^1x", "^x"},
        {"^12", "2"},          {"end^", "end^"}, {"", ""},
        {"a^0b^9c", "abc"},
    };
    for (const Case& c : cases) {
        char buf[64];
        removeColourCodes(buf, c.in);
        EXPECT_STREQ(buf, c.out) << c.in;
        std::string inPlace = c.in;
        // The result is no longer than its source, so it fits.
        removeColourCodes(inPlace.data(), inPlace.c_str());
        EXPECT_STREQ(inPlace.c_str(), c.out) << c.in;
    }
}

}  // namespace

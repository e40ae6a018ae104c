#include <gtest/gtest.h>

#include "engine/runtime/shared/text_compare.h"

namespace {

// Only ASCII letters fold, bytes above 127 order after every ASCII one,
// and a bounded compare stops at the bound or at the shorter text's end.
TEST(TextCompareNoCase, FoldsAsciiOnlyAndKeepsTheOrder) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"VornGamePath", "vorngamepath", 0}, {"", "", 0},           {"abc", "abd", -1},
        {"ABD", "abc", 1},                   {"ab", "abc", -1},     {"[", "a", -1},
        {"[", "A", -1},                      {"\xC4", "\xE4", -1},  {"\xE4", "z", 1},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(textCompareNoCase(c.a, c.b)), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(sign(textCompareNoCase(c.b, c.a)), -c.sign) << c.b << " / " << c.a;
    }
    EXPECT_EQ(textCompareNoCase("UDPx", "udpy", 3), 0);
    EXPECT_LT(textCompareNoCase("UDPx", "udpy", 4), 0);
    EXPECT_EQ(textCompareNoCase("ab", "AB", 10), 0);
    EXPECT_GT(textCompareNoCase("abc", "AB", 10), 0);
    EXPECT_EQ(textCompareNoCase("x", "y", 0), 0);
}

}  // namespace

/*
 * Parses whole address texts into one reused URL, checks which parts are set, left null or
 * refused, and checks that a copy outlives a new parse of its source.
 */
#include <gtest/gtest.h>

#include "engine/wire/url.h"

namespace {

TEST(Url, ParsesTheGamesAddressTexts) {
    URL u;
    ASSERT_TRUE(u.parse("vorn2demo://x@udp::*:27777"));
    EXPECT_STREQ(u.scheme, "vorn2demo");
    EXPECT_STREQ(u.user, "x");
    EXPECT_STREQ(u.transport, "udp");
    EXPECT_STREQ(u.address, "*:27777");
    EXPECT_EQ(u.path, nullptr);

    // The transport left by the first text must be null again, since this one names none.
    ASSERT_TRUE(u.parse("vorn2demo://player%20one@10.0.0.5:4000/lobby?q=1#top"));
    EXPECT_STREQ(u.user, "player one");
    EXPECT_EQ(u.transport, nullptr);
    EXPECT_STREQ(u.address, "10.0.0.5:4000");
    EXPECT_STREQ(u.path, "lobby");
    EXPECT_STREQ(u.query, "q=1");
    EXPECT_STREQ(u.fragment, "top");

    ASSERT_TRUE(u.parse("localhost:27777"));
    EXPECT_EQ(u.scheme, nullptr);
    EXPECT_STREQ(u.address, "localhost:27777");

    // An escape needs two hex digits, and %00 is refused because a zero byte would end the C
    // string early.
    EXPECT_FALSE(u.parse("vorn2demo://x@udp::%zz"));
    EXPECT_FALSE(u.parse("vorn2demo://x@udp::a%00b"));
    EXPECT_FALSE(u.parse(nullptr));

    // A copy owns its own text.
    URL original;
    original.parse("vorn2demo://x@local::localhost:5");
    URL copy = original;
    // A copy that only shared pointers would now show the new text or point at freed memory.
    original.parse("other://y@udp::1.2.3.4");
    EXPECT_STREQ(copy.scheme, "vorn2demo");
    EXPECT_STREQ(copy.address, "localhost:5");
    URL stripped = copy.withoutTransport();
    EXPECT_EQ(stripped.transport, nullptr);
    EXPECT_STREQ(stripped.user, "x");
    EXPECT_STREQ(stripped.address, "localhost:5");
}

}  // namespace

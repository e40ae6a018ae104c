/*
 * Checks how URL splits text into parts, owns that text and prints it again through a pattern. A
 * part that is absent or empty is null, so comparisons go through a helper that gives null a
 * visible name. The formatting tests use small buffers to pin down where output is cut.
 */
#include <gtest/gtest.h>

#include <string>

#include "tvx/framework/url.h"

namespace {

std::string part(const char* p) { return p ? p : "(null)"; }

// Only "::" ends a transport, so the single colon in "host:2000" stays in the address. A '#' after
// the '?' belongs to the query, which is why "p?q#f" has no fragment.
TEST(URL, ParsesItsParts) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* user;
        const char* transport;
        const char* address;
        const char* path;
        const char* fragment;
        const char* query;
    } cases[] = {
        {"game://@udp::host:2000", "game", nullptr, "udp", "host:2000", nullptr, nullptr, nullptr},
        {"tvx://*", "tvx", nullptr, nullptr, "*", nullptr, nullptr, nullptr},
        {"myhost", nullptr, nullptr, nullptr, "myhost", nullptr, nullptr, nullptr},
        {"a://u@h/p#f?q", "a", "u", nullptr, "h", "p", "f", "q"},
        {"a://h/p?q#f", "a", nullptr, nullptr, "h", "p", nullptr, "q#f"},
        {"a%20b+c", nullptr, nullptr, nullptr, "a b c", nullptr, nullptr, nullptr},
        {"x%4", nullptr, nullptr, nullptr, "x4", nullptr, nullptr, nullptr},
        {"g%3A%2F%2Fh", "g", nullptr, nullptr, "h", nullptr, nullptr, nullptr},  // decoded before splitting
        {"a://h/p#f", "a", nullptr, nullptr, "h", "p", "f", nullptr},
        {"%zz", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // one NUL byte: empty
    };
    for (const Case& c : cases) {
        URL url(c.text);
        EXPECT_EQ(part(url.scheme), part(c.scheme)) << c.text;
        EXPECT_EQ(part(url.user), part(c.user)) << c.text;
        EXPECT_EQ(part(url.transport), part(c.transport)) << c.text;
        EXPECT_EQ(part(url.address), part(c.address)) << c.text;
        EXPECT_EQ(part(url.path), part(c.path)) << c.text;
        EXPECT_EQ(part(url.fragment), part(c.fragment)) << c.text;
        EXPECT_EQ(part(url.query), part(c.query)) << c.text;
    }
    for (const char* text : {"", "://", "@::/"}) {
        URL url(text);
        EXPECT_TRUE(url.empty()) << text;
        EXPECT_EQ(url.copySize, 0u);
    }
}

TEST(URL, CopiesOwnTheirText) {
    URL a("a://u@h/p");
    URL b(a);
    URL c;
    c = a;
    // Changing the source after both copies would show up in b and c if they shared its buffer.
    a.set("other");
    EXPECT_EQ(part(b.user), "u");
    EXPECT_EQ(part(c.path), "p");
    EXPECT_NE(b.copy, c.copy);
    // Nine characters and the closing NUL.
    EXPECT_EQ(b.copySize, 10u);
    // Self-assignment must not release the text before copying it.
    c = c;
    EXPECT_EQ(part(c.address), "h");
    const wire_AddressRecord* record = &b;  // what the world reads
    EXPECT_EQ(part(record->address), "h");
}

TEST(URL, FormatsWithDefaultsAndEscapes) {
    char out[64];
    URL g("game://x");
    g.address = nullptr;  // a scheme and no address
    g.format(out, sizeof out, "%a://%[myhost]l");
    EXPECT_STREQ(out, "game://myhost");
    URL spaced("a b://u\tv@h");
    // %+ turns escaping on and %- turns it off, so the same user prints its tab first as %09 and
    // then raw. The bracketed text stands in for a null part.
    spaced.format(out, sizeof out, "%+%a:%i:%-%i%[none]z");
    EXPECT_STREQ(out, "a+b:u%09v:u\tvnone");
    // The buffer always ends in a NUL; the result says where the pattern stopped.
    const char* pattern = "%a-%a-%a";
    // Six bytes hold five characters and the NUL, so the second %a is cut after its first letter;
    // the returned pointer lies just past that item.
    const char* stop = spaced.format(out, 6, pattern);
    EXPECT_STREQ(out, "a b-a");
    EXPECT_EQ(stop, pattern + 5);
    // An escape that does not fit whole is dropped.
    URL tab("\t");
    // Three bytes leave room for two characters, but %09 needs three.
    tab.format(out, 3, "%+%l");
    EXPECT_STREQ(out, "");
    char* at = out;
    size_t room = 10;
    // Moves at and room along as it writes and leaves the closing NUL to the caller; the 2 stops
    // it after the letter and the space.
    URL::escapeString("a é", at, room, 2);
    *at = '\0';
    EXPECT_STREQ(out, "a+");
    EXPECT_EQ(room, 8u);
}

}  // namespace

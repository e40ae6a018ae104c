/*
 * Exercises the shared copy-on-write string, the byte form it takes in a stream and the table that
 * maps equal strings to one index. The stream tests write into memory, rewind and read back, then
 * feed damaged bytes and expect a failed read that leaves the object empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/array_io.h"
#include "engine/runtime/shared/ref_string.h"

namespace {

std::string bytesOf(ArrayIO& io) { return std::string(reinterpret_cast<char*>(io.buffer()), size_t(io.Size())); }

// The caller deletes the stream. It is rewound because writing leaves the position behind the last
// byte.
ArrayIO* streamOf(const std::string& bytes) {
    ArrayIO* io = new ArrayIO;
    io->write(bytes.data(), int32_t(bytes.size()));
    io->Seek(0, 0);
    return io;
}

TEST(RefString, SharingAndCopyOnWrite) {
    RefString a("shared text");
    RefString b(a);
    EXPECT_EQ(a.rep(), b.rep());
    EXPECT_EQ(a.rep()->count, 2);
    b = "changed";
    EXPECT_STREQ(a.c_str(), "shared text");
    EXPECT_STREQ(b.c_str(), "changed");
    EXPECT_EQ(a.rep()->count, 1);

    // A sole owner changes its record in place, even from its own text.
    const RefStringRep* rep = b.rep();
    // The source lies inside the buffer being overwritten, so the copy has to cope with overlap.
    b = b.text() + 2;
    EXPECT_EQ(b.rep(), rep);
    EXPECT_STREQ(b.c_str(), "anged");
    EXPECT_EQ(b.length(), 5);
    b = static_cast<const char*>(nullptr);
    EXPECT_EQ(b.text(), nullptr);
    EXPECT_EQ(b.length(), 0);

    RefString c(a);
    c.detach();
    EXPECT_NE(c.rep(), a.rep());
    // The records differ by now, so equality has to compare the text.
    EXPECT_TRUE(c == a);
    EXPECT_FALSE(RefString("abc") == RefString("abd"));
    EXPECT_FALSE(RefString("abc") == RefString("abcd"));
    EXPECT_TRUE(RefString() == RefString(int32_t(0)));
}

TEST(RefString, StreamForm) {
    ArrayIO io;
    RefString("abc").write(io);
    RefString().write(io);
    RefString::empty().write(io);
    // Each string is a 4-byte length that counts the closing NUL, then its bytes: 4 + 4 for "abc"
    // and 4 + 1 for each empty one, 18 in all. A null string and the empty one look the same here.
    EXPECT_EQ(bytesOf(io), std::string("\x04\0\0\0abc\0\x01\0\0\0\0\x01\0\0\0\0", 18));
    io.Seek(0, 0);
    RefString back(io);
    EXPECT_STREQ(back.c_str(), "abc");
    EXPECT_EQ(back.length(), 3);
    RefString none(io);
    EXPECT_EQ(none.length(), 0);

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case damaged[] = {
        {"no length", std::string("\x04\0", 2)},
        {"length 0", std::string("\0\0\0\0", 4)},
        {"beyond the stream", std::string("\xff\xff\xff\x7f" "abc", 7)},
        {"no NUL at the end", std::string("\x03\0\0\0abc", 7)},
    };
    for (const Case& c : damaged) {
        ArrayIO* in = streamOf(c.bytes);
        // Starting with text shows that a failed read clears the old value.
        RefString s("before");
        EXPECT_FALSE(s.readFrom(*in)) << c.what;
        EXPECT_EQ(s.length(), 0) << c.what;
        delete in;
    }
}

TEST(RefStringTable, FindAddAndStreamForm) {
    RefStringTable table;
    EXPECT_EQ(table.findOrAdd(RefString()), -1);
    EXPECT_EQ(table.findOrAdd(RefString("one")), 0);
    EXPECT_EQ(table.findOrAdd(RefString("two")), 1);
    EXPECT_EQ(table.findOrAdd(RefString("one")), 0);
    EXPECT_EQ(table.find(RefString("two")), 1);
    EXPECT_EQ(table.find(RefString("three")), -1);
    EXPECT_EQ(table.find(RefString()), -1);
    EXPECT_EQ(table.at(-1).rep(), RefString::empty().rep());
    EXPECT_EQ(table.at(2).rep(), RefString::empty().rep());
    EXPECT_EQ(table.capacity(), 16);
    // "one" and "two" hold 0 and 1, so these fifteen take 2 to 16; the seventeenth string outgrows
    // 16 slots and doubles them.
    for (int i = 0; i < 15; ++i) table.findOrAdd(RefString(std::to_string(i).c_str()));
    EXPECT_EQ(table.capacity(), 32);

    ArrayIO io;
    table.write(io);
    io.Seek(0, 0);
    RefStringTable back;
    ASSERT_TRUE(back.read(io));
    EXPECT_EQ(back.count(), 17);
    EXPECT_EQ(back.capacity(), 17);
    EXPECT_STREQ(back.at(16).c_str(), "14");

    // Empty strings stored in a table are never found.
    ArrayIO* withEmpty = streamOf(std::string("\x01\0\0\0\x01\0\0\0\0", 9));
    ASSERT_TRUE(back.read(*withEmpty));
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(back.find(back.at(0)), -1);
    delete withEmpty;

    // The second case holds a good "a" before the bad string, which must be dropped too.
    const std::string damaged[] = {
        std::string("\xff\xff\xff\xff", 4),
        std::string("\x02\0\0\0\x02\0\0\0a\0\x09\0\0\0abc", 17),
        std::string("\x01\0", 2),
    };
    for (const std::string& bytes : damaged) {
        ArrayIO* in = streamOf(bytes);
        EXPECT_FALSE(back.read(*in));
        EXPECT_EQ(back.count(), 0);
        delete in;
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tvx/framework/string_table.h"
#include "tvx/framework/symbol_table.h"

namespace {

GenericIORef* streamOf(const std::string& bytes) {
    GenericIORef* io = new_ArrayIO(true, 64);
    GenericOI_write(io, bytes.data(), int32_t(bytes.size()));
    GenericOI_Seek(io, 0, 0);
    return io;
}

std::string bytesOf(GenericIORef* io) {
    return std::string(reinterpret_cast<const char*>(ArrayIO_buffer(io)), size_t(GenericOI_Size(io)));
}

TEST(StringTable, FindsOrAddsAndWritesItsLayout) {
    StringTable table;
    EXPECT_EQ(table.findOrAdd("a"), 0);
    EXPECT_EQ(table.findOrAdd("bc"), 1);
    EXPECT_EQ(table.findOrAdd("a"), 0);
    EXPECT_EQ(table.findOrAdd(""), -1);
    EXPECT_EQ(table.count(), 2);
    GenericIORef* out = new_ArrayIO(true, 64);
    table.write(out);
    EXPECT_EQ(bytesOf(out), std::string("\x02\0\0\0\x01\0\0\0a\x02\0\0\0bc", 15));
    delete_GenericIO(out);
    EXPECT_EQ(table.get(5).length(), 0);
}

TEST(StringTable, ReadsAndRefusesDamage) {
    struct Case {
        std::string bytes;
        bool ok;
        std::vector<std::string> strings;
    } cases[] = {
        {std::string("\x02\0\0\0\x01\0\0\0a\x03\0\0\0b\0c", 16), true, {"a", "b"}},  // up to a zero byte
        {std::string("\0\0\0\0", 4), true, {}},
        {std::string("\x02\0\0\0\x01\0\0\0a\x05\0\0\0bc", 15), false, {"a"}},  // ends early
        {std::string("\xff\xff\xff\xff\x01\0\0\0a", 9), false, {"a"}},          // a count beyond the bytes
        {std::string("\x01\0\0\0\xff\xff\xff\x7f", 8), false, {}},              // a length beyond them
        {std::string("\x01\0", 2), false, {}},
    };
    for (const Case& c : cases) {
        StringTable table;
        table.findOrAdd("old");
        GenericIORef* in = streamOf(c.bytes);
        EXPECT_EQ(table.read(in), c.ok);
        delete_GenericIO(in);
        ASSERT_EQ(table.count(), int32_t(c.strings.size()));
        for (size_t i = 0; i < c.strings.size(); ++i) EXPECT_STREQ(table.get(int32_t(i)).c_str(), c.strings[i].c_str());
    }
}

TEST(SymbolTable, ReadsQuotedValuesWithEscapes) {
    const char text[] =
        "MSG_X  \"two\\nwords\"\r\n"
        "// a comment\n"
        "MSG_NOQUOTES plain\n"
        "MSG_EMPTY \"\"\n"
        "\n"
        "   MSG_PCT \"100%s %d\\q\\\\\" trailing\n"
        "MSG_TWICE \"first\"\n"
        "MSG_TWICE \"second\n"
        "NUMBER \"2.5\"\n"
        "MSG_END \"cut\\\n";
    qx_SymbolTable table;
    GenericIORef* in = streamOf(text);
    table.load(in);
    delete_GenericIO(in);
    EXPECT_EQ(table.count(), 5u);
    int32_t kind = 0;
    v_GODValue value{};
    ASSERT_TRUE(table.lookup(&kind, &value, "MSG_X"));
    EXPECT_EQ(kind, kGodString);
    EXPECT_STREQ(value.text, "two\nwords");
    EXPECT_FALSE(table.lookup(&kind, &value, "msg_x"));
    EXPECT_FALSE(table.lookup(&kind, &value, "MSG_NOQUOTES"));
    EXPECT_FALSE(table.lookup(&kind, &value, "MSG_EMPTY"));
    ASSERT_TRUE(table.lookup(&kind, &value, "MSG_PCT"));
    EXPECT_STREQ(value.text, "100%s %d\\");  // percent signs are text
    ASSERT_TRUE(table.lookup(&kind, &value, "MSG_TWICE"));
    EXPECT_STREQ(value.text, "second");
    ASSERT_TRUE(table.lookup(&kind, &value, "MSG_END"));
    EXPECT_STREQ(value.text, "cut");
    table.clear();
    EXPECT_FALSE(table.lookup(&kind, &value, "MSG_X"));
}

}  // namespace

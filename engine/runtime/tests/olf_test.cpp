#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/array_io.h"
#include "engine/runtime/olf_stream.h"

namespace {

std::string bytesOf(ArrayIO& io) { return std::string(reinterpret_cast<char*>(io.buffer()), size_t(io.Size())); }

std::string header(uint16_t types, uint32_t tableAt, uint32_t records, uint32_t end) {
    std::string h = "OLF1";
    h += std::string("\x01\x1a\x01\x01", 4);
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) h += char((v >> (8 * i)) & 0xFF);
    };
    put(types, 2);
    put(tableAt, 4);
    put(records, 4);
    put(26, 4);
    put(end, 4);
    return h;
}

TEST(OlfStream, EmptyFileIsTheHeaderAlone) {
    ArrayIO io;
    OlfStream olf;
    ASSERT_TRUE(olf.open(&io, OlfStream::kWrite));
    EXPECT_FALSE(olf.open(&io, OlfStream::kWrite));
    EXPECT_TRUE(olf.close());
    EXPECT_FALSE(olf.close());
    EXPECT_EQ(bytesOf(io), header(0, 26, 0, 26));
    ASSERT_TRUE(olf.open(&io, OlfStream::kRead));
    EXPECT_FALSE(olf.readRecord());
}

TEST(OlfStream, FixedRecordBothWays) {
    ArrayIO io;
    OlfStream olf;
    ASSERT_TRUE(olf.open(&io, OlfStream::kWrite));
    ASSERT_TRUE(olf.selectType(4, 9));
    olf.setSourceIndex(7);
    olf.setData("\x01\x02\x03\x04", 4);
    ASSERT_TRUE(olf.writeRecord());
    ASSERT_TRUE(olf.close());
    const std::string want = header(1, 35, 1, 43) + std::string("\x00\x07\x00\x00\x00\x01\x02\x03\x04", 9) +
                             std::string("\x04\x00\x09\x00\x04\x00\x04\x00", 8);
    EXPECT_EQ(bytesOf(io), want);
    EXPECT_EQ(io.Tell(), 43);

    // Read from bytes made by hand.
    ArrayIO in;
    in.write(want.data(), int32_t(want.size()));
    in.write("next", 4);
    ASSERT_TRUE(olf.open(&in, OlfStream::kRead));
    ASSERT_TRUE(olf.readRecord());
    EXPECT_EQ(olf.objectKind(), 4);
    EXPECT_EQ(olf.linkKind(), 9);
    EXPECT_EQ(olf.sourceIndex(), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(olf.record()), size_t(olf.recordSize())),
              std::string("\x07\0\0\0\x01\x02\x03\x04", 8));
    EXPECT_FALSE(olf.readRecord());
    EXPECT_TRUE(olf.close());
    EXPECT_EQ(in.Tell(), 43);
}

TEST(OlfStream, VariableRecordsAndTypeChoice) {
    ArrayIO io;
    OlfStream olf;
    ASSERT_TRUE(olf.open(&io, OlfStream::kWrite));
    EXPECT_FALSE(olf.selectType(9, 9));
    EXPECT_EQ(olf.currentType(), -1);
    EXPECT_FALSE(olf.writeRecord());
    ASSERT_TRUE(olf.selectType(4, 11));
    olf.setSourceIndex(0x01020304);
    olf.setData("abc", 3);
    ASSERT_TRUE(olf.writeRecord());
    ASSERT_TRUE(olf.selectType(1, 3));
    olf.setSourceIndex(2);
    olf.setData("wxyz", 4);
    ASSERT_TRUE(olf.writeRecord());
    // The wrong amount of data for a fixed type is refused.
    olf.setData("wx", 2);
    EXPECT_FALSE(olf.writeRecord());
    ASSERT_TRUE(olf.selectType(4, 11));
    EXPECT_EQ(olf.currentType(), 0);
    olf.setSourceIndex(3);
    olf.setData("", 0);
    ASSERT_TRUE(olf.writeRecord());
    ASSERT_TRUE(olf.close());
    const std::string records = std::string("\x00\x03\x00\x04\x03\x02\x01" "abc", 10) +
                                std::string("\x01\x02\0\0\0wxyz", 9) + std::string("\x00\x00\x00\x03\0\0\0", 7);
    const std::string types = std::string("\x04\0\x0b\0\x04\0\xff\xff\x01\0\x03\0\x04\0\x04\0", 16);
    EXPECT_EQ(bytesOf(io), header(2, 52, 3, 68) + records + types);

    ASSERT_TRUE(olf.open(&io, OlfStream::kRead));
    ASSERT_TRUE(olf.readRecord());
    EXPECT_EQ(olf.recordSize(), 7);
    EXPECT_EQ(olf.sourceIndex(), 0x01020304u);
    ASSERT_TRUE(olf.readRecord());
    EXPECT_EQ(olf.linkKind(), 3);
    ASSERT_TRUE(olf.readRecord());
    EXPECT_EQ(olf.recordSize(), 4);
    EXPECT_FALSE(olf.readRecord());
}

TEST(OlfStream, DamagedFiles) {
    const std::string good = header(1, 35, 1, 43) + std::string("\x00\x07\x00\x00\x00\x01\x02\x03\x04", 9) +
                             std::string("\x04\x00\x09\x00\x04\x00\x04\x00", 8);
    auto patched = [](size_t at, const std::string& bytes, std::string s) {
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool opens;
    };
    auto patch = [&](size_t at, const std::string& bytes) { return patched(at, bytes, good); };
    const Case cases[] = {
        {"no magic", patch(0, "OLF2"), false},
        {"cut header", good.substr(0, 20), false},
        {"type table beyond the end", patch(8, std::string("\xff\xff", 2)), false},
        {"records before the header", patch(18, std::string("\x02\0\0\0", 4)), false},
        {"too many records", patch(14, std::string("\xff\xff\xff\x0f", 4)), false},
        {"type index beyond the table", patch(26, std::string("\x05", 1)), true},
        {"body beyond the end", patch(39, std::string("\x10\x27", 2)), true},
        {"body without a source index", patch(39, std::string("\x00\x00\x00\x00", 4)), true},
        {"negative stored length",
         patched(27, std::string("\x00\x80", 2), patch(39, std::string("\x04\x00\xff\xff", 4))), true},
    };
    for (const Case& c : cases) {
        ArrayIO io;
        io.write(c.bytes.data(), int32_t(c.bytes.size()));
        OlfStream olf;
        ASSERT_EQ(olf.open(&io, OlfStream::kRead), c.opens) << c.what;
        if (c.opens) {
            EXPECT_FALSE(olf.readRecord()) << c.what;
        }
    }
}

}  // namespace

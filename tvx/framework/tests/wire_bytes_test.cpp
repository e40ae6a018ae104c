// The fixed-width fields of replicated state and saved records: their bytes
// on the wire, and reads that do not fit leaving cursor and value alone.
#include <gtest/gtest.h>

#include <vector>

#include "tvx/framework/wire_bytes.h"

TEST(FixedFields, AreWrittenLowByteFirst) {
    char bytes[17];
    char* cursor = bytes;
    writeU8(&cursor, 0xA5);
    writeU32(&cursor, 0x11223344u);
    writeFloat(&cursor, 1.0f);
    writeDouble(&cursor, -2.0);
    ASSERT_EQ(cursor - bytes, 17);
    const std::vector<unsigned char> expected{0xA5, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x80, 0x3F,
                                              0,    0,    0,    0,    0,    0,    0,    0xC0};
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 17), expected);

    const char* in = bytes;
    uint8_t u8 = 0;
    uint32_t u32 = 0;
    float f = 0;
    double d = 0;
    ASSERT_TRUE(readU8(&in, cursor, u8) && readU32(&in, cursor, u32) && readFloat(&in, cursor, f) &&
                readDouble(&in, cursor, d));
    EXPECT_EQ(u8, 0xA5);
    EXPECT_EQ(u32, 0x11223344u);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(d, -2.0);
    EXPECT_EQ(in, cursor);
}

TEST(FixedFields, AReadThatDoesNotFitLeavesCursorAndValue) {
    const char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        int available;
        bool (*read)(const char**, const char*);
    };
    const Case cases[] = {
        {0, [](const char** c, const char* e) { uint8_t v = 9; return readU8(c, e, v) || v != 9; }},
        {3, [](const char** c, const char* e) { uint32_t v = 9; return readU32(c, e, v) || v != 9; }},
        {3, [](const char** c, const char* e) { float v = 9; return readFloat(c, e, v) || v != 9; }},
        {7, [](const char** c, const char* e) { double v = 9; return readDouble(c, e, v) || v != 9; }},
        // A cursor already past the end (a length that overran) reads nothing.
        {-1, [](const char** c, const char* e) { uint32_t v = 9; return readU32(c, e, v) || v != 9; }},
    };
    for (const Case& c : cases) {
        const char* cursor = bytes + 1;
        EXPECT_FALSE(c.read(&cursor, bytes + 1 + c.available)) << c.available;
        EXPECT_EQ(cursor, bytes + 1) << c.available;
    }
    const char* none = nullptr;
    uint8_t v = 0;
    EXPECT_FALSE(readU8(&none, bytes, v));
}

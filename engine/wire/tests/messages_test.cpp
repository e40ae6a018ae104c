#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/wire/wire_messages.h"

namespace {

TEST(Messages, HelloLayout) {
    auto h = wire_msg::hello("ABCDEFGHIJ", std::string(300, 'g'));
    EXPECT_EQ(std::memcmp(h.data(), "VeskWire", 8), 0);
    EXPECT_EQ(std::memcmp(h.data() + 8, "ABCDEFGH", 8), 0);
    for (size_t i = 16; i < 240; ++i) ASSERT_EQ(h[i], 'g');
    std::string app, greeting;
    wire_msg::readHello(h.data(), app, greeting);
    EXPECT_EQ(app, "ABCDEFGH");
    EXPECT_EQ(greeting.size(), 224u);

    auto s = wire_msg::hello("ab", "hi");
    EXPECT_EQ(s[10], 0);
    wire_msg::readHello(s.data(), app, greeting);
    EXPECT_EQ(app, "ab");
    EXPECT_EQ(greeting, "hi");
}

TEST(Messages, GoodbyeAndBandwidth) {
    auto g = wire_msg::goodbye(std::string(70, 'x'));
    EXPECT_EQ(wire_msg::readGoodbye(g.data()), std::string(64, 'x'));
    uint8_t zero[64] = {};
    EXPECT_EQ(wire_msg::readGoodbye(zero), "");

    auto b = wire_msg::bandwidth(2500, 5000);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()),
              (std::vector<uint8_t>{0x00, 0x00, 0x09, 0xC4, 0x00, 0x00, 0x13, 0x88}));
    int32_t in, out;
    wire_msg::readBandwidth(b.data(), in, out);
    EXPECT_EQ(in, 2500);
    EXPECT_EQ(out, 5000);
}

TEST(Messages, FixedLengthsAreEnforced) {
    struct { uint32_t type; size_t length; bool fits; } cases[] = {
        {wire_msg::HELLO, 239, false}, {wire_msg::HELLO, 241, false}, {wire_msg::HELLO, 240, true},
        {wire_msg::GOODBYE, 63, false}, {wire_msg::GOODBYE, 64, true},
        {wire_msg::BANDWIDTH, 4, false}, {wire_msg::BANDWIDTH, 8, true},
        {wire_msg::CANNED, 1, false}, {wire_msg::PEER_UNSYNCED, 0, true},
        {wire_msg::DATA, 0, true}, {wire_msg::DATA, 5000, true}, {0x200, 3, true},
    };
    for (auto& c : cases) EXPECT_EQ(wire_msg::lengthFits(c.type, c.length), c.fits) << c.type << " " << c.length;
}

TEST(Messages, ItemRoundTripAndTruncation) {
    std::vector<uint8_t> buf;
    wire::PacketWriter w(buf);
    const uint8_t payload[3] = {7, 8, 9};
    wire_msg::writeItem(w, 0x300, payload, 3);
    ASSERT_EQ(buf.size(), wire_msg::itemSize(0x300, 3));
    wire::PacketReader r(buf.data(), buf.data() + buf.size());
    uint32_t marker, type;
    const uint8_t* data;
    size_t len;
    ASSERT_TRUE(r.varint32(marker));
    EXPECT_EQ(marker, 0u);
    ASSERT_TRUE(wire_msg::readItem(r, type, data, len));
    EXPECT_EQ(type, 0x300u);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(data[2], 9);
    EXPECT_EQ(r.remaining(), 0u);
    // The stated length runs past the data: refused, nothing read beyond.
    wire::PacketReader cut(buf.data() + 1, buf.data() + buf.size() - 1);
    EXPECT_FALSE(wire_msg::readItem(cut, type, data, len));
}

}  // namespace

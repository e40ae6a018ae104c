// Buffer commands on the wire and the command dispatcher's two tables: what
// a client does with its server's orders, what a server grants a client,
// and what it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tvx/framework/tests/log_file.h"
#include "tvx/rules/messages/buffer_commands.h"
#include "tvx/rules/messages/message_classes.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tests/message_doubles.h"
#include "vorn2/streams.h"

namespace {

std::vector<uint8_t> encoded(int32_t command, const uint8_t* payload, int32_t length) {
    std::vector<uint8_t> out(size_t(bufferCommandLength(command, payload, length)));
    writeBufferCommand(out.data(), command, payload, length);
    return out;
}

std::vector<uint8_t> floatBytes(float f) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}

u_RefPtr<MessageGame> game(bool server, bool process = false) {
    return u_RefPtr<MessageGame>::adopt(new MessageGame(server, process));
}

void loadSymbols(tvx_Game& game, const std::string& text) {
    GenericIORef* stream = new_ArrayIO(true, int32_t(text.size()) + 1);
    GenericOI_write(stream, text.data(), int32_t(text.size()));
    GenericOI_Seek(stream, 0, 0);
    game.messageTable().load(stream);
    delete_GenericIO(stream);
}

}  // namespace

TEST(BufferCommands, HeadsAndPayloadsHaveTheirBytes) {
    const uint8_t ab[] = {0x61, 0x62};
    struct Case {
        int32_t command;
        const uint8_t* payload;
        int32_t length;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {5, nullptr, 0, {0x0A}},
        {5, ab, 2, {0x0B, 0x61, 0x62}},
        {5, nullptr, 2, {0x0A}},  // no pointer: no payload
        {5, ab, 0, {0x0A}},       // no length: no payload
        {100, nullptr, 0, {0xC8, 0x01}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encoded(c.command, c.payload, c.length), c.bytes) << c.command;
        BufferCommand back;
        ASSERT_TRUE(readBufferCommand(c.bytes.data(), int32_t(c.bytes.size()), back));
        EXPECT_EQ(back.command, c.command);
        EXPECT_EQ(back.length, c.payload && c.length > 0 ? c.length : 0);
    }
}

TEST(BufferCommands, HeadsThatDoNotReadAreDropped) {
    const std::vector<std::vector<uint8_t>> bad = {
        {},                                  // nothing
        {0x80},                              // cut off
        {0xC8},                              // cut off after a byte
        {0x80, 0x80, 0x80, 0x80, 0x80, 0x01},  // six bytes
        {0x80, 0x80, 0x80, 0x80, 0x08},      // 2^31
        {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},      // 2^32 - 1
    };
    for (const auto& b : bad) {
        BufferCommand c;
        EXPECT_FALSE(readBufferCommand(b.data(), int32_t(b.size()), c)) << b.size();
    }
}

TEST(CommandDispatch, AClientTakesOnlyALongerBlindTimeWithinItsBounds) {
    auto g = game(false);
    struct Step {
        float seconds;
        float after;
    };
    g->setBlindTime(5.0f);
    const Step steps[] = {{3.0f, 5.0f},
                          {7.0f, 7.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 7.0f},
                          {std::numeric_limits<float>::infinity(), 7.0f},
                          {-1.0f, 7.0f},
                          {1000.0f, 30.0f}};
    for (const Step& s : steps) {
        const std::vector<uint8_t> b = floatBytes(s.seconds);
        g->handleClientCommand(nullptr, 0, b.data(), 4);
        EXPECT_EQ(g->blindTime(), s.after) << s.seconds;
    }
    // Three bytes are not a time.
    g->handleClientCommand(nullptr, 0, floatBytes(40.0f).data(), 3);
    EXPECT_EQ(g->blindTime(), 30.0f);
}

TEST(CommandDispatch, KicksMoveTheViewByDirectionAndTilt) {
    auto g = game(false);
    g->settings().max_cam_tilt = 4.0f;
    const uint8_t full = 255;
    struct Case {
        int32_t command;
        float side, pitch;
    };
    const Case cases[] = {{1, 4.0f, 0.0f}, {2, -4.0f, 0.0f}, {3, 0.0f, 4.0f}, {4, 0.0f, -4.0f}, {5, 0.0f, -4.0f},
                          {6, 0.0f, 4.0f}};
    for (const Case& c : cases) {
        g->services.kick = tvx_ViewKick{};
        g->handleClientCommand(nullptr, c.command, &full, 1);
        EXPECT_FLOAT_EQ(g->services.kick.side, c.side) << c.command;
        EXPECT_FLOAT_EQ(g->services.kick.pitch, c.pitch) << c.command;
    }
    // A stronger kick already there stays; no byte, no kick.
    g->services.kick = tvx_ViewKick{0.0f, 9.0f};
    g->handleClientCommand(nullptr, 3, &full, 1);
    EXPECT_FLOAT_EQ(g->services.kick.pitch, 9.0f);
    g->handleClientCommand(nullptr, 4, nullptr, 0);
    EXPECT_FLOAT_EQ(g->services.kick.pitch, 9.0f);
}

TEST(CommandDispatch, EachRoleRunsItsOwnTableAndRulesCommandsInBoth) {
    for (bool server : {false, true}) {
        SCOPED_TRACE(server ? "server" : "client");
        auto g = game(server);
        const uint8_t entry = 3;
        // Rules command 2, the round time, is a client's to take.
        const std::vector<uint8_t> minute = floatBytes(60.0f);
        g->handleClientCommand(nullptr, 33, minute.data(), 4);
        g->handleClientCommand(nullptr, 40, &entry, 1);
        // Commands of the other table change nothing.
        g->handleClientCommand(nullptr, 14, nullptr, 0);
        g->handleClientCommand(nullptr, 30, &entry, 1);
        EXPECT_EQ(g->accessLevel(), server ? 0 : 2);
        EXPECT_EQ(g->getRules()->roundTimer(), server ? 0.0f : 60.0f);
        EXPECT_TRUE(g->services.noted.empty());
    }
}

TEST(CommandDispatch, TheServerLogsRulesMismatchBoundedAndPrintable) {
    LogFile log("tvxdispatchlog");
    auto g = game(false);
    std::string text(200, 'a');
    text[3] = '\n';
    g->handleClientCommand(nullptr, 10, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
    const std::string out = log.text();
    EXPECT_NE(out.find("RULES MISMATCH ERROR"), std::string::npos) << out;
    EXPECT_EQ(out.find(std::string(65, 'a')), std::string::npos);
    EXPECT_EQ(out.find("aaa\naaa"), std::string::npos);
}

TEST(CommandDispatch, AdministratorRightsGoOnlyToTheStartingProcessAndOnce) {
    LogFile log("tvxdispatch17");
    // No connection here is over the local transport: every request is
    // refused, on a dedicated server and a background process alike.
    for (bool process : {false, true}) {
        auto g = game(true, process);
        g->handleClientCommand(nullptr, 17, nullptr, 0);
        EXPECT_TRUE(g->services.noted.empty());
    }
    EXPECT_EQ(log.count("Administrator rights for the starting client refused"), 2);
}

TEST(CommandDispatch, AServerAnswersAClientsRequestsOfTheRightShape) {
    auto g = game(true);
    ASSERT_TRUE(g->construct());
    wire_Observer* client = g->addConnection();
    ASSERT_NE(client, nullptr);
    const uint8_t one = 3, two[] = {3, 4};
    struct Request {
        int32_t command;
        const uint8_t* payload;
        int32_t length;
        std::vector<std::string> noted;
    };
    const std::string password = "secret";
    const Request requests[] = {
        {30, &one, 1, {"use 3"}},
        {30, two, 2, {}},  // one byte or nothing
        {30, nullptr, 0, {}},
        // Remote administration is off.
        {8, reinterpret_cast<const uint8_t*>(password.data()), int32_t(password.size()), {}},
        {22, nullptr, 0, {}},  // the list goes to the client
        {17, nullptr, 0, {}},  // not a background process
        {26, reinterpret_cast<const uint8_t*>("quit"), 4, {}},
        {1, &one, 1, {}},  // a client's order, not a server's
    };
    for (const Request& r : requests) {
        g->services.noted.clear();
        g->handleClientCommand(client, r.command, r.payload, r.length);
        EXPECT_EQ(g->services.noted, r.noted) << r.command << " " << r.length;
    }
    g->close();
}

TEST(CommandDispatch, ABroadcastTakesAPayloadOf64BytesAndRefuses65) {
    LogFile log("tvxbroadcast");
    auto g = game(true);
    ASSERT_TRUE(g->construct());
    ASSERT_NE(g->addConnection(), nullptr);
    const std::vector<uint8_t> bytes(65, 'p');
    g->broadcastBufferCommand(40, bytes.data(), 64);
    EXPECT_EQ(log.count("over the MAX_BUFFER_SIZE of 64"), 0);
    g->broadcastBufferCommand(40, bytes.data(), 65);
    EXPECT_EQ(log.count("Buffer command 40 has a parameter \"" + std::string(65, 'p') + " \" over the MAX_BUFFER_SIZE of 64"), 1);
    g->close();
}

TEST(CommandDispatch, AServerRunsAClientsLineOnlyWhenItIsShortPrintableAndForwarded) {
    LogFile log("tvxforwarded");
    auto g = game(true);
    ASSERT_TRUE(g->construct());
    g->installCommandLists();
    loadSymbols(*g, "MSG_ADMIN_ACCESS \"needs admin\"\nMSG_DEV_ACCESS \"needs developer\"\n");
    wire_Observer* client = g->addConnection();
    ASSERT_NE(client, nullptr);
    const std::string fits = "servername " + std::string(53, 'n');  // 64 bytes
    struct Case {
        std::string line;
        int32_t level;
        const char* logged;  // what the line or its refusal logs
        uint32_t index;  // the index message the client gets, or 0
    };
    const Case cases[] = {
        {"quit", 3, "quit is not a command clients send", 0},
        {"exec ../../x", 3, "exec is not a command clients send", 0},
        {"host a\r\nremoteadmin 1", 3, "a control character", 0},
        {"servername a\x7f", 3, "a control character", 0},
        {std::string(10000, 'x'), 3, "over 64 bytes", 0},
        {fits + "n", 3, "over 64 bytes", 0},
        {"map x", 1, "map is not a command clients send", 0},
        {"", 3, "empty", 0},
        {"   ", 3, "no command", 0},
        // Forwarded names run, each behind the console's own access check.
        {"god 1", 3, "needs a player to change", 0},
        {"  GOD 0", 3, "needs a player to change", 0},
        {"god 1", 2, "needs developer", 5},
        {"servername x", 1, "needs admin", 4},
        {"exec_script f", 1, "needs admin", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 20));
        const int before = log.count(c.logged);
        clientOf(client)->setAccessLevel(c.level);
        g->handleClientCommand(client, 26, reinterpret_cast<const uint8_t*>(c.line.data()), int32_t(c.line.size()));
        EXPECT_EQ(log.count(c.logged), before + 1) << log.text();
        const std::vector<tvx_IndexMessage*> told = g->objectsOf<tvx_IndexMessage>();
        EXPECT_EQ(told.size(), c.index ? 1u : 0u);
        if (!told.empty()) {
            EXPECT_EQ(told[0]->index, c.index);
            told[0]->destroy();
        }
    }
    // Nothing the refused lines asked for happened.
    EXPECT_FALSE(g->quitRequested());
    EXPECT_FALSE(g->settings().remoteadmin);
    EXPECT_EQ(g->settings().host, "localhost");
    EXPECT_EQ(g->settings().map, "");
    EXPECT_EQ(g->settings().servername, "");
    // An administrator may name the map and a 64-byte line runs whole.
    clientOf(client)->setAccessLevel(2);
    for (const std::string& line : {std::string("map x"), fits})
        g->handleClientCommand(client, 26, reinterpret_cast<const uint8_t*>(line.data()), int32_t(line.size()));
    EXPECT_EQ(g->settings().map, "x");
    EXPECT_EQ(g->settings().servername, std::string(53, 'n'));
    g->close();
}

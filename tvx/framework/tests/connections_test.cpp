// Connections of the framework's game object between two processes (the
// test module tests/modules/tvx/netgame.cpp as server and client) over the
// local transport and over UDP, and the control messages' layout.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/control_message.h"
#include "tvx/framework/game/qx_client.h"
#include "tvx/framework/tests/peer_waits.h"

namespace {

constexpr const char* kSymbols =
    "MSG_CONNECTED \"Connected to the server\"\n"
    "MSG_CONN_RECEIVED \"Connection from %s received (100%%)\"\n"
    "MSG_BAN_REFUSE \"Refused banned %s\"\n"
    "MSG_BAN_REFUSE2 \"You are banned here\"\n"
    "MSG_SERVER_FULL \"The server is full\"\n"
    "MSG_DISCONNECTED \"Disconnected\"\n"
    "MSG_CLIENT_DISCONNECTED \"A client left\"\n";

// A game folder of the test's own with the module's message table.
struct NetFolder {
    explicit NetFolder(const char* name) : scratch(name), root(scratch.path()), folder(root + "/netgame") {
        std::string command = "mkdir -p '" + folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ofstream(folder + "/SYMBOLS.TXT") << kSymbols;
    }
    bool start(const std::string& arguments, plat::Process& child) const {
        return startIn(root, std::string(VORN_BIN_DIR) + "/run " + arguments, child);
    }
    std::string file(const char* name) const { return readText(folder + "/" + name); }

    ScratchFolder scratch;
    std::string root, folder;
};

struct Session {
    int serverExit = -1, clientExit = -1;
    std::string server, client, serverLog, clientLog;
};

// A server of at most `serverFrames` frames and one client connecting to
// `address`, which stays until its connection ends.
Session play(const char* name, const std::string& serverArgs, const std::string& address, int serverFrames,
             const std::string& clientArgs = "", std::string* replayedClient = nullptr) {
    NetFolder f(name);
    Session s;
    plat::Process server, client;
    // Shards run side by side in one network namespace: each run has a port
    // (and mailslot number) of its own.
    static int runs = 0;
    const std::string port = std::to_string(20000 + (int(plat::processId() % 2500) * 16 + runs++) % 40000);
    std::string tick = " --tick 0.02";
    EXPECT_TRUE(f.start("--game netgame --server --trace server.txt --dlog server.log --frames " +
                            std::to_string(serverFrames) + tick + " --port " + port + " " + serverArgs,
                        server));
    // The client connects once the server listens.
    EXPECT_TRUE(waitForLine(f.folder + "/server.txt", "listening")) << f.file("server.txt");
    EXPECT_TRUE(f.start(clientArgs + " --game netgame --trace client.txt --dlog client.log --connect " + address +
                            " --port " + port + tick,
                        client));
    s.clientExit = plat::waitProcess(client);
    s.serverExit = plat::waitProcess(server);
    s.server = f.file("server.txt");
    s.client = f.file("client.txt");
    s.serverLog = f.file("server.log");
    s.clientLog = f.file("client.log");
    if (replayedClient) {
        // The recorded client again, alone: its journal stands in for the
        // server.
        plat::Process replay;
        EXPECT_TRUE(f.start("--jp client.jrn", replay));
        EXPECT_EQ(plat::waitProcess(replay), 0);
        *replayedClient = f.file("client.txt");
    }
    return s;
}

const char* const kTransports[][2] = {
    {"local", "vorn2demo://x@local::localhost"},
    {"udp", "vorn2demo://x@udp::127.0.0.1"},
};

class Connections : public ::testing::TestWithParam<int> {
protected:
    std::string address() const { return kTransports[GetParam()][1]; }
    // The name the server knows a client of this transport by, in capitals.
    std::string peerNameUpper() const { return GetParam() == 0 ? "LOCALHOST" : "127.0.0.1"; }
};

}  // namespace

// The client logs the connected text; the server prints the received text
// with the peer's name put in as text; three control messages go out, the
// two whole ones reach the client's game object, the one a byte longer than
// it says does not.
TEST_P(Connections, ClientConnectsAndGetsWholeControlMessagesOnly) {
    Session s = play("net-connect", "--control", address(), 1000);
    EXPECT_EQ(s.serverExit, 0) << s.serverLog;
    EXPECT_EQ(s.clientExit, 0) << s.clientLog;
    EXPECT_TRUE(contains(s.clientLog, "Connected to the server")) << s.clientLog;
    EXPECT_TRUE(contains(s.server, "print 1 0 Connection from ")) << s.server;
    EXPECT_TRUE(contains(s.server, " received (100%)")) << s.server;
    EXPECT_EQ(count(s.client, "control 266 name '' a 7 b 9"), 1u) << s.client;
    EXPECT_EQ(count(s.client, "control 266 name 'slot1.sav' a 3 b 4"), 1u) << s.client;
    EXPECT_TRUE(contains(s.client, "pending 3 slot1.sav")) << s.client;
    EXPECT_EQ(count(s.client, "control 266"), 2u) << s.client;
    EXPECT_TRUE(contains(s.serverLog, "A client left")) << s.serverLog;
}

// A refused client leaves at once; the server's frames only bound how long
// a client started late on a loaded machine still finds it there.
constexpr int kRefusingServerFrames = 250;

// "LOCALHOST" bans the client that the server knows as "localhost": it is
// told the refusal text as the goodbye and never joins the world.
TEST_P(Connections, BannedNameIsRefusedWithItsText) {
    Session s = play("net-ban", "--ban " + peerNameUpper(), address(), kRefusingServerFrames);
    EXPECT_EQ(s.clientExit, 0) << s.clientLog;
    EXPECT_TRUE(contains(s.serverLog, "Refused banned ")) << s.serverLog;
    EXPECT_FALSE(contains(s.server, "added")) << s.server;
    EXPECT_TRUE(contains(s.client, "goodbye You are banned here")) << s.client;
}

TEST_P(Connections, FullServerGivesItsText) {
    Session s = play("net-full", "--maxconn 0", address(), kRefusingServerFrames);
    EXPECT_EQ(s.clientExit, 0) << s.clientLog;
    EXPECT_FALSE(contains(s.server, "added")) << s.server;
    EXPECT_TRUE(contains(s.client, "deleted error 10068 goodbye The server is full")) << s.client;
    // The client's log says why, whatever its message table holds.
    EXPECT_TRUE(contains(s.clientLog, "Could not join the server: the server is full (error 10068)")) << s.clientLog;
}

// A text message reaches the client's game object once, and the command
// ends itself on the server once delivered.
TEST_P(Connections, MessageArrivesOnceAndTheCommandEnds) {
    Session s = play("net-message", "--message hello", address(), 1000);
    EXPECT_EQ(s.clientExit, 0) << s.clientLog;
    EXPECT_EQ(count(s.client, "message 'hello' from 42"), 1u) << s.client;
    EXPECT_TRUE(contains(s.server, "message sent")) << s.server;
    EXPECT_TRUE(contains(s.server, "message ended")) << s.server;
}

// The server commands a save and asks for a saved game; the client (as the
// game would) saves and answers, and has no such saved game. The client's
// recorded run plays back to the same trace.
TEST_P(Connections, SaveCommandAndSavedGameQueryAreAnswered) {
    std::string replayed;
    Session s = play("net-save", "--save slot1.sav", address(), 1000, "--jr client.jrn", &replayed);
    EXPECT_EQ(s.clientExit, 0) << s.clientLog;
    EXPECT_TRUE(contains(s.client, "control 265 name 'slot1.sav' a 5 b 6")) << s.client;
    EXPECT_TRUE(contains(s.client, "pending 1 slot1.sav")) << s.client;
    EXPECT_TRUE(contains(s.client, "control 268 name 'slot1.sav' a -1 b -1")) << s.client;
    EXPECT_TRUE(contains(s.server, "control 267 name 'slot1.sav' a 0 b 0")) << s.server;
    EXPECT_TRUE(contains(s.server, "control 269 name 'slot1.sav' a -1 b -1")) << s.server;
    EXPECT_TRUE(contains(s.server, "reply save 1 1 load 1 0")) << s.server;
    EXPECT_TRUE(contains(s.server, "operation ended")) << s.server;
    EXPECT_EQ(replayed, s.client);
}

// A peer whose handshake fails (an open request, the echo of its cookie
// and a datagram that is no packet) leaves the server running: a client
// that comes after it joins as before.
TEST(ConnectionsOverUdp, APeerWhoseHandshakeFailsLeavesTheServerRunning) {
    NetFolder f("net-half-open");
    const std::string port = std::to_string(20000 + (int(plat::processId() % 2500) * 16 + 15) % 40000);
    plat::Process server, client;
    ASSERT_TRUE(f.start("--game netgame --server --trace server.txt --dlog server.log --frames 1000 --tick 0.02 "
                        "--tp udp --control --port " + port,
                        server));
    EXPECT_TRUE(waitForLine(f.folder + "/server.txt", "listening")) << f.file("server.txt");
    const std::string peer =
        "python3 " + std::string(VORN_SOURCE_DIR) + "/engine/wire/tests/udp_peer.py half-open " + port;
    EXPECT_EQ(std::system(peer.c_str()), 0);
    EXPECT_TRUE(waitForLine(f.folder + "/server.txt", "deleted error")) << f.file("server.txt");
    EXPECT_TRUE(f.start("--game netgame --trace client.txt --dlog client.log --tick 0.02 --tp udp --connect "
                        "vorn2demo://x@udp::127.0.0.1 --port " + port,
                        client));
    EXPECT_EQ(plat::waitProcess(client), 0) << f.file("client.log");
    EXPECT_EQ(plat::waitProcess(server), 0) << f.file("server.log");
    const std::string served = f.file("server.txt");
    EXPECT_EQ(count(served, "added"), 1u) << served;
    EXPECT_EQ(count(f.file("client.txt"), "control 266"), 2u) << f.file("client.txt");
}

// A server answers a query for a saved game with the ids of the one it
// holds, whatever ids the client asked for.
TEST(ConnectionsLocal, TheServerAnswersASavedGameQueryForAnyIds) {
    Session s = play("net-query", "--hold held.sav", kTransports[0][1], 1000, "--query held.sav");
    EXPECT_EQ(s.serverExit, 0) << s.serverLog;
    EXPECT_EQ(s.clientExit, 0) << s.clientLog;
    EXPECT_TRUE(contains(s.server, "held 1")) << s.server;
    EXPECT_TRUE(contains(s.server, "control 268 name 'held.sav' a 7 b 8")) << s.server;
    EXPECT_TRUE(contains(s.client, "control 269 name 'held.sav' a 11 b 12")) << s.client;
}

// The server pauses its client's game, then goes away: the client, left
// alone, is paused no more.
TEST(ConnectionsLocal, AClientWhoseServerLeavesWhilePausedIsPausedNoMore) {
    Session s = play("net-pause", "--pause", kTransports[0][1], 1000, "--linger");
    EXPECT_EQ(s.serverExit, 0) << s.serverLog;
    EXPECT_EQ(s.clientExit, 0) << s.clientLog;
    EXPECT_TRUE(contains(s.server, "pausing")) << s.server;
    EXPECT_TRUE(contains(s.client, "paused\n")) << s.client;
    EXPECT_TRUE(contains(s.client, "after the loss paused 0")) << s.client;
}

// A paused server lets a connecting client wait until it resumes.
TEST(ConnectionsLocal, APausedServerAcceptsNoConnection) {
    Session s = play("net-paused-start", "--pause-first 50", kTransports[0][1], 100);
    EXPECT_EQ(s.serverExit, 0) << s.serverLog;
    EXPECT_EQ(s.clientExit, 0) << s.clientLog;
    const size_t resumed = s.server.find("resuming"), added = s.server.find("added");
    ASSERT_NE(resumed, std::string::npos) << s.server;
    ASSERT_NE(added, std::string::npos) << s.server;
    EXPECT_LT(resumed, added) << s.server;
}

INSTANTIATE_TEST_SUITE_P(Transports, Connections, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kTransports[info.param][0]);
                         });

// Lengths of a control message: exactly the header and the stated name.
TEST(ControlMessages, LengthMustBeHeaderAndStatedName) {
    struct Case {
        unsigned length;
        uint32_t stated;
        bool accepted;
    } cases[] = {{12, 0, true}, {13, 0, false}, {11, 0, false}, {0, 0, false},
                 {17, 5, true}, {16, 5, false}, {12, 0xFFFFFFF4u, false}};
    for (const Case& c : cases) {
        std::vector<char> data(std::max(c.length, 12u), 'n');
        writeControlMessage(data.data(), -2, 0x01020304, "", 0);
        data[8] = char(c.stated >> 24);
        data[9] = char(c.stated >> 16);
        data[10] = char(c.stated >> 8);
        data[11] = char(c.stated);
        ControlMessage m;
        EXPECT_EQ(readControlMessage(c.length, data.data(), m), c.accepted) << c.length << " " << c.stated;
        if (c.accepted) {
            EXPECT_EQ(m.a, -2);
            EXPECT_EQ(m.b, 0x01020304);
            EXPECT_EQ(m.name, std::string(c.stated, 'n'));
        }
    }
}

TEST(ControlMessages, NumbersTravelInNetworkOrder) {
    char data[15];
    writeControlMessage(data, 1, -1, "abc", 3);
    const unsigned char expect[15] = {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 3, 'a', 'b', 'c'};
    EXPECT_EQ(std::memcmp(data, expect, 15), 0);
}

// Everything within 40 units counts fully; an effect creation without a
// duration is judged by distance alone.
TEST(ClientRelevance, DistanceAndCreationRamp) {
    EXPECT_FLOAT_EQ(qx_Client::distanceRelevance(10), 1.0f);
    EXPECT_FLOAT_EQ(qx_Client::distanceRelevance(40), 1.0f);
    EXPECT_FLOAT_EQ(qx_Client::distanceRelevance(80), 0.5f);
    EXPECT_FLOAT_EQ(qx_Client::creationRelevance(80, 0, 0, 2.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(qx_Client::creationRelevance(80, 0, 0, 2.0f, -0.01f), -1.0f);
    EXPECT_FLOAT_EQ(qx_Client::creationRelevance(80, 1000, 0, 1.0f, 0.5f), -1.0f);
    EXPECT_FLOAT_EQ(qx_Client::creationRelevance(80, 1000, 0, 1.0f, 0.9f), 0.5f);
    EXPECT_FLOAT_EQ(qx_Client::creationRelevance(100, 1000, 100, 1.0f, 0.9f), -1.0f);
    EXPECT_FLOAT_EQ(qx_Client::creationRelevance(99, 0, 100, 1.0f, 0.0f), 40.0f / 99.0f);
}

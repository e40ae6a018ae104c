// A server and a client game in two processes, over the local transport and
// over UDP: the server's notices, chat and orders reach the client as the
// client shows them; the client's requests get their answers; administrator
// rights go only to the server process's own parent over the local
// transport, and once; a client flooding the server with messages and bad
// lines is refused and the server plays on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/child_tests.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/command.h"
#include "tvx/models/camera_object.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/framework/tests/peer_waits.h"
#include "tvx/rules/messages/message_classes.h"
#include "tvx/rules/tests/message_doubles.h"
#include "vorn2/streams.h"

namespace {

constexpr const char* kApp = "tvxmsg";
constexpr const char* kSymbols =
    "MSG_NONSTOCK_SERVER \"modified game data\"\n"
    "MSG_UNKNOWN \"an unknown notice\"\n"
    "MSG_ADMIN_ACCESS_GRANTED \"administrator access granted\"\n"
    "MSG_DEV_ACCESS \"needs developer\"\n";

void loadSymbols(tvx_Game& game) {
    const std::string text = kSymbols;
    GenericIORef* stream = new_ArrayIO(true, int32_t(text.size()) + 1);
    GenericOI_write(stream, text.data(), int32_t(text.size()));
    GenericOI_Seek(stream, 0, 0);
    game.messageTable().load(stream);
    delete_GenericIO(stream);
}

const char* transportName() { return std::getenv("VORN_MSG_TRANSPORT"); }

wire_AddressRecord address(const char* transport, const std::string& where) {
    static std::string kept;
    kept = where;
    return wire_AddressRecord{kApp, "x", transport, kept.c_str(), nullptr, nullptr, nullptr};
}

// Frames of a game as the launcher runs them, until done() holds (true) or
// the peer counts as hung (false).
template <class Done>
bool frames(MessageGame& game, Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
    while (std::chrono::steady_clock::now() < until) {
        game.update();
        wire_World_sleep(game.world());
        if (done()) return true;
    }
    return false;
}

u_RefPtr<MessageGame> networked(bool server, const char* transport) {
    auto game = u_RefPtr<MessageGame>::adopt(new MessageGame(server, server));
    if (!game->construct()) return {};
    wire_World_initNetworkTransports(game->world(), kApp, transport);
    wire_World_setTimer(game->world(), 0.01, true);
    loadSymbols(*game);
    return game;
}

void bufferCommand(tvx_Game& game, wire_Observer* to, int32_t command, const std::string& payload = "") {
    game.sendBufferCommand(to, command, reinterpret_cast<const uint8_t*>(payload.data()), int32_t(payload.size()));
}

}  // namespace

// The server: a background server process started by the test's process,
// serving one client. It says what it is asked, then waits for the client
// to go.
TEST(MessagePeer, Server) {
    const char* port = std::getenv("VORN_MSG_PORT");
    if (!port || !transportName()) GTEST_SKIP() << "runs only as the peer of MessagePeers";
    const std::string ready = std::getenv("VORN_MSG_READY");
    LogFile log("tvxmsgserver");
    auto game = networked(true, transportName());
    ASSERT_TRUE(game);
    game->options().parseString((std::string("--cp ") + std::getenv("VORN_MSG_PARENT")).c_str());
    game->installCommandLists();
    wire_World_setMaxConnections(game->world(), 1);
    const wire_AddressRecord at = address(transportName(), std::string("*:") + port);
    ASSERT_TRUE(wire_World_listen(game->world(), &at)) << transportName() << " " << port;
    // The client starts once the server listens.
    std::ofstream(ready) << "listening\n";
    // The player: any object the client's world builds too.
    auto player = u_RefPtr<qx_Camera>::adopt(new qx_Camera(true));
    game->giveObject(player);
    game->services.players[player.get()] = {"Tester", 1, "", ""};
    u_WeakPtr<wire_Observer> client;
    bool told = false, seen = false;
    int connectedFrames = 0;
    const bool ended = frames(*game, [&] {
        if (!client.get()) {
            if (u_RefPtr<wire_Observer> o = game->accept(at)) {
                game->addObserver(o.get());
                client = u_WeakPtr<wire_Observer>(o.get());
                game->services.playerOfObserver[o.get()] = player.get();
            }
            return false;
        }
        const unsigned status = client->getStatus();
        if (status == 0x04000000) {
            seen = true;
            if (++connectedFrames == 10 && !told) {
                told = true;
                float seven = 7.0f;
                game->sendBufferCommand(client.get(), 0, reinterpret_cast<const uint8_t*>(&seven), 4);
                const uint8_t full = 255;
                game->broadcastCommandMessage(3, &full, 1, 0, nullptr, 5, 0);
                game->sendIndexMessage(client.get(), 99);
                game->broadcastPlayerMessage(player.get(), "hello all", 0);
                game->broadcastPlayerMessage(player.get(), "team two only", 2);
                game->executeCommand("reload_scripts");
            }
        }
        // Ends once the client has gone.
        return seen && (client.isDead() || !(client->getStatus() & 0x0C000000));
    });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(told);
    slog("server map: %s", game->settings().map.c_str());
    for (const std::string& what : game->services.noted) slog("server noted: %s", what.c_str());
    player->destroy();
    game->close();
    // What the server logged, for the client's test to read.
    std::ofstream(ready + ".log") << log.text();
}

namespace {

struct Played {
    bool joined = false;
    int accessLevel = 0;
    float blindTime = 0;
    tvx_ViewKick kick;
    std::string log, serverLog;
    int serverExit = -1;
    // The buffer commands that reached the client, when it noted them.
    std::vector<int32_t> arrived;
};

// When a client sends its requests: once connected, or once the server's
// notices are in (a flood may cost the client its connection, and the
// server says its notices some frames after the client connected).
enum class Ask { OnJoining, AfterNotices };

// A client of a server process started for `transport`, which sends the
// requests of `ask` and stays until the server's notices and the awaited
// line are in (or its frames run out); with `note` it notes the buffer
// commands that arrive.
Played play(const char* transport, const std::function<void(MessageGame&, wire_Observer*)>& ask,
            bool note = false, const char* awaited = "Tester: hello all", Ask when = Ask::OnJoining) {
    Played p;
    static int pairs = 0;
    const std::string port = std::to_string(30000 + (plat::processId() * 7 + 131 * ++pairs) % 9000);
    setenv("VORN_MSG_PORT", port.c_str(), 1);
    setenv("VORN_MSG_TRANSPORT", transport, 1);
    setenv("VORN_MSG_PARENT", std::to_string(plat::processId()).c_str(), 1);
    ScratchFolder scratch("tvxmsgpair");
    const std::string ready = scratch.file("ready.txt");
    setenv("VORN_MSG_READY", ready.c_str(), 1);
    plat::Process server;
    const std::string command =
        childTestCommand(std::string(VORN_BIN_DIR) + "/tvx_game_tests", "--gtest_filter=MessagePeer.Server");
    const bool started = plat::startProcess(command.c_str(), server) == 0;
    unsetenv("VORN_MSG_PORT");
    unsetenv("VORN_MSG_TRANSPORT");
    unsetenv("VORN_MSG_PARENT");
    unsetenv("VORN_MSG_READY");
    EXPECT_TRUE(started);
    if (!started) return p;
    EXPECT_TRUE(waitForLine(ready, "listening"));
    bool serverDone = false;
    {
        LogFile log("tvxmsgclient");
        auto game = networked(false, transport);
        EXPECT_TRUE(game);
        if (!game) return p;
        game->settings().max_cam_tilt = 4.0f;
        game->installCommandLists();
        game->noteCommands = note;
        game->services.anyone = {"Tester", 1, "", ""};
        const wire_AddressRecord at =
            address(transport, std::string(std::strcmp(transport, "udp") == 0 ? "127.0.0.1:" : "localhost:") + port);
        u_RefPtr<wire_Observer> server_;
        auto serverEnded = [&] { return serverDone || (serverDone = plat::processEnded(server, p.serverExit)); };
        bool asked = false;
        int framesAfter = 0;
        frames(*game, [&] {
            // The server let us go, or ended.
            if (p.joined && (!(server_->getStatus() & 0x0C000000) || serverEnded())) return true;
            if (!server_ || !(server_->getStatus() & 0x0E000000)) {
                if (server_) game->delObserver(server_.get());
                server_ = game->connect(at);
                if (!server_) return false;
                wire_Observer_useClientConnectionSequence(server_->observer());
                game->addObserver(server_.get());
            }
            if (server_->getStatus() != 0x04000000 || !game->joined()) return false;
            p.joined = true;
            if (!asked) {
                if (when == Ask::AfterNotices && log.count("Tester: hello all") == 0) return false;
                asked = true;
                ask(*game, server_.get());
            }
            return ++framesAfter > 150 && log.count("Tester: hello all") > 0 && log.count(awaited) > 0;
        });
        p.accessLevel = game->accessLevel();
        p.blindTime = game->blindTime();
        p.kick = game->services.kick;
        p.arrived = game->arrived;
        if (server_) wire_Observer_disconnect(server_->observer());
        frames(*game, [&] { return !wire_World_hasObservers(game->world()) || serverEnded(); });
        server_.reset();
        game->close();
        p.log = log.text();
    }
    if (!serverDone) p.serverExit = plat::waitProcess(server);
    p.serverLog = readText(ready + ".log");
    return p;
}

class MessagePeers : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(MessagePeers, NoticesChatAndOrdersArriveAndRequestsAreAnswered) {
    const bool local = std::strcmp(GetParam(), "local") == 0;
    Played p = play(GetParam(), [](MessageGame& g, wire_Observer* server) {
        bufferCommand(g, server, 19);
        bufferCommand(g, server, 17);
        bufferCommand(g, server, 17);
    });
    ASSERT_TRUE(p.joined) << p.log;
    EXPECT_EQ(p.serverExit, 0);
    EXPECT_EQ(count(p.log, "modified game data"), 1u) << p.log;
    EXPECT_EQ(count(p.log, "an unknown notice"), 1u) << p.log;
    EXPECT_EQ(count(p.log, "Tester: hello all"), 1u) << p.log;
    EXPECT_EQ(count(p.log, "team two only"), 0u) << p.log;
    EXPECT_EQ(p.blindTime, 7.0f);
    EXPECT_FLOAT_EQ(p.kick.pitch, 4.0f);
    // The server process grants its own parent, once; never over UDP.
    EXPECT_EQ(p.accessLevel, local ? 2 : 0);
    EXPECT_EQ(count(p.log, "administrator access granted"), local ? 1u : 0u) << p.log;
}

TEST_P(MessagePeers, AFloodingClientIsRefusedAndTheServerPlaysOn) {
    Played p = play(GetParam(), [](MessageGame& g, wire_Observer* server) {
        bufferCommand(g, server, 26, "quit");
        bufferCommand(g, server, 26, "exec ../../x");
        bufferCommand(g, server, 26, "host a\r\nremoteadmin 1");
        // A 10 kB buffer does not fit a packet and never arrives; 300 bytes do.
        bufferCommand(g, server, 26, std::string(10000, 'x'));
        bufferCommand(g, server, 26, "servername " + std::string(300, 'x'));
        bufferCommand(g, server, 26, "map x");
        for (int i = 0; i < 200; ++i) bufferCommand(g, server, 40, "rules");
        std::vector<wire_Observer*> to{server};
        // A megabyte of chat in one line.
        g.giveObject(u_RefPtr<wire_Object>::adopt(new qx_Message(to, std::string(1 << 20, 'm'), 7, true)));
        for (int i = 0; i < 100; ++i) {
            auto m = u_RefPtr<wire_Object>::adopt(new qx_Message(to, std::string(300, 'c'), 7, true));
            g.giveObject(m);
        }
    }, false, "Tester: hello all", Ask::AfterNotices);
    ASSERT_TRUE(p.joined) << p.log;
    // The server refused the flood and ended in order.
    EXPECT_EQ(p.serverExit, 0);
    // Each hostile line was refused before it ran, and said so.
    for (const char* refusal : {"quit is not a command clients send", "exec is not a command clients send",
                                "a control character", "over 64 bytes", "map is not a command clients send"})
        EXPECT_EQ(count(p.serverLog, refusal), 1u) << refusal << "\n" << p.serverLog;
    EXPECT_EQ(count(p.serverLog, "server map: \n"), 1u) << p.serverLog;
    // The megabyte line never leaves the client (an object's image is at
    // most 64 kB) and reaches no one; the lines that arrive come back cut to
    // 255 bytes.
    EXPECT_GE(count(p.log, "refused (at most 65535 bytes)"), 1u);
    EXPECT_EQ(count(p.serverLog + p.log, std::string(300, 'm')), 0u);
    EXPECT_GE(count(p.log, "Tester: " + std::string(255, 'c')), 1u) << p.log;
    EXPECT_EQ(count(p.log, std::string(256, 'c')), 0u);
    // However the flood arrives (the world spreads creations over its
    // bandwidth), the chat guard or the connection's message budget stops it.
    EXPECT_GE(count(p.serverLog, "A client made more than 32 messages in a second: refused") +
                  count(p.serverLog, "Chat from Tester dropped"),
              1u)
        << p.serverLog;
}

TEST_P(MessagePeers, AClientsConsoleLinesReachTheServerWithinTheClientsRights) {
    const bool local = std::strcmp(GetParam(), "local") == 0;
    Played p = play(
        GetParam(),
        [](MessageGame& g, wire_Observer* server) {
            bufferCommand(g, server, 19);
            // The use menu's choice is one byte.
            bufferCommand(g, server, 30, "\x03");
            bufferCommand(g, server, 30, "\x03\x04");
            // Over the local transport the server process gives its parent
            // administrator rights, enough to name a map, not for cheats.
            bufferCommand(g, server, 17);
            g.executeCommand("god 1");
            EXPECT_TRUE(g.forwardCommand("map y"));
        },
        true, "needs developer");
    ASSERT_TRUE(p.joined) << p.log;
    EXPECT_EQ(p.serverExit, 0);
    // The cheat went to the server, which refused it and told the player.
    EXPECT_EQ(count(p.log, "needs developer"), 1u) << p.log;
    EXPECT_EQ(count(p.serverLog, "needs developer"), 1u) << p.serverLog;
    EXPECT_EQ(count(p.serverLog, local ? "server map: y" : "map is not a command clients send"), 1u) << p.serverLog;
    EXPECT_EQ(count(p.serverLog, "server noted: use"), 1u) << p.serverLog;
    EXPECT_EQ(count(p.serverLog, "server noted: use 3"), 1u) << p.serverLog;
    // The server's data are not loaded here: 19 is answered 21; its
    // "reload_scripts" reloads its clients' scripts too.
    EXPECT_NE(std::find(p.arrived.begin(), p.arrived.end(), 21), p.arrived.end());
    EXPECT_EQ(std::find(p.arrived.begin(), p.arrived.end(), 20), p.arrived.end());
    EXPECT_NE(std::find(p.arrived.begin(), p.arrived.end(), 27), p.arrived.end());
}


// The server of the join password and logins: it lets in only peers that
// know its password, and grants administrator and developer logins.
TEST(MessagePeer, GuardedServer) {
    const char* port = std::getenv("VORN_MSG_PORT");
    if (!port || !transportName()) GTEST_SKIP() << "runs only as the peer of MessagePeers";
    const std::string ready = std::getenv("VORN_MSG_READY");
    LogFile log("tvxmsgguarded");
    auto game = networked(true, transportName());
    ASSERT_TRUE(game);
    game->settings().remoteadmin = true;
    game->settings().adminpassword = "admin";
    game->settings().devpassword = "dev";
    game->setServerPassword("door");
    wire_World_setMaxConnections(game->world(), 1);
    const wire_AddressRecord at = address(transportName(), std::string("*:") + port);
    ASSERT_TRUE(wire_World_listen(game->world(), &at)) << transportName() << " " << port;
    std::ofstream(ready) << "listening\n";
    u_WeakPtr<wire_Observer> client;
    bool seen = false;
    const bool ended = frames(*game, [&] {
        if (client.isDead()) {
            if (seen) return true;
            if (u_RefPtr<wire_Observer> o = game->accept(at)) {
                game->addObserver(o.get());
                client = u_WeakPtr<wire_Observer>(o.get());
            }
            return false;
        }
        if (client->getStatus() == 0x04000000) seen = true;
        return seen && !(client->getStatus() & 0x0C000000);
    });
    EXPECT_TRUE(ended);
    game->close();
    std::ofstream(ready + ".log") << log.text();
}

TEST_P(MessagePeers, AJoinPasswordAndLoginsGuardTheServer) {
    const char* transport = GetParam();
    static int pairs = 0;
    const std::string port = std::to_string(40000 + (plat::processId() * 7 + 131 * ++pairs) % 9000);
    ScratchFolder scratch("tvxmsgguard");
    const std::string ready = scratch.file("ready.txt");
    setenv("VORN_MSG_PORT", port.c_str(), 1);
    setenv("VORN_MSG_TRANSPORT", transport, 1);
    setenv("VORN_MSG_READY", ready.c_str(), 1);
    plat::Process server;
    const std::string command =
        childTestCommand(std::string(VORN_BIN_DIR) + "/tvx_game_tests", "--gtest_filter=MessagePeer.GuardedServer");
    const bool started = plat::startProcess(command.c_str(), server) == 0;
    unsetenv("VORN_MSG_PORT");
    unsetenv("VORN_MSG_TRANSPORT");
    unsetenv("VORN_MSG_READY");
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitForLine(ready, "listening"));
    std::vector<int32_t> levels;
    int refusedError = 0;
    {
        LogFile log("tvxmsgguardclient");
        auto game = networked(false, transport);
        ASSERT_TRUE(game);
        const wire_AddressRecord at =
            address(transport, std::string(std::strcmp(transport, "udp") == 0 ? "127.0.0.1:" : "localhost:") + port);
        auto join = [&](const char* password) {
            wire_World_setPassword(game->world(), password);
            u_RefPtr<wire_Observer> link = game->connect(at);
            if (!link) return link;
            wire_Observer_useClientConnectionSequence(link->observer());
            game->addObserver(link.get());
            frames(*game, [&] { return link->getStatus() == 0x04000000 || (link->getStatus() & 0xF0000000); });
            return link;
        };
        u_RefPtr<wire_Observer> wrong = join("wrong");
        ASSERT_TRUE(wrong);
        EXPECT_NE(wrong->getStatus(), 0x04000000u);
        refusedError = wire_Observer_getError(wrong->observer());
        game->delObserver(wrong.get());
        wrong.reset();
        frames(*game, [&] { return !wire_World_hasObservers(game->world()); });
        u_RefPtr<wire_Observer> link = join("door");
        ASSERT_TRUE(link);
        ASSERT_EQ(link->getStatus(), 0x04000000u);
        game->setServerLink(link.get());
        for (const char* password : {"admin", "dev"}) {
            frames(*game, [&] { return game->loginChallenged(); });
            const int32_t before = game->accessLevel();
            game->sendLogin(password);
            frames(*game, [&] { return game->accessLevel() != before; });
            levels.push_back(game->accessLevel());
        }
        wire_Observer_disconnect(link->observer());
        int exitCode = -1;
        frames(*game, [&] { return !wire_World_hasObservers(game->world()) || plat::processEnded(server, exitCode); });
        link.reset();
        game->close();
    }
    plat::waitProcess(server);
    const std::string serverLog = readText(ready + ".log");
    EXPECT_EQ(refusedError, 128) << serverLog;
    EXPECT_EQ(levels, (std::vector<int32_t>{2, 3})) << serverLog;
    EXPECT_EQ(count(serverLog, "Admin access granted"), 1u) << serverLog;
    EXPECT_EQ(count(serverLog, "Developer access granted"), 1u) << serverLog;
}

INSTANTIATE_TEST_SUITE_P(Transports, MessagePeers, ::testing::Values("local", "udp"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

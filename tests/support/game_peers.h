#pragma once
// The game's two-process tests: a peer test of the game's test binary run
// as a child (its pair's port, scratch folder and parent pid passed through
// its environment, its readiness a line in a file), the address of either
// side, frames until what a side waits for holds, the clients a server
// serves until they leave, a client's link kept while it connects, and its
// leaving. Every wait ends on what it sees, bounded only for a hung peer.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "tests/support/child_tests.h"
#include "tvx/framework/tests/peer_waits.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/rules/tests/message_doubles.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace game_peers {

// An observer's status once its peer is connected; the bits that stay set
// while it is connected or only quiet for a while (a loaded peer can be, for
// seconds), and while it is still connecting too.
constexpr unsigned kConnected = 0x04000000;
constexpr unsigned kStillConnected = 0x0C000000, kStillJoining = 0x0E000000;

// What a pair tells its child; null outside a pair.
inline const char* pairPort() { return std::getenv("VORN_PAIR_PORT"); }
inline const char* pairFolder() { return std::getenv("VORN_PAIR_FOLDER"); }
inline const char* pairParent() { return std::getenv("VORN_PAIR_PARENT"); }
inline std::string readyFile(const std::string& folder) { return folder + "/ready.txt"; }

// The child's word that it listens.
inline void announceReady() { std::ofstream(readyFile(pairFolder())) << "listening\n"; }

// An address record of the application, kept with its texts ("*:N" to
// listen, "localhost:N" or "127.0.0.1:N" to connect).
class PeerAddress {
public:
    PeerAddress(const char* app, const char* transport, std::string where)
        : app_(app), transport_(transport), where_(std::move(where)) {}
    PeerAddress(const PeerAddress&) = delete;
    PeerAddress& operator=(const PeerAddress&) = delete;
    const wire_AddressRecord* get() {
        record_ = wire_AddressRecord{app_.c_str(), "x", transport_.c_str(), where_.c_str(), nullptr, nullptr, nullptr};
        return &record_;
    }

private:
    std::string app_, transport_, where_;
    wire_AddressRecord record_{};
};

// The peer test `test` of the game's test binary in a child, in `folder`'s
// keeping (its ready file, whatever it writes there), with a port of its
// own and the further settings in its environment (which may name the
// pair's own: a second client is given its server's port). Waited for at
// the latest when this goes.
class PeerProcess {
public:
    PeerProcess(const std::string& test, const std::string& folder,
                std::initializer_list<std::pair<const char*, std::string>> settings = {})
        : folder_(folder) {
        static int pairs = 0;
        port_ = std::to_string(30000 + (plat::processId() * 13 + 7919 * ++pairs) % 20000);
        std::remove(readyFile(folder_).c_str());
        std::vector<const char*> set = {"VORN_PAIR_PORT", "VORN_PAIR_FOLDER", "VORN_PAIR_PARENT"};
        setenv("VORN_PAIR_PORT", port_.c_str(), 1);
        setenv("VORN_PAIR_FOLDER", folder_.c_str(), 1);
        setenv("VORN_PAIR_PARENT", std::to_string(plat::processId()).c_str(), 1);
        for (const auto& [key, value] : settings) {
            setenv(key, value.c_str(), 1);
            set.push_back(key);
            if (std::string(key) == "VORN_PAIR_PORT") port_ = value;
        }
        const std::string command =
            childTestCommand(std::string(VORN_BIN_DIR) + "/tvx_game_tests", "--gtest_filter=" + test);
        started_ = plat::startProcess(command.c_str(), process_) == 0;
        for (const char* key : set) unsetenv(key);
    }
    ~PeerProcess() {
        if (started_) wait();
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Started and listening (false when it failed or hung first).
    bool ready() const { return started_ && waitForLine(readyFile(folder_), "listening"); }
    const std::string& port() const { return port_; }
    // Its exit code.
    int wait() {
        started_ = false;
        return plat::waitProcess(process_);
    }

private:
    std::string folder_, port_;
    plat::Process process_;
    bool started_ = false;
};

// Frames until done() holds (true) or the peer counts as hung (false).
template <class Frame, class Done>
bool framesUntil(Frame frame, Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
    while (std::chrono::steady_clock::now() < until) {
        frame();
        if (done()) return true;
    }
    return false;
}

// A game the test makes itself, constructed, on the application's transport
// at 10 ms a tick; null when it does not construct.
template <class Game>
u_RefPtr<Game> networked(Game* made, const char* app, const char* transport = "local") {
    auto game = u_RefPtr<Game>::adopt(made);
    if (!game->construct()) return {};
    wire_World_initNetworkTransports(game->world(), app, transport);
    wire_World_setTimer(game->world(), 0.01, true);
    return game;
}

// A game whose players are the test's to make: the rules' binding of a
// client's controller to a player is left out, the controller kept as it
// arrives.
class OwnPlayersGame : public MessageGame {
public:
    using MessageGame::MessageGame;
    void objectAdded(u_RefPtr<wire_Object> object) override { qx_Game::objectAdded(object); }
};

// A frame of a game the test made itself: its update, then the sleep to
// the next network tick.
inline auto gameFrame(tvx_Game& game) {
    return [&game] {
        game.update();
        wire_World_sleep(game.world());
    };
}

// A server's listening address at the pair's port, for at most `most`
// clients.
inline bool listenAt(tvx_Game& game, PeerAddress& at, int most = 1) {
    wire_World_setMaxConnections(game.world(), most);
    return wire_World_listen(game.world(), at.get());
}

// The clients a server serves: accepted while fewer than `most` came.
class ServedClients {
public:
    ServedClients(tvx_Game& game, PeerAddress& at, size_t most = 1) : game_(game), at_(at), most_(most) {}
    // Takes a client that is waiting; each frame.
    void accept() {
        if (clients_.size() >= most_) return;
        if (u_RefPtr<wire_Observer> o = game_.accept(*at_.get())) {
            game_.addObserver(o.get());
            clients_.emplace_back(o.get());
        }
    }
    // How many came; whether one of them is connected now.
    size_t came() const { return clients_.size(); }
    bool connected(size_t i = 0) const {
        return i < clients_.size() && !clients_[i].isDead() && clients_[i]->getStatus() == kConnected;
    }
    // Some came and every one has gone (none is still joining or joined).
    bool allGone() const {
        if (clients_.empty()) return false;
        for (const auto& c : clients_)
            if (!c.isDead() && (c->getStatus() & kStillJoining)) return false;
        return true;
    }
    wire_Observer* client(size_t i = 0) const { return i < clients_.size() ? clients_[i].get() : nullptr; }

private:
    tvx_Game& game_;
    PeerAddress& at_;
    size_t most_;
    std::vector<u_WeakPtr<wire_Observer>> clients_;
};

// A client's link to the pair's server, made again while the server does
// not listen yet or refused a client that came too early.
class PeerLink {
public:
    PeerLink(tvx_Game& game, PeerAddress& at) : game_(game), at_(at) {}
    // Whether it is connected now; connects again while it is not joining.
    bool connected() {
        if (!link_ || !(link_->getStatus() & kStillJoining)) {
            if (link_) game_.delObserver(link_.get());
            link_ = game_.connect(*at_.get());
            if (!link_) return false;
            wire_Observer_useClientConnectionSequence(link_->observer());
            game_.addObserver(link_.get());
        }
        return link_->getStatus() == kConnected;
    }
    wire_Observer* observer() const { return link_.get(); }
    // Says goodbye and runs frames until the server has let it go.
    template <class Frame>
    void leave(Frame frame) {
        if (link_) wire_Observer_disconnect(link_->observer());
        framesUntil(frame, [&] { return !wire_World_hasObservers(game_.world()); });
        link_.reset();
    }

private:
    tvx_Game& game_;
    PeerAddress& at_;
    u_RefPtr<wire_Observer> link_;
};

// The controller a joining client made for itself, null until it has.
template <class Game>
tvx_PlayerController* localController(Game& game) {
    for (tvx_PlayerController* c : game.template objectsOf<tvx_PlayerController>())
        if (c->isLocal()) return c;
    return nullptr;
}

}  // namespace game_peers

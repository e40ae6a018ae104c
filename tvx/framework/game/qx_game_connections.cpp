// How the game object takes part in the network: a server listens, accepts
// one connection a frame and refuses banned names; connections coming and
// going are told in the message table's words; pause, resume and reset go
// from the server to its clients.
#include <algorithm>
#include <cctype>
#include <string_view>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/game/qx_client.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/url.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/character_model.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_observer.h"

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A message text with its one text argument: the name goes in as text at the
// first "%s" ("%%" is a percent sign), so a peer's name is never read as a
// format.
std::string withName(const char* text, const char* name) {
    std::string out;
    bool placed = false;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else if (!placed && p[0] == '%' && p[1] == 's') {
            out += name;
            placed = true;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string observerName(wire_Observer* observer, int size) {
    std::vector<char> name(size_t(size), '\0');
    wire_Observer_getName_pchar_int(observer->observer(), name.data(), size);
    name.back() = '\0';
    return name.data();
}

// The peer goodbye a client shows for the error its connection ended with;
// null for an error without one of its own.
const char* goodbyeKey(int error) {
    switch (error) {
        case 10053: return "MSG_CONN_ABORTED";
        case 128: return "MSG_INVALID_PASSWORD";
        case 10054: return "MSG_CONN_RESET";
        case 10061: return "MSG_CONN_REFUSED";
        case 10068: return "MSG_SERVER_FULL";
        default: return nullptr;
    }
}

}  // namespace

const char* qx_Game::getMessageText(const char* key) {
    int32_t kind = 0;
    v_GODValue value{};
    if (key && messageTable_.lookup(&kind, &value, key) && kind >= kGodIdentifier && value.text) return value.text;
    return "";
}

bool qx_Game::startServer() {
    server_ = true;
    wire_World_listen(world(), &address_);
    return true;
}

bool qx_Game::startClient() {
    server_ = false;
    address_.set((std::string(getPrefix()) + "://localhost").c_str());
    return true;
}

wire_Observer* qx_Game::createObserver() {
    auto* client = new qx_Client(this);
    if (client->isBound()) return client;
    delete client;
    return nullptr;
}

void qx_Game::acceptConnections() {
    if (wire_World_isGamePaused(world())) return;
    u_RefPtr<wire_Observer> observer = accept(address_);
    if (!observer) return;
    std::string name = observerName(observer.get(), 256);
    if (isBanned(name.c_str())) {
        wire_Observer_setGoodbye_pcchar(observer->observer(), getMessageText("MSG_BAN_REFUSE2"));
        wire_Observer_disconnect(observer->observer());
        slog("%s", withName(getMessageText("MSG_BAN_REFUSE"), name.c_str()).c_str());
    } else {
        addObserver(observer.get());
    }
}

void qx_Game::observerAdded(wire_Observer* observer) {
    if (server_) {
        wire_Observer_enableIncomingBandwidthMonitor_bool(observer->observer(), true);
        std::string name = observerName(observer, 128);
        printMessage(1, 0, withName(getMessageText("MSG_CONN_RECEIVED"), name.c_str()).c_str());
    } else {
        slog("%s", getMessageText("MSG_CONNECTED"));
    }
    wire_World::observerAdded(observer);
}

void qx_Game::observerDeleted(wire_Observer* observer) {
    if (server_) {
        slog("%s", getMessageText("MSG_CLIENT_DISCONNECTED"));
    } else {
        if (const char* key = goodbyeKey(wire_Observer_getError(observer->observer())))
            wire_Observer_setPeerGoodbye_pcchar(observer->observer(), getMessageText(key));
        else
            printMessage(1, 0, getMessageText("MSG_DISCONNECTED"));
        wire_World_resumeGame(world(), true);
    }
    if (serverConnection_.get() == observer) serverConnection_.reset();
    wire_World::observerDeleted(observer);
}

std::string qx_Game::messageWithName(const char* text, const char* name) { return withName(text, name); }

bool qx_Game::isBanned(const char* name) {
    if (!name) return false;
    u_APIClock<kClockGame>& clock = gameClock();
    u_Time now = clock.sample();
    bool banned = false;
    for (auto it = timedBans_.begin(); it != timedBans_.end();) {
        u_Time left = it->expiry - now;
        double seconds = left >= 0xC0000000u ? -1.0 : double(left) * clock.secondsPerTick;
        if (seconds <= 0) {
            it = timedBans_.erase(it);
            continue;
        }
        if (sameName(it->name, name)) {
            banned = true;
            break;
        }
        ++it;
    }
    if (banned) return true;
    return std::any_of(banList_.begin(), banList_.end(), [name](const std::string& n) { return sameName(n, name); });
}

void qx_Game::ban(const char* name) {
    if (!name || !*name || isBanned(name)) return;
    banList_.push_back(name);
}

void qx_Game::tempBan(const char* name, float seconds) {
    if (!name || !*name || isBanned(name)) return;
    u_APIClock<kClockGame>& clock = gameClock();
    // Held to the longest time the game clock's ticks count ahead (more
    // would count as run out already); none, a negative or no number runs
    // out at once.
    double ticks = double(seconds) * clock.ticksPerSecond;
    ticks = ticks > 0 ? std::min(ticks, double(0xBFFFFFFFu)) : 0.0;
    timedBans_.push_back({name, u_Time(uint32_t(clock.sample()) + uint32_t(ticks))});
}

void qx_Game::getObservers(std::vector<u_RefPtr<wire_Observer>>& list) {
    for (void* at = wire_World_observersBegin(world()); at != wire_World_observersEnd(world());
         at = wire_World_observersNext(world(), at))
        if (wire_Observer* observer = getObserverAt(at)) list.emplace_back(observer);
}

void qx_Game::onPauseGameRequest(wire_Observer*) {
    if (!server_) wire_World_pauseGame(world());
}

void qx_Game::onResumeGameRequest(wire_Observer*) {
    if (!server_) wire_World_resumeGame(world(), false);
}

void qx_Game::onResetGameRequest(wire_Observer*) {
    if (!server_) resetGame();
}

void qx_Game::_pauseGame() {
    if (server_) requestRemotePauseGame();
    wire_World::_pauseGame();
}

void qx_Game::_resumeGame() {
    if (server_) requestRemoteResumeGame();
    wire_World::_resumeGame();
}

void qx_Game::resetGame() {
    if (server_) requestRemoteResetGame();
    scene_.reset();
    camera_.reset();
    characterModels_.clear();
    wire_World::resetGame();
}

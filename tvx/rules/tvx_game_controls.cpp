// The operations behind the console's connection and game controls:
// connecting, leaving, pausing, the bandwidth, and the client's lines that
// go to its server.
#include <cstdio>
#include <cstring>
#include <string>

#include "tvx/rules/tvx_game.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_observer.h"
#include "vorn2/wire_world.h"

namespace {

int32_t bandwidth(int32_t value) { return value < 1000 ? 1000 : value > 1000000 ? 1000000 : value; }

}  // namespace

bool tvx_Game::setBandwidthIn(int32_t value) {
    settings_.bandwidthin = bandwidth(value);
    applyBandwidth(settings_.bandwidthin, settings_.bandwidthout);
    return true;
}

bool tvx_Game::setBandwidthOut(int32_t value) {
    settings_.bandwidthout = bandwidth(value);
    applyBandwidth(settings_.bandwidthin, settings_.bandwidthout);
    return true;
}

void tvx_Game::applyConnectionLimit(int32_t count) { wire_World_setMaxConnections(world(), count); }

void tvx_Game::applyBandwidth(int32_t in, int32_t out) { wire_World_setBandwidth(world(), in, out); }

bool tvx_Game::pauseGame() {
    wire_World_pauseGame(world());
    return true;
}

bool tvx_Game::resumeGame() {
    wire_World_resumeGame(world(), false);
    return true;
}

void tvx_Game::reloadScripts() { compileScripts(); }

namespace {

// Exactly the loopback host or address: no port, nothing else.
bool isLoopback(const char* where) {
    return where && (std::strcmp(where, tvx_Game::kLoopbackHost) == 0 || std::strcmp(where, "127.0.0.1") == 0);
}

}  // namespace

bool tvx_Game::connect(const char* address) {
    if (address) {
        URL parsed(address);
        const char* scheme = parsed.scheme && *parsed.scheme ? parsed.scheme : getPrefix();
        // A background server listens on the local transport only: the
        // loopback host is reached through it unless a transport is named.
        const char* transport = parsed.transport && *parsed.transport ? parsed.transport
                                : isLoopback(parsed.address)               ? "local"
                                                                           : "udp";
        char text[256];
        const int n = parsed.address && *parsed.address
                          ? std::snprintf(text, sizeof text, "%s://@%s::%s", scheme, transport, parsed.address)
                          : -1;
        // An address cut to fit would be another address.
        if (n < 0 || size_t(n) >= sizeof text) {
            slog("%s", getMessageText("MSG_INVALID_ADDRESS"));
            return false;
        }
        setAddress(text);
    }
    if (!serverConnection_.isDead()) {
        reconnectPending_ = true;
        disconnect();
        return true;
    }
    slog("%s", getMessageText("MSG_CONNECTING"));
    if (isLoopback(qx_Game::address().address)) {
        // One that runs is joined, this client's own too: while it holds
        // the lock no other can run beside it.
        if (!serverProcessRunning() && !startServerProcess(nullptr)) return true;
    } else {
        stopServerProcess();
    }
    connectStarted_ = true;
    if (openServerConnection()) {
        disconnected_ = false;
        return true;
    }
    const char* where = qx_Game::address().address;
    if (where && *where)
        slog("%s", messageWithName(getMessageText("MSG_COULDNT_CONNECT_TO"), where).c_str());
    else
        slog("%s", getMessageText("MSG_COULDNT_CONNECT"));
    return true;
}

bool tvx_Game::disconnect() {
    if (serverConnection_.isDead()) return false;
    delObserver(serverConnection_.get());
    return true;
}

bool tvx_Game::endGame() {
    if (!serverConnection_.isDead()) {
        wire_Observer_setGoodbye_pcchar(static_cast<wire_ObserverRef*>(serverConnection_->engine), "You Quitter.");
        disconnect();
    }
    stopServerProcess();
    return true;
}

bool tvx_Game::forwardCommand(const char* line) {
    if (!client_ || !joined_ || !line) return false;
    // A client's one observer is its server.
    broadcastBufferCommand(26, reinterpret_cast<const uint8_t*>(line), int32_t(std::strlen(line)));
    return true;
}

// Starting the server and the client, and the game's object factory.
#include <cstring>
#include <string>

#include "tvx/rules/class_ids.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_object_factory.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

void tvx_Game::setListenAddress() {
    std::string text = getPrefix();
    text += "://";
    const size_t hostStart = text.size();
    text += settings_.host.empty() ? std::string("*") : settings_.host;
    if (text.find(':', hostStart) == std::string::npos) text.append(":").append(kDefaultPort);
    setAddress(text.c_str());
}

bool tvx_Game::shareLoopbackMailslot() {
    // The world picks its transports by name within the list.
    const std::string transports = options().getString("tp");
    const char* at = address().address;
    const char* port = at ? std::strrchr(at, ':') : nullptr;
    if (transports.find("local") == std::string::npos || !port || std::strcmp(port + 1, kDefaultPort) != 0) return true;
    if (processLock_.acquire(serverLockName().c_str())) return true;
    if (transports.find("udp") == std::string::npos) {
        slog("^1A background server already serves the local transport on port %s: no transport left", kDefaultPort);
        return false;
    }
    slog("^1A background server already serves the local transport on port %s: serving over udp", kDefaultPort);
    setAddress((std::string(getPrefix()) + "://@udp::" + at).c_str());
    return true;
}

bool tvx_Game::startServer() {
    setListenAddress();
    setServerPassword(settings_.spassword.c_str());
    if (!process_ && !shareLoopbackMailslot()) return false;
    return qx_Game::startServer();
}

bool tvx_Game::startClient() {
    if (!qx_Game::startClient()) return false;
    Engine_set(Engine_GetEngine(), 17, 0.0);
    return true;
}

wire_ObjectFactory* tvx_Game::createObjectFactory() {
    auto* factory = new tvx_ObjectFactory;
    // What clients send a server: text messages, their controllers and
    // their command messages.
    static const int kFromClients[] = {kFrameworkMessageClassId, kPlayerControllerClassId, kCommandMessageClassId, 0};
    if (server_) factory->setTypeFilter(kFromClients, false);
    return factory;
}

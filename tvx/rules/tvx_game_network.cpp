// Starting the server and the client, and the game's object factory.
#include <string>

#include "tvx/rules/class_ids.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_object_factory.h"
#include "vorn2/engine.h"

void tvx_Game::setListenAddress() {
    std::string text = getPrefix();
    text += "://";
    const size_t hostStart = text.size();
    text += settings_.host.empty() ? std::string("*") : settings_.host;
    if (text.find(':', hostStart) == std::string::npos) text.append(":").append(kDefaultPort);
    setAddress(text.c_str());
}

bool tvx_Game::startServer() {
    setListenAddress();
    setServerPassword(settings_.spassword.c_str());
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

// Joining and leaving: the game's client for every connection, the
// server's greeting, what a joining player is given and what a server does
// when a connection goes.
#include <string>
#include <vector>

#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/rules/messages/message_texts.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_observer.h"
#include "vorn2/wire_world.h"

namespace {

// The engine sends no more of a greeting than this.
constexpr size_t kGreetingLength = 224;

}  // namespace

std::string tvx_Game::serverGreeting() const {
    std::string text = stockData_ ? "stock " : "modified ";
    text += " server\n";
    for (const std::string* line : {&settings_.greeting1, &settings_.greeting2, &settings_.greeting3,
                                    &settings_.greeting4})
        text += *line + "\n";
    // A cut inside a line would show half of it.
    if (text.size() > kGreetingLength) {
        const size_t end = text.rfind('\n', kGreetingLength - 1);
        text.resize(end == std::string::npos ? kGreetingLength : end + 1);
    }
    return text;
}

bool tvx_Game::setServerPassword(const char* text) {
    settings_.spassword = text ? text : "";
    if (server_) wire_World_setPassword(world(), settings_.spassword.c_str());
    return true;
}

wire_Observer* tvx_Game::createObserver() {
    auto* client = new tvx_Client(this);
    if (!client->isBound()) {
        delete client;
        return nullptr;
    }
    if (server_) wire_Observer_setGreeting_pcchar(client->observer(), serverGreeting().c_str());
    if (client_) wire_Observer_useClientConnectionSequence(client->observer());
    return client;
}

void tvx_Game::observerAdded(wire_Observer* observer) {
    qx_Game::observerAdded(observer);
    if (client_) {
        for (const char* name : {"r_render_chr", "r_render_sky", "r_render_triedges", "r_render_ss", "r_render_shadows"})
            console_.executeValue(name, 1.0f);
        // The local player's controller, which the world sends to the
        // server, and its first-person camera, which stays here.
        auto controller = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController(settings_.playername, true));
        if (controller->isBound()) {
            giveObject(u_RefPtr<wire_Object>(controller.get()));
            auto camera = u_RefPtr<tvx_FPCamera>::adopt(new tvx_FPCamera(nullptr, "Camera", controller.get(), true));
            if (camera->isBound()) {
                wire_Object_setNonSynchronized(camera->object());
                giveObject(u_RefPtr<wire_Object>(camera.get()));
            }
        }
        joined_ = true;
        // The server this client started makes it its administrator.
        if (serverProcessRunning_) broadcastBufferCommand(17, nullptr, 0);
        // The level's script once, at the first connection.
        if (!settings_.play.empty()) {
            const std::string line = "exec_script " + settings_.play;
            settings_.play.clear();
            executeCommand(line.c_str());
        }
        return;
    }
    if (!server_ || refuseKeptOutHost(observer)) return;
    if (tvx_Client* client = clientOf(observer); client && !client->hasAccess(tvx_Client::kPlayerAccess))
        client->setAccessLevel(tvx_Client::kPlayerAccess);
    wire_Observer_enablePingMonitor_bool(observer->observer(), true);
    if (!stockData_) sendBufferCommand(observer, 25, nullptr, 0);
    if (!rules_) {
        wire_Observer_setGoodbye_pcchar(observer->observer(), getMessageText("MSG_NO_RULES"));
        wire_Observer_disconnect(observer->observer());
        return;
    }
    sendLoginChallenge(observer);
}

void tvx_Game::observerDisconnecting(wire_Observer* observer) {
    tvx_Client* client = server_ ? clientOf(observer) : nullptr;
    if (tvx_Player* player = client ? client->player() : nullptr) {
        std::vector<wire_Observer*> everyone;
        for (const u_WeakPtr<wire_Object>& p : players_)
            if (tvx_Client* other = p.isDead() ? nullptr : clientOfPlayer(p.get())) everyone.push_back(other);
        sendPlayerIndexMessage(2, player, everyone);
        logClientEvent(observer, getMessageText("MSG_LEFT"));
    }
    qx_Game::observerDisconnecting(observer);
}

void tvx_Game::observerDeleted(wire_Observer* observer) {
    if (server_ && observer) logins_.forget(uint32_t(wire_Observer_getId(observer->observer())));
    qx_Game::observerDeleted(observer);
    if (client_) {
        loginChallenged_ = false;
        accessLevel_ = tvx_Client::kPlayerAccess;
        joined_ = false;
        // The server's own words, without what a terminal would act on.
        const char* goodbye = observer ? wire_Observer_getPeerGoodbye(observer->observer()) : nullptr;
        if (rules_) rules_->onObserverLeft(goodbye);
        if (goodbye && *goodbye) printMessage(1, 0, chatLine(goodbye).c_str());
        stopServerProcess();
        // A client has one server link: this was it.
        connectStarted_ = false;
        disconnected_ = true;
        populatePending_ = true;
        // The local player's objects go with the link, and every other
        // object this process made for the world.
        std::vector<u_RefPtr<wire_Object>> own;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (wire_Object* o = getObject(i); o && !o->isDead() && wire_Object_isLocal(o->object())) own.emplace_back(o);
        if (tvx_PlayerController* controller = localController()) own.emplace_back(controller);
        if (tvx_FPCamera* camera = viewCamera()) own.emplace_back(camera);
        for (u_RefPtr<wire_Object>& o : own)
            if (!o->isDead()) o->destroy();
        localController_.reset();
    }
}

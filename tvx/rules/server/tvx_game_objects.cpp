// The game's bookkeeping of the objects that enter and leave the world: the
// players list, on a server the binding of a client's controller, and on a
// client the local player's controller and private player.
#include <algorithm>

#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/rules/class_ids.h"
#include "tvx/rules/server/client_controller.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tvx_game.h"

void tvx_Game::objectAdded(u_RefPtr<wire_Object> object) {
    qx_Game::objectAdded(object);
    wire_Object* o = object.get();
    if (!o) return;
    if (auto* player = dynamic_cast<tvx_Player*>(o)) {
        dropDeadPlayers();
        players_.emplace_back(player);
        if (server_) {
            player->setScene(dynamic_cast<tvx_Scene*>(getScene()));
            if (tvx_Client* client = clientOfPlayer(player)) logClientEvent(client, getMessageText("MSG_JOIN"));
        }
    } else if (client_ && o->getTypeId() == kPrivatePlayerClassId) {
        localPrivatePlayer_ = dynamic_cast<tvx_PrivatePlayer*>(o);
    } else if (client_ && o->getTypeId() == kPlayerControllerClassId) {
        // Only this process's own: a controller a server sends (a computer
        // opponent's) is some other player's.
        auto* controller = dynamic_cast<tvx_PlayerController*>(o);
        if (!controller || !controller->isLocal()) return;
        if (localController_ && localController_.get() != controller && !localController_->isDead())
            localController_->destroy();
        localController_ = controller;
    } else if (o->getTypeId() == kPlayerControllerClassId && server_) {
        tvx_Client* client = clientOf(o->getOwner());
        if (!client) return;
        // One controller per client, and one that has not moved yet: a
        // client cannot bring a player in mid-stride or play two.
        wire_Object* held = client->controller();
        if ((held && held != o) || !acceptsNewController(o)) {
            logClientEvent(client, "Refused: a second or moved player controller");
            client->disconnect();
            o->destroy();
            return;
        }
        client->setController(o);
        client->setScene(getScene());
        if (rules_) rules_->onObjectAdded(client);
    }
}

void tvx_Game::objectDeleted(u_RefPtr<wire_Object> object) {
    wire_Object* o = object.get();
    if (o && o == localPrivatePlayer_.get()) {
        localPrivatePlayer_.reset();
        if (localController_) {
            localController_->privatePlayer.reset();
            localController_->player.reset();
        }
    }
    if (o && o == localController_.get()) localController_.reset();
    if (dynamic_cast<tvx_Player*>(o)) removePlayer(o);
    qx_Game::objectDeleted(object);
}

bool tvx_Game::acceptsNewController(wire_Object* controller) {
    if (pendingOperation() == kLoadOperation) return true;
    auto* controls = dynamic_cast<tvx_ClientController*>(controller);
    return controls && controls->isMoveQueueIdle();
}

void tvx_Game::removePlayer(wire_Object* player) {
    std::erase_if(players_, [&](const u_WeakPtr<wire_Object>& p) { return p.isDead() || p.get() == player; });
}

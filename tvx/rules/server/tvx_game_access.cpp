// Access levels: a server keeps each connection's in its client, a client
// the level its server granted; the server's checked commands ask here and
// refuse with a notice to the player and a log line.
#include "tvx/players/tvx_player.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tvx_game.h"

bool tvx_Game::hasAccess(wire_Observer* sender, int32_t level) {
    if (server_) return !sender || senderAccessLevel(sender) >= level;
    return accessLevel_ >= level;
}

// Anything but a game's client has no rights of its own.
int32_t tvx_Game::senderAccessLevel(wire_Observer* sender) {
    tvx_Client* client = clientOf(sender);
    return client ? client->accessLevel() : tvx_Client::kNoAccess;
}

void tvx_Game::refuseAccess(wire_Observer* sender, int32_t level) {
    if (!sender || (level != tvx_Client::kAdminAccess && level != tvx_Client::kDeveloperAccess)) return;
    const bool admin = level == tvx_Client::kAdminAccess;
    sendIndexMessage(sender, admin ? 4 : 5);
    logClientEvent(sender, getMessageText(admin ? "MSG_ADMIN_ACCESS" : "MSG_DEV_ACCESS"));
}

bool tvx_Game::setSenderCheat(wire_Observer* sender, uint32_t bit, CheatChange change) {
    tvx_Client* client = clientOf(sender);
    tvx_Player* player = client ? client->player() : nullptr;
    if (!player) return false;
    return player->setCheat(bit, change == kToggleCheat ? -1 : change == kSetCheat ? 1 : 0);
}

#pragma once
// The real game's answers to what message delivery and the command
// dispatcher ask: the player of a connection, a player's name, team and
// type texts from the player record, the local player's controller and the
// view camera. What belongs to parts not built (the use menu, the player
// model's acts) answers as for an object that has none.
#include "tvx/rules/messages/message_services.h"

class tvx_Game;

class tvx_GameServices : public tvx_MessageServices {
public:
    explicit tvx_GameServices(tvx_Game& game) : game_(game) {}

    // A server's connection: its client's player. A client's link to its
    // server: the local player.
    wire_Object* playerOf(wire_Observer* observer) override;
    std::string playerName(wire_Object* player) override;
    int32_t playerTeam(wire_Object* player) override;
    std::string playerTypeText(wire_Object* player, int which) override;
    bool canSpeakTo(wire_Object* speaker, wire_Object* listener) override;
    void commandAcknowledged(wire_Observer* observer, int32_t acknowledgementId) override;
    bool useTarget(wire_Observer* observer, uint8_t entry) override;
    tvx_ViewKick* currentViewKick() override;
    bool teleportLocalPlayer(const vec3& position, const vec3& velocity, uint16_t value) override;
    bool playAct(wire_Object* model, int32_t act) override;
    bool stopAct(wire_Object* model) override;

private:
    tvx_Game& game_;
};

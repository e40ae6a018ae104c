#pragma once
// What message delivery and the command dispatcher ask of the parts of the
// game built above them: the connections' clients and their players, the
// rules, the local player's controller and camera, the player models. Those
// classes answer through this one seam, which the game holds; a game that
// holds none yet sends no message that needs a player and runs no command
// that needs one of those parts.
#include <cstdint>
#include <string>

#include "tvx/framework/vec3.h"

class wire_Object;
class wire_Observer;

// The two kick values of a first-person view camera.
struct tvx_ViewKick {
    float side = 0.0f;
    float pitch = 0.0f;
};

class tvx_MessageServices {
public:
    virtual ~tvx_MessageServices() = default;

    // ---- connections and players
    // The player of a connection's client; null without one.
    virtual wire_Object* playerOf(wire_Observer* observer) = 0;
    // A player's replicated name and team number.
    virtual std::string playerName(wire_Object* player) = 0;
    virtual int32_t playerTeam(wire_Object* player) = 0;
    // The texts a player's type has of its own: "suicide_message" (which
    // 0) and "frag_message" (which 1); empty when it has none.
    virtual std::string playerTypeText(wire_Object* player, int which) = 0;

    // ---- the rules
    virtual bool canSpeakTo(wire_Object* speaker, wire_Object* listener) = 0;
    virtual void commandAcknowledged(wire_Observer* observer, int32_t acknowledgementId) = 0;

    // ---- the players' controllers, cameras and models
    // A connection's player uses its controller's current use target with
    // the menu entry; false when it has no live controller or target.
    virtual bool useTarget(wire_Observer* observer, uint8_t entry) = 0;
    // The kicks of the game's current view camera; null without one that
    // holds them.
    virtual tvx_ViewKick* currentViewKick() = 0;
    // Teleports the local player's controller; false without one.
    virtual bool teleportLocalPlayer(const vec3& position, const vec3& velocity, uint16_t value) = 0;
    // Plays or stops an act of a player model; false for an object that
    // is none.
    virtual bool playAct(wire_Object* model, int32_t act) = 0;
    virtual bool stopAct(wire_Object* model) = 0;
};

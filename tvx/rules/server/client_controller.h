#pragma once
// What a connection's client on the server asks of its player's controller:
// the player controller answers it. The client holds the controller as a
// replicated object and reaches these operations through this interface, so
// the server's view of a player needs nothing else of the controller class.
#include <cstdint>
#include <string>

#include "tvx/framework/quaternion.h"
#include "tvx/framework/vec3.h"

class tvx_Player;

class tvx_ClientController {
public:
    virtual ~tvx_ClientController() = default;

    // The controller's player; null when it has none or it is dead.
    virtual tvx_Player* getPlayer() = 0;
    // The player name and the ready byte of the replicated state (255: no
    // live player; else 1 while the primary fire is held by a dead or
    // inactive player).
    virtual std::string getPlayerName() = 0;
    virtual uint8_t getReadyValue() = 0;
    // The player type the client's "playermodel" asks for.
    virtual std::string getPlayerModelName() = 0;
    // The movement-command queue: whether it holds exactly the one zero
    // command of a controller that never moved, and the position of its
    // first entry.
    virtual bool isMoveQueueIdle() = 0;
    virtual vec3 getMoveQueuePosition() = 0;
    virtual Quaternion getViewRotation() = 0;
    // Consumes the commands left after the frame's movement step unapplied.
    virtual void flushMoveCommands() = 0;
    // Kills the player with no attacker and no direction.
    virtual void killPlayer() = 0;
};

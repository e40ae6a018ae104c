#pragma once
// A player controller stand-in for the server's view of a client: its
// player, name, ready byte, movement queue and view as a test sets them,
// and the calls the client makes noted.
#include <string>

#include "tvx/framework/object_binding.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/server/client_controller.h"

struct TestController : wire_Object, tvx_ClientController {
    TestController() {
        constructObject();
        u_Refcount_createUnlock(engine);
    }
    int getTypeId() override { return 0x49; }

    tvx_Player* getPlayer() override { return ownPlayer && !ownPlayer->isDead() ? ownPlayer : nullptr; }
    std::string getPlayerName() override { return name; }
    uint8_t getReadyValue() override { return ready; }
    std::string getPlayerModelName() override { return modelName; }
    bool isMoveQueueIdle() override { return idle; }
    vec3 getMoveQueuePosition() override { return position; }
    Quaternion getViewRotation() override { return view; }
    void flushMoveCommands() override { ++flushes; }
    void killPlayer() override { ++kills; }

    tvx_Player* ownPlayer = nullptr;
    std::string name = "Tester";
    std::string modelName = "player";
    uint8_t ready = 0;
    bool idle = true;
    vec3 position{1, 2, 3};
    Quaternion view{0, 0, 0, 1};
    int flushes = 0;
    int kills = 0;
};

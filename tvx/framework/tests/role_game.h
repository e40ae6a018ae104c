#pragma once
// A game object of one role, a server's or a client's, with the framework's
// frame and no display.
#include "tvx/framework/game/qx_game.h"

class RoleGame : public qx_Game {
public:
    explicit RoleGame(bool server) {
        server_ = server;
        client_ = !server;
    }
    bool createDisplay(int, int, int) override { return false; }
};

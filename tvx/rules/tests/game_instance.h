#pragma once
// One game object of this process made as the module makes it, for the
// benchmarks and fuzz targets that link the game's library without the
// module's exports; it ends with this object.
#include "tvx/framework/tools.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/refcount.h"

class GameInstance {
public:
    explicit GameInstance(const char* parameters) {
        Tools::init();
        auto* made = new tvx_Game;
        if (!made->isBound()) {
            delete made;
            return;
        }
        u_Refcount_ref(made->engine);
        game_ = made;
        if (!game_->init(parameters)) release();
    }
    ~GameInstance() {
        if (game_) game_->uninit();
        release();
    }
    GameInstance(const GameInstance&) = delete;
    GameInstance& operator=(const GameInstance&) = delete;

    tvx_Game* get() const { return game_; }

private:
    void release() {
        tvx_Game* game = game_;
        game_ = nullptr;
        if (game) u_Refcount_deref(game->engine);
    }
    tvx_Game* game_ = nullptr;
};

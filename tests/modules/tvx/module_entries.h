#pragma once
// The entry points the launcher calls in a test game module, around one
// game object of the module's class.
#include "tests/modules/tvx/module_trace.h"
#include "tvx/framework/game/qx_game.h"

#define MODULE_API extern "C" __attribute__((visibility("default")))

#define TVX_TEST_MODULE_ENTRIES(GameClass)                                  \
    namespace {                                                             \
    u_RefPtr<qx_Game> gGame;                                                \
    }                                                                       \
    MODULE_API const char* rules_init(const char* parameters) {             \
        auto* game = new GameClass;                                         \
        if (!game->isBound()) {                                             \
            delete game;                                                    \
            return nullptr;                                                 \
        }                                                                   \
        gGame = u_RefPtr<qx_Game>::adopt(game);                             \
        if (!gGame->init(parameters)) {                                     \
            trace("init failed");                                           \
            gGame.reset();                                                  \
            return nullptr;                                                 \
        }                                                                   \
        return gGame->getTitle();                                           \
    }                                                                       \
    MODULE_API int rules_run() { return gGame ? gGame->run() : 2; }         \
    MODULE_API void rules_uninit() {                                        \
        if (!gGame) return;                                                 \
        gGame->uninit();                                                    \
        gGame.reset();                                                      \
        trace("ended");                                                     \
        closeTrace();                                                       \
    }                                                                       \
    MODULE_API void rules_log(const char*) {}

// Taking the game apart: the world's destruction at the end of the run and
// its reset for a new game in the same process.
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/interface/qx_window.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/engine.h"
#include "vorn2/sound.h"
#include "vorn2/wire_world.h"

// preDestroy takes the game down in order: materials and settings while engine and window still
// stand, then the server process, the world's objects, the game's own handles, and last the base
// class and the desktop. resetGame keeps the game and renews only its sound, its rules and the
// base class's state.
void tvx_Game::preDestroy() {
    step("preDestroy");
    EngineRef* engine = Engine_GetEngine();
    if (client_) {
        for (MaterialRef** m : {&blindingLight_, &blackOverlay_})
            if (*m) {
                Engine_derefMaterial(engine, *m);
                *m = nullptr;
            }
        if (window()) settings_.fullscreen = window()->isFullscreen();
    }
    // Playback never writes: saveSettings refuses it.
    if (settings_.exitsave) saveSettings("");
    stopServerProcess();
    {
        // Destroying an object can change the world's list or kill others, so references are
        // gathered first and the dead are skipped.
        std::vector<u_RefPtr<wire_Object>> all;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (wire_Object* o = getObject(i)) all.emplace_back(o);
        for (auto& o : all)
            if (!o->isDead()) o->destroy();
    }
    step("objects destroyed");
    players_.clear();
    localController_.reset();
    localPrivatePlayer_.reset();
    config_.reset();
    rules_.reset();
    setGameThread(nullptr);
    qx_Game::preDestroy();
    destroyDesktop();
    messageTable().clear();
    // The file reader was given this game's message table and must not keep pointing to it.
    GodFileReader::setCurrentSymbolTable(nullptr);
    step("destroyed");
}

void tvx_Game::resetGame() {
    step("resetGame");
    qx_SoundSystemRef* sound = *qx_SoundSystem_getSystem();
    if (sound) qx_SoundSystem_reset(sound);
    // Rules are made anew only where some existed.
    if (rules_) createRules();
    qx_Game::resetGame();
}

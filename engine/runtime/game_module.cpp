#include "engine/runtime/game_module.h"

#include "engine/runtime/guarded_region.h"
#include "engine/runtime/parameters.h"
#include "platform/module.h"
#include "vorn2/journal.h"
#include "vorn2/runtime.h"

GameModule* gGameModule = nullptr;

namespace {

bool bind(GameModule& module) {
    module.library = plat::loadModule(module.fileName);
    if (!module.library) return false;
    // Each entry is kept as soon as it is found.
    if (!(module.rules_init = reinterpret_cast<RulesInit>(plat::findSymbol(module.library, "rules_init"))))
        return false;
    if (!(module.rules_run = reinterpret_cast<RulesRun>(plat::findSymbol(module.library, "rules_run"))))
        return false;
    if (!(module.rules_uninit =
              reinterpret_cast<RulesUninit>(plat::findSymbol(module.library, "rules_uninit"))))
        return false;
    module.rules_log = reinterpret_cast<RulesLog>(plat::findSymbol(module.library, "rules_log"));
    return module.rules_log != nullptr;
}

bool runFrames(GameModule& module, const char* parameters) {
    slog("VORN2: Initializing %s with parameters: %s", module.fileName,
         parametersForLog(parameters).c_str());
    if (!module.rules_init(parameters)) {
        slog("VORN2: error initializing %s", module.fileName);
        return false;
    }
    // The end of a played-back journal ends the run after its frame.
    while ((module.rules_run() & 2) == 0 && jplaybackEnd() == kPlaybackGoing) {
    }
    slog("VORN2: closing %s", module.fileName);
    module.rules_uninit();
    return true;
}

}  // namespace

bool runGameModule(GameModule& module, const char* parameters) {
    if (!bind(module)) {
        slog("VORN2: error loading %s", module.fileName);
        return false;
    }
    slog("VORN2: %s loaded.", module.fileName);
    bool ran = false;
    runGuarded([&] { ran = runFrames(module, parameters); });
    plat::freeModule(module.library);
    module.rules_init = nullptr;
    module.rules_run = nullptr;
    module.rules_uninit = nullptr;
    module.rules_log = nullptr;
    module.library = nullptr;
    return ran;
}

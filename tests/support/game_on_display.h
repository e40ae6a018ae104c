#pragma once
// A test that plays the game's folder on a display: Xvfb with Mesa's
// software renderer on one thread, SDL's dummy sound. The game's folder is
// copied to `to` (the test's own, so that what the game writes there stays
// the test's); false, with nothing copied, where there is no display.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/device_forms.h"

inline bool copyGameForDisplay(const std::string& to) {
    ::setenv("LP_NUM_THREADS", "0", 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    if (plat::deviceForm() != plat::DeviceForm::real) return false;
    std::filesystem::copy(std::string(VORN_GAME_DIR) + "/tvx", to, std::filesystem::copy_options::recursive);
    return true;
}

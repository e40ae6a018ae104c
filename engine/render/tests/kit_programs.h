#pragma once
// The render kits' programs in a test's game folder, so that a test that
// starts the engine on a display gets the kit the driver would choose
// rather than a logged failure for want of them.
#include <filesystem>
#include <string>

inline void copyKitPrograms(const std::string& gameFolder) {
    std::filesystem::copy(std::string(VORN_GAME_DIR) + "/render", gameFolder + "/render",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

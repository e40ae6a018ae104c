#pragma once
// The two display-settings records of the registry section "Display
// Settings": whether the game starts fullscreen, and the windowed client
// rectangle per window title. The game reads them and never writes them.
#include <cstdint>
#include <string>

#include "platform/window.h"
#include "tvx/framework/config_data.h"

extern const char* const kDisplaySettingsSection;

// Value "Fullscreen": one 32-bit number, nonzero for fullscreen.
class FullscreenSettings : public ConfigData {
public:
    FullscreenSettings();
    void transfer(ConfigTransfer& record) override;
    uint32_t value = 0;
};

// Value named by the window's title: the client rectangle on the screen,
// left, top, right and bottom.
class DWindowSettings : public ConfigData {
public:
    explicit DWindowSettings(const char* title);
    void transfer(ConfigTransfer& record) override;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// False when the record is missing.
bool loadFullscreenSetting(bool& fullscreen);
bool loadWindowRect(const std::string& title, plat::ScreenRect& rect);

/*
 * Reads the display settings through small records, each naming its section and value and listing
 * its fields in transfer().
 */
#include "tvx/interface/display_settings.h"

const char* const kDisplaySettingsSection = "Display Settings";

FullscreenSettings::FullscreenSettings() : ConfigData(kDisplaySettingsSection, "Fullscreen") {}

void FullscreenSettings::transfer(ConfigTransfer& record) { record.item(value); }

DWindowSettings::DWindowSettings(const char* title) : ConfigData(kDisplaySettingsSection, title) {}

// The order of the calls is the record's layout, so swapping two would exchange edges in stored
// rectangles.
void DWindowSettings::transfer(ConfigTransfer& record) {
    record.item(left);
    record.item(top);
    record.item(right);
    record.item(bottom);
}

// On failure the argument stays untouched, so the caller can preset a default.
bool loadFullscreenSetting(bool& fullscreen) {
    FullscreenSettings settings;
    if (!settings.load()) return false;
    fullscreen = settings.value != 0;
    return true;
}

bool loadWindowRect(const std::string& title, plat::ScreenRect& rect) {
    DWindowSettings settings(title.c_str());
    if (!settings.load()) return false;
    rect = plat::ScreenRect{settings.left, settings.top, settings.right, settings.bottom};
    return true;
}

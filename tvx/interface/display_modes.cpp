/*
 * Keeps one program-wide list of display modes, filled from the platform or from a given list, and
 * answers queries on it. Pointers and references handed out lead into that list, so a mode pointer
 * holds only until modes are added or cleared.
 */
#include "tvx/interface/display_modes.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::vector<plat::DisplayMode>& modeList() {
    static std::vector<plat::DisplayMode> modes;
    return modes;
}

}  // namespace

void enumerateDisplayModes() {
    std::vector<plat::DisplayMode> all;
    plat::windowSystem().displayModes(all);
    enumerateDisplayModes(all);
}

// Modes are appended to those already held; clear the list first to replace it.
void enumerateDisplayModes(const std::vector<plat::DisplayMode>& offered) {
    // Today's displays offer 32-bit modes only, so they count beside the
    // 16- and 24-bit ones.
    for (const plat::DisplayMode& mode : offered)
        if (mode.bitsPerPixel > 8 && mode.bitsPerPixel <= 32) modeList().push_back(mode);
}

void clearDisplayModes() { modeList().clear(); }

const std::vector<plat::DisplayMode>& displayModes() { return modeList(); }

void listDisplayModes(std::vector<std::string>& list) {
    const plat::DisplayMode* previous = nullptr;
    for (const plat::DisplayMode& mode : modeList()) {
        if (!previous || previous->width != mode.width || previous->height != mode.height) {
            char text[16];
            std::snprintf(text, sizeof text, "%dx%d", mode.width, mode.height);
            list.emplace_back(text);
        }
        previous = &mode;
    }
}

const plat::DisplayMode* nearestDisplayMode(int width, int height) {
    const plat::DisplayMode* best = nullptr;
    long bestCost = 100000;
    for (const plat::DisplayMode& mode : modeList()) {
        // Only the sum of the sides counts, not the shape: for 1280x720 (2000), 1152x864 (2016)
        // costs 16 and beats 1280x800 (2080), which costs 80.
        const long cost = std::labs(long(width) + height - (long(mode.width) + mode.height));
        if (cost <= bestCost) {
            bestCost = cost;
            best = &mode;
        }
    }
    return best;
}

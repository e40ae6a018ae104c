#pragma once
// The display's gamma ramp: the game's own ramp is in force only while the
// game runs fullscreen; the desktop's ramp, saved when the window is made,
// comes back when it leaves fullscreen and at exit.
#include <cstdint>

namespace plat {
class Window;
}

// The window whose display the ramps go to (null: none, nothing changes).
void setGammaWindow(plat::Window* window);

void saveGammaRamp();
// Only after a ramp has been saved, and for 0.5 <= gamma <= 4.0.
void setGamma(float gamma);
void setGammaActive(bool on);
void restoreGamma();

// The ramp the game puts in force: 3 x 256 entries, red, green, blue.
const uint16_t* gameGammaRamp();
bool gammaRampSaved();

/*
 * Switches a window's display between the ramp it had when saved and the game's own. One shared
 * GammaState holds both ramps and the flags that say which may be applied. The window has to be
 * set before the save, and a save has to succeed before setGamma takes effect. restoreGamma ends
 * the saved state, so setGamma then does nothing until another save.
 */
#include "tvx/interface/gamma_ramp.h"

#include <cmath>

#include "platform/window.h"

namespace {

struct GammaState {
    plat::Window* window = nullptr;
    uint16_t savedRamp[3 * 256] = {};
    uint16_t gameRamp[3 * 256];
    bool saved = false;
    bool savedUsable = false;
    bool active = false;

    // Until the game sets its gamma its ramp is the identity, so a window
    // made fullscreen never puts a black ramp in force.
    GammaState() {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i) gameRamp[256 * c + i] = uint16_t(i * 256);
    }

    void apply(const uint16_t* ramp) const {
        if (window) window->setGammaRamp(ramp, ramp + 256, ramp + 512);
    }
};

GammaState& gamma() {
    static GammaState state;
    return state;
}

}  // namespace

void setGammaWindow(plat::Window* window) { gamma().window = window; }

void saveGammaRamp() {
    GammaState& g = gamma();
    if (!g.window) return;
    g.saved = g.window->gammaRamp(g.savedRamp, g.savedRamp + 256, g.savedRamp + 512);
    // A last red entry of zero means the ramp gives no red even at full level, so such a ramp is
    // never put back.
    if (g.saved) g.savedUsable = g.savedRamp[255] != 0;
}

void setGamma(float value) {
    GammaState& g = gamma();
    // The range test is negated as a whole so that a NaN is refused too.
    if (!g.saved || !(value >= 0.5f && value <= 4.0f)) return;
    const float step = 1.0f / 255.0f;
    for (int i = 0; i < 256; ++i) {
        // With value 2, entry 64 gives 255 * sqrt(64 / 255) = 127.75, cut to 127 and stored as 127
        // * 256 = 32512.
        const double level = 255.0 * std::pow(double(float(i) * step), 1.0 / double(value));
        const auto entry = uint16_t((uint32_t(int32_t(level)) % 256) * 256);
        g.gameRamp[i] = g.gameRamp[256 + i] = g.gameRamp[512 + i] = entry;
    }
    if (g.active) g.apply(g.gameRamp);
}

void setGammaActive(bool on) {
    GammaState& g = gamma();
    if (g.active == on) return;
    g.active = on;
    if (on || (g.saved && g.savedUsable)) {
        g.apply(on ? g.gameRamp : g.savedRamp);
        return;
    }
    // Nothing usable saved yet: the identity rather than a black screen.
    uint16_t identity[3 * 256];
    for (int i = 0; i < 3 * 256; ++i) identity[i] = uint16_t((i % 256) * 256);
    g.apply(identity);
}

void restoreGamma() {
    GammaState& g = gamma();
    if (!g.saved) return;
    if (g.savedUsable)
        g.apply(g.savedRamp);
    else
        setGamma(1.0f);
    // Cleared last, because setGamma above refuses to work once nothing is saved.
    g.saved = false;
}

const uint16_t* gameGammaRamp() { return gamma().gameRamp; }
bool gammaRampSaved() { return gamma().saved; }

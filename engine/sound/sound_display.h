#pragma once
// The lines of the sound system's two debug displays: what each says, in
// which colour, where and how large. Names of any length are shown whole.
#include <cstdint>
#include <string>
#include <vector>

class qx_SoundSystem;

struct SoundDisplayLine {
    std::string text;
    uint8_t color[4];
    float x, y;
    float xScale, yScale;
    float depth;  // the font's text depth; 0 where the display leaves it
};

// The 16 mixer channels; none unless the device is active.
std::vector<SoundDisplayLine> channelDisplayLines(qx_SoundSystem& system);
// Live instances of every sound with at least `minimum`, and their total.
std::vector<SoundDisplayLine> instanceCountLines(qx_SoundSystem& system, int32_t minimum);

/*
 * Turns the current state of the mixer and the sound table into positioned, coloured text lines
 * and leaves drawing to the caller. Values are read one after another with no lock held here
 * across a line, so a line is not a snapshot of one moment.
 */
#include "engine/sound/sound_display.h"

#include <cstdio>

#include "engine/sound/sound.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_mixer.h"
#include "engine/sound/sound_system.h"

namespace {

constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
constexpr uint8_t kStopped[4] = {100, 100, 255, 255};
constexpr uint8_t kAtLimit[4] = {255, 100, 100, 255};
constexpr uint8_t kNone[4] = {225, 225, 225, 255};

template <class... Args>
std::string format(const char* pattern, Args... args) {
    // The first call only measures; its count leaves out the terminator. A negative result,
    // meaning a formatting error, yields an empty string.
    int n = std::snprintf(nullptr, 0, pattern, args...);
    std::string text(size_t(n > 0 ? n : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, args...);
    return text;
}

SoundDisplayLine line(std::string text, const uint8_t* color, float x, float y, float sx, float sy,
                      float depth = 0) {
    SoundDisplayLine l{std::move(text), {color[0], color[1], color[2], color[3]}, x, y, sx, sy, depth};
    return l;
}

}  // namespace

std::vector<SoundDisplayLine> channelDisplayLines(qx_SoundSystem& system) {
    std::vector<SoundDisplayLine> lines;
    if (!system.isDeviceActive()) return lines;
    for (int32_t i = 0; i < qx_SoundSystem::kChannels; ++i) {
        // Channel 0 sits at -48 and channel 15 at 132.
        float y = float(-48 + 12 * i);
        qx_SoundInstance* inst = system.mixer()->getChannel(i);
        // A dead occupant is shown like an empty channel, but it still needs the dropWeak at the
        // end of the loop.
        qx_Sound* sound = inst && !inst->isDead() ? inst->sound() : nullptr;
        if (!sound) {
            lines.push_back(line(format("%d -", i + 1), kWhite, -250, y, 0.8f, 0.8f));
        } else if (!inst->playing) {
            lines.push_back(line(format("%d - %s", i, sound->name().c_str()), kStopped, -250, y, 0.8f, 0.8f));
        } else {
            // The three factors multiply into a percentage: a gain of 0.25 with both volumes at 1
            // shows 25.
            int volume = int(inst->gain * inst->volume * inst->soundVolume * 100);
            // Read once, so the number shown and the colour chosen from it agree even if the count
            // changes meanwhile.
            int32_t onChannels = sound->onChannel;
            lines.push_back(line(format("%d + %s Vol %d Rat %d Pri %d MCh %d", i, sound->name().c_str(), volume,
                                        inst->getPlaybackRate(), int(inst->priority.load()), onChannels),
                                 onChannels < int32_t(sound->maxChannels) ? kWhite : kAtLimit, -250, y, 0.8f,
                                 0.8f));
        }
        if (inst) inst->dropWeak();
    }
    return lines;
}

std::vector<SoundDisplayLine> instanceCountLines(qx_SoundSystem& system, int32_t minimum) {
    std::vector<SoundDisplayLine> lines;
    lines.push_back(line("INSTANCE COUNTS", kWhite, -315, -240, 0.6f, 0.6f));
    int32_t total = 0, row = 0;
    float x = -315;
    for (qx_Sound* sound : system.sounds()) {
        int32_t count = sound->liveInstances;
        // Added before the filter, so the total includes sounds that get no line.
        total += count;
        if (count < minimum) continue;
        // A count of 0 reaches this line only when the minimum is 0 or less.
        lines.push_back(line(format("%s-%d", sound->name().c_str(), count), count == 0 ? kNone : kWhite, x,
                             float(-225 + 7 * row), 0.8f, 0.7f, 320));
        // After 24 rows the next column begins 210 further right: the first is at -315, the second
        // at -105.
        if (++row == 24) {
            row = 0;
            x += 210;
        }
    }
    lines.push_back(line(format("Total %d", total), kWhite, 0, -240, 0.6f, 0.6f));
    return lines;
}

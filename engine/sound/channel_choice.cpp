/*
 * Makes a single pass over the mixer's slots and remembers the best candidate. Which pass runs
 * depends on whether the sound's onChannel count is still below its maxChannels. Nothing is
 * stopped or assigned here; the caller gets only an index.
 */
#include "engine/sound/channel_choice.h"

#include <vector>

#include "engine/sound/sound.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_mixer.h"

int32_t chooseChannel(SoundMixer& mixer, qx_SoundInstance& instance) {
    qx_Sound* sound = instance.sound();
    if (!sound) return -1;
    std::vector<qx_SoundInstance*> slots;
    int32_t count = mixer.getChannels(slots);
    // An occupant qualifies only with a priority strictly below both the new instance's and
    // 0x7FFF. Equal priorities leave it in place, and of several equally low occupants the first
    // index wins.
    uint32_t best = 0x7FFF, wanted = instance.priority;
    int32_t result = -1;
    if (sound->onChannel < int32_t(sound->maxChannels)) {
        for (int32_t c = 0; c < count; ++c) {
            qx_SoundInstance* occupant = slots[size_t(c)];
            if (!occupant || occupant->isDead()) {
                result = c;
                break;
            }
            uint32_t p = occupant->priority;
            if (p < wanted && p < best) {
                best = p;
                result = c;
            }
        }
    } else {
        for (int32_t c = 0; c < count; ++c) {
            qx_SoundInstance* occupant = slots[size_t(c)];
            if (!occupant || occupant->isDead() || occupant->sound() != sound) continue;
            uint32_t p = occupant->priority;
            if (p < wanted && p < best) {
                best = p;
                result = c;
            }
        }
    }
    // Comes after the passes because they read through these pointers; dead occupants need their
    // dropWeak too.
    for (qx_SoundInstance* occupant : slots)
        if (occupant) occupant->dropWeak();
    return result;
}

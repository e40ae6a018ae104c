// The process's sound system and its two output devices. One object holds
// them so that at library unload the system (and with it the device's use
// of the mixer) goes before the devices do.
#include "engine/sound/sound_device.h"
#include "engine/sound/sound_system.h"

namespace {

struct SoundGlobals {
    win_DirectSound ring;
    win_Wave block;
    qx_SoundSystem* system = nullptr;
    ~SoundGlobals() {
        if (system) system->deref();
        system = nullptr;
    }
};

SoundGlobals& globals() {
    static SoundGlobals g;
    return g;
}

}  // namespace

qx_SoundSystem* globalSoundSystem() { return globals().system; }
void setGlobalSoundSystem(qx_SoundSystem* system) { globals().system = system; }
win_DirectSound& ringSoundDevice() { return globals().ring; }
win_Wave& blockSoundDevice() { return globals().block; }

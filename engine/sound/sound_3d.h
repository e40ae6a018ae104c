#pragma once
// Distance gain, pan and channel priority of an instance as the listener
// hears it.
#include <cstdint>

class qx_SoundInstance;

// The listener's pose as the game lays it out (40 bytes): orientation
// quaternion x, y, z, w, position x, y, z, and three values kept only.
struct SoundListenerPose {
    float orientation[4] = {0, 0, 0, 0};
    float position[3] = {0, 0, 0};
    float extra[3] = {0, 0, 0};
};
static_assert(sizeof(SoundListenerPose) == 40);

// Nothing for an ambient sound or a dead instance.
void update3D(qx_SoundInstance& instance, const SoundListenerPose& listener, bool reversePan);

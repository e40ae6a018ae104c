#pragma once
// Which mixer channel a new instance gets: a free channel first, else the
// lowest-priority occupant below the new one; a sound at its channel limit
// can only displace an instance of its own.
#include <cstdint>

class SoundMixer;
class qx_SoundInstance;

// The channel index, or -1 when none may be taken.
int32_t chooseChannel(SoundMixer& mixer, qx_SoundInstance& instance);

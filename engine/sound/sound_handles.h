#pragma once
// Between the exports' opaque types and the sound objects: an argument is
// the object's address, a result the address of its handle cell.
#include "engine/sound/sound.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_system.h"
#include "vorn2/sound.h"

inline qx_SoundSystem* object(qx_SoundSystemRef* p) { return reinterpret_cast<qx_SoundSystem*>(p); }
inline qx_Sound* object(qx_SoundRef* p) { return reinterpret_cast<qx_Sound*>(p); }
inline qx_SoundInstance* object(qx_SoundInstanceRef* p) { return reinterpret_cast<qx_SoundInstance*>(p); }

inline qx_SoundSystemRef** handleOf(qx_SoundSystem* s) {
    return s ? static_cast<qx_SoundSystemRef**>(s->handle()) : nullptr;
}
inline qx_SoundRef** handleOf(qx_Sound* s) { return s ? static_cast<qx_SoundRef**>(s->handle()) : nullptr; }
inline qx_SoundInstanceRef** handleOf(qx_SoundInstance* i) {
    return i ? static_cast<qx_SoundInstanceRef**>(i->handle()) : nullptr;
}

// Flat exports of sounds and sound instances.
#include "engine/sound/sound_handles.h"
#include "engine/sound/sound_journal.h"

// The text belongs to the sound, so the pointer is good only as long as the sound exists.
const char* qx_Sound_getName(qx_SoundRef* s) { return s ? object(s)->name().c_str() : nullptr; }
char* qx_Sound_getName_pchar_int(qx_SoundRef* s, char* buffer, int size) {
    if (!s) {
        // Even without a sound the caller gets a terminated, empty string, provided the buffer has
        // room for one character.
        if (buffer && size >= 1) buffer[0] = 0;
        return buffer;
    }
    return object(s)->copyName(buffer, size);
}
bool qx_Sound_isNamed(qx_SoundRef* s, const char* name) { return s && object(s)->isNamed(name); }
void qx_Sound_activate(qx_SoundRef* s) {
    // The outcome of loading is not reported here; qx_Sound_isActivated tells whether data is
    // present.
    if (s) object(s)->activate();
}
void qx_Sound_deactivate(qx_SoundRef* s) {
    if (s) object(s)->deactivate();
}
bool qx_Sound_isActivated(qx_SoundRef* s) { return s && object(s)->isActivated(); }
// A null sound gives 0, which the result alone does not distinguish from an index of 0.
int qx_Sound_getKey(qx_SoundRef* s) { return s ? object(s)->index : 0; }
bool qx_Sound_looping(qx_SoundRef* s) { return s && object(s)->looping; }
bool qx_Sound_ambient(qx_SoundRef* s) { return s && object(s)->ambient; }
bool qx_Sound_isDirectional(qx_SoundRef* s) { return s && object(s)->directional; }
// Zero until a load has succeeded; a later deactivation leaves the last value standing.
uint32_t qx_Sound_getSampleRate(qx_SoundRef* s) { return s ? object(s)->sampleRate() : 0; }
// The same value as the sample rate. A changed rate belongs to an instance and is read through
// qx_SoundInstance_getPlaybackRate.
uint32_t qx_Sound_getPlaybackRate(qx_SoundRef* s) { return s ? object(s)->sampleRate() : 0; }
uint32_t qx_Sound_getBitsPerSample(qx_SoundRef* s) { return s ? object(s)->bitsPerSample() : 0; }
int qx_Sound_getMinPlaybackRate(qx_SoundRef* s) { return s ? object(s)->rateMin : 0; }
int qx_Sound_getMaxPlaybackRate(qx_SoundRef* s) { return s ? object(s)->rateMax : 0; }
int qx_Sound_getMinDistance(qx_SoundRef* s) { return s ? object(s)->minDistance : 0; }
int qx_Sound_getMaxDistance(qx_SoundRef* s) { return s ? object(s)->maxDistance : 0; }
// Returns the stored square, not the distance: a described 20 comes back as 400.
int qx_Sound_getExclusionDistance(qx_SoundRef* s) { return s ? object(s)->playOnceWithin : 0; }
int qx_Sound_getImportance(qx_SoundRef* s) { return s ? object(s)->importance : 0; }
int qx_Sound_getMaxChannels(qx_SoundRef* s) { return s ? object(s)->maxChannels : 0; }

qx_SoundRef** qx_SoundInstance_getParent(qx_SoundInstanceRef* i) { return i ? handleOf(object(i)->sound()) : nullptr; }
bool qx_SoundInstance_isPlaying(qx_SoundInstanceRef* i) { return i && object(i)->playing; }
// The read is wrapped in a callable for journaledSoundFlag, as in isLooping and isFinished below.
// The null test comes first, so the callable never runs on a null instance.
bool qx_SoundInstance_isMixing(qx_SoundInstanceRef* i) {
    return i && journaledSoundFlag([i] { return bool(object(i)->onChannel); });
}
float qx_SoundInstance_getVolume(qx_SoundInstanceRef* i) { return i ? object(i)->volume.load() : 0.0f; }
void qx_SoundInstance_setVolume_float(qx_SoundInstanceRef* i, float volume) {
    if (i) object(i)->setVolume(volume);
}
int qx_SoundInstance_getMaxDistance(qx_SoundInstanceRef* i) { return i ? object(i)->maxDistance.load() : 0; }
// Changes this instance alone; the sound's own limit was copied at construction. The next update3D
// uses the new value.
void qx_SoundInstance_setMaxDistance_int(qx_SoundInstanceRef* i, int d) {
    if (i) object(i)->maxDistance = d;
}
int qx_SoundInstance_getMinDistance(qx_SoundInstanceRef* i) { return i ? object(i)->minDistance.load() : 0; }
// Not checked against the maximum. A minimum at or above it removes the falloff, and update3D then
// gives full gain inside the range.
void qx_SoundInstance_setMinDistance_int(qx_SoundInstanceRef* i, int d) {
    if (i) object(i)->minDistance = d;
}
// With a null instance the buffer keeps whatever the caller had in it.
float* qx_SoundInstance_getPosition(qx_SoundInstanceRef* i, float* position) {
    if (i && position) object(i)->getPosition(position);
    return position;
}
void qx_SoundInstance_setPosition(qx_SoundInstanceRef* i, const float* position) {
    if (i && position) object(i)->setPosition(position);
}
int qx_SoundInstance_getPlaybackRate(qx_SoundInstanceRef* i) { return i ? object(i)->getPlaybackRate() : 0; }
// Only the rate is stored; the voices take up the new step at their next prepare or mix.
void qx_SoundInstance_setPlaybackRate(qx_SoundInstanceRef* i, int rate) {
    if (i) object(i)->setPlaybackRate(rate);
}
bool qx_SoundInstance_isLooping(qx_SoundInstanceRef* i) {
    return i && journaledSoundFlag([i] { return object(i)->isLooping(); });
}
// The sound is not cut off: the voices play on to the end of a pass.
void qx_SoundInstance_stopLooping(qx_SoundInstanceRef* i) {
    if (i) object(i)->stopLooping();
}
// A null instance counts as finished, whereas the other flags answer false for null. A caller
// waiting for the end therefore does not wait forever.
bool qx_SoundInstance_isFinished(qx_SoundInstanceRef* i, float fraction) {
    return !i || journaledSoundFlag([i, fraction] { return object(i)->isFinished(fraction); });
}

#pragma once
// The sound system for the game module: sounds from "sounds.god", playing
// instances in three dimensions, the listener, and sound in saved games.
// Objects are passed by their address; what the engine hands out is the
// address of a cell that holds the object's address (read it to get the
// object), null for none. A handle carries no reference unless its comment
// says the caller owns one; lifetimes follow u_Refcount_* (refcount.h).
#include <stdint.h>

#include "vorn2/api.h"

typedef struct qx_SoundSystemRef qx_SoundSystemRef;
typedef struct qx_SoundRef qx_SoundRef;
typedef struct qx_SoundInstanceRef qx_SoundInstanceRef;

// ---- The system. Every function that takes the system does nothing (or
// answers null, false or 0) for a null system.
VORN2_API void qx_SoundSystem_init(bool withMixer, bool isServer);
VORN2_API void qx_SoundSystem_uninit(void);
VORN2_API qx_SoundSystemRef** qx_SoundSystem_getSystem(void);
// Opens an output device (the ring device unless noDirectSound, else or then
// the block device), logging the message keys, then loads "sounds.god".
VORN2_API void qx_SoundSystem_start(qx_SoundSystemRef* system, void* window, bool noDirectSound,
                                    bool threaded, bool poll);
VORN2_API void qx_SoundSystem_load(qx_SoundSystemRef* system);
VORN2_API void qx_SoundSystem_cleanCache(qx_SoundSystemRef* system);
VORN2_API void qx_SoundSystem_emergencyShutDown(qx_SoundSystemRef* system);
// Buffer lengths in milliseconds (10..300) of the two devices, before they open.
VORN2_API void qx_SoundSystem_configureDirectSoundMixer(uint32_t milliseconds);
VORN2_API void qx_SoundSystem_configureWinWaveMixer(uint32_t milliseconds);

VORN2_API qx_SoundRef** qx_SoundSystem_getSound_pchar(qx_SoundSystemRef* system, const char* name);
// New instances: the caller owns one reference.
VORN2_API qx_SoundInstanceRef** qx_SoundSystem_newInstance_rSAPI(qx_SoundSystemRef* system, qx_SoundRef* sound);
VORN2_API qx_SoundInstanceRef** qx_SoundSystem_newInstance_pchar(qx_SoundSystemRef* system, const char* name);
VORN2_API qx_SoundInstanceRef** qx_SoundSystem_play_rSIAPI(qx_SoundSystemRef* system, qx_SoundInstanceRef* instance);
VORN2_API qx_SoundInstanceRef** qx_SoundSystem_play_rSIAPI_rP3(qx_SoundSystemRef* system,
                                                               qx_SoundInstanceRef* instance, const float* position);
// A new instance, played; the caller owns one reference even when the play
// was refused.
VORN2_API qx_SoundInstanceRef** qx_SoundSystem_play_qxsnd(qx_SoundSystemRef* system, qx_SoundRef* sound);
VORN2_API qx_SoundInstanceRef** qx_SoundSystem_play_qxsnd_rp3(qx_SoundSystemRef* system, qx_SoundRef* sound,
                                                              const float* position);
// The system keeps the instance until it ends; null for a looping sound.
VORN2_API qx_SoundInstanceRef** qx_SoundSystem_givePlay_psndinst(qx_SoundSystemRef* system,
                                                                 qx_SoundInstanceRef* instance);
VORN2_API qx_SoundInstanceRef** qx_SoundSystem_givePlay_psndinst_rP3(qx_SoundSystemRef* system,
                                                                     qx_SoundInstanceRef* instance,
                                                                     const float* position);
// A new instance given away: the system holds the only reference.
VORN2_API qx_SoundInstanceRef** qx_SoundSystem_givePlay_qxsnd(qx_SoundSystemRef* system, qx_SoundRef* sound);
VORN2_API qx_SoundInstanceRef** qx_SoundSystem_givePlay_qxsnd_rp3(qx_SoundSystemRef* system, qx_SoundRef* sound,
                                                                  const float* position);
VORN2_API void qx_SoundSystem_stop_rSIAPI(qx_SoundSystemRef* system, qx_SoundInstanceRef* instance);
VORN2_API void qx_SoundSystem_reset(qx_SoundSystemRef* system);
// Once per frame: drops ended instances, follows the listener.
VORN2_API void qx_SoundSystem_update(qx_SoundSystemRef* system);
// Pumps the device on the caller's thread when polling was asked for.
VORN2_API void qx_SoundSystem_poll(qx_SoundSystemRef* system);
// 0..100 (more counts as 100).
VORN2_API void qx_SoundSystem_volume(qx_SoundSystemRef* system, uint32_t volume);
VORN2_API bool qx_SoundSystem_reversePan(qx_SoundSystemRef* system);
VORN2_API void qx_SoundSystem_reversePan_bool(qx_SoundSystemRef* system, bool reverse);
VORN2_API bool qx_SoundSystem_soundInRange(qx_SoundSystemRef* system, qx_SoundInstanceRef* instance);
// The listener: a 40-byte pose (quaternion x, y, z, w, position x, y, z,
// three more kept) and a velocity of 3 floats.
VORN2_API void qx_SoundSystem_setObserverPos(qx_SoundSystemRef* system, const float* pose);
VORN2_API float* qx_SoundSystem_getObserverPos(qx_SoundSystemRef* system);
VORN2_API void qx_SoundSystem_setObserverVel(qx_SoundSystemRef* system, const float* velocity);
VORN2_API float* qx_SoundSystem_getObserverVel(qx_SoundSystemRef* system);
VORN2_API void qx_SoundSystem_windowGotFocus(qx_SoundSystemRef* system);
VORN2_API void qx_SoundSystem_windowLostFocus(qx_SoundSystemRef* system);
VORN2_API void qx_SoundSystem_activate(qx_SoundSystemRef* system);
VORN2_API void qx_SoundSystem_deactivate(qx_SoundSystemRef* system);
VORN2_API bool qx_SoundSystem_is_server(qx_SoundSystemRef* system);
VORN2_API bool qx_SoundSystem_isSoundSystemDisabled(qx_SoundSystemRef* system);
VORN2_API bool qx_SoundSystem_isDeviceActive(qx_SoundSystemRef* system);
VORN2_API bool qx_SoundSystem_isDevicePlayable(qx_SoundSystemRef* system);
VORN2_API int qx_SoundSystem_getSoundQuality(qx_SoundSystemRef* system);
VORN2_API void qx_SoundSystem_setSoundQuality(qx_SoundSystemRef* system, int quality);
// Saved games: saver and loader by their engine addresses.
VORN2_API void qx_SoundSystem_writeSound(qx_SoundSystemRef* system, void* saver, qx_SoundInstanceRef* instance);
VORN2_API qx_SoundInstanceRef** qx_SoundSystem_readSound(qx_SoundSystemRef* system, void* loader);
VORN2_API void qx_SoundSystem_postSave(qx_SoundSystemRef* system, void* saver);
VORN2_API bool qx_SoundSystem_postLoad(qx_SoundSystemRef* system, void* loader, int phase);
// Replicated sound references: the table index as a varint.
VORN2_API int qx_SoundSystem__index(qx_SoundSystemRef* system, qx_SoundRef* sound);
VORN2_API qx_SoundRef** qx_SoundSystem__pointer(qx_SoundSystemRef* system, int index);
VORN2_API int qx_SoundSystem_serializeLength_sapi(qx_SoundSystemRef* system, qx_SoundRef* sound);
VORN2_API void qx_SoundSystem_serialize_sapi(qx_SoundSystemRef* system, qx_SoundRef* sound, uint8_t** cursor);
// Debug displays drawn with the game's font: `font` points at its glyph
// record, which keeps the colour and text depth they set last.
VORN2_API void qx_SoundSystem_displayChannels(qx_SoundSystemRef* system, void* font);
VORN2_API void qx_SoundSystem_instanceCounts(qx_SoundSystemRef* system, void* font, int minimum);

// ---- Sounds.
VORN2_API const char* qx_Sound_getName(qx_SoundRef* sound);
// At most size - 1 characters, always terminated; returns the buffer.
VORN2_API char* qx_Sound_getName_pchar_int(qx_SoundRef* sound, char* buffer, int size);
VORN2_API bool qx_Sound_isNamed(qx_SoundRef* sound, const char* name);
VORN2_API void qx_Sound_activate(qx_SoundRef* sound);
VORN2_API void qx_Sound_deactivate(qx_SoundRef* sound);
VORN2_API bool qx_Sound_isActivated(qx_SoundRef* sound);
VORN2_API int qx_Sound_getKey(qx_SoundRef* sound);
VORN2_API bool qx_Sound_looping(qx_SoundRef* sound);
VORN2_API bool qx_Sound_ambient(qx_SoundRef* sound);
VORN2_API bool qx_Sound_isDirectional(qx_SoundRef* sound);
VORN2_API uint32_t qx_Sound_getSampleRate(qx_SoundRef* sound);
VORN2_API uint32_t qx_Sound_getPlaybackRate(qx_SoundRef* sound);
VORN2_API uint32_t qx_Sound_getBitsPerSample(qx_SoundRef* sound);
VORN2_API int qx_Sound_getMinPlaybackRate(qx_SoundRef* sound);
VORN2_API int qx_Sound_getMaxPlaybackRate(qx_SoundRef* sound);
VORN2_API int qx_Sound_getMinDistance(qx_SoundRef* sound);
VORN2_API int qx_Sound_getMaxDistance(qx_SoundRef* sound);
VORN2_API int qx_Sound_getExclusionDistance(qx_SoundRef* sound);
VORN2_API int qx_Sound_getImportance(qx_SoundRef* sound);
VORN2_API int qx_Sound_getMaxChannels(qx_SoundRef* sound);

// ---- Instances.
VORN2_API qx_SoundRef** qx_SoundInstance_getParent(qx_SoundInstanceRef* instance);
VORN2_API bool qx_SoundInstance_isPlaying(qx_SoundInstanceRef* instance);
VORN2_API bool qx_SoundInstance_isMixing(qx_SoundInstanceRef* instance);
VORN2_API float qx_SoundInstance_getVolume(qx_SoundInstanceRef* instance);
// Clamped to 0..1.
VORN2_API void qx_SoundInstance_setVolume_float(qx_SoundInstanceRef* instance, float volume);
VORN2_API int qx_SoundInstance_getMaxDistance(qx_SoundInstanceRef* instance);
VORN2_API void qx_SoundInstance_setMaxDistance_int(qx_SoundInstanceRef* instance, int distance);
VORN2_API int qx_SoundInstance_getMinDistance(qx_SoundInstanceRef* instance);
VORN2_API void qx_SoundInstance_setMinDistance_int(qx_SoundInstanceRef* instance, int distance);
// Copies the position into the caller's 3 floats and returns them.
VORN2_API float* qx_SoundInstance_getPosition(qx_SoundInstanceRef* instance, float* position);
VORN2_API void qx_SoundInstance_setPosition(qx_SoundInstanceRef* instance, const float* position);
VORN2_API int qx_SoundInstance_getPlaybackRate(qx_SoundInstanceRef* instance);
VORN2_API void qx_SoundInstance_setPlaybackRate(qx_SoundInstanceRef* instance, int rate);
VORN2_API bool qx_SoundInstance_isLooping(qx_SoundInstanceRef* instance);
VORN2_API void qx_SoundInstance_stopLooping(qx_SoundInstanceRef* instance);
// True once the instance is past the fraction (0.95, 1.0 ...) of its sound;
// true for a null instance, which plays nothing.
VORN2_API bool qx_SoundInstance_isFinished(qx_SoundInstanceRef* instance, float fraction);

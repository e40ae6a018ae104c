// Flat exports of the sound system.
#include <algorithm>
#include <cstring>

#include "engine/runtime/crash_report.h"
#include "engine/runtime/shared/colour_font.h"
#include "engine/sound/sound_device.h"
#include "engine/sound/sound_display.h"
#include "engine/sound/sound_handles.h"
#include "engine/wire/shared/varint.h"
#include "engine/wire/wire_game_loader.h"
#include "engine/wire/wire_game_saver.h"
#include "vorn2/runtime.h"

namespace {

// A static_cast from void* only holds for the type the pointer was stored as. So it is read as
// u_Refcount first and then cast down, which lets the compiler adjust the address if that base
// does not sit at offset 0.
wire_SavedGame* savedGame(void* p) { return static_cast<wire_SavedGame*>(static_cast<u_Refcount*>(p)); }
// Neither cast checks the kind at run time: the saving exports must be handed a saver and the
// loading ones a loader.
wire_GameSaver* saverOf(void* p) { return static_cast<wire_GameSaver*>(savedGame(p)); }
wire_GameLoader* loaderOf(void* p) { return static_cast<wire_GameLoader*>(savedGame(p)); }

// Hands a null instance straight through, so a refused newInstance can be nested in the call. A
// null position leaves the instance where it was.
qx_SoundInstance* placed(qx_SoundInstance* inst, const float* position) {
    if (inst && position) inst->setPosition(position);
    return inst;
}

// A new instance handed to the system; the creation reference goes, so
// the system's is the only one, or the instance when refused.
qx_SoundInstance* giveNew(qx_SoundSystem* s, qx_Sound* sound, const float* position) {
    qx_SoundInstance* inst = placed(s->newInstance(sound), position);
    if (!inst) return nullptr;
    qx_SoundInstance* given = s->givePlay(inst);
    // Comes after givePlay: until the system has taken its own reference, the creation reference
    // is what keeps the instance alive.
    inst->deref();
    return given;
}

// Unlike giveNew this keeps the creation reference, which passes to the caller. The result of play
// is not looked at, so the new instance comes back even if it got no channel.
qx_SoundInstance* playNew(qx_SoundSystem* s, qx_Sound* sound, const float* position) {
    qx_SoundInstance* inst = placed(s->newInstance(sound), position);
    if (inst) s->play(inst);
    return inst;
}

// A fault stops the sound output, so no block plays on while the process
// ends.
void stopAtCrash() {
    // The hook can run at any moment between init and uninit, so it looks the system up afresh
    // instead of holding a pointer.
    if (qx_SoundSystem* system = globalSoundSystem()) system->emergencyShutDown();
}

}  // namespace

void qx_SoundSystem_init(bool withMixer, bool isServer) {
    // A second init changes nothing, and its arguments are ignored.
    if (globalSoundSystem()) return;
    auto* system = new qx_SoundSystem(withMixer, isServer);
    // The reference the global pointer stands for; uninit gives it back.
    system->ref();
    setGlobalSoundSystem(system);
    // Hooked up last, once the global is set and stopAtCrash can find the system.
    setCrashOutputStop(stopAtCrash);
}

// Takes things down in the reverse order of init. The crash hook and the global pointer go before
// the reference, so nothing reaches the system through them while its destructor runs. If someone
// else still holds a reference, the system lives on without being the global one.
void qx_SoundSystem_uninit() {
    qx_SoundSystem* system = globalSoundSystem();
    setCrashOutputStop(nullptr);
    setGlobalSoundSystem(nullptr);
    if (system) system->deref();
}

// Returns the address of a cell, not the object: callers read it once to get the
// qx_SoundSystemRef* which the other exports take.
qx_SoundSystemRef** qx_SoundSystem_getSystem() { return handleOf(globalSoundSystem()); }

void qx_SoundSystem_start(qx_SoundSystemRef* s, void* window, bool noDirectSound, bool threaded, bool poll) {
    if (!s) return;
    object(s)->start(window, noDirectSound, threaded, poll);
    object(s)->load();
}
void qx_SoundSystem_load(qx_SoundSystemRef* s) {
    if (s) object(s)->load();
}
void qx_SoundSystem_cleanCache(qx_SoundSystemRef* s) {
    if (s) object(s)->cleanCache();
}
void qx_SoundSystem_emergencyShutDown(qx_SoundSystemRef* s) {
    if (s) object(s)->emergencyShutDown();
}
// Works on the device itself, so it needs no system and may come before init. The length is held
// to 10 to 300 ms (5 becomes 10, 1000 becomes 300) and is ignored while the device is open.
void qx_SoundSystem_configureDirectSoundMixer(uint32_t milliseconds) { ringSoundDevice().configure(milliseconds); }
void qx_SoundSystem_configureWinWaveMixer(uint32_t milliseconds) { blockSoundDevice().configure(milliseconds); }

qx_SoundRef** qx_SoundSystem_getSound_pchar(qx_SoundSystemRef* s, const char* name) {
    return s ? handleOf(object(s)->getSound(name)) : nullptr;
}
qx_SoundInstanceRef** qx_SoundSystem_newInstance_rSAPI(qx_SoundSystemRef* s, qx_SoundRef* sound) {
    return s && sound ? handleOf(object(s)->newInstance(object(sound))) : nullptr;
}
// An unknown name needs no check of its own: getSound then yields null, and newInstance answers a
// null sound with null.
qx_SoundInstanceRef** qx_SoundSystem_newInstance_pchar(qx_SoundSystemRef* s, const char* name) {
    return s ? handleOf(object(s)->newInstance(object(s)->getSound(name))) : nullptr;
}
qx_SoundInstanceRef** qx_SoundSystem_play_rSIAPI(qx_SoundSystemRef* s, qx_SoundInstanceRef* i) {
    return s && i ? handleOf(object(s)->play(object(i))) : nullptr;
}
// The position is set before play, so the system already finds the instance at its place when it
// decides about it.
qx_SoundInstanceRef** qx_SoundSystem_play_rSIAPI_rP3(qx_SoundSystemRef* s, qx_SoundInstanceRef* i, const float* p) {
    return s && i ? handleOf(object(s)->play(placed(object(i), p))) : nullptr;
}
// The caller owns a reference to the returned instance and has to release it, in contrast to the
// givePlay form for sounds below.
qx_SoundInstanceRef** qx_SoundSystem_play_qxsnd(qx_SoundSystemRef* s, qx_SoundRef* sound) {
    return s && sound ? handleOf(playNew(object(s), object(sound), nullptr)) : nullptr;
}
qx_SoundInstanceRef** qx_SoundSystem_play_qxsnd_rp3(qx_SoundSystemRef* s, qx_SoundRef* sound, const float* p) {
    return s && sound ? handleOf(playNew(object(s), object(sound), p)) : nullptr;
}
qx_SoundInstanceRef** qx_SoundSystem_givePlay_psndinst(qx_SoundSystemRef* s, qx_SoundInstanceRef* i) {
    return s && i ? handleOf(object(s)->givePlay(object(i))) : nullptr;
}
qx_SoundInstanceRef** qx_SoundSystem_givePlay_psndinst_rP3(qx_SoundSystemRef* s, qx_SoundInstanceRef* i,
                                                           const float* p) {
    return s && i ? handleOf(object(s)->givePlay(placed(object(i), p))) : nullptr;
}
// The caller gets no reference of its own here. The system's reference keeps the instance alive,
// so a caller that wants to hold on to it must take one.
qx_SoundInstanceRef** qx_SoundSystem_givePlay_qxsnd(qx_SoundSystemRef* s, qx_SoundRef* sound) {
    return s && sound ? handleOf(giveNew(object(s), object(sound), nullptr)) : nullptr;
}
qx_SoundInstanceRef** qx_SoundSystem_givePlay_qxsnd_rp3(qx_SoundSystemRef* s, qx_SoundRef* sound, const float* p) {
    return s && sound ? handleOf(giveNew(object(s), object(sound), p)) : nullptr;
}
void qx_SoundSystem_stop_rSIAPI(qx_SoundSystemRef* s, qx_SoundInstanceRef* i) {
    if (s && i) object(s)->stop(object(i));
}
void qx_SoundSystem_reset(qx_SoundSystemRef* s) {
    if (s) object(s)->reset();
}
void qx_SoundSystem_update(qx_SoundSystemRef* s) {
    if (s) object(s)->update();
}
void qx_SoundSystem_poll(qx_SoundSystemRef* s) {
    if (s) object(s)->poll();
}
void qx_SoundSystem_volume(qx_SoundSystemRef* s, uint32_t volume) {
    if (s) object(s)->setVolume(volume);
}
bool qx_SoundSystem_reversePan(qx_SoundSystemRef* s) { return s && object(s)->reversePan; }
void qx_SoundSystem_reversePan_bool(qx_SoundSystemRef* s, bool reverse) {
    if (s) object(s)->reversePan = reverse;
}
bool qx_SoundSystem_soundInRange(qx_SoundSystemRef* s, qx_SoundInstanceRef* i) {
    return s && i && object(s)->soundInRange(object(i));
}
// Reads ten floats in a row: four of orientation, three of position, three extra. A shorter array
// would be read past its end.
void qx_SoundSystem_setObserverPos(qx_SoundSystemRef* s, const float* pose) {
    if (!s || !pose) return;
    SoundListenerPose& l = object(s)->listener;
    std::copy(pose, pose + 4, l.orientation);
    std::copy(pose + 4, pose + 7, l.position);
    std::copy(pose + 7, pose + 10, l.extra);
}
// Points into the live listener instead of a copy: writing through it moves the listener, and the
// pointer must not outlive the system.
float* qx_SoundSystem_getObserverPos(qx_SoundSystemRef* s) {
    return s ? object(s)->listener.orientation : nullptr;
}
void qx_SoundSystem_setObserverVel(qx_SoundSystemRef* s, const float* velocity) {
    if (s && velocity) std::memcpy(object(s)->listenerVelocity, velocity, 3 * sizeof(float));
}
float* qx_SoundSystem_getObserverVel(qx_SoundSystemRef* s) { return s ? object(s)->listenerVelocity : nullptr; }
void qx_SoundSystem_windowGotFocus(qx_SoundSystemRef* s) {
    if (s) object(s)->windowFocus = true;
}
void qx_SoundSystem_windowLostFocus(qx_SoundSystemRef* s) {
    if (s) object(s)->windowFocus = false;
}
// Only one of the conditions for sound: isDevicePlayable also wants a mixer and a system that is
// not a server's.
void qx_SoundSystem_activate(qx_SoundSystemRef* s) {
    if (s) object(s)->active = true;
}
void qx_SoundSystem_deactivate(qx_SoundSystemRef* s) {
    if (s) object(s)->active = false;
}
bool qx_SoundSystem_is_server(qx_SoundSystemRef* s) { return s && object(s)->isServer(); }
bool qx_SoundSystem_isSoundSystemDisabled(qx_SoundSystemRef* s) { return s && object(s)->isDisabled(); }
bool qx_SoundSystem_isDeviceActive(qx_SoundSystemRef* s) { return s && object(s)->isDeviceActive(); }
bool qx_SoundSystem_isDevicePlayable(qx_SoundSystemRef* s) { return s && object(s)->isDevicePlayable(); }
int qx_SoundSystem_getSoundQuality(qx_SoundSystemRef* s) { return s ? object(s)->quality() : 0; }
void qx_SoundSystem_setSoundQuality(qx_SoundSystemRef* s, int quality) {
    if (s) object(s)->setQuality(quality);
}

// A null instance is still passed on and written as reference 0, so the stream keeps one entry for
// each readSound call.
void qx_SoundSystem_writeSound(qx_SoundSystemRef* s, void* saver, qx_SoundInstanceRef* i) {
    if (s && saver) object(s)->writeSound(*saverOf(saver), i ? object(i) : nullptr);
}
qx_SoundInstanceRef** qx_SoundSystem_readSound(qx_SoundSystemRef* s, void* loader) {
    return s && loader ? handleOf(object(s)->readSound(*loaderOf(loader))) : nullptr;
}
void qx_SoundSystem_postSave(qx_SoundSystemRef* s, void* saver) {
    if (s && saver) object(s)->postSave(*saverOf(saver));
}
// A null system or loader counts as a failed load, whereas a system without a mixer reports
// success and reads nothing.
bool qx_SoundSystem_postLoad(qx_SoundSystemRef* s, void* loader, int phase) {
    return s && loader && object(s)->postLoad(*loaderOf(loader), phase);
}

int qx_SoundSystem__index(qx_SoundSystemRef* s, qx_SoundRef* sound) {
    return s ? object(s)->indexOf(sound ? object(sound) : nullptr) : 0;
}
qx_SoundRef** qx_SoundSystem__pointer(qx_SoundSystemRef* s, int index) {
    return s ? handleOf(object(s)->soundAt(index)) : nullptr;
}
// Takes the same index as serialize_sapi, so the length matches what that writes. A null system or
// sound counts as index 0, which is written like any other index.
int qx_SoundSystem_serializeLength_sapi(qx_SoundSystemRef* s, qx_SoundRef* sound) {
    return varint32Size(uint32_t(qx_SoundSystem__index(s, sound)));
}
// The caller must have left room for the bytes that serializeLength_sapi reports.
void qx_SoundSystem_serialize_sapi(qx_SoundSystemRef* s, qx_SoundRef* sound, uint8_t** cursor) {
    if (cursor && *cursor) writeVarint32(cursor, uint32_t(qx_SoundSystem__index(s, sound)));
}

namespace {

// Draws the lines with the font the game hands over, which keeps the last
// colour and text depth set.
void drawLines(void* font, const std::vector<SoundDisplayLine>& lines) {
    if (!font) return;
    // The pointer is taken as a glyph record without a check, so the game must pass exactly that.
    FontGlyphRecord& glyphs = *static_cast<FontGlyphRecord*>(font);
    for (const SoundDisplayLine& line : lines) {
        qx_Font::setColor(glyphs, line.color[0], line.color[1], line.color[2], line.color[3]);
        // Depth 0 means "not given": the line is drawn at the depth the record already has, which
        // may come from an earlier line.
        if (line.depth != 0) glyphs.depth = line.depth;
        qx_Font::drawString(glyphs, line.xScale, line.yScale, line.text.c_str(), line.x, line.y);
    }
}

}  // namespace

void qx_SoundSystem_displayChannels(qx_SoundSystemRef* s, void* font) {
    if (s) drawLines(font, channelDisplayLines(*object(s)));
}
void qx_SoundSystem_instanceCounts(qx_SoundSystemRef* s, void* font, int minimum) {
    if (s) drawLines(font, instanceCountLines(*object(s), minimum));
}

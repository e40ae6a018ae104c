// A game module that plays one sound through the sound system: init and
// start (threaded, polled each frame), play the sound named by --sound,
// update each frame (10 ms apart) until it has finished and what is queued
// has played, or --frames frames have passed.
//   --sound NAME   the sound of "sounds.god" to play (default "test")
//   --frames N     the most frames (default 500)
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/sound.h"

#define MODULE_API extern "C" __attribute__((visibility("default")))

namespace {
int gFrames = 500;
int gFrame = 0;
int gFinishedAt = 0;
// Frames after the end for the device's queue (at most 50 ms) to play out.
constexpr int kTailFrames = 20;
qx_SoundSystemRef* gSystem = nullptr;
qx_SoundInstanceRef* gInstance = nullptr;

std::string optionWord(const char* params, const char* name, const char* fallback) {
    const char* at = std::strstr(params, name);
    if (!at) return fallback;
    at += std::strlen(name);
    return std::string(at, std::strcspn(at, " "));
}
}  // namespace

MODULE_API const char* rules_init(const char* parameters) {
    gFrames = std::atoi(optionWord(parameters, "--frames ", "500").c_str());
    qx_SoundSystem_init(true, false);
    gSystem = *qx_SoundSystem_getSystem();
    static int window;
    qx_SoundSystem_start(gSystem, &window, false, true, true);
    qx_SoundSystem_activate(gSystem);
    std::string name = optionWord(parameters, "--sound ", "test");
    qx_SoundRef** sound = qx_SoundSystem_getSound_pchar(gSystem, name.c_str());
    if (!sound) return nullptr;
    qx_SoundInstanceRef** instance = qx_SoundSystem_play_qxsnd(gSystem, *sound);
    if (!instance) return nullptr;
    gInstance = *instance;
    slog("soundmod: playing %s", name.c_str());
    return "Sound module";
}

MODULE_API int rules_run() {
    ++gFrame;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    qx_SoundSystem_update(gSystem);
    qx_SoundSystem_poll(gSystem);
    if (!gFinishedAt && qx_SoundInstance_isFinished(gInstance, 1.0f)) {
        gFinishedAt = gFrame;
        slog("soundmod: finished after %d frames", gFrame);
    }
    if ((gFinishedAt && gFrame >= gFinishedAt + kTailFrames) || gFrame >= gFrames) return 2;
    return 0;
}

MODULE_API void rules_uninit() {
    if (gInstance) u_Refcount_deref(gInstance);
    gInstance = nullptr;
    qx_SoundSystem_uninit();
}

MODULE_API void rules_log(const char*) {}

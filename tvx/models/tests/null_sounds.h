#pragma once
// Silent sounds for the models' tests: "hum", looping, and "tick", plain,
// written into a folder as "sounds.god" and its waves, and a sound system
// over the null device that loads them from the working folder.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/device_forms.h"
#include "vorn2/sound.h"

// An 8-bit mono WAV of silence.
inline std::string silentWave(int samples) {
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string data(size_t(samples), char(128));
    return "RIFF" + u32(uint32_t(36 + data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(22050) +
           u32(22050) + u16(1) + u16(8) + "data" + u32(uint32_t(data.size())) + data;
}

inline void writeTestSounds(const std::string& folder) {
    std::filesystem::create_directories(folder + "/sounds");
    std::ofstream(folder + "/sounds/hum.wav", std::ios::binary) << silentWave(20000);
    std::ofstream(folder + "/sounds/tick.wav", std::ios::binary) << silentWave(20000);
    std::ofstream(folder + "/sounds.god") << "@Sound \"hum\" { filename = \"hum.wav\" looping = 1 }\n"
                                             "@Sound \"tick\" { filename = \"tick.wav\" }\n";
}

// The sound system while this lives, its table read from the working
// folder's "sounds.god".
struct NullSounds {
    NullSounds() {
        plat::selectDeviceForm(plat::DeviceForm::null);
        qx_SoundSystem_init(true, false);
        system = *qx_SoundSystem_getSystem();
        static int window = 0;
        qx_SoundSystem_start(system, &window, false, false, true);
        qx_SoundSystem_load(system);
    }
    ~NullSounds() { qx_SoundSystem_uninit(); }
    NullSounds(const NullSounds&) = delete;
    NullSounds& operator=(const NullSounds&) = delete;
    qx_SoundRef* sound(const char* name) {
        qx_SoundRef** cell = qx_SoundSystem_getSound_pchar(system, name);
        return cell ? *cell : nullptr;
    }
    qx_SoundSystemRef* system = nullptr;
};

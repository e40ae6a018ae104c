// Sound state read from a saved game: instance references, the system's
// chunk and its lists, against a table of two sounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/runtime/array_io.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_mixer.h"
#include "engine/sound/sound_system.h"
#include "engine/wire/wire_game_loader.h"
#include "platform/device_forms.h"

namespace {

// Writes a one-channel 22050 Hz PCM file of count samples with a fixed byte pattern, so that each
// run loads the same sounds. The lambdas write numbers as they lie in memory, which matches the
// WAV layout only on a little-endian host.
void writeWave(const std::filesystem::path& path, int bits, int count) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t x) { out.write(reinterpret_cast<const char*>(&x), 4); };
    auto u16 = [&](uint16_t x) { out.write(reinterpret_cast<const char*>(&x), 2); };
    uint32_t bytes = uint32_t(count * bits / 8);
    // 36 is what lies between the size field and the samples: 4 for WAVE, 24 for the format chunk,
    // 8 for the data header. 200 samples of 16 bits are 400 bytes, so 436 is written.
    out.write("RIFF", 4), u32(36 + bytes), out.write("WAVEfmt ", 8), u32(16);
    u16(1), u16(1), u32(22050), u32(22050 * bits / 8), u16(uint16_t(bits / 8)), u16(uint16_t(bits));
    out.write("data", 4), u32(bytes);
    for (uint32_t i = 0; i < bytes; ++i) out.put(char(i * 7));
}

qx_SoundSystem* gSystem = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    std::random_device random;
    auto folder = std::filesystem::temp_directory_path() / ("vorn-fuzz-sound-state-" + std::to_string(random()));
    std::filesystem::create_directories(folder / "sounds");
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    // The temporary stream closes at the end of the statement, so the text is complete on disk
    // before load() runs.
    std::ofstream("sounds.god") << "@Sound \"door\" { filename = \"door.wav\" }\n"
                                   "@Sound \"hum\" { filename = \"hum.wav\" looping = 1 }\n";
    writeWave(folder / "sounds" / "door.wav", 8, 300);
    writeWave(folder / "sounds" / "hum.wav", 16, 200);
    plat::selectDeviceForm(plat::DeviceForm::null);
    gSystem = new qx_SoundSystem(true, false);
    gSystem->ref();
    // Static, so that the address given to start() stays valid as long as gSystem.
    static int window;
    gSystem->start(&window, false, false, true);
    gSystem->load();
    gSystem->active = true;
    // Loaded now, so that the corpus folders stay where libFuzzer looks.
    for (qx_Sound* sound : gSystem->sounds()) sound->activate();
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) return 0;
    wire_GameLoader loader(nullptr);
    ArrayIO in(true, 16);
    if (size) in.write(data, int32_t(size));
    in.Seek(0, 0);
    loader.attach(&in);
    qx_SoundInstance* held = gSystem->readSound(loader);
    // This reference keeps the instance alive through reset() until the deref at the end.
    if (held) held->ref();
    // Phase 3 runs only if phase 2 succeeded; both go on from where readSound left the stream.
    if (gSystem->postLoad(loader, 2)) gSystem->postLoad(loader, 3);
    // What was read plays: a render touches every restored voice.
    uint8_t block[4 * 300];
    for (int i = 0; i < 3; ++i) gSystem->mixer()->render(block, sizeof block);
    gSystem->update();
    // gSystem is shared by all inputs, so it is reset before the next one arrives.
    gSystem->reset();
    if (held) held->deref();
    return 0;
}

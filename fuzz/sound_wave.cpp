// WAV files as the sound table loads them, with every option, and (first
// byte with bit value 8) "sounds.god" text read into a sound table.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/runtime/buffer_io.h"
#include "engine/runtime/shared/god_reader.h"
#include "engine/sound/sound_system.h"
#include "engine/sound/wave_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    if (data[0] & 8) {
        qx_SoundSystem table(false, false);
        GodFileReader().readBuffer(&table, reinterpret_cast<const char*>(data + 1), int32_t(size - 1));
        for (qx_Sound* sound : table.sounds()) {
            char name[16];
            sound->copyName(name, sizeof name);
            if (sound->fileName().size() + size_t(sound->maxChannels) == 1) std::puts(name);
        }
        return 0;
    }
    std::vector<uint8_t> bytes(data + 1, data + size);
    BufferIO in(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()), false);
    WaveReadOptions options;
    options.headerOnly = data[0] & 1;
    options.looping = data[0] & 2;
    options.reduceTo8Bits = data[0] & 4;
    WaveSamples wave;
    const char* why = "";
    if (readWave(in, options, wave, why) && wave.data) {
        // Every sample and the guard must be readable.
        uint32_t width = wave.bits / 8, sum = 0;
        for (size_t i = 0; i < size_t(wave.count + 1) * width; ++i) sum += wave.data[i];
        if (sum == 0xFFFFFFFF) std::puts("");
    }
    return 0;
}

// Mixing 16 looping mono voices, panned, into 16-bit stereo at 22050 Hz:
// the engine's mixer, OpenAL Soft rendering the same sources through its
// loopback device, and a plain sum of the same samples (the memory limit).
// The counter voices_x_realtime is how many voices one CPU mixes in real
// time.
#include <benchmark/benchmark.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "engine/sound/sound.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_mixer.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr int kRate = 22050;
constexpr int kFrames = 2205;  // 100 ms a render
// One second for each voice, so a voice wraps round after ten renders.
constexpr int kSamples = 22050;

// A sine of amplitude 3000 with its own pitch for each voice: voice 0 steps 0.01 radians a sample
// (about 35 Hz), voice 15 steps 0.055 (about 193 Hz).
std::vector<int16_t> tone(int voice) {
    std::vector<int16_t> s(kSamples);
    for (int i = 0; i < kSamples; ++i) s[size_t(i)] = int16_t(3000 * std::sin(i * (0.01 + 0.003 * voice)));
    return s;
}

// Spreads the voices evenly from -1 to 1: of 16, voice 0 gets -1, voice 15 gets 1, and neighbours
// lie 2/15 apart. A lone voice is centred, which also avoids dividing by zero.
float panOf(int voice, int voices) { return voices == 1 ? 0.0f : -1.0f + 2.0f * float(voice) / float(voices - 1); }

// Call it after the timing loop, when the iteration count is final. One render of 16 voices is 16
// * 2205 / 22050 = 1.6 voice-seconds; the rate counter divides the total by the time spent, so 1
// ms a render would read 1600.
void report(benchmark::State& state, int voices) {
    state.SetItemsProcessed(int64_t(state.iterations()) * voices * kFrames);
    state.counters["voices_x_realtime"] =
        benchmark::Counter(double(state.iterations()) * voices * kFrames / kRate, benchmark::Counter::kIsRate);
}

// The sounds as WAV files in a private folder, loaded as the table loads them.
struct Sounds {
    ScratchFolder scratch{"bench-sound"};
    // Must stay below scratch: members are initialised in the order of declaration, and this one
    // reads its path.
    std::filesystem::path folder = scratch.path();
    std::vector<qx_Sound*> sounds;
    explicit Sounds(int voices) {
        std::filesystem::create_directories(folder / "sounds");
        auto previous = std::filesystem::current_path();
        // The sound texts give bare file names, so the scratch folder is made current while the
        // sounds load; the old folder is put back afterwards.
        std::filesystem::current_path(folder);
        for (int v = 0; v < voices; ++v) {
            std::vector<int16_t> s = tone(v);
            char name[32];
            std::snprintf(name, sizeof name, "v%d.wav", v);
            std::ofstream out(folder / "sounds" / name, std::ios::binary);
            // Writes the bytes in the host's order, which matches WAV's little-endian fields on a
            // little-endian machine.
            auto u32 = [&](uint32_t x) { out.write(reinterpret_cast<const char*>(&x), 4); };
            auto u16 = [&](uint16_t x) { out.write(reinterpret_cast<const char*>(&x), 2); };
            // The RIFF size counts everything after its own eight bytes: 36 of header and 44100 of
            // samples. The format fields that follow are PCM, one channel, the rate, 44100 bytes a
            // second, 2 bytes a frame and 16 bits.
            out.write("RIFF", 4), u32(36 + kSamples * 2), out.write("WAVEfmt ", 8), u32(16);
            u16(1), u16(1), u32(kRate), u32(kRate * 2), u16(2), u16(16), out.write("data", 4), u32(kSamples * 2);
            for (int16_t x : s) u16(uint16_t(x));
            // Closed before activate(), so that the whole file is on disk by the time the sound
            // may read it.
            out.close();
            auto* sound = new qx_Sound(name, v + 1);
            sound->ref();
            std::string text = std::string("filename = \"") + name + "\" looping = 1";
            GodFileReader().readBuffer(sound, text.data(), int32_t(text.size()));
            sound->activate();
            sounds.push_back(sound);
        }
        std::filesystem::current_path(previous);
    }
    ~Sounds() {
        for (qx_Sound* s : sounds) s->deref();
    }
};

void BM_EngineMixer(benchmark::State& state) {
    const int voices = int(state.range(0));
    // Declared before the mixer and therefore destroyed after it, so the sounds outlast whatever
    // plays them.
    Sounds sounds(voices);
    SoundMixer mixer(16);
    mixer.setFormat(kRate, 16);
    std::vector<qx_SoundInstance*> instances;
    for (int v = 0; v < voices; ++v) {
        auto* inst = new qx_SoundInstance(sounds.sounds[size_t(v)]);
        inst->ref();
        inst->setGainPan(0.8f, panOf(v, voices));
        mixer.start(inst, v, true);
        instances.push_back(inst);
    }
    // Four bytes a frame, two channels of 16 bits; render() is given the size in bytes, 8820.
    std::vector<uint8_t> out(kFrames * 4);
    for (auto _ : state) {
        mixer.render(out.data(), uint32_t(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    report(state, voices);
    // The mixer lets go of its channels first, and only then are the references taken above
    // dropped.
    mixer.clearChannels();
    for (qx_SoundInstance* inst : instances) inst->deref();
}

void BM_OpenALSoftLoopback(benchmark::State& state) {
    const int voices = int(state.range(0));
    // The loopback calls belong to an extension, so they are looked up at run time; if either is
    // absent, the benchmark is skipped.
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ALCdevice* device = openLoopback ? openLoopback(nullptr) : nullptr;
    if (!device || !renderSamples) {
        state.SkipWithError("no OpenAL Soft loopback device");
        return;
    }
    // Pairs of name and value ended by a zero. Format and rate match the engine mixer's output, so
    // both produce the same amount of audio.
    ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                           ALC_FREQUENCY, kRate, ALC_MONO_SOURCES, voices, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    std::vector<ALuint> buffers(static_cast<size_t>(voices)), sources(static_cast<size_t>(voices));
    alGenBuffers(voices, buffers.data());
    alGenSources(voices, sources.data());
    for (int v = 0; v < voices; ++v) {
        std::vector<int16_t> s = tone(v);
        // The size is in bytes. OpenAL copies the samples, so s may go at the end of each pass.
        alBufferData(buffers[size_t(v)], AL_FORMAT_MONO16, s.data(), ALsizei(s.size() * 2), kRate);
        ALuint src = sources[size_t(v)];
        alSourcei(src, AL_BUFFER, ALint(buffers[size_t(v)]));
        alSourcei(src, AL_LOOPING, AL_TRUE);
        alSourcef(src, AL_GAIN, 0.8f);
        // The default listener sits at the origin facing -z, so the pan becomes a sideways offset
        // one unit ahead: -1 is 45 degrees to the left. The outer voices are also farther away,
        // 1.41 against 1, and the default distance model makes them quieter.
        alSource3f(src, AL_POSITION, panOf(v, voices), 0.0f, -1.0f);
        alSourcePlay(src);
    }
    std::vector<int16_t> out(kFrames * 2);
    for (auto _ : state) {
        renderSamples(device, out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, voices);
    // Sources go before buffers, since a buffer still attached to a source cannot be deleted. The
    // context is likewise released before it is destroyed, and the device closes last.
    alDeleteSources(voices, sources.data());
    alDeleteBuffers(voices, buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

// The same samples summed into two 32-bit accumulators with fixed gains and
// clamped to 16 bits: no resampling, delay or limiter.
void BM_PlainSum(benchmark::State& state) {
    const int voices = int(state.range(0));
    std::vector<std::vector<int16_t>> samples;
    for (int v = 0; v < voices; ++v) samples.push_back(tone(v));
    std::vector<int32_t> left(kFrames), right(kFrames);
    std::vector<int16_t> out(kFrames * 2);
    // The read position shared by all voices; it moves on by 2205 a render and is back at 0 after
    // ten.
    size_t at = 0;
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0);
        std::fill(right.begin(), right.end(), 0);
        for (int v = 0; v < voices; ++v) {
            const int16_t* s = samples[size_t(v)].data();
            // Gains in 256ths that add up to 256 for each voice: voice 0 has 200 left and 56
            // right, voice 15 has 185 and 71. Sixteen voices stay below ten million, far inside 32
            // bits.
            int32_t gl = 200 - v, gr = 56 + v;
            for (int j = 0; j < kFrames; ++j) {
                int32_t x = s[(at + size_t(j)) % kSamples];
                left[size_t(j)] += x * gl;
                right[size_t(j)] += x * gr;
            }
        }
        for (int j = 0; j < kFrames; ++j) {
            // The shift takes out the 256 scale. The clamp is needed: with 16 voices the left
            // gains sum to 3080, so a peak could reach 3080 * 3000 / 256 = 36093, beyond 32767.
            out[size_t(2 * j)] = int16_t(std::clamp(left[size_t(j)] >> 8, -32768, 32767));
            out[size_t(2 * j + 1)] = int16_t(std::clamp(right[size_t(j)] >> 8, -32768, 32767));
        }
        at = (at + kFrames) % kSamples;
        benchmark::DoNotOptimize(out.data());
    }
    report(state, voices);
}

}  // namespace

// One voice shows mostly the fixed cost of a render, sixteen the cost of each added voice.
BENCHMARK(BM_EngineMixer)->Arg(1)->Arg(16);
BENCHMARK(BM_OpenALSoftLoopback)->Arg(1)->Arg(16);
BENCHMARK(BM_PlainSum)->Arg(1)->Arg(16);

BENCHMARK_MAIN();

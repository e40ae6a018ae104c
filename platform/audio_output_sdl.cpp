// The SDL2 audio output, fed through the device's queue, and the choice of
// the form.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "platform/audio_output.h"
#include "platform/audio_output_forms.h"
#include "platform/device_forms.h"

namespace plat {
namespace {

class SdlAudioOutput final : public AudioOutput {
public:
    explicit SdlAudioOutput(SDL_AudioDeviceID device) : device_(device) {}
    ~SdlAudioOutput() override {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    DeviceForm form() const override { return DeviceForm::real; }
    bool queue(const void* bytes, uint32_t size) override { return SDL_QueueAudio(device_, bytes, size) == 0; }
    uint32_t queuedBytes() override { return SDL_GetQueuedAudioSize(device_); }

private:
    SDL_AudioDeviceID device_;
};

// ALSA reports every failed look for a card on the terminal; the reason the
// output was not made reaches the log instead. Its error handler is set in
// the library SDL loads, which stays loaded for the handler's sake.
extern "C" void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
    static std::once_flag once;
    std::call_once(once, [] {
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!alsa) return;
        auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
        if (set) set(quietAlsaError);
    });
}

}  // namespace

std::unique_ptr<AudioOutput> openSdlAudioOutput(const AudioOutputSpec& spec, std::string& error) {
    silenceAlsa();
    if (spec.driver) SDL_SetHint(SDL_HINT_AUDIODRIVER, spec.driver);
    // The disk driver reads its file name from the environment only.
    if (spec.diskFile) setenv("SDL_DISKAUDIOFILE", spec.diskFile, 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = int(spec.rate);
    want.format = AUDIO_S16LSB;
    want.channels = uint8_t(spec.channels);
    want.samples = 512;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(device, 0);
    return std::make_unique<SdlAudioOutput>(device);
}

std::unique_ptr<AudioOutput> openAudioOutput(const AudioOutputSpec& spec, std::string& note) {
    note.clear();
    if (spec.bits != 16 || spec.channels == 0 || spec.rate == 0) {
        note = "only 16-bit output is made";
        return nullptr;
    }
    if (deviceForm() == DeviceForm::null) return openNullAudioOutput(spec);
    std::string error;
    if (auto sdl = openSdlAudioOutput(spec, error)) return sdl;
    // A driver asked for by name is not replaced by the null form.
    if (spec.driver) {
        note = error;
        return nullptr;
    }
    note = "no sound card, sound is off (" + error + ")";
    return openNullAudioOutput(spec);
}

}  // namespace plat

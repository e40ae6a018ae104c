#pragma once
// Audio output: 16-bit interleaved PCM handed over in whole frames and played
// in order. The real form is an SDL2 audio device fed through its queue; the
// null form takes the bytes and lets them drain at the playing rate, so that
// a caller paced by what is queued runs as it would with a sound card. The
// form follows device_forms.h; in the real form, a machine without an audio
// device gets the null form.
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

enum class DeviceForm;

struct AudioOutputSpec {
    uint32_t rate = 22050;
    uint32_t channels = 2;
    uint32_t bits = 16;
    // An SDL audio driver to use instead of the system's ("dummy" paces in
    // real time, "disk" writes the stream to `diskFile`); null for the default.
    const char* driver = nullptr;
    const char* diskFile = nullptr;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual DeviceForm form() const = 0;
    // Appends whole frames to what plays; false when the device refused them.
    virtual bool queue(const void* bytes, uint32_t size) = 0;
    // Bytes handed over and not yet played.
    virtual uint32_t queuedBytes() = 0;
};

// Null only when no output can be made (a format other than 16-bit, or the
// real form refused when the caller asked for one named driver). `note` tells why the
// real form was not used, empty when it was.
std::unique_ptr<AudioOutput> openAudioOutput(const AudioOutputSpec& spec, std::string& note);

}  // namespace plat

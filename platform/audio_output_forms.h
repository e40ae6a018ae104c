#pragma once
// The two forms of the audio output behind openAudioOutput.
#include <memory>
#include <string>

#include "platform/audio_output.h"

namespace plat {

std::unique_ptr<AudioOutput> openNullAudioOutput(const AudioOutputSpec& spec);
// Null, with the reason in `error`, when SDL opens no device.
std::unique_ptr<AudioOutput> openSdlAudioOutput(const AudioOutputSpec& spec, std::string& error);

}  // namespace plat

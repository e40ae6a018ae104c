// The real audio output on a machine without a sound card: the caller gets
// the null form and one reason to log, and the terminal stays quiet.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/audio_output.h"
#include "platform/device_forms.h"

namespace {

// What the process writes to its standard error while `run` runs.
template <class Run>
std::string standardErrorOf(Run run) {
    std::string path = ::testing::TempDir() + "audio-stderr-" + std::to_string(getpid());
    int file = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    int saved = dup(2);
    dup2(file, 2);
    run();
    dup2(saved, 2);
    close(saved);
    close(file);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path.c_str());
    return text;
}

TEST(AudioOutput, WithoutASoundCardSoundIsOffQuietly) {
    const char* named = std::getenv("SDL_AUDIODRIVER");
    std::string keep = named ? named : "";
    unsetenv("SDL_AUDIODRIVER");
    plat::selectDeviceForm(plat::DeviceForm::real);
    std::string note;
    std::unique_ptr<plat::AudioOutput> output;
    std::string terminal = standardErrorOf([&] { output = plat::openAudioOutput({}, note); });
    ASSERT_NE(output, nullptr);
    if (output->form() == plat::DeviceForm::null) {
        EXPECT_NE(note.find("sound is off"), std::string::npos) << note;
    } else {
        EXPECT_EQ(note, "");  // this machine has a sound card
    }
    EXPECT_EQ(terminal.find("ALSA lib"), std::string::npos) << terminal;
    output.reset();
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    if (named) setenv("SDL_AUDIODRIVER", keep.c_str(), 1);
}

}  // namespace

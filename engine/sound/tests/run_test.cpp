// The launcher with a game module that plays a sound: what SDL's disk
// driver wrote is the mixer's render of that sound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/sound/sound.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_mixer.h"
#include "engine/sound/tests/sound_test_support.h"

using soundtest::GameFolder;

namespace {

// Runs the launcher as a separate process on a one-sound module and reads back the raw file that
// SDL's disk driver leaves. The same samples then go through a mixer in this process, and the
// sounding frames of both outputs are compared, so silence around the sound does not count.
TEST(SoundRun, TheLauncherPlaysASoundThroughTheDiskDriver) {
    GameFolder folder;
    std::vector<int> samples;
    // Values stay within 3000 to 9999, so no sample is zero.
    for (int i = 0; i < 5000; ++i) samples.push_back(3000 + (i * 97) % 7000);
    std::filesystem::create_directories(folder.path() / "soundmod" / "sounds");
    folder.write("soundmod/sounds.god", std::string("@Sound \"test\" { filename = \"test.wav\" }\n"));
    folder.write("soundmod/sounds/test.wav", soundtest::wave16(samples));

    std::string out = (folder.path() / "disk.raw").string();
    // The cd comes first because the module and run.out are given relative to the folder.
    std::string command = "cd \"" + folder.path().string() + "\" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=\"" +
                          out + "\" VORN_DEVICES=sdl \"" VORN_BIN_DIR "/run\" --game soundmod > run.out 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> written{std::istreambuf_iterator<char>(in), {}};

    // The same sound rendered by a mixer of its own.
    qx_Sound* sound = soundtest::makeSound(folder, "test.wav", samples, 16);
    SoundMixer mixer(16);
    mixer.setFormat(22050, 16);
    qx_SoundInstance* inst = soundtest::newInstance(sound);
    mixer.start(inst, 0, true);
    // Four bytes a frame for 16-bit stereo: 5100 frames hold the 5000 samples and leave 100 over.
    std::vector<uint8_t> rendered(5100 * 4);
    mixer.render(rendered.data(), uint32_t(rendered.size()));
    inst->deref();
    sound->deref();

    std::vector<uint32_t> want = soundtest::soundingFrames(rendered);
    ASSERT_EQ(want.size(), 5000u);
    EXPECT_TRUE(soundtest::soundingFrames(written) == want);
}

}  // namespace

// The main thread playing, stopping and updating while a device's pump
// thread mixes: counts stay consistent and nothing is used after it is
// freed. VORN_SOUND_STRESS_SECONDS sets how long (default 1; ten for a
// ThreadSanitizer run).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/sound/sound_device.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_mixer.h"
#include "engine/sound/sound_system.h"
#include "engine/sound/tests/sound_test_support.h"
#include "platform/device_forms.h"

using soundtest::GameFolder;

namespace {

// Four kinds of race are mixed here: new sounds starting, references dropped during play, changes
// to sounds already playing, and updates with a moving listener. There is no check inside the
// loop; a fault shows as a crash, a sanitizer report or a wrong count at the end.
TEST(SoundThreads, PlayStopAndUpdateWhileThePumpThreadMixes) {
    plat::selectDeviceForm(plat::DeviceForm::null);
    GameFolder folder;
    folder.write("sounds.god", std::string("@Sound \"a\" { filename = \"a.wav\" max_channels = 4 }\n"
                                           "@Sound \"b\" { filename = \"b.wav\" looping = 1 }\n"));
    folder.write("sounds/a.wav", soundtest::wave8(std::vector<int>(300, 30)));
    folder.write("sounds/b.wav", soundtest::wave16(std::vector<int>(1000, 900)));
    auto* system = new qx_SoundSystem(true, false);
    system->ref();
    int window = 0;
    ringSoundDevice().configure(10);  // pumps every 5 ms
    system->start(&window, false, true, false);
    system->load();
    system->active = true;
    // Without a pump thread the loop would run on one thread and prove nothing, so the test ends
    // here.
    ASSERT_TRUE(ringSoundDevice().hasPumpThread());

    const char* env = std::getenv("VORN_SOUND_STRESS_SECONDS");
    // Text that is not a number gives 0, and the loop then ends almost at once.
    const int seconds = env ? std::atoi(env) : 1;
    // The fixed seed repeats the same draws on each run; the timing between the threads and the
    // number of rounds still vary.
    std::mt19937 random(7);
    std::vector<qx_SoundInstance*> held;
    qx_Sound* a = system->getSound("a");
    qx_Sound* b = system->getSound("b");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        // Remainders 1 and 2 pick a, 0 picks b, so about two in three are the short sound and one
        // in three the looping one.
        qx_SoundInstance* inst = system->newInstance(random() % 3 ? a : b);
        float at[3] = {float(random() % 400), 0, float(random() % 400)};
        inst->setPosition(at);
        // Cases 0 and 1 drop the test's reference at once. Draws 2 and 3 keep it, so each entry of
        // held stands for one reference that must be dropped later.
        switch (random() % 4) {
        case 0:
            system->givePlay(inst);
            inst->deref();
            break;
        case 1:
            system->play(inst);
            inst->deref();  // dies while it plays
            break;
        default:
            system->play(inst);
            held.push_back(inst);
        }
        // The empty check comes first because a remainder by a size of 0 is undefined.
        if (!held.empty() && random() % 3 == 0) {
            size_t k = random() % held.size();
            qx_SoundInstance* h = held[k];
            switch (random() % 3) {
            case 0: system->stop(h); break;
            case 1: h->stopLooping(); break;
            default: h->setVolume(float(random() % 100) / 100);
            }
            // The reference may go while the sound is still playing. The entry is erased with it,
            // so no later round can pick the dead pointer.
            if (random() % 2) {
                h->deref();
                held.erase(held.begin() + long(k));
            }
        }
        system->update();
        system->listener.position[0] = float(random() % 100);
    }
    system->reset();
    // These instances outlive the reset, so stopping one that the system has already let go is
    // exercised too.
    for (qx_SoundInstance* h : held) {
        system->stop(h);
        h->deref();
    }
    system->update();
    system->mixer()->clearChannels();
    // The counts are read after the last references are dropped and the channels cleared, but
    // before the system is released, since a and b were obtained from it.
    EXPECT_EQ(a->onChannel, 0);
    EXPECT_EQ(b->onChannel, 0);
    EXPECT_EQ(a->liveInstances, 0);
    EXPECT_EQ(b->liveInstances, 0);
    system->deref();
    EXPECT_FALSE(ringSoundDevice().hasPumpThread());
    // The device and the chosen form are shared by the whole process, so tests that run later
    // would otherwise inherit the settings made above.
    ringSoundDevice().configure(50);
    plat::selectDeviceForm(plat::DeviceForm::automatic);
}

}  // namespace

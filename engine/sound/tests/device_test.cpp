// Output devices: buffer lengths and shapes, pumping, the pump thread on
// SDL's dummy driver, the emergency stop, and what SDL's disk driver writes
// against the mixer's own render.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "engine/runtime/crash_report.h"
#include "engine/runtime/shared/god_reader.h"
#include "engine/sound/sound.h"
#include "engine/sound/sound_device.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_mixer.h"
#include "engine/sound/tests/sound_test_support.h"
#include "platform/device_forms.h"
#include "vorn2/sound.h"

using soundtest::GameFolder;

namespace {

// The destructor puts the automatic form back even when an ASSERT leaves the test early, so the
// choice does not leak into later tests.
struct FormChoice {
    explicit FormChoice(plat::DeviceForm form) { plat::selectDeviceForm(form); }
    ~FormChoice() { plat::selectDeviceForm(plat::DeviceForm::automatic); }
};


// Starts the instance on channel 0. The caller owns it and has to deref it.
qx_SoundInstance* started(SoundMixer& mixer, qx_Sound* sound, float gain = 1, float pan = 0) {
    qx_SoundInstance* inst = soundtest::newInstance(sound, gain, pan);
    EXPECT_TRUE(mixer.start(inst, 0, true));
    return inst;
}

template <class Done>
bool waitFor(Done done, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Asks the condition before the clock, so it is tested at least once however slow the machine
    // is.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(SoundDevices, BufferLengthsAndShapes) {
    FormChoice form(plat::DeviceForm::null);
    SoundMixer mixer(16);
    // The ring device insists on a window pointer; the address of any variable will do here.
    int window = 0;
    win_DirectSound ring;
    EXPECT_EQ(ring.bufferLength(), 50u);
    ring.configure(5);
    EXPECT_EQ(ring.bufferLength(), 10u);
    ring.configure(1000);
    EXPECT_EQ(ring.bufferLength(), 300u);
    // Back to 50 ms, which the byte counts below are worked out for.
    ring.configure(50);
    EXPECT_FALSE(ring.open(22050, 16, &mixer, nullptr, false));  // no window
    ASSERT_TRUE(ring.open(22050, 16, &mixer, &window, false));
    EXPECT_FALSE(ring.open(22050, 16, &mixer, &window, false));  // already open
    // 50 ms at 22050 Hz with 4-byte stereo frames are 4410 bytes; the target lies just above that,
    // and the ring holds two targets.
    EXPECT_EQ(ring.target(), 4416u);
    EXPECT_EQ(ring.ringLength(), 8832u);
    EXPECT_FALSE(ring.hasPumpThread());
    ring.configure(100);  // ignored while open
    EXPECT_EQ(ring.bufferLength(), 50u);
    ring.pump();
    EXPECT_EQ(ring.writePosition(), 4416u);
    // Only an upper limit, since the output may already have taken some of what was pumped.
    EXPECT_LE(ring.output()->queuedBytes(), 4416u);
    // Once the 50 ms have played, a whole target again: the pass ends
    // exactly at the end of the ring and the next one starts at 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    ring.pump();
    EXPECT_EQ(ring.writePosition(), 0u);
    ring.close();
    EXPECT_FALSE(ring.isOpen());

    win_Wave wave;
    EXPECT_EQ(wave.bufferLength(), 200u);
    struct {
        uint32_t length, blocks;
    } cases[] = {{200, 13}, {10, 1}, {300, 20}, {14, 1}};
    for (auto c : cases) {
        wave.configure(c.length);
        // The block device opens without a window, which the ring device refused above.
        ASSERT_TRUE(wave.open(22050, 16, &mixer, nullptr, false));
        EXPECT_EQ(wave.blockCount(), c.blocks) << c.length;
        EXPECT_EQ(wave.blockBytes(), 1328u);
        wave.pump();
        EXPECT_LE(wave.output()->queuedBytes(), c.blocks * 1328u);
        // More than all blocks but one must be queued, which shows that a single pump fills every
        // block.
        EXPECT_GT(wave.output()->queuedBytes(), (c.blocks - 1) * 1328u);
        wave.close();
    }
}

TEST(SoundDevices, APumpThreadRendersAndCloseWaitsForIt) {
    FormChoice form(plat::DeviceForm::real);
    GameFolder folder;
    // A looping sound stays on its channel, so it is close that takes it off and not the end of
    // the data.
    qx_Sound* sound = soundtest::makeSound(folder, "d.wav", std::vector<int>(4000, 100), 16, "looping = 1");
    for (bool blockDevice : {false, true}) {
        SCOPED_TRACE(blockDevice ? "block device" : "ring device");
        // Declared before the devices and therefore destroyed after them, so the mixer outlives
        // whatever may still draw from it.
        SoundMixer mixer(16);
        win_DirectSound ring;
        win_Wave wave;
        // Both devices go through the same body by way of their common base.
        PumpedSoundDevice& device = blockDevice ? static_cast<PumpedSoundDevice&>(wave) : ring;
        device.outputSpec.driver = "dummy";
        int window = 0;
        ASSERT_TRUE(device.open(22050, 16, &mixer, &window, true));
        EXPECT_TRUE(device.hasPumpThread());
        qx_SoundInstance* inst = started(mixer, sound);
        int64_t at = inst->leftVoice().position;
        EXPECT_TRUE(waitFor([&] {
            // The pump thread moves the voice, so it is read under the instance's lock. The pass
            // count is looked at too, because after a whole loop the position could be back where
            // it began.
            inst->lock();
            bool moved = inst->leftVoice().position != at || inst->leftVoice().passes != kLoopForever;
            inst->unlock();
            return moved;
        }, 10));
        auto before = std::chrono::steady_clock::now();
        device.close();
        auto took = std::chrono::steady_clock::now() - before;
        // Close has to wait for the thread without getting stuck on it; the limit is wide enough
        // for a busy machine.
        EXPECT_LT(took, std::chrono::milliseconds(1500));
        EXPECT_FALSE(device.hasPumpThread());
        EXPECT_FALSE(inst->onChannel);  // closing takes every instance off
        inst->deref();
    }
    sound->deref();
}

TEST(SoundDevices, TheEmergencyStopEndsThePumpThread) {
    FormChoice form(plat::DeviceForm::null);
    SoundMixer mixer(16);
    int window = 0;
    win_DirectSound ring;
    ASSERT_TRUE(ring.open(22050, 16, &mixer, &window, true));
    ring.stop();
    // Nobody called close: stop alone has to end the thread and leave the device closed.
    EXPECT_FALSE(ring.hasPumpThread());
    EXPECT_FALSE(ring.isOpen());
    ring.pump();  // a stopped device pumps nothing
}

TEST(SoundDevices, TheCrashReportStopsTheSystemsOutput) {
    FormChoice form(plat::DeviceForm::null);
    GameFolder folder;  // the report is written into the working folder
    // Init also installs the crash hook that this test depends on.
    qx_SoundSystem_init(true, false);
    qx_SoundSystemRef* system = *qx_SoundSystem_getSystem();
    int window = 0;
    // Asks for a pump thread and allows the ring device, which the next check needs to find
    // running.
    qx_SoundSystem_start(system, &window, false, true, false);
    ASSERT_TRUE(ringSoundDevice().hasPumpThread());
    plat::FaultInfo fault;
    fault.code = plat::kFaultAccessViolation;
    // Called directly with a made-up fault, so control comes back and the effects can be looked
    // at.
    crashReportFilter(fault);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "exit.log"));
    EXPECT_FALSE(ringSoundDevice().hasPumpThread());
    EXPECT_FALSE(ringSoundDevice().isOpen());
    // The system must still come down in order after its output was stopped in an emergency.
    qx_SoundSystem_uninit();
}

TEST(SoundDevices, TheDiskDriverWritesTheMixersRender) {
    FormChoice form(plat::DeviceForm::real);
    GameFolder folder;
    // Never silent in either ear, so that only the device's own silence
    // (before the start and whenever its queue ran dry) is left out.
    std::vector<int> samples;
    // Values run from 2000 to 10999, so none is 0 or near it.
    for (int i = 0; i < 6000; ++i) samples.push_back(2000 + (i * 131) % 9000);
    qx_Sound* sound = soundtest::makeSound(folder, "d.wav", samples, 16);

    // Kept in a variable of its own because the output spec only holds a pointer to its
    // characters.
    std::string file = (folder.path() / "disk.raw").string();
    std::vector<uint8_t> written;
    {
        SoundMixer mixer(16);
        win_Wave wave;
        wave.outputSpec.driver = "disk";
        wave.outputSpec.diskFile = file.c_str();
        ASSERT_TRUE(wave.open(22050, 16, &mixer, nullptr, true));
        qx_SoundInstance* inst = started(mixer, sound, 0.9f, 0.4f);
        // The sound plays once, so leaving the channel means that the mixer has rendered all of
        // it.
        EXPECT_TRUE(waitFor([&] { return !inst->onChannel; }, 20));
        wave.close();  // what is queued plays out first
        inst->deref();
        std::ifstream in(file, std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(in), {});
    }
    SoundMixer offline(16);
    offline.setFormat(22050, 16);
    qx_SoundInstance* inst = started(offline, sound, 0.9f, 0.4f);
    // 6100 frames leave room for the 6000 samples and the lag of the far ear.
    std::vector<uint8_t> rendered(6100 * 4);
    offline.render(rendered.data(), uint32_t(rendered.size()));
    inst->deref();

    std::vector<uint32_t> want = soundtest::soundingFrames(rendered), got = soundtest::soundingFrames(written);
    // Pan 0.4 picks delay entry 25, which comes to 4 samples, so 6004 frames sound.
    EXPECT_EQ(want.size(), 6000u + uint32_t(interauralDelay(0.4f)));  // the far ear lags
    ASSERT_EQ(got.size(), want.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print thousands of frames.
    EXPECT_TRUE(got == want);
    sound->deref();
}

}  // namespace

// What the game learns of the mixing thread's work goes through the
// journal: a recording made while a sound mixes replays the same answers
// on a system whose device never mixes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_system.h"
#include "engine/sound/tests/sound_test_support.h"
#include "platform/device_forms.h"
#include "vorn2/journal.h"
#include "vorn2/sound.h"

namespace {

struct Answers {
    bool mixing, finished, looping, playingAfterUpdate;
    size_t listed;
};

// The game's side of one run: play the door, ask about it, run the frame
// update, ask again.
Answers run(qx_SoundSystem* system) {
    qx_SoundInstance* door = system->newInstance(system->getSound("door"));
    system->play(door);
    auto* ref = reinterpret_cast<qx_SoundInstanceRef*>(door);  // an argument is the object
    Answers a{};
    a.mixing = qx_SoundInstance_isMixing(ref);
    a.finished = qx_SoundInstance_isFinished(ref, 1.0f);
    a.looping = qx_SoundInstance_isLooping(ref);
    system->update();
    a.playingAfterUpdate = qx_SoundInstance_isPlaying(ref);
    a.listed = system->playingList().size();
    system->stop(door);
    door->deref();
    return a;
}

TEST(SoundJournal, MixingAnswersReplayAsRecorded) {
    plat::selectDeviceForm(plat::DeviceForm::null);
    soundtest::GameFolder folder;
    folder.write("sounds/door.wav", soundtest::wave8(std::vector<int>(3000, 20)));
    folder.write("sounds.god", std::string(R"(@Sound "door" { filename = "door.wav" })"));
    const std::string journal = (folder.path() / "sound.jrn").string();

    // Recorded while the door mixes.
    qx_SoundSystem* live = soundtest::startedClient();
    live->active = true;
    ASSERT_TRUE(jopen(journal.c_str(), 1));
    Answers recorded = run(live);
    jclose();
    live->deref();
    EXPECT_TRUE(recorded.mixing);
    EXPECT_FALSE(recorded.finished);
    EXPECT_TRUE(recorded.playingAfterUpdate);

    // Replayed on a system whose device is not playable: nothing mixes, yet
    // the game hears what it heard.
    qx_SoundSystem* quiet = soundtest::startedClient();
    quiet->active = false;
    ASSERT_TRUE(jopen(journal.c_str(), 0));
    Answers replayed = run(quiet);
    jclose();
    quiet->deref();
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    EXPECT_EQ(replayed.mixing, recorded.mixing);
    EXPECT_EQ(replayed.finished, recorded.finished);
    EXPECT_EQ(replayed.looping, recorded.looping);
    EXPECT_EQ(replayed.playingAfterUpdate, recorded.playingAfterUpdate);
    EXPECT_EQ(replayed.listed, recorded.listed);
}

}  // namespace

// The sound system: the table from "sounds.god", lookups, playing, giving
// away, stopping, the per-frame update, the exports' cases, and device start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sound/sound_device.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_mixer.h"
#include "engine/sound/sound_system.h"
#include "engine/sound/tests/sound_test_support.h"
#include "platform/device_forms.h"
#include "vorn2/refcount.h"
#include "vorn2/sound.h"

using soundtest::GameFolder;

namespace {

// A constant, non-zero signal; these tests care about how long a sound lasts, not how it sounds.
std::vector<int> samples(int n, int value = 40) { return std::vector<int>(size_t(n), value); }

// Indexes count the "Sound" blocks from 1 in file order: door 1, Door 2, hum 3, shot 4, lost 5,
// fast 6. The "Music" block uses up no index. The file of "lost" is not written by SetUp, and
// "fast" shares door.wav with "door".
const char* kSoundsGod = R"(
@Sound "door" { filename = "door.wav" max_distance = 500 }
@Music "theme" { filename = "door.wav" }
@Sound "Door" { filename = "other.wav" }
@Sound "hum" { filename = "hum.wav" looping = 1 }
@Sound "shot" { filename = "shot.wav" play_once_within = 10 }
@Sound "lost" { filename = "missing.wav" }
@Sound "fast" { filename = "door.wav" rate_min = 11025 rate_max = 44100 }
)";

class SoundSystemTest : public testing::Test {
protected:
    void SetUp() override {
        // The form must be selected before client() runs, because the system starts on whatever
        // form is selected at that moment.
        plat::selectDeviceForm(plat::DeviceForm::null);
        folder.write("sounds.god", std::string(kSoundsGod));
        // The lengths matter to the tests: 2000 samples outlast a short render but end within a
        // block of 2100 frames.
        folder.write("sounds/door.wav", soundtest::wave8(samples(2000)));
        folder.write("sounds/other.wav", soundtest::wave8(samples(10)));
        folder.write("sounds/hum.wav", soundtest::wave8(samples(300)));
        folder.write("sounds/shot.wav", soundtest::wave8(samples(2000)));
    }
    void TearDown() override {
        // Tests that release the system themselves set the pointer to null first, so it is not
        // released twice. The folder is still there at this point, since members are destroyed
        // after TearDown.
        if (system) system->deref();
        // The selected form outlasts the test, so it is put back for whatever runs next in this
        // process.
        plat::selectDeviceForm(plat::DeviceForm::automatic);
    }
    // A client with a polled device of the null form, activated.
    qx_SoundSystem* client() {
        // Kept in the fixture's member, so TearDown gives back the reference and the test need
        // not.
        system = soundtest::startedClient();
        system->active = true;
        return system;
    }
    // The caller owns the returned instance and must deref it, apart from what the system holds
    // while it plays.
    qx_SoundInstance* instanceOf(const char* name) { return system->newInstance(system->getSound(name)); }

    GameFolder folder;
    qx_SoundSystem* system = nullptr;
};

TEST_F(SoundSystemTest, TheTableKeepsFileOrderAndFindsTheFirstName) {
    client();
    ASSERT_EQ(system->sounds().size(), 6u);  // the "Music" block is skipped
    EXPECT_EQ(system->sounds()[0]->name(), "door");
    EXPECT_EQ(system->sounds()[1]->name(), "Door");
    // The stored index is one more than the place in the vector.
    EXPECT_EQ(system->sounds()[1]->index, 2);
    // "DOOR" matches both "door" and "Door" when case is ignored; the earlier entry wins.
    EXPECT_EQ(system->getSound("DOOR"), system->sounds()[0]);
    EXPECT_TRUE(system->getSound("DOOR")->isActivated());
    EXPECT_EQ(system->getSound("nothing"), nullptr);
    // The entry still counts among the six of the table; only the lookup by name refuses it.
    EXPECT_EQ(system->getSound("lost"), nullptr);  // its file cannot be loaded
    EXPECT_EQ(system->getSound(""), nullptr);
    EXPECT_EQ(system->soundAt(0), nullptr);
    // Valid indexes run from 1 to 6, so 0 and 7 are the nearest values outside on either side.
    EXPECT_EQ(system->soundAt(7), nullptr);
    EXPECT_EQ(system->soundAt(3), system->sounds()[2]);
    EXPECT_EQ(system->indexOf(system->sounds()[4]), 5);
    // 0 stands for "no sound" in both directions: indexOf(nullptr) gives it, and soundAt(0)
    // answers null.
    EXPECT_EQ(system->indexOf(nullptr), 0);
}

TEST_F(SoundSystemTest, AServerKnowsItsSoundsButLoadsNoData) {
    // The second argument makes this a server. The start call is the same as a client's, yet no
    // device is opened.
    system = new qx_SoundSystem(true, true);
    system->ref();
    int window = 0;
    system->start(&window, false, false, true);
    system->load();
    EXPECT_EQ(system->device(), nullptr);
    ASSERT_EQ(system->sounds().size(), 6u);
    qx_Sound* door = system->getSound("door");
    // A client answers null for a sound without data, but a server has to return it, since here
    // none of the data is loaded.
    ASSERT_NE(door, nullptr);
    EXPECT_FALSE(door->isActivated());
    // By index as by name: the sound, without its data.
    EXPECT_EQ(system->soundAt(1), system->sounds()[0]);
    EXPECT_FALSE(system->sounds()[0]->isActivated());
    EXPECT_FALSE(system->isDeviceActive());
}

TEST_F(SoundSystemTest, PlayingStoppingAndTheFrameUpdate) {
    client();
    ASSERT_NE(system->device(), nullptr);
    qx_SoundInstance* door = instanceOf("door");
    ASSERT_EQ(system->play(door), door);
    EXPECT_TRUE(door->playing);
    EXPECT_TRUE(door->onChannel);
    EXPECT_EQ(system->playingList().size(), 1u);
    // Playing again restarts it: stopped, then played from the start.
    system->mixer()->render(std::vector<uint8_t>(400).data(), 400);
    // 400 bytes are 100 frames of 16-bit stereo, far fewer than the sound's 2000 samples, so it
    // has moved on but not ended.
    EXPECT_GT(door->leftVoice().position, 0);
    system->play(door);
    EXPECT_EQ(door->leftVoice().position, 0);
    // The restart must not enter the instance in the list a second time.
    EXPECT_EQ(system->playingList().size(), 1u);
    system->stop(door);
    EXPECT_FALSE(door->playing);
    EXPECT_FALSE(door->onChannel);
    EXPECT_TRUE(system->playingList().empty());

    // An instance that ended is dropped by the next update.
    system->play(door);
    // 2100 frames of four bytes each, more than the sound's 2000 samples, so it runs out within
    // this one render.
    std::vector<uint8_t> block(4 * 2100);
    system->mixer()->render(block.data(), uint32_t(block.size()));
    EXPECT_FALSE(door->onChannel);
    // The mixer frees the channel when the sound ends, but the playing flag and the list belong to
    // the system and change only in update(). Between the two calls the instance is still marked
    // as playing without a channel.
    EXPECT_TRUE(door->playing);
    system->update();
    EXPECT_FALSE(door->playing);
    EXPECT_TRUE(system->playingList().empty());
    door->deref();
}

TEST_F(SoundSystemTest, BusyChannelsDropTheNewAndKeepTheLooping) {
    client();
    std::vector<qx_SoundInstance*> busy;
    for (int i = 0; i < 16; ++i) {
        busy.push_back(instanceOf("shot"));
        // The shots would stand at 0, 100, 200 and so on along one axis. Closer than
        // play_once_within = 10 they would be refused as twins, and the channel limit would not be
        // tested.
        float at[3] = {float(i * 100), 0, 0};  // apart, past the exclusion distance
        busy.back()->setPosition(at);
        system->play(busy.back());
    }
    // The shots stop at their limit of 8 channels (the later ones are
    // farther, so lower, and cannot replace the nearer ones); the door still
    // finds a free channel.
    qx_SoundInstance* door = instanceOf("door");
    // Just inside the door's max_distance of 500, so it is quiet but still in range.
    float far[3] = {0, 0, 499};
    door->setPosition(far);
    system->play(door);
    int onChannels = 0;
    for (qx_SoundInstance* i : busy) onChannels += i->onChannel ? 1 : 0;
    // 8 is the default max_channels, since the "shot" block sets no limit of its own.
    EXPECT_EQ(onChannels, 8);
    EXPECT_TRUE(door->onChannel);  // a free channel was left

    // A looping hum that gets no channel counts as not looping and is
    // dropped; one that had a channel and lost it is kept and put back.
    qx_SoundInstance* hum = instanceOf("hum");
    system->play(hum);
    ASSERT_TRUE(hum->onChannel);
    // Taking the hum from the mixer directly imitates a lost channel: the system is not told, so
    // the instance stays in its playing list and update() can put it back.
    system->mixer()->remove(hum);
    EXPECT_TRUE(hum->isLooping());
    system->update();
    EXPECT_TRUE(hum->playing);
    EXPECT_TRUE(hum->onChannel);
    for (qx_SoundInstance* i : busy) i->deref();
    door->deref();
    hum->deref();
}

TEST_F(SoundSystemTest, ExclusionRefusesANearbyTwin) {
    client();
    qx_SoundInstance* first = instanceOf("shot");
    qx_SoundInstance* near = instanceOf("shot");
    qx_SoundInstance* far = instanceOf("shot");
    // Distances are compared with play_once_within = 10, which is stored squared as 100. b gives
    // 36 + 64 = 100, exactly the limit and still refused; c gives 36 + 65.61 = 101.61 and plays.
    float a[3] = {0, 0, 0}, b[3] = {6, 8, 0}, c[3] = {6, 8.1f, 0};
    first->setPosition(a);
    near->setPosition(b);  // exactly at 10: still excluded
    far->setPosition(c);
    EXPECT_EQ(system->play(first), first);
    // A refused play returns null and leaves the instance unmarked, but the caller's reference
    // remains and is given back below.
    EXPECT_EQ(system->play(near), nullptr);
    EXPECT_FALSE(near->playing);
    EXPECT_EQ(system->play(far), far);
    first->deref();
    near->deref();
    far->deref();
}

TEST_F(SoundSystemTest, GivenAwayInstancesLiveUntilTheyEnd) {
    client();
    qx_SoundRef* door = reinterpret_cast<qx_SoundRef*>(system->getSound("door"));
    auto* sys = reinterpret_cast<qx_SoundSystemRef*>(system);
    qx_SoundInstanceRef** given = qx_SoundSystem_givePlay_qxsnd(sys, door);
    ASSERT_NE(given, nullptr);
    // The export returns a cell that holds the object, so it takes one dereference to reach the
    // instance.
    auto* inst = reinterpret_cast<qx_SoundInstance*>(*given);
    // The caller gets no reference of its own, so this test must not deref the instance, nor touch
    // it after the update() below has let it go.
    EXPECT_EQ(inst->strong, 1);  // the system's only
    EXPECT_TRUE(inst->givenAway);
    EXPECT_EQ(system->givenAwayList().size(), 1u);
    qx_Sound* doorSound = system->getSound("door");
    EXPECT_EQ(doorSound->liveInstances, 1);
    std::vector<uint8_t> block(4 * 2100);
    system->mixer()->render(block.data(), uint32_t(block.size()));
    // The render ended the sound, but the object goes only here, when update() drops the system's
    // reference; liveInstances then falls from 1 to 0.
    system->update();
    EXPECT_TRUE(system->givenAwayList().empty());
    EXPECT_EQ(doorSound->liveInstances, 0);

    // A looping sound is not given away; the new instance goes at once.
    qx_SoundRef* hum = reinterpret_cast<qx_SoundRef*>(system->getSound("hum"));
    // A looping sound has no end at which the system could let go of it, so the call answers null
    // and the instance made for it is gone at once.
    EXPECT_EQ(qx_SoundSystem_givePlay_qxsnd(sys, hum), nullptr);
    EXPECT_EQ(system->getSound("hum")->liveInstances, 0);
    EXPECT_TRUE(system->playingList().size() <= 1u);
}

TEST_F(SoundSystemTest, ResetForgetsTheListsAndStopsWhatPlays) {
    client();
    qx_SoundInstance* door = instanceOf("door");
    system->play(door);
    qx_SoundInstance* given = instanceOf("door");
    system->givePlay(given);
    // With the caller's reference returned, only the system can keep this instance alive, so
    // reset() has to free it.
    given->deref();
    system->reset();
    EXPECT_TRUE(system->playingList().empty());
    EXPECT_TRUE(system->givenAwayList().empty());
    EXPECT_FALSE(door->playing);
    EXPECT_FALSE(door->onChannel);
    // The system's references are gone, while the caller's remains valid: reset() stops the door
    // but does not destroy it.
    EXPECT_EQ(system->getSound("door")->liveInstances, 1);  // only the caller's door
    door->deref();
}

TEST_F(SoundSystemTest, ARandomRateIsDrawnBetweenTheLimits) {
    client();
    // A single draw could fall inside the limits by luck, so the test repeats it. The lower limit
    // can be drawn, the upper one cannot.
    for (int i = 0; i < 20; ++i) {
        qx_SoundInstance* fast = instanceOf("fast");
        system->play(fast);
        EXPECT_GE(fast->getPlaybackRate(), 11025);
        EXPECT_LT(fast->getPlaybackRate(), 44100);
        system->stop(fast);
        fast->deref();
    }
}

TEST_F(SoundSystemTest, ExportsTable) {
    client();
    auto* sys = reinterpret_cast<qx_SoundSystemRef*>(system);
    // The volume is held to 100 and then scaled to a master of 192, cutting fractions: 50 gives
    // 96, 1 gives 1 from 1.92, and 150 gives the same 192 as 100.
    struct {
        uint32_t volume, master;
    } volumes[] = {{150, 192}, {100, 192}, {50, 96}, {1, 1}, {0, 0}};
    for (auto v : volumes) {
        qx_SoundSystem_volume(sys, v.volume);
        EXPECT_EQ(system->mixer()->masterVolume(), v.master) << v.volume;
    }
    // Null arguments answer nothing and change nothing.
    EXPECT_EQ(qx_SoundSystem_getSound_pchar(nullptr, "door"), nullptr);
    EXPECT_EQ(qx_SoundSystem_getSound_pchar(sys, nullptr), nullptr);
    EXPECT_EQ(qx_SoundSystem_newInstance_rSAPI(sys, nullptr), nullptr);
    EXPECT_EQ(qx_SoundSystem_play_rSIAPI(sys, nullptr), nullptr);
    EXPECT_EQ(qx_SoundSystem_play_qxsnd(nullptr, nullptr), nullptr);
    EXPECT_EQ(qx_SoundSystem_givePlay_psndinst(sys, nullptr), nullptr);
    EXPECT_EQ(qx_SoundSystem__pointer(sys, 0), nullptr);
    EXPECT_EQ(qx_SoundSystem__index(sys, nullptr), 0);
    EXPECT_EQ(qx_SoundSystem_getObserverPos(nullptr), nullptr);
    EXPECT_FALSE(qx_SoundSystem_postLoad(sys, nullptr, 2));
    EXPECT_FALSE(qx_SoundSystem_soundInRange(sys, nullptr));
    qx_SoundSystem_stop_rSIAPI(sys, nullptr);
    qx_SoundSystem_setObserverPos(sys, nullptr);
    EXPECT_EQ(qx_Sound_getName(nullptr), nullptr);
    // The buffer starts with a letter, so the empty string found afterwards must have been written
    // by the call.
    char name[8] = "x";
    EXPECT_STREQ(qx_Sound_getName_pchar_int(nullptr, name, 8), "");
    EXPECT_FALSE(qx_SoundInstance_isPlaying(nullptr));
    // A missing instance counts as finished, which agrees with its not playing, so a caller
    // waiting for the end does not wait for ever.
    EXPECT_TRUE(qx_SoundInstance_isFinished(nullptr, 1.0f));

    // Handles are cells holding the object.
    qx_SoundRef** door = qx_SoundSystem_getSound_pchar(sys, "door");
    ASSERT_NE(door, nullptr);
    EXPECT_STREQ(qx_Sound_getName(*door), "door");
    EXPECT_EQ(qx_Sound_getMaxDistance(*door), 500);
    EXPECT_EQ(qx_SoundSystem__index(sys, *door), 1);
    // Lookup by name and by index must give the same cell, not merely cells holding the same
    // sound.
    EXPECT_EQ(qx_SoundSystem__pointer(sys, 1), door);
    uint8_t bytes[8], *cursor = bytes;
    EXPECT_EQ(qx_SoundSystem_serializeLength_sapi(sys, *door), 1);
    qx_SoundSystem_serialize_sapi(sys, *door, &cursor);
    // The sound travels as its index, 1 for the door. The call moves the cursor past what it
    // wrote, and that must equal the length announced by serializeLength.
    EXPECT_EQ(cursor - bytes, 1);
    EXPECT_EQ(bytes[0], 1);

    // The listener and the range test.
    float pose[10] = {0, 0, 0, 1, 100, 0, 0, 7, 8, 9};
    qx_SoundSystem_setObserverPos(sys, pose);
    EXPECT_EQ(qx_SoundSystem_getObserverPos(sys)[4], 100.0f);
    EXPECT_EQ(qx_SoundSystem_getObserverPos(sys)[9], 9.0f);
    qx_SoundInstanceRef** inst = qx_SoundSystem_newInstance_rSAPI(sys, *door);
    // 600 - 100 is 500, equal to the door's max_distance, and the range excludes its limit. At 599
    // the distance is 499 and the sound is in range.
    float at[3] = {600, 0, 0};  // exactly the maximum distance away: out of range
    qx_SoundInstance_setPosition(*inst, at);
    EXPECT_FALSE(qx_SoundSystem_soundInRange(sys, *inst));
    at[0] = 599;
    qx_SoundInstance_setPosition(*inst, at);
    EXPECT_TRUE(qx_SoundSystem_soundInRange(sys, *inst));
    u_Refcount_deref(*inst);

    qx_SoundSystem_setSoundQuality(sys, 7);
    // Qualities are held to the range 0 to 2, so 7 becomes 2 and -1 becomes 0.
    EXPECT_EQ(qx_SoundSystem_getSoundQuality(sys), 2);
    qx_SoundSystem_setSoundQuality(sys, -1);
    EXPECT_EQ(qx_SoundSystem_getSoundQuality(sys), 0);
    // Loaded samples depend on the quality, as 16-bit data is reduced below 2, so a change unloads
    // them. The lookup of "door" above had activated this sound.
    EXPECT_FALSE(system->sounds()[0]->isActivated());  // the cache was cleaned
}

TEST_F(SoundSystemTest, DeviceStartAndDisabledSystems) {
    // Without a window the ring device refuses and the block device serves.
    system = new qx_SoundSystem(true, false);
    system->ref();
    system->start(nullptr, false, false, true);
    EXPECT_EQ(system->device(), static_cast<qx_SoundDevice*>(&blockSoundDevice()));
    EXPECT_TRUE(system->started);
    system->deref();
    // The reference was just given back, so the pointer is cleared to keep TearDown from releasing
    // it again.
    system = nullptr;
    // The block device is one shared object that outlives the system, so the system must close it
    // when its last reference goes, or the next start would find it open.
    EXPECT_FALSE(blockSoundDevice().isOpen());

    int window = 0;
    system = new qx_SoundSystem(true, false);
    system->ref();
    system->start(&window, true, false, false);  // no ring device asked for
    EXPECT_EQ(system->device(), static_cast<qx_SoundDevice*>(&blockSoundDevice()));
    EXPECT_FALSE(system->polled);
    system->deref();
    system = nullptr;

    // This one lives on the stack, so no reference is taken and it ends with the scope. The first
    // argument false disables it: start() and load() leave it without a device or sounds, although
    // the window and "sounds.god" are both there.
    qx_SoundSystem disabledSystem(false, false);
    disabledSystem.start(&window, false, false, true);
    disabledSystem.load();
    EXPECT_TRUE(disabledSystem.isDisabled());
    EXPECT_EQ(disabledSystem.device(), nullptr);
    EXPECT_TRUE(disabledSystem.sounds().empty());
    EXPECT_EQ(disabledSystem.getSound("door"), nullptr);
}

}  // namespace

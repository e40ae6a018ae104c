// Every saved field of an instance and of the listener, each with a value of
// its own and none at its default: a saved game assembled byte by byte in
// the stored order loads into exactly those values, and saving them again
// gives the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_system.h"
#include "engine/sound/tests/sound_test_support.h"
#include "engine/wire/wire_game_loader.h"
#include "engine/wire/wire_game_saver.h"
#include "platform/device_forms.h"

using soundtest::GameFolder;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds a saved game by hand and sends it through the real loader and saver. Writer encodes the
// primitives little-endian, Saved holds the values and assemble joins them in stream order. The
// test reads the instance first, then runs postLoad 2 and 3, compares each field with Saved and
// finally compares the newly saved bytes with the assembled ones. The sound's name in the table
// has to match the one assemble writes.
struct Writer {
    Bytes b;
    void u8(uint8_t v) { b.push_back(v); }
    void u32(uint32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
    }
    void u64(uint64_t v) {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    void real(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        u32(bits);
    }
    // Seven bits a byte, lowest group first, with the high bit set on all but the last. 1234
    // becomes D2 09: 1234 is 9 * 128 + 82, and 82 with the high bit set is D2.
    void varint(uint32_t v) {
        for (; v >= 0x80; v >>= 7) b.push_back(uint8_t(v | 0x80));
        b.push_back(uint8_t(v));
    }
    // A record takes 32 bytes: volume at 0, position at 8, step at 16 and passes at 24. The words
    // at 4 and 28 are written as zero, and the final byte comparison covers them too.
    void voice(const SoundVoice& v) {
        u32(v.volume);
        u32(0);
        u64(uint64_t(v.position));
        u64(uint64_t(v.step));
        u32(v.passes);
        u32(0);
    }
};

struct Saved {
    bool playing = true, given = true;
    uint32_t priority = 1234;
    float soundVolume = 0.75f, volume = 0.5f, gain = 0.25f, pan = -0.625f;
    float position[3] = {3, -4, 5.5f};
    uint32_t rate = 17000, maxDistance = 900, minDistance = 37;
    // Positions and steps carry the fraction in their low 32 bits: this is sample 7 and a bit,
    // stepping 9/8 of a sample a frame. The pass counts of the pair are one apart, as a wider gap
    // is refused on loading.
    SoundVoice left{200, (int64_t(7) << 32) + 0x12345678, int64_t(9) << 29, 0xFFFFFFFEu};
    SoundVoice right{150, -(int64_t(3) << 32) - 5, int64_t(3) << 30, 0xFFFFFFFFu};
    float orientation[4] = {0.1f, 0.2f, 0.3f, 0.9f};
    float listener[3] = {11, 12, 13};
    float velocity[3] = {-1, -2, -3};
};

// A game object's reference to the instance in full, the system's chunk,
// the playing list naming it again by its identity, an empty given-away list.
Bytes assemble(const Saved& s) {
    Writer w;
    w.u32(1);
    w.varint(3);
    for (char c : std::string("hum")) w.u8(uint8_t(c));
    // Built on its own because its length goes in front of it. With these values it is 38 bytes: 2
    // flags, 2 for the priority, 28 of floats and 3 + 2 + 1 for the last three varints.
    Writer chunk;
    chunk.u8(s.playing ? 1 : 0);
    chunk.u8(s.given ? 1 : 0);
    chunk.varint(s.priority);
    for (float f : {s.soundVolume, s.volume, s.gain, s.pan, s.position[0], s.position[1], s.position[2]})
        chunk.real(f);
    for (uint32_t v : {s.rate, s.maxDistance, s.minDistance}) chunk.varint(v);
    w.u32(uint32_t(chunk.b.size()));
    w.b.insert(w.b.end(), chunk.b.begin(), chunk.b.end());
    w.voice(s.left);
    w.voice(s.right);
    // Ten floats of four bytes each follow.
    w.u32(40);
    for (float f : s.orientation) w.real(f);
    for (float f : s.listener) w.real(f);
    for (float f : s.velocity) w.real(f);
    w.varint(2);  // one, folded
    // The bare identity is enough here, since the full form has already been stored under 1.
    w.u32(1);
    w.varint(0);
    return w.b;
}

void expectVoice(const SoundVoice& got, const SoundVoice& want) {
    EXPECT_EQ(got.volume, want.volume);
    EXPECT_EQ(got.position, want.position);
    EXPECT_EQ(got.step, want.step);
    EXPECT_EQ(got.passes, want.passes);
}

TEST(SavedSoundFields, EveryFieldComesBackInItsOwnPlaceAndSavesAgainAsItWas) {
    plat::selectDeviceForm(plat::DeviceForm::null);
    {
        GameFolder folder;
        folder.write("sounds/hum.wav", soundtest::wave8(std::vector<int>(500, 30)));
        folder.write("sounds.god", std::string(R"(@Sound "hum" { filename = "hum.wav" looping = 1 })"));
        qx_SoundSystem* system = soundtest::startedClient();
        system->active = true;
        const Saved s;
        const Bytes bytes = assemble(s);

        ArrayIO in(true, 16);
        in.write(bytes.data(), int32_t(bytes.size()));
        // Writing left the stream at its end, so it is rewound before the loader reads.
        in.Seek(0, 0);
        wire_GameLoader loader(nullptr);
        loader.attach(&in);
        // Takes just the reference at the front; the listener chunk and the lists stay in the
        // stream for postLoad.
        qx_SoundInstance* inst = system->readSound(loader);
        ASSERT_NE(inst, nullptr);
        inst->ref();  // the game object's own
        ASSERT_TRUE(system->postLoad(loader, 2));
        // The comparisons come after this last stage, so they also show that resuming playback
        // leaves the loaded values alone.
        ASSERT_TRUE(system->postLoad(loader, 3));

        EXPECT_EQ(inst->playing, s.playing);
        EXPECT_EQ(inst->givenAway, s.given);
        EXPECT_EQ(inst->priority, s.priority);
        EXPECT_EQ(inst->soundVolume, s.soundVolume);
        EXPECT_EQ(inst->volume, s.volume);
        EXPECT_EQ(inst->gain, s.gain);
        EXPECT_EQ(inst->pan, s.pan);
        float at[3];
        inst->getPosition(at);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(at[k], s.position[k]) << k;
        EXPECT_EQ(inst->getPlaybackRate(), int32_t(s.rate));
        EXPECT_EQ(inst->maxDistance, int32_t(s.maxDistance));
        EXPECT_EQ(inst->minDistance, int32_t(s.minDistance));
        {
            SCOPED_TRACE("left voice");
            expectVoice(inst->leftVoice(), s.left);
        }
        {
            SCOPED_TRACE("right voice");
            expectVoice(inst->rightVoice(), s.right);
        }
        for (int k = 0; k < 4; ++k) EXPECT_EQ(system->listener.orientation[k], s.orientation[k]) << k;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(system->listener.position[k], s.listener[k]) << k;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(system->listenerVelocity[k], s.velocity[k]) << k;
        ASSERT_EQ(system->playingList().size(), 1u);
        EXPECT_EQ(system->playingList()[0], inst);

        // Saved again as the game object and the system write it.
        wire_GameSaver saver(nullptr);
        // This saver has seen no instance yet, so it numbers from 1 again, as assemble did.
        ArrayIO out(true, 16);
        saver.attach(&out);
        // Has to come before postSave: the first mention is stored in full, and the playing list
        // then needs just the identity.
        system->writeSound(saver, inst);
        system->postSave(saver);
        EXPECT_EQ(Bytes(out.buffer(), out.buffer() + out.Size()), bytes);
        inst->deref();
        system->deref();
    }
    // Puts the device choice back for later tests, after the system has been released.
    plat::selectDeviceForm(plat::DeviceForm::automatic);
}

}  // namespace

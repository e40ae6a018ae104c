// Sound state in saved games: instance references through the save-id map,
// the listener chunk and the lists, read back by the system and by an
// independent decoder of the bytes; damaged and truncated state.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_mixer.h"
#include "engine/sound/sound_system.h"
#include "engine/sound/tests/sound_test_support.h"
#include "engine/wire/wire_game_loader.h"
#include "engine/wire/wire_game_saver.h"
#include "platform/device_forms.h"

using soundtest::GameFolder;
using Bytes = std::vector<uint8_t>;

namespace {

// Saves sound state from one system and loads it into another. The fixture writes the sound files
// and selects the null device, client starts a system on a given table, and save writes a held
// reference, a null one and then the system's own state. Loading has to follow that order: two
// readSound calls, then postLoad 2 for the listener and lists, then postLoad 3 to resume playback.
// Decoder reads the same bytes without the loader, while the damage tests alter or shorten them
// first.
const char* kTable = R"(
@Sound "door" { filename = "door.wav" }
@Sound "hum" { filename = "hum.wav" looping = 1 }
)";
// The entry for hum is unchanged, so a saved door is the one name that cannot be found.
const char* kTableWithoutDoor = R"(
@Sound "hum" { filename = "hum.wav" looping = 1 }
)";

// An independent reader of the stored layout, byte by byte.
struct Decoder {
    // Held by reference, so the bytes have to outlive the decoder.
    const Bytes& b;
    size_t at = 0;
    // Reads go through b.at(), so running off the end throws and fails the test.
    uint32_t u32() {
        uint32_t v = uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
                     uint32_t(b.at(at + 3)) << 24;
        at += 4;
        return v;
    }
    // Low seven bits come first. FE 7F gives 126 + 127 * 128 = 16382.
    uint32_t varint() {
        uint32_t v = 0;
        for (int shift = 0;; shift += 7) {
            uint8_t x = b.at(at++);
            v |= uint32_t(x & 0x7F) << shift;
            if (!(x & 0x80)) return v;
        }
    }
    // Undoes the folding that keeps small negatives short: even values are halved, so 4 is 2, and
    // odd ones are negative, so 3 is -2.
    int32_t signedVarint() {
        uint32_t u = varint();
        return (u & 1) ? -int32_t(u >> 1) - 1 : int32_t(u >> 1);
    }
    float real() {
        uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    std::string text() {
        uint32_t n = varint();
        std::string s(b.begin() + long(at), b.begin() + long(at + n));
        at += n;
        return s;
    }
    // One reference: its identity, and at its first occurrence the sound's
    // name, the instance chunk and two voice records.
    struct Ref {
        uint32_t id;
        std::string name;
        bool playing, given;
        float volume, position0;
        int64_t leftPosition;
        uint32_t leftPasses;
    };
    // The bytes do not mark a first occurrence and no identities are remembered here, so the
    // caller has to say through `full` which form follows.
    Ref reference(bool full) {
        Ref r{};
        r.id = u32();
        if (!full || r.id == 0) return r;
        r.name = text();
        uint32_t length = u32();
        // The fields read below have to end exactly here, which catches one that is missing, added
        // or of another width.
        size_t end = at + length;
        r.playing = b.at(at++) != 0;
        r.given = b.at(at++) != 0;
        varint();      // priority
        real();        // sound volume
        r.volume = real();
        real(), real();  // gain, pan
        r.position0 = real();
        real(), real();
        varint(), varint(), varint();  // rate, distances
        EXPECT_EQ(at, end);
        at = end;
        uint8_t left[32];
        std::memcpy(left, &b.at(at), 32);
        SoundVoice v = decodeVoice(left);
        r.leftPosition = v.position;
        r.leftPasses = v.passes;
        // Steps over both 32-byte records; the right voice is not decoded.
        at += 64;
        return r;
    }
};

// A loader over a copy of the bytes.
struct Loading {
    wire_GameLoader loader{nullptr};
    ArrayIO in{true, 16};
    // `n` cuts the stream to its first n bytes; the default is clamped to the full size.
    explicit Loading(const Bytes& bytes, size_t n = SIZE_MAX) {
        n = n < bytes.size() ? n : bytes.size();
        if (n) in.write(bytes.data(), int32_t(n));
        in.Seek(0, 0);
        loader.attach(&in);
    }
};

class SavedSoundState : public testing::Test {
protected:
    // Runs before each test, ahead of any client, so the systems start with the null device
    // selected.
    void SetUp() override {
        plat::selectDeviceForm(plat::DeviceForm::null);
        folder.write("sounds/door.wav", soundtest::wave8(std::vector<int>(3000, 20)));
        folder.write("sounds/hum.wav", soundtest::wave8(std::vector<int>(500, 30)));
    }
    void TearDown() override { plat::selectDeviceForm(plat::DeviceForm::automatic); }

    // The table is written before the system starts. The caller owns the returned system and
    // releases it with deref.
    qx_SoundSystem* client(const char* table) {
        folder.write("sounds.god", std::string(table));
        qx_SoundSystem* s = soundtest::startedClient();
        s->active = true;
        return s;
    }

    // Saves what `system` plays, after `held` and a null instance written by
    // a game object.
    Bytes save(qx_SoundSystem* system, qx_SoundInstance* held) {
        // A saver for each call, so identities start from 1 in each saved stream.
        wire_GameSaver saver(nullptr);
        ArrayIO out(true, 16);
        saver.attach(&out);
        system->writeSound(saver, held);
        system->writeSound(saver, nullptr);
        system->postSave(saver);
        return Bytes(out.buffer(), out.buffer() + out.Size());
    }

    GameFolder folder;
};

TEST_F(SavedSoundState, SaveAndLoadGiveTheSameInstances) {
    qx_SoundSystem* system = client(kTable);
    system->listener.position[0] = 5;
    system->listenerVelocity[2] = -2;
    qx_SoundInstance* hum = system->newInstance(system->getSound("hum"));
    float at[3] = {3, 0, 0};
    hum->setPosition(at);
    hum->setVolume(0.5f);
    system->play(hum);
    qx_SoundInstance* door = system->newInstance(system->getSound("door"));
    system->givePlay(door);
    // The system still holds the instance it was given, so door stays alive and is saved below.
    door->deref();
    std::vector<uint8_t> block(4 * 200);
    // Moves the voices on, so that the saved position is one reached during play.
    system->mixer()->render(block.data(), uint32_t(block.size()));
    // Copied now, because hum is released before the loaded instance is compared with it.
    int64_t humLeft = hum->leftVoice().position;
    Bytes bytes = save(system, hum);

    // The bytes, read independently.
    Decoder d{bytes};
    Decoder::Ref first = d.reference(true);
    EXPECT_EQ(first.id, 1u);  // identities count from 1
    EXPECT_EQ(first.name, "hum");
    EXPECT_TRUE(first.playing);
    EXPECT_FALSE(first.given);
    EXPECT_EQ(first.volume, 0.5f);
    EXPECT_EQ(first.position0, 3.0f);
    EXPECT_EQ(first.leftPosition, humLeft);
    EXPECT_EQ(first.leftPasses, kLoopForever);
    EXPECT_EQ(d.u32(), 0u);  // a null instance is one 32-bit zero
    EXPECT_EQ(d.u32(), 40u);  // the system's chunk
    // Passes over the four orientation floats to reach the listener's first coordinate.
    d.at += 16;
    EXPECT_EQ(d.real(), 5.0f);
    // Passes over the other two coordinates and the first two velocity components.
    d.at += 8 + 8;
    EXPECT_EQ(d.real(), -2.0f);
    EXPECT_EQ(d.signedVarint(), 2);
    EXPECT_EQ(d.reference(false).id, 1u);  // stored once: the bare identity
    Decoder::Ref given = d.reference(true);
    EXPECT_EQ(given.id, 2u);
    EXPECT_EQ(given.name, "door");
    EXPECT_TRUE(given.given);
    EXPECT_EQ(d.signedVarint(), 1);
    EXPECT_EQ(d.reference(false).id, 2u);
    // Nothing may follow the given-away list.
    EXPECT_EQ(d.at, bytes.size());
    hum->deref();
    system->deref();

    // Loaded into a fresh system.
    qx_SoundSystem* loaded = client(kTable);
    Loading reading(bytes);
    wire_GameLoader& loader = reading.loader;
    qx_SoundInstance* heldAgain = loaded->readSound(loader);
    ASSERT_NE(heldAgain, nullptr);
    heldAgain->ref();  // the game object's own
    // The null reference is consumed in its turn; skipping this call would leave postLoad reading
    // from the wrong place.
    EXPECT_EQ(loaded->readSound(loader), nullptr);
    ASSERT_TRUE(loaded->postLoad(loader, 2));
    EXPECT_EQ(loaded->listener.position[0], 5.0f);
    EXPECT_EQ(loaded->listenerVelocity[2], -2.0f);
    ASSERT_EQ(loaded->playingList().size(), 2u);
    ASSERT_EQ(loaded->givenAwayList().size(), 1u);
    EXPECT_EQ(loaded->playingList()[0], heldAgain);
    // Both lists name identity 2, which has to resolve to one shared object and not to two copies.
    EXPECT_EQ(loaded->playingList()[1], loaded->givenAwayList()[0]);
    EXPECT_TRUE(loaded->givenAwayList()[0]->givenAway);
    EXPECT_EQ(heldAgain->leftVoice().position, humLeft);
    EXPECT_EQ(heldAgain->volume, 0.5f);
    // Stage 2 restores the lists, but nothing is on a channel until stage 3.
    EXPECT_FALSE(heldAgain->onChannel);
    ASSERT_TRUE(loaded->postLoad(loader, 3));
    EXPECT_TRUE(heldAgain->onChannel);  // continues where it was
    EXPECT_EQ(heldAgain->leftVoice().position, humLeft);
    heldAgain->deref();
    loaded->deref();
}

TEST_F(SavedSoundState, TruncatedStateFailsWithoutTouchingWhatPlays) {
    qx_SoundSystem* system = client(kTable);
    qx_SoundInstance* hum = system->newInstance(system->getSound("hum"));
    system->play(hum);
    qx_SoundInstance* door = system->newInstance(system->getSound("door"));
    system->givePlay(door);
    door->deref();
    // With nothing held, the stream opens with two null references, eight zero bytes.
    Bytes bytes = save(system, nullptr);
    hum->deref();
    system->deref();

    qx_SoundSystem* loaded = client(kTable);
    qx_SoundInstance* playing = loaded->newInstance(loaded->getSound("door"));
    loaded->play(playing);
    loaded->listener.position[1] = 7;
    // Tries each proper prefix from four bytes up. Below eight the second null is itself cut
    // short; beyond that the cut falls in the chunk or the lists.
    for (size_t n = 4; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        Loading reading(bytes, n);
        wire_GameLoader& loader = reading.loader;
        EXPECT_EQ(loaded->readSound(loader), nullptr);
        EXPECT_EQ(loaded->readSound(loader), nullptr);
        EXPECT_FALSE(loaded->postLoad(loader, 2));
        // The instance already playing and the listener value set above have to survive, so a
        // failed load may not replace part of the state.
        EXPECT_EQ(loaded->playingList().size(), 1u);
        EXPECT_TRUE(loaded->givenAwayList().empty());
        EXPECT_EQ(loaded->listener.position[1], 7.0f);
        // Without this, identities met in one prefix could carry over into the next.
        loaded->postLoad(loader, 3);  // clears the map
    }
    // A list count beyond what the bytes could hold: after the two nulls
    // and the chunk, 8191 references.
    Bytes huge = bytes;
    // Two null references, the chunk's length and its 40 bytes put the playing count at offset 52.
    const size_t count = 4 + 4 + 4 + 40;
    ASSERT_EQ(huge[count], 4);  // 2, folded
    // The one-byte count becomes the two bytes FE 7F, which is 16382 folded and so 8191.
    huge[count] = 0xFE;
    huge.insert(huge.begin() + long(count) + 1, 0x7F);
    Loading reading(huge);
    wire_GameLoader& loader = reading.loader;
    loaded->readSound(loader);
    loaded->readSound(loader);
    EXPECT_FALSE(loaded->postLoad(loader, 2));
    EXPECT_EQ(loaded->playingList().size(), 1u);
    playing->deref();
    loaded->deref();
}

TEST_F(SavedSoundState, AReferenceToAGoneSoundKeepsTheStreamInStep) {
    qx_SoundSystem* system = client(kTable);
    qx_SoundInstance* door = system->newInstance(system->getSound("door"));
    // Door is played first, so its record lies ahead of hum's. The loader has to get past its
    // name, chunk and voices to find hum.
    system->play(door);
    qx_SoundInstance* hum = system->newInstance(system->getSound("hum"));
    system->play(hum);
    Bytes bytes = save(system, nullptr);
    door->deref();
    hum->deref();
    system->deref();

    qx_SoundSystem* loaded = client(kTableWithoutDoor);
    Loading reading(bytes);
    wire_GameLoader& loader = reading.loader;
    EXPECT_EQ(loaded->readSound(loader), nullptr);
    EXPECT_EQ(loaded->readSound(loader), nullptr);
    // A sound that no longer exists is not a failure: its reference is dropped and the rest loads.
    ASSERT_TRUE(loaded->postLoad(loader, 2));
    ASSERT_EQ(loaded->playingList().size(), 1u);
    EXPECT_EQ(loaded->playingList()[0]->sound()->name(), "hum");
    loaded->postLoad(loader, 3);
    loaded->deref();
}

TEST_F(SavedSoundState, VoicesThatDoNotFitTheirSoundAreRefused) {
    qx_SoundSystem* system = client(kTable);
    qx_SoundInstance* hum = system->newInstance(system->getSound("hum"));
    system->play(hum);
    Bytes bytes = save(system, hum);
    hum->deref();
    system->deref();
    // The left voice's position of the held reference: after the identity,
    // the name and the chunk.
    Decoder d{bytes};
    d.u32();
    d.text();
    // u32() moves past the length field before the addition, and the two fours cancel, so this
    // lands just behind the chunk.
    d.at += 4 + d.u32() - 4;
    size_t voice = d.at;
    struct {
        // Counted from the start of the voice record: 0 is the volume, while 12 and 20 are the
        // high halves of position and step, which count whole samples. Thus 600 lies beyond hum's
        // 500 samples, and 0x80000000 makes the value negative.
        size_t offset;
        uint32_t value;
    } damage[] = {{12, 600}, {12, 0x7FFFFFFF}, {12, 0x80000000}, {0, 100000}, {20, 0x80000000}};
    for (auto c : damage) {
        SCOPED_TRACE(c.offset);
        Bytes bad = bytes;
        // Overwrites four bytes, lowest first, as the stream stores them.
        for (int k = 0; k < 4; ++k) bad[voice + c.offset + size_t(k)] = uint8_t(c.value >> (8 * k));
        qx_SoundSystem* loaded = client(kTable);
        Loading reading(bad);
        wire_GameLoader& loader = reading.loader;
        EXPECT_EQ(loaded->readSound(loader), nullptr);
        // The refused instance has to be released as well, or the sound would still count it as
        // live.
        EXPECT_EQ(loaded->getSound("hum")->liveInstances, 0);
        loaded->deref();
    }
}

}  // namespace

// The two voices of a saved instance are checked against each other when
// loaded: pass counts more than one apart, or an offset between them that
// no delay makes, are damage; the offset error of such a pair would not fit
// the mixer's arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/tests/sound_test_support.h"
#include "engine/wire/wire_game_loader.h"
#include "engine/wire/wire_game_saver.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The instance's state with its voices replaced; the voices are the last
// 64 bytes of what writeState writes.
Bytes stateWith(qx_SoundInstance& inst, const SoundVoice& left, const SoundVoice& right) {
    wire_GameSaver saver(nullptr);
    ArrayIO out(true, 16);
    saver.attach(&out);
    inst.writeState(saver);
    Bytes bytes(out.buffer(), out.buffer() + out.Size());
    encodeVoice(left, &bytes[bytes.size() - 64]);
    encodeVoice(right, &bytes[bytes.size() - 32]);
    return bytes;
}

bool loads(qx_SoundInstance& into, const Bytes& bytes) {
    wire_GameLoader loader(nullptr);
    ArrayIO in(true, 16);
    in.write(bytes.data(), int32_t(bytes.size()));
    in.Seek(0, 0);
    loader.attach(&in);
    return into.readState(loader);
}

TEST(SavedVoicePair, VoicesOfOnePairAreCheckedAgainstEachOther) {
    soundtest::GameFolder folder;
    qx_Sound* sound = soundtest::makeSound(folder, "hum.wav", std::vector<int>(500, 30), 8, "looping = 1");
    qx_SoundInstance* saved = soundtest::newInstance(sound);
    const int64_t one = kSampleOne;
    const int64_t pass = 500 * one;
    // Pass counts 2^29 apart: times the 500 samples, 2^31 modulo 2^32, which
    // shifted into the high word is the lowest 64-bit value.
    const uint32_t apart = 1u << 29;
    struct Case {
        const char* what;
        SoundVoice left, right;
        bool fits;
    } cases[] = {
        {"in step", {256, 10 * one, one, kLoopForever}, {256, 10 * one, one, kLoopForever}, true},
        {"right ahead by the longest delay", {256, -15 * one, one, 3}, {256, 0, one, 3}, true},
        {"right one pass ahead", {256, pass - 2 * one, one, 3}, {256, 3 * one, one, 2}, true},
        {"left one pass ahead", {256, 3 * one, one, 2}, {256, pass - 2 * one, one, 3}, true},
        {"one voice ended", {256, 0, one, 0}, {256, 499 * one, one, 5}, true},
        {"two passes apart", {256, 0, one, 5}, {256, 0, one, 3}, false},
        {"offset at the lowest value", {256, 0, one, kLoopForever}, {256, 0, one, kLoopForever - apart}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qx_SoundInstance* loaded = soundtest::newInstance(sound);
        ASSERT_EQ(loads(*loaded, stateWith(*saved, c.left, c.right)), c.fits);
        if (c.fits) {
            EXPECT_EQ(loaded->rightVoice().position, c.right.position);
            // The mixer takes the pair on without overflow.
            std::vector<int32_t> l(64), r(64);
            loaded->mix(l.data(), r.data(), 64);
        }
        loaded->deref();
    }
    saved->deref();
    sound->deref();
}

}  // namespace

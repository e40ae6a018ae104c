// The pan heard from a listener that is turned: the right axis is the first
// column of the listener's rotation, so a quarter turn about the up axis
// or the forward axis moves "right" off +x, and a formula that took a row
// for the column would hear left for right.
#include <gtest/gtest.h>

#include "engine/sound/sound.h"
#include "engine/sound/sound_3d.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/tests/sound_test_support.h"

using soundtest::GameFolder;
using soundtest::makeSound;
using soundtest::newInstance;

namespace {

TEST(SoundListenerAxes, PanFollowsTheTurnedRightAxis) {
    GameFolder folder;
    qx_Sound* sound = makeSound(folder, "p.wav", std::vector<int>(10, 0), 8, "importance = 7 max_distance = 100");
    constexpr float h = 0.70710678f;  // sin and cos of an eighth turn
    struct Case {
        const char* what;
        float quaternion[4];  // x, y, z, w
        float at[3];
        float pan;
    } cases[] = {
        // About y: right becomes (0, 0, -1).
        {"turned about y, right", {0, h, 0, h}, {0, 0, -50}, 1},
        {"turned about y, left", {0, h, 0, h}, {0, 0, 50}, -1},
        {"turned about y, part way", {0, h, 0, h}, {30, 0, -40}, 0.8f},
        // About z: right becomes (0, 1, 0).
        {"turned about z, right", {0, 0, h, h}, {0, 50, 0}, 1},
        {"turned about z, at the old right", {0, 0, h, h}, {50, 0, 0}, 0},
        // About x: right stays +x.
        {"turned about x", {h, 0, 0, h}, {-40, 30, 0}, -0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundListenerPose listener;
        for (int k = 0; k < 4; ++k) listener.orientation[k] = c.quaternion[k];
        qx_SoundInstance* inst = newInstance(sound);
        inst->setPosition(c.at);
        inst->minDistance = 0;
        inst->maxDistance = 100;
        update3D(*inst, listener, false);
        EXPECT_NEAR(inst->pan, c.pan, 1e-4);
        EXPECT_NEAR(inst->gain, 0.25f, 1e-5) << "fifty of a hundred";
        EXPECT_EQ(inst->priority, 382u);
        inst->deref();
    }
    sound->deref();
}

}  // namespace

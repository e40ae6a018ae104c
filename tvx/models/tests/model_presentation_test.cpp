// A model's presentation: one-shot sounds kept by the system or, looping,
// by the model; sounds that follow the model; spins scaled and held to the
// grid; the presentation's random numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/random.h"
#include "tvx/framework/tests/role_game.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/camera_view.h"
#include "tvx/models/tests/joint_doubles.h"
#include "tvx/models/tests/null_sounds.h"
#include "tvx/models/tests/type_world.h"
#include "vorn2/sound.h"

namespace {

// The sound system over the null device with a looping and a plain sound.
struct Sounds {
    Sounds() : folder("model-sounds"), in(folder.path()), written((writeTestSounds(folder.path()), true)) {}
    qx_SoundRef* sound(const char* name) { return sounds.sound(name); }
    ScratchFolder folder;
    InFolder in;
    bool written;
    NullSounds sounds;
};

}  // namespace

TEST(ModelPresentation, OneShotSoundsFollowTheModelAndALoopingOneEndsWithIt) {
    Sounds s;
    qx_SoundRef* hum = s.sound("hum");
    qx_SoundRef* tick = s.sound("tick");
    ASSERT_NE(hum, nullptr);
    ASSERT_NE(tick, nullptr);
    JointWorld w;
    qx_Model* m = w.model();
    m->state()->position = vec3{10, 20, 30};
    m->givePlaySound(tick);
    EXPECT_EQ(m->numHeldSounds(), 0);
    m->givePlaySound(hum);
    EXPECT_EQ(m->numHeldSounds(), 1);
    m->givePlaySound(nullptr);
    qx_SoundInstanceRef* mine = m->playSound(tick);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(m->numSounds(), 3);

    m->state()->position = vec3{1, 2, 3};
    m->updateSoundPositions();
    float at[3] = {};
    qx_SoundInstance_getPosition(mine, at);
    EXPECT_EQ(at[1], 2.0f);
    u_MTRefcount_deref(mine);

    m->destroy();
    EXPECT_EQ(m->numSounds(), 0);
    EXPECT_EQ(m->numHeldSounds(), 0);
}

TEST(ModelPresentation, SpinsAreScaledToTheAxisAndHeldToTheGridWhenSynchronized) {
    JointWorld w;
    qx_Model* m = w.model();
    struct Case {
        vec3 axis;
        float rate;
        vec3 spin;
    };
    const Case cases[] = {
        {{0, 0, 2}, 3, {0, 0, 30}},
        {{0, 0, 0}, 5, {0, 0, 0}},
        {{1, 1, 0}, 1, {7.125f, 7.125f, 0}},  // 7.071 to the grid
        {{0, -4, 0}, 0.01f, {0, -0.125f, 0}},
    };
    for (const Case& c : cases) {
        const vec3 got = m->setSpin(c.axis, c.rate);
        EXPECT_EQ(got.x, c.spin.x);
        EXPECT_EQ(got.y, c.spin.y);
        EXPECT_EQ(got.z, c.spin.z);
        EXPECT_EQ(m->state()->spin.x, c.spin.x);
    }
    wire_Object_setNonSynchronized(m->object());
    EXPECT_NEAR(m->setSpin(vec3{1, 1, 0}, 1).x, 7.0710678f, 1e-5);
}

TEST(ModelPresentation, RandomDrawsLieInTheirRangeAndFollowTheGeneratorsState) {
    qx_Random a, b;
    EXPECT_EQ(qx_Model::presentationRandom().state(), 0);
    std::set<float> seen;
    for (int i = 0; i < 1000; ++i) {
        const float r = qx_Model::randomUniform(a, 2.0f);
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 2.0f);
        EXPECT_EQ(r, qx_Model::randomUniform(b, 2.0f));
        seen.insert(r);
    }
    EXPECT_GT(seen.size(), 990u);
}

TEST(ModelPresentation, ACollisionMovesTheOwnersCounterOnAndLeavesAModelThatDoesNotBounceUnturned) {
    TypeWorld w;
    qx_ModelType* type = w.describe("crate", "random_bounce_spin = 90\n");
    auto model = hold(new qx_Model(type, false, nullptr, true));
    qx_ModelVersion* main = model->state();
    main->velocity = vec3{0, 100, 0};
    for (int i = 1; i <= 8; ++i) {
        model->onCollide();
        EXPECT_EQ(main->state >> 5, i % 8);  // 7 wraps to 0
    }
    // Without the bounce flag the spin stays as it was.
    EXPECT_EQ(main->spin.x, 0.0f);
    EXPECT_EQ(main->spin.y, 0.0f);
    EXPECT_EQ(main->spin.z, 0.0f);
    model->destroy();
}

TEST(ModelPresentation, AModelWhoseTypeLosesItsSceneEndsAtItsNextAgeing) {
    TypeWorld w;
    qx_ModelType* type = w.describe("door", "");
    auto kept = hold(new qx_Model(type, false, nullptr, true));
    const u_Time now = kept->state()->ageTime;
    kept->ageTo(now + 100);
    EXPECT_FALSE(kept->isDead());
    qx_ModelType* lost = new qx_ModelType("lost", nullptr, true);
    w.kept.push_back(hold(lost));
    auto orphan = hold(new qx_Model(lost, false, nullptr, true));
    orphan->ageTo(now + 100);
    EXPECT_TRUE(orphan->isDead());
    kept->destroy();
}

TEST(ModelPresentation, ABillboardTurnsItsYAwayFromTheCameraWithItsZUp) {
    JointWorld w;
    qx_Model* m = w.model();
    m->state()->position = vec3{0, 0, 0};
    m->orientToCamera();  // no game, no camera: nothing
    EXPECT_EQ(m->state()->orientation.quaternion.w, 1.0f);

    u_RefPtr<qx_Game> game = u_RefPtr<qx_Game>::adopt(new RoleGame(false));
    auto camera = u_RefPtr<qx_Camera>::adopt(new qx_Camera(true));
    game->onCameraAdded(camera.get());
    ASSERT_EQ(game->getCamera(), camera.get());
    // A new view looks along +Y with its image's up along +Z.
    Projection* eye = camera->view()->projection();
    struct Case {
        vec3 model;
        vec3 away;  // the model's y axis
        vec3 up;    // its z axis
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}},    // at the camera: the camera's own rotation
        {{10, 0, 0}, {1, 0, 0}, {0, 0, 1}},   // to the right
        {{0, 0, 10}, {0, 0, 1}, {0, -1, 0}},  // straight above: the right axis decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.x + 10 * c.model.z);
        eye->setPosition(vec3{0, 0, 0});
        m->state()->position = c.model;
        m->orientToCamera();
        mat3 r;
        m->state()->orientation.quaternion.toMatrix(r);
        const vec3 y = r.column(1), z = r.column(2);
        if (c.model.lengthSquared() > 0) {
            EXPECT_NEAR(y.x, c.away.x, 1e-3);
            EXPECT_NEAR(y.y, c.away.y, 1e-3);
            EXPECT_NEAR(y.z, c.away.z, 1e-3);
            EXPECT_NEAR(z.x, c.up.x, 1e-3);
            EXPECT_NEAR(z.y, c.up.y, 1e-3);
            EXPECT_NEAR(z.z, c.up.z, 1e-3);
        } else {
            mat3 view;
            Quaternion q;
            q.fromMatrix(eye->world().forward.rotation);
            q.toMatrix(view);
            EXPECT_TRUE(r.nearlyEquals(view, 1e-3f));
        }
    }
    game->onCameraDeleted(camera.get());
    camera->destroy();
}

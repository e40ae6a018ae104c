// The multi-model particle effect: models of each listed type placed at
// the effect, one particle each, every model following its particle; the
// description keys; fading and culling per model; nothing on a server; the
// end once every particle died; the type's records and the effect's saved
// list of models and particles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tvx/effects/effect_fade.h"
#include "tvx/effects/mm_particle_effect.h"
#include "tvx/effects/model_in_view.h"
#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/effects/tests/model_particle_world.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/record_checks.h"
#include "tvx/models/camera_object.h"
#include "vorn2/wire_object.h"

namespace {

// No rotation, at (10, 20, 30). The expected positions below are worked out from this point.
const JointPose kAt(Quaternion{0, 0, 0, 1}, vec3{10, 20, 30}, 0, 0, 0);

// The rules and the effect; further keys of the effect block follow.
std::string debris(const std::string& rules, const std::string& keys) {
    // The rules come first so that their name is known when the effect block refers to it. The
    // given keys come after the defaults, so a later life_span or particle_system among them
    // replaces the one written here.
    return "@ExpParticleSystem \"fly\" { " + rules + " }\n@MMParticleEffect \"debris\" { life_span = 4 " +
           "particle_system = \"fly\" " + keys + " }";
}

struct MMWorld : ModelParticleWorld {
    explicit MMWorld(bool server = false) : ModelParticleWorld(server) {
        // The two types differ in their meshes as well as their names: shard has points besides
        // its joints, chunk has joints alone.
        shard = modelType("shard", std::string(kFiveJoints) + kFourPoints);
        chunk = modelType("chunk", kFiveJoints);
    }
    qx_MMParticleEffect* effect(const char* name = "debris") {
        // The cast is unchecked: the name must belong to an MMParticleEffect block.
        return static_cast<qx_MMParticleEffect*>(make(name, kAt));
    }
    qx_MMParticleEffectType* mmType(const char* name = "debris") {
        // Gives null for a name of another kind of type, so callers assert on the result before
        // using it.
        return dynamic_cast<qx_MMParticleEffectType*>(type(name));
    }
    // The game's camera at the point, looking along +Y.
    void camera(const vec3& at) {
        // The camera is given to the game and committed before it is announced as a camera. Tests
        // that depend on the view call this before they make the effect.
        cam = u_RefPtr<qx_Camera>::adopt(new qx_Camera(true));
        game->giveObject(u_RefPtr<wire_Object>(cam.get()));
        game->commit();
        game->onCameraAdded(cam.get());
        cam->setTransform(TransformRecord{Quaternion{0, 0, 0, 1}, at});
    }
    ~MMWorld() {
        // The game is told before the reference is dropped, so that it does not keep a camera that
        // is gone. The base, and the game with it, is destroyed after this body.
        if (cam) game->onCameraDeleted(cam.get());
        cam.reset();
    }

    qx_CharacterModelType* shard = nullptr;
    qx_CharacterModelType* chunk = nullptr;
    u_RefPtr<qx_Camera> cam;
};

// Equal bounds fix the velocity, so a particle's height is 30 + 10 * t.
const char* kStraightUp = "init_wld_vel_min = \"0,0,10\" init_wld_vel_max = \"0,0,10\"";

}  // namespace

TEST(MMParticleEffect, EachModelOfTheListRidesAParticleOfItsOwn) {
    MMWorld w;
    // Covers a count, an unknown name, a left out count and a count of 0 in one list.
    w.load(debris(kStraightUp, "add_model = \"shard,3\" add_model = \"nothing,2\" add_model = \"chunk\" "
                               "add_model = \"shard,0\""));
    qx_MMParticleEffectType* t = w.mmType();
    ASSERT_NE(t, nullptr);
    // The unknown name is dropped; a count of 0 keeps its place.
    ASSERT_EQ(t->modelTypes().size(), 3u);
    EXPECT_EQ(t->modelTypes()[0].get(), w.shard);
    EXPECT_EQ(t->modelTypes()[1].get(), w.chunk);
    EXPECT_EQ(t->modelTypes()[2].get(), w.shard);
    // The count left out for chunk reads as 1.
    EXPECT_EQ(t->modelCounts(), (std::vector<int32_t>{3, 1, 0}));
    // Names wait in the pending list until the types are resolved; the unknown one must not linger
    // there.
    EXPECT_TRUE(t->pendingModels().empty());

    qx_MMParticleEffect* e = w.effect();
    ASSERT_TRUE(e->hasStarted());
    // 3 shards, 1 chunk and nothing for the last item make 4 entries, in the order of the list.
    ASSERT_EQ(e->entries().size(), 4u);
    ASSERT_NE(e->particleSystem(), nullptr);
    EXPECT_EQ(e->particleSystem()->capacity(), 4);
    // Without orient_to_camera the models turn with their particles, so the system has to keep
    // orientations.
    EXPECT_EQ(e->particleSystem()->creationFlags(), qx_ParticleSystem::kOrientations);
    const qx_ModelType* expected[] = {w.shard, w.shard, w.shard, w.chunk};
    for (size_t i = 0; i < 4; ++i) {
        const qx_MMParticleEffect::Entry& entry = e->entries()[i];
        ASSERT_FALSE(entry.model.isDead());
        EXPECT_EQ(entry.model->modelType(), expected[i]);
        EXPECT_TRUE(wire_Object_isNonSynchronized(entry.model->object()));
        EXPECT_FALSE(entry.model->state()->state & qx_ModelVersion::kMoving);
        ASSERT_NE(entry.particle, nullptr);
        // One hold per entry. A second one would keep the particle from being given back when the
        // entry lets go.
        EXPECT_EQ(entry.particle->holdCount, 1u);
        EXPECT_EQ(entry.particle->owner, e->particleSystem());
    }
    e->ageTo(w.at(0.5));
    for (const auto& entry : e->entries()) {
        JointPose f = entry.model->getFrame();
        EXPECT_EQ(f.position.x, 10.0f);
        // Half a second at 10 units a second from height 30 gives 35.
        EXPECT_NEAR(f.position.z, 35.0f, 1e-2);
        EXPECT_EQ(f.position, entry.particle->position);
        // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1.
        EXPECT_NEAR(std::fabs(f.q.dot(entry.particle->orientation())), 1.0, 1e-5);
    }
    // The models go with the effect.
    std::vector<qx_Model*> models;
    // The pointers are collected first because destroying the effect may empty its list of
    // entries.
    for (const auto& entry : e->entries()) models.push_back(entry.model.get());
    e->destroy();
    for (qx_Model* m : models) EXPECT_TRUE(wire_Object_isDestroyed_const(m->object()));
}

TEST(MMParticleEffect, TheKeysOfTheBlock) {
    struct Case {
        const char* keys;
        uint8_t fade;
        bool faceCamera;
        int32_t cullMs;
        bool rules;
        std::vector<int32_t> counts;
    };
    // A number for fade_out acts as a switch: 0 leaves the earlier choice alone and 2 selects
    // linear. Names match in any case, and an unknown name resets the choice to none. The cull
    // time is given in seconds and kept in milliseconds, 2.5 becoming 2500, while a quoted number
    // is ignored. A count is cut at the upper bound, yet a negative one is stored as it is.
    const Case cases[] = {
        {"fade_out = \"sqrt\" fade_out = 0", kFadeSqrt, false, 0, true, {}},
        {"fade_out = \"LiNeAr\"", kFadeLinear, false, 0, true, {}},
        {"fade_out = \"sqr\" fade_out = \"fast\"", kFadeNone, false, 0, true, {}},
        {"fade_out = 2", kFadeLinear, false, 0, true, {}},
        {"orient_to_camera = 1 cull_hidden_time = 2.5", kFadeNone, true, 2500, true, {}},
        {"orient_to_camera = 1 orient_to_camera = 0 cull_hidden_time = \"2\"", kFadeNone, false, 0, true, {}},
        {"particle_system = \"nothing\"", kFadeNone, false, 0, false, {}},
        // A count past the bound is cut; blanks and empty pieces make no name.
        {"add_model = \"shard,100000\" add_model = \",\" add_model = \"chunk,-2\"", kFadeNone, false, 0, true,
         {qx_MMParticleEffectType::kMaxModels, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        MMWorld w;
        w.load(debris(kStraightUp, c.keys));
        qx_MMParticleEffectType* t = w.mmType();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->fadeFunction(), c.fade);
        EXPECT_EQ(t->hasFlag(qx_EffectType::kOrientToCamera), c.faceCamera);
        EXPECT_EQ(t->cullHiddenTime(), c.cullMs);
        // An unknown rules name leaves the type usable but without a particle system type.
        EXPECT_EQ(t->particleSystemType() != nullptr, c.rules);
        EXPECT_EQ(t->modelCounts(), c.counts);
        EXPECT_EQ(t->lifeSpan(), 4000);  // the base's keys still reach the base
    }
}

TEST(MMParticleEffect, FadeLevels) {
    struct Case {
        uint8_t function;
        double elapsed, life;
        float level;
    };
    // With r = 1 - elapsed / life the level is r squared, r or the root of r: 0.75 * 0.75 =
    // 0.5625, 1 - 0.25 = 0.75 and the root of 0.25 = 0.5. Past the end the level is 0, where a
    // bare square would rise again: at 6 of 4 seconds it would give 0.25. A life of 0 or less does
    // not fade, and an elapsed time below 0 counts as full instead of 1.5.
    const Case cases[] = {
        {kFadeSquare, 1.0, 4.0, 0.5625f}, {kFadeLinear, 0.5, 2.0, 0.75f}, {kFadeSqrt, 3.0, 4.0, 0.5f},
        {kFadeLinear, 2.0, 2.0, 0.0f},    {kFadeSqrt, 5.0, 4.0, 0.0f},    {kFadeSquare, 6.0, 4.0, 0.0f},
        {kFadeNone, 3.0, 4.0, 1.0f},      {kFadeLinear, 1.0, 0.0, 1.0f},  {kFadeLinear, 1.0, -1.0, 1.0f},
        {kFadeLinear, -1.0, 2.0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.function) << " " << c.elapsed << " " << c.life);
        EXPECT_FLOAT_EQ(fadeLevel(c.function, c.elapsed, c.life), c.level);
    }
}

TEST(MMParticleEffect, ModelsOutOfViewGoOneByOneOnceTheCullTimeIsPast) {
    MMWorld w;
    // Half of the models fly ahead of the camera, half behind it.
    w.load(debris("init_wld_vel_min = \"0,-100,0\" init_wld_vel_max = \"0,100,0\"",
                  "add_model = \"shard,8\" cull_hidden_time = 2"));
    // The camera stands where the effect is, so the sign of a model's y speed decides whether it
    // flies into view or away from it.
    w.camera(vec3{10, 20, 30});
    qx_MMParticleEffect* e = w.effect();
    ASSERT_EQ(e->entries().size(), 8u);
    e->ageTo(w.at(1.0));
    e->ageTo(w.at(2.0));
    // An age of exactly the cull time does not cull yet; it has to be exceeded.
    for (const auto& entry : e->entries()) EXPECT_FALSE(entry.model.isDead());
    e->ageTo(w.at(2.5));
    int gone = 0, kept = 0;
    for (const auto& entry : e->entries()) {
        // A culled model leaves its entry in the list, with the model and the particle both
        // cleared. Code that walks the entries has to expect such empty places.
        if (!entry.model) {
            EXPECT_EQ(entry.particle, nullptr);
            ++gone;
            continue;
        }
        // Those left are within reach of the view.
        EXPECT_TRUE(isModelInCameraView(entry.model.get()));
        // The camera is at y = 20, so this allows 50 units behind it: a model counts as in view by
        // its extent, not by its origin alone.
        EXPECT_GT(entry.model->getFrame().position.y, -30.0f);
        ++kept;
    }
    // Both counts must be above 0, or the loop would have checked just one of the two outcomes.
    EXPECT_GT(gone, 0);
    EXPECT_GT(kept, 0);
    // Culling here takes single models; the effect itself lives on.
    EXPECT_FALSE(wire_Object_isDestroyed_const(e->object()));
    // Without a camera no model is in view.
    w.game->onCameraDeleted(w.cam.get());
    e->ageTo(w.at(2.75));
    for (const auto& entry : e->entries()) EXPECT_FALSE(entry.model);
}

TEST(MMParticleEffect, FacingTheCameraTheSystemKeepsNoOrientations) {
    MMWorld w;
    w.load(debris("init_wld_vel_min = \"-50,-50,0\" init_wld_vel_max = \"50,50,10\"",
                  "add_model = \"chunk,3\" orient_to_camera = 1"));
    w.camera(vec3{0, -200, 30});
    qx_MMParticleEffect* e = w.effect();
    ASSERT_NE(e->particleSystem(), nullptr);
    // The rotation is worked out from the camera as the models are placed, so the system is made
    // without room for orientations.
    EXPECT_EQ(e->particleSystem()->creationFlags(), 0u);
    EXPECT_EQ(e->particleSystem()->orientations(), nullptr);
    e->ageTo(w.at(0.5));
    for (const auto& entry : e->entries()) {
        // Its y axis points away from the camera.
        const JointPose f = entry.model->getFrame();
        mat3 m;
        f.q.toMatrix(m);
        // The vector from the camera at (0, -200, 30) to the model.
        vec3 away{f.position.x, f.position.y + 200, f.position.z - 30};
        const float length = std::sqrt(away.x * away.x + away.y * away.y + away.z * away.z);
        // Elements 1, 4 and 7 are the model's y axis. For a unit axis the product with the vector
        // reaches the vector's full length just when both point the same way, so this checks
        // direction and sign at once, to within one percent.
        EXPECT_NEAR(m.m[1] * away.x + m.m[4] * away.y + m.m[7] * away.z, length, 1e-2 * length);
    }
}

TEST(MMParticleEffect, AStoppedEffectEndsOnceEveryParticleDied) {
    struct Case {
        const char* rules;
        const char* keys;
        bool ends;
    };
    // Particles that would restart no longer do so once the effect is stopped, so the second case
    // ends as well. Without a duration they do not die, and without models there are none to wait
    // for.
    const Case cases[] = {
        {"duration = \"0.5\"", "add_model = \"chunk,2\"", true},
        {"duration = \"0.5\" restart = 1", "add_model = \"chunk,2\"", true},
        {"", "add_model = \"chunk,2\"", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rules << " / " << c.keys);
        MMWorld w;
        // The added life_span overrides the 4 seconds of the block, so age cannot be what ends the
        // effect.
        w.load(debris(c.rules, std::string(c.keys) + " life_span = -1"));
        qx_MMParticleEffect* e = w.effect();
        e->stop();
        // Even an effect without models outlives the call to stop; it ends in a later step.
        EXPECT_FALSE(wire_Object_isDestroyed_const(e->object()));
        for (int i = 1; i <= 8; ++i) e->ageTo(w.at(0.25 * i));
        EXPECT_EQ(wire_Object_isDestroyed_const(e->object()), c.ends);
    }
}

TEST(MMParticleEffect, OnAServerNoModelIsMade) {
    MMWorld w(true);
    w.load(debris(kStraightUp, "add_model = \"chunk,2\""));
    // Counted after loading and before the effect is made, so that a difference could come from
    // the effect alone.
    const size_t models = w.scene->modelCount();
    qx_MMParticleEffect* e = w.effect();
    e->ageTo(w.at(0.5));
    EXPECT_TRUE(e->entries().empty());
    EXPECT_EQ(e->particleSystem(), nullptr);
    EXPECT_EQ(w.scene->modelCount(), models);
}

TEST(MMParticleEffect, TheTypesRecordsCarryItsListsAndEveryCutIsRefused) {
    MMWorld w;
    w.load(debris(kStraightUp, "add_model = \"shard,3\" add_model = \"chunk\" fade_out = \"sqr\" "
                               "cull_hidden_time = 1.5 orient_to_camera = 1"));
    qx_MMParticleEffectType* type = w.mmType();
    ASSERT_NE(type, nullptr);
    // Run for the network form and the saved form, as both must carry the lists, the flag and the
    // times.
    for (bool fromSave : {false, true}) expectRecordComesBack(type, kClassMMParticleEffectType, fromSave, [&](wire_Object* back) {
        auto* made = dynamic_cast<qx_MMParticleEffectType*>(back);
        ASSERT_NE(made, nullptr);
        // The record names the rules and the model types, so the rebuilt type has to point at the
        // very same objects.
        EXPECT_EQ(made->particleSystemType(), type->particleSystemType());
        ASSERT_EQ(made->modelTypes().size(), 2u);
        EXPECT_EQ(made->modelTypes()[0].get(), w.shard);
        EXPECT_EQ(made->modelTypes()[1].get(), w.chunk);
        EXPECT_EQ(made->modelCounts(), (std::vector<int32_t>{3, 1}));
        EXPECT_EQ(made->fadeFunction(), kFadeSquare);
        EXPECT_EQ(made->cullHiddenTime(), 1500);
        EXPECT_TRUE(made->hasFlag(qx_EffectType::kOrientToCamera));
    });
}

TEST(MMParticleEffect, TheSavedListFindsItsModelsAndParticlesAgain) {
    MMWorld w;
    w.load(debris(kStraightUp, "add_model = \"shard,2\" add_model = \"chunk\" life_span = -1"));
    qx_MMParticleEffect* before = w.effect();
    before->ageTo(w.at(0.5));
    auto* rules = static_cast<qx_ExpParticleSystemType*>(w.mmType()->particleSystemType());
    MemoryChunks saved;
    // The table has to be filled before anything is saved: a model missing from it would be
    // written as -1 and come back as none.
    for (const auto& entry : before->entries()) saved.objects.push_back(entry.model.get());
    rules->saveSystems(saved);
    // Marks where the systems end and the effect's own list starts; the damaged copy below is cut
    // here.
    const size_t listAt = saved.bytes.size();
    before->saveModels(saved);
    // Read now, since the system goes with the effect.
    const int32_t serial = before->particleSystem()->serial();
    const std::vector<uint8_t> bytes = saved.bytes;
    // The effect goes with its system; its models stay readable here.
    std::vector<u_RefPtr<wire_Object>> models(saved.objects.begin(), saved.objects.end());
    before->destroy();
    w.held.clear();
    w.game->commit();

    // Reads in the order of writing: the systems first, since the list looks its own up by serial,
    // then the list. A success counts only if no byte is left over.
    auto restore = [&](const std::vector<uint8_t>& data, qx_MMParticleEffect* into) {
        MemoryChunks in(data.data(), data.size());
        in.objects = saved.objects;
        EXPECT_TRUE(rules->loadSystems(in));
        return into->restoreModels(in) && in.remaining() == 0;
    };
    auto* after = static_cast<qx_MMParticleEffect*>(w.mmType()->newEffect(kAt, nullptr, -1));
    // Adopting the new effect into the world's list keeps it alive to the end of the test.
    w.held.push_back(u_RefPtr<qx_Effect>::adopt(after));
    ASSERT_TRUE(restore(bytes, after));
    ASSERT_NE(after->particleSystem(), nullptr);
    EXPECT_EQ(after->particleSystem()->serial(), serial);
    ASSERT_EQ(after->entries().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(after->entries()[i].model.get(), saved.objects[i]);
        ASSERT_NE(after->entries()[i].particle, nullptr);
        EXPECT_EQ(after->entries()[i].particle->owner, after->particleSystem());
        // Restoring takes a single hold, just as making the effect does.
        EXPECT_EQ(after->entries()[i].particle->holdCount, 1u);
        // The height reached before saving, 30 + 5, and not the starting point.
        EXPECT_NEAR(after->entries()[i].particle->position.z, 35.0f, 1e-2);
    }
    // A list longer than what is left is refused.
    std::vector<uint8_t> longer(bytes.begin(), bytes.begin() + long(listAt));
    MemoryChunks tail;
    writeChunkVarInt(tail, serial);
    writeChunkVarInt(tail, 1000);
    longer.insert(longer.end(), tail.bytes.begin(), tail.bytes.end());
    auto* damaged = static_cast<qx_MMParticleEffect*>(w.mmType()->newEffect(kAt, nullptr, -1));
    w.held.push_back(u_RefPtr<qx_Effect>::adopt(damaged));
    EXPECT_FALSE(restore(longer, damaged));
    // A refused list leaves no half-filled entries behind.
    EXPECT_TRUE(damaged->entries().empty());
}

TEST(MMParticleEffect, ASavedParticleOfAnotherSystemIsNotRidden) {
    MMWorld w;
    w.load(debris(kStraightUp, "add_model = \"chunk\" life_span = -1"));
    // Two effects of one type have separate systems under the same rules, so a particle reference
    // can be valid and still belong to the wrong system.
    qx_MMParticleEffect* mine = w.effect();
    qx_MMParticleEffect* other = w.effect();
    auto* rules = static_cast<qx_ExpParticleSystemType*>(w.mmType()->particleSystemType());
    MemoryChunks saved;
    rules->saveSystems(saved);
    // Its own system's serial, then one entry naming the other's particle.
    writeChunkVarInt(saved, mine->particleSystem()->serial());
    writeChunkVarInt(saved, 1);
    // A null model is written as -1, so the entry is about its particle alone.
    saved.writePointer(nullptr);
    qx_ParticleSystemType::saveParticleRef(other->particleSystem()->particleAt(0), saved);
    // The first effect goes after saving, so its system can come back from the saved bytes; the
    // second one keeps running with its own.
    mine->destroy();
    saved.rewind();
    ASSERT_TRUE(rules->loadSystems(saved));
    auto* after = static_cast<qx_MMParticleEffect*>(w.mmType()->newEffect(kAt, nullptr, -1));
    w.held.push_back(u_RefPtr<qx_Effect>::adopt(after));
    ASSERT_TRUE(after->restoreModels(saved));
    ASSERT_NE(after->particleSystem(), nullptr);
    ASSERT_EQ(after->entries().size(), 1u);
    // The entry stays in the list but rides nothing, while the load as a whole succeeds.
    EXPECT_EQ(after->entries()[0].particle, nullptr);
    // Still the single hold of its own effect: the refused reference must not leave one behind.
    EXPECT_EQ(other->particleSystem()->particleAt(0)->holdCount, 1u);
}

TEST(MMParticleEffect, ASavedListWhoseSystemIsGoneIsReadPast) {
    MMWorld w;
    w.load(debris(kStraightUp, "add_model = \"chunk,2\" life_span = -1") +
           "\n@MMParticleEffect \"bare\" { add_model = \"chunk,2\" }");
    qx_MMParticleEffect* before = w.effect();
    MemoryChunks saved;
    for (const auto& entry : before->entries()) saved.objects.push_back(entry.model.get());
    before->saveModels(saved);
    // A byte behind the list shows whether the reader stops exactly at its end.
    const uint8_t mark = 0x5a;
    saved.write(&mark, 1);
    // A type without particle rules takes no system and so no list.
    auto* bare = static_cast<qx_MMParticleEffect*>(w.mmType("bare")->newEffect(kAt, nullptr, -1));
    w.held.push_back(u_RefPtr<qx_Effect>::adopt(bare));
    saved.rewind();
    // Having no system is no failure. The entries still have to be consumed, or whatever follows
    // in the saved game would be read from the wrong place.
    EXPECT_TRUE(bare->restoreModels(saved));
    EXPECT_TRUE(bare->entries().empty());
    uint8_t next = 0;
    ASSERT_TRUE(saved.read(&next, 1));
    EXPECT_EQ(next, mark);
}

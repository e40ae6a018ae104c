// Particle-system types: the description keys, the ranges derived from
// them, the random draws, and the type's creation data and saved record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "tvx/effects/tests/particle_world.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/record_checks.h"

namespace {

void expectVector(const vec3& v, float x, float y, float z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

// The value the n-th draw of a fresh generator gives in [min, max].
float drawn(int n, float min, float max) {
    qx_Random r;
    int32_t v = 0;
    for (int i = 0; i <= n; ++i) v = r.next();
    const float f = std::bit_cast<float>((uint32_t(v) >> 8) | 0x3F800000u);
    return (min - max) * (f - 1.0f) + max;
}

}  // namespace

TEST(ParticleSystemTypeKeys, ValuesAreStoredInTheirWholeNumberForms) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    qx_ExpParticleSystemType* t = w.type("sparks", {{"init_wld_vel_min", "1.5,2,-3.9"},
                                                    {"init_wld_vel_max", "1,2"},  // too few: unchanged
                                                    {"init_rel_vel_max", "4,5,6,7"},
                                                    {"rel_offset", "0,0,8"},
                                                    {"wld_acc", "G"},
                                                    {"rel_acc", "1,1,1"},
                                                    {"rot_h", "0.005"},
                                                    {"rot_v", "-1.5,2"},
                                                    {"duration", "2"},
                                                    {"init_org_vel", "3,4"},
                                                    {"org_acc", "#2.5"},
                                                    {"bounciness", "#0.5"},
                                                    {"restart", "#1"},
                                                    {"clip_all", "#3"},
                                                    {"clip_particle", "#1"},
                                                    {"clip_particle", "#0"},
                                                    {"lock_to_origin", "yes"},  // a string: ignored
                                                    {"collide_sound", "nothing by this name"},
                                                    {"Duration", "9"}});        // not a key
    expectVector(t->worldVelMin, 1, 2, -3);
    expectVector(t->worldVelMax, 0, 0, 0);
    expectVector(t->relVelMax, 4, 5, 6);
    expectVector(t->relativeOffset, 0, 0, 8);
    expectVector(t->worldAcceleration, 0, 0, -800);  // the scene's gravity
    expectVector(t->relativeAcceleration, 1, 1, 1);
    EXPECT_EQ(t->spinXMin, 0);
    EXPECT_EQ(t->spinXMax, 0);
    EXPECT_EQ(t->spinZMin, -150);
    EXPECT_EQ(t->spinZMax, 200);
    EXPECT_EQ(t->lifeMin, 2000);
    EXPECT_EQ(t->lifeMax, 2000);
    EXPECT_EQ(t->originSpeedMin, 300);
    EXPECT_EQ(t->originSpeedMax, 400);
    EXPECT_EQ(t->originAcceleration, 250);
    EXPECT_EQ(t->bounciness, 0.5f);
    EXPECT_EQ(t->flags, qx_ExpParticleSystemType::kRestart | qx_ExpParticleSystemType::kClipAll);
    EXPECT_EQ(t->collideSound.get(), nullptr);
    EXPECT_EQ(w.scene->particleSystemTypes().count("sparks"), 1u);
}

TEST(ParticleSystemTypeKeys, GravityWithoutAScene) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    auto* t = w.adopt(new qx_ExpParticleSystemType("loose", nullptr, true));
    v_GODValue g;
    g.text = "g";
    t->setProperty("wld_acc", &g, kGodString);
    expectVector(t->worldAcceleration, 0, 0, 0);
}

TEST(ParticleSystemTypeDerivation, RangesFollowTheKeysReadBeforeTheBlockEnds) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    struct Case {
        const char* duration;
        float lifeMin, lifeMax;
        bool varies;
    };
    const Case cases[] = {
        {nullptr, -0.001f, -0.001f, false},  // lives for ever
        {"2", 2.0f, 2.0f, false},
        {"1,3", 1.0f, 3.0f, true},
        {"3,1", 3.0f, 1.0f, true},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<const char*, const char*>> keys{{"rot_h", "1,3"}, {"init_org_vel", "2"}};
        if (c.duration) keys.push_back({"duration", c.duration});
        qx_ExpParticleSystemType* t = w.type("t", keys);
        SCOPED_TRACE(c.duration ? c.duration : "none");
        EXPECT_FLOAT_EQ(t->derived[0], 1.0f);
        EXPECT_FLOAT_EQ(t->derived[1], 3.0f);
        EXPECT_FLOAT_EQ(t->derived[4], c.lifeMin);
        EXPECT_FLOAT_EQ(t->derived[5], c.lifeMax);
        EXPECT_EQ((t->varyBits & qx_ExpParticleSystemType::kVaryLife) != 0, c.varies);
        EXPECT_EQ(t->varyBits & qx_ExpParticleSystemType::kVaryOriginSpeed, 0u);
        // The life is drawn only where it varies: the spin draw that follows
        // takes the first or the second value of the generator.
        const float life = t->drawDuration();
        const float spin = t->drawRotH();
        if (c.varies) {
            EXPECT_EQ(life, drawn(0, c.lifeMin, c.lifeMax));
            EXPECT_EQ(spin, drawn(1, 1.0f, 3.0f));
            const float lo = std::fmin(c.lifeMin, c.lifeMax), hi = std::fmax(c.lifeMin, c.lifeMax);
            EXPECT_GE(life, lo);
            EXPECT_LE(life, hi);
        } else {
            EXPECT_EQ(life, c.lifeMin);
            EXPECT_EQ(spin, drawn(0, 1.0f, 3.0f));
        }
    }
}

TEST(ParticleSystemTypeDraws, VectorComponentsAreDrawnOnlyWhereTheirEndsDiffer) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    qx_ExpParticleSystemType* t =
        w.type("t", {{"init_wld_vel_min", "1,2,3"}, {"init_wld_vel_max", "1,5,3"}, {"init_rel_vel_min", "-4,0,0"},
                     {"init_rel_vel_max", "4,0,-2"}});
    EXPECT_EQ(t->varyBits, qx_ExpParticleSystemType::kVaryWorldY | qx_ExpParticleSystemType::kVaryRelativeX |
                               qx_ExpParticleSystemType::kVaryRelativeZ);
    vec3 world, relative;
    t->drawWorldVelocity(world);
    t->drawRelativeVelocity(relative);
    expectVector(world, 1, drawn(0, 2, 5), 3);
    expectVector(relative, drawn(1, -4, 4), 0, drawn(2, 0, -2));
    // The same rules on the next type give the same values: each type draws
    // from its own generator.
    qx_ExpParticleSystemType* u =
        w.type("u", {{"init_wld_vel_min", "1,2,3"}, {"init_wld_vel_max", "1,5,3"}});
    vec3 again;
    u->drawWorldVelocity(again);
    EXPECT_EQ(again.y, world.y);
}

TEST(ParticleSystemTypeRecords, CreationDataAndSavedRecordBuildTheSameRules) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    qx_ExpParticleSystemType* t =
        w.type("embers", {{"init_wld_vel_min", "1,2,3"}, {"init_wld_vel_max", "1,5,3"}, {"wld_acc", "g"},
                          {"rel_offset", "0.125,0,0"}, {"rel_acc", "100000,0,-7"}, {"duration", "1,3"},
                          {"rot_v", "-2,2"}, {"org_acc", "#1.5"}, {"init_org_vel", "-3"}, {"bounciness", "#0.25"},
                          {"lock_to_origin", "#1"}});
    qx_ObjectFactory factory;
    for (bool fromSave : {false, true}) {
        SCOPED_TRACE(fromSave ? "saved" : "created");
        const ObjectRecord record = recordOf(t, fromSave);
        EXPECT_TRUE(record.whole);
        EXPECT_TRUE(record.slotsFilled);
        const char* at = record.bytes.data();
        qx_ExpParticleSystemType* back =
            w.adopt(factory.createObject(43, &at, record.bytes.data() + record.bytes.size(), fromSave));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->name(), "embers");
        EXPECT_EQ(back->scene(), w.scene.get());
        expectVector(back->worldVelMax, 1, 5, 3);
        expectVector(back->worldAcceleration, 0, 0, -800);
        expectVector(back->relativeAcceleration, 100000, 0, -7);
        EXPECT_EQ(back->bounciness, 0.25f);
        EXPECT_EQ(back->flags, qx_ExpParticleSystemType::kLockToOrigin);
        EXPECT_EQ(back->originSpeedMin, -300);
        EXPECT_EQ(back->varyBits, t->varyBits);
        for (int i = 0; i < qx_ExpParticleSystemType::kDerivedCount; ++i)
            EXPECT_EQ(back->derived[i], t->derived[i]) << i;
        // Every shorter record builds nothing.
        for (size_t cut = 1; cut <= record.bytes.size(); ++cut)
            EXPECT_EQ(remake(factory, 43, record, record.bytes.size() - cut, fromSave).get(), nullptr) << cut;
    }
}

// A type lets go of its scene once its last strong reference has gone, not
// only when its memory goes: one whose record named the type itself as its
// scene (a handle in use again) would otherwise never be freed.
TEST(ParticleSystemTypeRecords, AFinalizedTypeLetsGoOfItsScene) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    auto scene = u_RefPtr<Probe>::adopt(new Probe("not a level scene"));
    const int alone = u_Refcount_refs(scene->engine);
    auto type = u_RefPtr<qx_ExpParticleSystemType>::adopt(new qx_ExpParticleSystemType("t", scene.get(), true));
    ASSERT_EQ(type->scene(), scene.get());
    EXPECT_EQ(u_Refcount_refs(scene->engine), alone + 1);
    u_WeakPtr<qx_ExpParticleSystemType> watch(type.get());
    type.reset();
    EXPECT_TRUE(watch.isDead());
    EXPECT_EQ(u_Refcount_refs(scene->engine), alone);
    watch.reset();
    scene->destroy();
}

// Explosions: the keys of an "ExplosionEffect" block; a client grows the
// model's mesh vertex by vertex from the origin to its target, clipped by
// the level's walls, with blocked growth handed on, pulses and jitter; the
// loaded mesh's shape stays as it is; a server shapes nothing but ends its
// explosions on time; the deformation survives a save; the type records of
// both model-bodied kinds come back as written.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tvx/effects/explosion.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/effects/tests/blob_model_world.h"
#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/effects/tests/particle_level.h"
#include "tvx/framework/engine_services.h"
#include "tvx/framework/game_data_digest.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/random.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/framework/tests/record_checks.h"

using namespace modeltest;

namespace {

const JointPose kAt(Quaternion{0, 0, 0, 1}, vec3{42.5f, 50, 50}, 0, 0, 0);

// Vertex i of the mesh at the scale.
void expectShapeAt(void* mesh, const std::vector<float>& scales, float tolerance) {
    const std::vector<float> points = pointsOf(mesh);
    ASSERT_EQ(points.size(), 16u);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(points[size_t(4 * i + k)], kShape[i][k] * scales[size_t(i)], tolerance) << i << " " << k;
}

std::vector<float> loadedShape(qx_CharacterModelType* type) { return pointsOf(Engine().getMesh(type->filename().c_str())); }

}  // namespace

TEST(ExplosionType, KeysStoreThousandthsAndVolumePreservationNeedsClipping) {
    struct Case {
        const char* keys;
        std::uint8_t flags;
        std::int32_t maxSize, random, growth, frequency, amplitude, lumpiness, scale, minScale;
    };
    const Case cases[] = {
        {"", 0, 1024, 0, 2000, 0, 500, 5000, 1000, 0},
        {"max_size = 300.7 growth_factor = 2.5", 0, 300, 0, 2500, 0, 500, 5000, 1000, 0},
        {"preserve_volume = 1", 0, 1024, 0, 2000, 0, 500, 5000, 1000, 0},
        {"preserve_volume = 1 clip_model = 1", 3, 1024, 0, 2000, 0, 500, 5000, 1000, 0},
        {"preserve_volume = 1 clip_model = 1 preserve_volume = 0", 2, 1024, 0, 2000, 0, 500, 5000, 1000, 0},
        {"clip_model = 1 preserve_volume = 1 clip_model = 0", 0, 1024, 0, 2000, 0, 500, 5000, 1000, 0},
        {"random_growth = 0.1 pulse_frequency = 1 pulse_amplitude = 0.25 pulse_lumpiness = 0 explosion_scale = 1.5 "
         "min_scale = 0.2",
         0, 1024, 100, 2000, 1000, 250, 0, 1500, 200},
        {"max_size = -2.9 growth_factor = -0.0019", 0, -2, 0, -1, 0, 500, 5000, 1000, 0},
        // Exact case, numbers only.
        {"Max_Size = 5 max_size = \"7\" min_scale = \"0.5\"", 0, 1024, 0, 2000, 0, 500, 5000, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ModelEffectWorld w;
        w.load(std::string("@ExplosionEffect \"x\" { fade_out = \"sqr\" ") + c.keys + " }");
        auto* t = dynamic_cast<qx_ExplosionType*>(w.type("x"));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getTypeId(), 28);
        EXPECT_EQ(t->fadeFunction(), 3);  // the model effect's keys still work
        EXPECT_EQ(t->explosionFlags(), c.flags);
        EXPECT_EQ(t->maxSize(), c.maxSize);
        EXPECT_EQ(t->randomGrowth(), c.random);
        EXPECT_EQ(t->growthFactor(), c.growth);
        EXPECT_EQ(t->pulseFrequency(), c.frequency);
        EXPECT_EQ(t->pulseAmplitude(), c.amplitude);
        EXPECT_EQ(t->pulseLumpiness(), c.lumpiness);
        EXPECT_EQ(t->explosionScale(), c.scale);
        EXPECT_EQ(t->minScale(), c.minScale);
    }
}

TEST(ExplosionType, EveryKeyItReadsReachesTheDigestOnce) {
    ModelEffectWorld w(true);  // the server digests its game data
    qx_GameDataDigest read(nullptr, 0, false);
    w.game->setActiveDigest(&read);
    // Keys of all three parsers, one of each with a value of the wrong kind.
    w.load("@ExplosionEffect \"x\" { max_size = 5 clip_model = \"yes\" model = 3 fade_out = \"sqr\" life_span = 1 "
           "bogus = 2 }");
    w.game->setActiveDigest(nullptr);
    read.finish();

    qx_GameDataDigest expected(nullptr, 0, false);
    w.game->setActiveDigest(&expected);
    v_GODValue v;
    const struct {
        const char* key;
        float number;
        const char* text;
    } keys[] = {{"max_size", 5, nullptr}, {"clip_model", 0, "yes"}, {"model", 3, nullptr},
                {"fade_out", 0, "sqr"},   {"life_span", 1, nullptr}, {"bogus", 2, nullptr}};
    for (const auto& k : keys) {
        if (k.text)
            v.text = k.text;
        else
            v.number = k.number;
        w.game->digestProperty(k.key, &v, k.text ? kGodString : kGodNumber);
    }
    w.game->setActiveDigest(nullptr);
    expected.finish();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.digest()), 16),
              std::string(reinterpret_cast<const char*>(expected.digest()), 16));
}

TEST(ExplosionType, BothModelBodiedTypesRecordsComeBackAndRefuseEveryCut) {
    ModelEffectWorld w;
    ASSERT_TRUE(w.built);
    w.load("@ModelEffect \"m\" { model = \"blob\" animation = \"wave\" fade_out = \"sqrt\" flicker_time = 0.25 "
           "cull_hidden_time = 3 life_span = 2 }\n"
           "@ExplosionEffect \"x\" { model = \"blob\" fade_out = -1 flicker_time = -0.001 max_size = 300 "
           "growth_factor = 2.5 random_growth = 0.25 preserve_volume = 1 clip_model = 1 pulse_frequency = 1 "
           "pulse_amplitude = 0.75 pulse_lumpiness = -5 explosion_scale = 1.25 min_scale = 0.2 }");
    for (const char* name : {"m", "x"}) {
        auto* t = dynamic_cast<qx_ModelEffectType*>(w.type(name));
        ASSERT_NE(t, nullptr) << name;
        for (bool fromSave : {false, true}) expectRecordComesBack(t, t->getTypeId(), fromSave, [&](wire_Object* back) {
            auto* made = dynamic_cast<qx_ModelEffectType*>(back);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->getTypeId(), t->getTypeId());
            EXPECT_EQ(made->fadeFunction(), t->fadeFunction());
            EXPECT_EQ(made->flickerTime(), t->flickerTime());
            EXPECT_EQ(made->cullHiddenTime(), t->cullHiddenTime());
            EXPECT_EQ(made->animation(), t->animation());
            EXPECT_EQ(made->lifeSpan(), t->lifeSpan());
            // The model type travels as a reference, the name not at all.
            EXPECT_EQ(static_cast<qx_ModelType*>(made->resolveModelType()), w.blob.get());
            EXPECT_TRUE(made->modelTypeName().empty());
            if (auto* x = dynamic_cast<qx_ExplosionType*>(t)) {
                auto* y = dynamic_cast<qx_ExplosionType*>(made);
                ASSERT_NE(y, nullptr);
                EXPECT_EQ(y->explosionFlags(), 3);
                EXPECT_EQ(y->maxSize(), 300);
                EXPECT_EQ(y->randomGrowth(), 250);
                EXPECT_EQ(y->growthFactor(), 2500);
                EXPECT_EQ(y->pulseFrequency(), 1000);
                EXPECT_EQ(y->pulseAmplitude(), 750);
                EXPECT_EQ(y->pulseLumpiness(), -5000);
                EXPECT_EQ(y->explosionScale(), 1250);
                EXPECT_EQ(y->minScale(), x->minScale());
                EXPECT_EQ(y->fadeFunction(), 1);
                EXPECT_EQ(y->flickerTime(), -1);
            }
        });
    }
}

TEST(Explosion, WithTheDefaultsEveryVertexGrowsFromTheOriginToItsSizeInHalfASecond) {
    ModelEffectWorld w;
    ASSERT_TRUE(w.built);
    w.load("@ExplosionEffect \"x\" { model = \"blob\" life_span = 2 }");
    const std::vector<float> shape = loadedShape(w.blob.get());
    ASSERT_EQ(shape.size(), 16u);
    auto* a = w.spawn<qx_Explosion>("x", kAt);
    auto* b = w.spawn<qx_Explosion>("x", kAt);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->getTypeId(), 37);
    ASSERT_NE(a->model(), nullptr);
    void* mesh = a->model()->mesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(a->pointCount(), 4);
    EXPECT_EQ(a->clipFactors(), std::vector<float>(4, 1.0f));
    EXPECT_EQ(a->scales(), std::vector<float>(4, 0.0f));
    EXPECT_EQ(pointsOf(mesh), std::vector<float>(16, 0.0f));  // a point at first
    EXPECT_FALSE(v_Mesh_isEnabled(mesh, 1));

    const u_Time made = a->lastTime();
    ModelEffectWorld::ageTo(a, made, 0.25);
    expectShapeAt(mesh, {0.5f, 0.5f, 0.5f, 0.5f}, 0.05f);
    ModelEffectWorld::ageTo(a, made, 0.5);
    expectShapeAt(mesh, {1, 1, 1, 1}, 0.05f);
    ModelEffectWorld::ageTo(a, made, 1.0);
    expectShapeAt(mesh, {1, 1, 1, 1}, 0.0f);
    // Each explosion shapes its own points; the loaded mesh keeps its shape.
    EXPECT_EQ(pointsOf(b->model()->mesh()), std::vector<float>(16, 0.0f));
    EXPECT_EQ(loadedShape(w.blob.get()), shape);
    ModelEffectWorld::ageTo(a, made, 2.1);
    EXPECT_TRUE(wire_Object_isDestroyed_const(a->object()));
    EXPECT_TRUE(a->scales().empty());
}

TEST(Explosion, AMinScaleShowsTheModelAtThatSizeFromTheFirstFrame) {
    ModelEffectWorld w;
    ASSERT_TRUE(w.built);
    w.load("@ExplosionEffect \"x\" { model = \"blob\" min_scale = 0.2 }");
    auto* e = w.spawn<qx_Explosion>("x", kAt);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->model(), nullptr);
    ModelEffectWorld::ageTo(e, e->lastTime(), 0.05);
    EXPECT_NEAR(e->scales()[0], 0.1f, 1e-3);
    expectShapeAt(e->model()->mesh(), {0.2f, 0.2f, 0.2f, 0.2f}, 0.0f);
}

TEST(Explosion, TheLevelsWallsClipEachVertexsTarget) {
    ParticleLevel level;
    ASSERT_TRUE(level.ok());
    ModelEffectWorld w;
    ASSERT_TRUE(w.built);
    w.scene->useCollision(level.collision());
    w.load("@ExplosionEffect \"x\" { model = \"blob\" clip_model = 1 max_size = 100 life_span = 5 }\n"
           "@ExplosionEffect \"free\" { model = \"blob\" max_size = 100 life_span = 5 }");
    // From (42.5, 50, 50): -x starts inside the slab 39 < x < 40, +z and -z
    // meet the box's top and bottom 50 away, +x its side 57.5 away; each ray
    // runs from 3 to 100 along its vertex.
    auto* e = w.spawn<qx_Explosion>("x", kAt);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->clipFactors().size(), 4u);
    const float up = (50.0f - 3) / 97 * 100;  // x: the hit's fraction times max size
    EXPECT_EQ(e->clipFactors()[0], 0.0f);
    EXPECT_EQ(e->clipFactors()[1], 1.0f);  // reach 40 does not get there
    EXPECT_NEAR(e->clipFactors()[2], up / 80, 1e-3);
    EXPECT_EQ(e->clipFactors()[3], 1.0f);
    ModelEffectWorld::ageTo(e, e->lastTime(), 1.0);
    expectShapeAt(e->model()->mesh(), {0, 1, up / 80, 1}, 1e-3f);

    auto* free = w.spawn<qx_Explosion>("free", kAt);
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->clipFactors(), std::vector<float>(4, 1.0f));
}

TEST(Explosion, GrowthThatWallsBlockGoesToTheVerticesStillGrowing) {
    ParticleLevel level;
    ASSERT_TRUE(level.ok());
    ModelEffectWorld w;
    ASSERT_TRUE(w.built);
    w.scene->useCollision(level.collision());
    w.load("@ExplosionEffect \"x\" { model = \"blob\" clip_model = 1 preserve_volume = 1 max_size = 100 }");
    auto* e = w.spawn<qx_Explosion>("x", kAt);
    ASSERT_NE(e, nullptr);
    ModelEffectWorld::ageTo(e, e->lastTime(), 0.1);
    // Vertex 0 (target 0) is capped and gives 2.0; each later one takes a
    // quarter of what is left: 0.5, 0.375, 0.28125, growing 1 + 0.8 x share
    // times as fast.
    const std::vector<float> expected = {0, 1.4f * 0.2f, 1.3f * 0.2f, 1.225f * 0.2f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(e->scales()[size_t(i)], expected[size_t(i)], 2e-3) << i;
    EXPECT_FLOAT_EQ(e->growthPool(), 0.84375f);
}

TEST(Explosion, PulsesShiftByTheLumpStepTimesThePulseRate) {
    struct Case {
        const char* lumpiness;
        float lumpStep;
        float steps[4];  // of the first frame, 0.125 s
    };
    // h = 1 x 0.5 x 0.125 x 0.5; the arguments (22.5 i + 0.125) x 360 give
    // 45, 225, 45, 225 degrees; without lumpiness all are 45.
    const float h = 0.03125f, up = 0.25f + h * (1 + std::sqrt(0.5f)), down = 0.25f + h * (1 - std::sqrt(0.5f));
    const Case cases[] = {
        {"0", 0, {up, up, up, up}},
        {"0.25", 22.5f, {up, down, up, down}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lumpiness);
        ModelEffectWorld w;
        ASSERT_TRUE(w.built);
        w.load(std::string("@ExplosionEffect \"x\" { model = \"blob\" pulse_frequency = 1 pulse_lumpiness = ") +
               c.lumpiness + " }");
        auto* e = w.spawn<qx_Explosion>("x", kAt);
        ASSERT_NE(e, nullptr);
        EXPECT_FLOAT_EQ(e->lumpStep(), c.lumpStep);
        EXPECT_FLOAT_EQ(e->pulseRate(), 360.0f);
        ModelEffectWorld::ageTo(e, e->lastTime(), 0.125);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(e->scales()[size_t(i)], c.steps[i], 2e-3) << i;
    }
}

TEST(Explosion, JitterAndNegativePulsesKeepEveryScaleBetweenZeroAndItsTarget) {
    ModelEffectWorld w;
    ASSERT_TRUE(w.built);
    w.load("@ExplosionEffect \"x\" { model = \"blob\" random_growth = 4 life_span = 5 }\n"
           "@ExplosionEffect \"back\" { model = \"blob\" pulse_frequency = -3 pulse_lumpiness = -7 life_span = 5 }");
    effectRandom().setState(0);
    auto* jitter = w.spawn<qx_Explosion>("x", kAt);
    auto* back = w.spawn<qx_Explosion>("back", kAt);
    ASSERT_NE(jitter, nullptr);
    ASSERT_NE(back, nullptr);
    bool apart = false;
    for (int frame = 1; frame <= 20; ++frame) {
        ModelEffectWorld::ageTo(jitter, jitter->lastTime(), 0.02);
        ModelEffectWorld::ageTo(back, back->lastTime(), 0.02);
        for (const qx_Explosion* e : {jitter, back})
            for (float s : e->scales()) {
                EXPECT_GE(s, 0.0f) << frame;
                EXPECT_LE(s, 1.0f) << frame;
            }
        apart = apart || jitter->scales()[0] != jitter->scales()[1];
    }
    EXPECT_TRUE(apart);
}

TEST(Explosion, WithoutPointsOrOnAServerNothingIsShaped) {
    {
        ModelEffectWorld w(true);
        w.load("@ExplosionEffect \"x\" { model = \"blob\" life_span = 1 }");
        auto* e = w.spawn<qx_Explosion>("x", kAt);
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->start());
        const u_Time made = e->lastTime();
        ModelEffectWorld::ageTo(e, made, 0.5);
        EXPECT_EQ(e->model(), nullptr);
        EXPECT_TRUE(e->scales().empty());
        // The server still keeps its life: it ends on time.
        EXPECT_FALSE(wire_Object_isDestroyed_const(e->object()));
        ModelEffectWorld::ageTo(e, made, 1.05);
        EXPECT_TRUE(wire_Object_isDestroyed_const(e->object()));
    }
    // A mesh of static calls has no point list to make its own: the effect
    // lives its life with the model as it is.
    ModelEffectWorld w;
    ScratchFolder folder("flat_model");
    const std::string text = folder.file("flat.txt"), path = folder.file("flat");
    std::ofstream(text) << "modelfolder\njoint root\njoint body kind 0 data 0\nmesh\nsubmesh 0 0 0\nlist scalls\ncall\n"
                           "v 0 0 0\nv 1 0 0\nv 0 1 0\nrun 0 1 2\nend\n";
    ASSERT_EQ(runLevelbuild(text, path), 0);
    auto flat = u_RefPtr<qx_CharacterModelType>(new qx_CharacterModelType("flat", w.scene.get(), true));
    const std::string block = "filename = \"" + path + "\"";
    GodFileReader().readBuffer(flat.get(), block.data(), int32_t(block.size()));
    w.load("@ExplosionEffect \"x\" { model = \"flat\" life_span = 1 clip_model = 1 }");
    auto* e = w.spawn<qx_Explosion>("x", kAt);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->model(), nullptr);
    EXPECT_EQ(e->pointCount(), 0);
    EXPECT_TRUE(e->scales().empty());
    ModelEffectWorld::ageTo(e, e->lastTime(), 0.5);
    EXPECT_FALSE(wire_Object_isDestroyed_const(e->object()));
    ModelEffectWorld::ageTo(e, e->lastTime(), 0.6);
    EXPECT_TRUE(wire_Object_isDestroyed_const(e->object()));
    flat->destroy();
}

TEST(Explosion, TheDeformationComesBackAfterASaveAndArraysOfAnotherMeshArePassedOver) {
    ParticleLevel level;
    ASSERT_TRUE(level.ok());
    ModelEffectWorld w;
    ASSERT_TRUE(w.built);
    w.scene->useCollision(level.collision());
    w.load("@ExplosionEffect \"x\" { model = \"blob\" clip_model = 1 preserve_volume = 1 max_size = 100 "
           "life_span = 5 }");
    auto* before = w.spawn<qx_Explosion>("x", kAt);
    ASSERT_NE(before, nullptr);
    ModelEffectWorld::ageTo(before, before->lastTime(), 0.2);
    MemoryChunks saved;
    before->saveDeformation(saved);
    const std::uint8_t marker = 0x5A;
    saved.write(&marker, 1);
    EXPECT_EQ(saved.bytes.size(), 1u + 64 + 1 + 16 + 16 + 1);

    auto* after = w.spawn<qx_Explosion>("x", kAt);
    ASSERT_NE(after, nullptr);
    saved.rewind();
    ASSERT_TRUE(after->loadDeformation(saved));
    EXPECT_EQ(after->scales(), before->scales());
    EXPECT_EQ(after->clipFactors(), before->clipFactors());
    EXPECT_EQ(pointsOf(after->model()->mesh()), pointsOf(before->model()->mesh()));
    EXPECT_EQ(after->growthPool(), 0.0f);  // not saved
    std::uint8_t next = 0;
    ASSERT_TRUE(saved.read(&next, 1));
    EXPECT_EQ(next, marker);

    // Saved for a mesh of five points: all of it passed over, the fresh
    // arrays kept.
    MemoryChunks other;
    const std::uint8_t five = 5;
    other.write(&five, 1);
    const std::vector<std::uint8_t> points(5 * 16, 0x3F), arrays(5 * 8, 0x3F);
    other.write(points.data(), int32_t(points.size()));
    writeChunkVarInt(other, 5);
    other.write(arrays.data(), int32_t(arrays.size()));
    other.write(&marker, 1);
    auto* fresh = w.spawn<qx_Explosion>("x", kAt);
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(fresh->loadDeformation(other));
    EXPECT_EQ(fresh->scales(), std::vector<float>(4, 0.0f));
    EXPECT_EQ(fresh->clipFactors(), before->clipFactors());
    ASSERT_TRUE(other.read(&next, 1));
    EXPECT_EQ(next, marker);

    // A deformation cut short anywhere fails the load, and none of it is
    // applied.
    for (size_t length : {size_t(30), size_t(66), size_t(80), size_t(97)}) {
        MemoryChunks cut(saved.bytes.data(), length);
        EXPECT_FALSE(fresh->loadDeformation(cut)) << length;
        EXPECT_EQ(fresh->scales(), std::vector<float>(4, 0.0f)) << length;
    }

    // Read while the explosion has no model yet (a load meets it before its
    // model is built), applied once it has one.
    w.load("@ExplosionEffect \"late\" { model = \"blob\" clip_model = 1 preserve_volume = 1 max_size = 100 "
           "life_span = 5 start_delay = 0.1 }");
    auto* late = w.spawn<qx_Explosion>("late", kAt);
    ASSERT_NE(late, nullptr);
    ASSERT_EQ(late->model(), nullptr);
    saved.rewind();
    ASSERT_TRUE(late->readDeformation(saved));
    ASSERT_TRUE(saved.read(&next, 1));
    EXPECT_EQ(next, marker);
    ModelEffectWorld::ageTo(late, late->lastTime(), 0.15);
    ASSERT_NE(late->model(), nullptr);
    late->applyDeformation();
    EXPECT_EQ(late->scales(), before->scales());
    EXPECT_EQ(pointsOf(late->model()->mesh()), pointsOf(before->model()->mesh()));
}

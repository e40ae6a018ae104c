// The light particle-system effect: one light per entry count, each on a
// particle of its own; dark lights without particles or once their particle
// is spent; nothing on a server; an end once every particle died; and the
// lights of a restored effect shining again where their particles are.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tvx/effects/light_particle_effect.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/effects/tests/clocked_effect.h"
#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/effects/tests/particle_world.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/record_checks.h"

namespace {

// The effects' scene, which also keeps particle-system types by name.
class LightsScene : public EffectsScene {
public:
    // A null name is looked up as the empty string, and a name missing from the map gives null. An
    // effect block that names unknown rules therefore ends up without a particle system.
    wire_Object* getParticleSystemType(const char* name) const override {
        auto it = particleTypes.find(name ? name : "");
        return it == particleTypes.end() ? nullptr : it->second;
    }
    std::map<std::string, wire_Object*> particleTypes;
};

struct LightWorld {
    // The scene is swapped in before the root is built, because the root is handed the raw scene
    // pointer. Giving the scene to the game and committing comes last, so blocks can be loaded as
    // soon as the constructor returns.
    explicit LightWorld(bool server = false) : w(server, false) {
        scene = u_RefPtr<LightsScene>::adopt(new LightsScene);
        w.scene = u_RefPtr<EffectsScene>(scene.get());
        w.root = EffectFileRoot(w.game.get(), scene.get());
        w.game->giveObject(u_RefPtr<wire_Object>(scene.get()));
        w.game->commit();
    }
    // The body of a destructor runs before the members go, so the rules are released while the
    // scene and the world still exist.
    ~LightWorld() { particles.release(); }
    // Particle rules the scene knows by name.
    qx_ExpParticleSystemType* rules(const char* name, const std::vector<std::pair<const char*, const char*>>& keys) {
        // Makes the rules and enters them under their name. The tests call this before loading the
        // effect block that refers to them; a second call with the same name replaces the entry in
        // the map.
        qx_ExpParticleSystemType* t = particles.make(name, keys, nullptr);
        scene->particleTypes[name] = t;
        return t;
    }
    // The cast is unchecked, so the clocked effect must come from a LightParticleSystemEffect
    // block.
    qx_LightParticleSystemEffect* effect(Clocked& c) { return static_cast<qx_LightParticleSystemEffect*>(c.effect); }

    EffectWorld w;
    u_RefPtr<LightsScene> scene;
    ParticleTypes particles;
};

// The last argument of addLight is the number of lights. The entries ask for 2, 1 and, with the
// argument left out, 1, which makes 4 lights in the order of the list. The life span of -1 keeps
// the effect from ending by age.
const char* kSparks =
    "@LightParticleSystemEffect \"sparks\" { life_span = -1 particle_system = \"fall\"\n"
    " addLight(LT_CONSTANT, 1, 0, 0, 1, 0.5, 0.25, FALSE, 0.75, 2)\n"
    " addLight(LT_CONSTANT, 1, 0, 0, 0, 1, 0, FALSE, 1, 1)\n"
    " addLight(LT_CONSTANT, 1, 0, 0, 0, 0, 1, FALSE, 1) }";

}  // namespace

TEST(LightParticleEffect, EachLightOfTheListRidesAParticleOfItsOwn) {
    LightWorld l;
    // Equal minimum and maximum leave nothing to chance: the particles fall at exactly 10 units a
    // second.
    l.rules("fall", {{"init_wld_vel_min", "0,0,-10"}, {"init_wld_vel_max", "0,0,-10"}});
    l.w.load(kSparks);
    Clocked c(l.w, "sparks");
    qx_LightParticleSystemEffect* e = l.effect(c);
    ASSERT_TRUE(e->hasStarted());
    ASSERT_NE(e->particleSystem(), nullptr);
    // One particle per light: 2 + 1 + 1 = 4.
    EXPECT_EQ(e->particleSystem()->capacity(), 4);
    ASSERT_EQ(e->particleLights().size(), 4u);
    // The first entry's two lights, with its colour and intensity.
    for (int i = 0; i < 2; ++i) {
        const Light& light = *e->particleLights()[size_t(i)].light;
        EXPECT_EQ(light.red, 1.0f);
        EXPECT_EQ(light.green, 0.5f);
        EXPECT_EQ(light.blue, 0.25f);
        EXPECT_EQ(light.intensity, 0.75f);
        // The particle carries the index of its light, which ties the two lists together.
        EXPECT_EQ(e->particleSystem()->particleAt(i)->userValue, i);
    }
    // The first entry fills places 0 and 1, so place 2 holds the green light of the second entry.
    EXPECT_EQ(e->particleLights()[2].light->green, 1.0f);
    c.ageTo(0.5);
    for (const auto& pl : e->particleLights()) {
        EXPECT_EQ(pl.light->position()[0], 10.0f);
        // The fall starts at height 30 and covers 10 * 0.5 = 5 units, which leaves 25. The
        // tolerance absorbs the rounding of time to ticks.
        EXPECT_NEAR(pl.light->position()[2], 25.0f, 1e-2);  // half a second at the clock's ticks
    }
}

TEST(LightParticleEffect, WithoutParticleRulesOrOnAServerNothingShines) {
    {
        LightWorld l;
        l.w.load(kSparks);  // "fall" is not known
        Clocked c(l.w, "sparks");
        EXPECT_EQ(l.effect(c)->particleSystem(), nullptr);
        EXPECT_TRUE(c.destroyed());  // start refused
        EXPECT_TRUE(l.scene->lights.empty());
    }
    {
        LightWorld l(true);
        // The rules are known here, so the missing system can be put down to the server alone.
        l.rules("fall", {});
        l.w.load(kSparks);
        Clocked c(l.w, "sparks");
        c.ageTo(0.5);
        EXPECT_EQ(l.effect(c)->particleSystem(), nullptr);
        EXPECT_TRUE(l.scene->lights.empty());
    }
}

TEST(LightParticleEffect, ASpentParticleDarkensItsLightUnlessItRestarts) {
    // Both runs differ in the restart key alone: the particle lives half a second and is then
    // either spent for good or started anew.
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        LightWorld l;
        l.rules("fall", {{"init_wld_vel_min", "0,0,-10"},
                         {"init_wld_vel_max", "0,0,-10"},
                         {"duration", "0.5"},
                         {"restart", restart ? "#1" : "#0"}});
        l.w.load(kSparks);
        Clocked c(l.w, "sparks");
        qx_LightParticleSystemEffect* e = l.effect(c);
        c.ageTo(0.25);
        EXPECT_EQ(e->particleLights()[0].light->intensity, 0.75f);
        c.ageTo(0.5);  // spent in this step
        // A restarting particle keeps its light at the entry's 0.75 even in the step in which it
        // runs out; otherwise the light stays in place with an intensity of 0.
        EXPECT_EQ(e->particleLights()[0].light->intensity, restart ? 0.75f : 0.0f);
        c.ageTo(0.75);  // started again at the effect
        if (restart) {
            // Exactly the starting height: the particle has not yet moved in the step that
            // restarts it. Had it fallen for that quarter of a second it would be at 27.5.
            EXPECT_EQ(e->particleLights()[0].light->position()[2], 30.0f);
        }
    }
}

TEST(LightParticleEffect, AStoppedEffectEndsOnceEveryParticleDied) {
    struct Case {
        const char* name;
        const char* effect;
        std::vector<std::pair<const char*, const char*>> rules;
        bool ends;
    };
    // Without a duration the particles outlast the loop below, so the stopped effect has to stay.
    // Without lights there is no particle to wait for.
    const Case cases[] = {
        {"lives run out", kSparks, {{"duration", "0.5"}}, true},
        {"lives never run out", kSparks, {}, false},
        {"no lights", "@LightParticleSystemEffect \"sparks\" { life_span = -1 particle_system = \"fall\" }", {}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // What the renderer attaches to a light it is given is let go with
        // it; the records outlive the world.
        static int released;
        // The counter is static so that the lambda can reach it without a capture, and so it has
        // to be set back for each case.
        released = 0;
        // Declared ahead of the world and thus destroyed after it, since the lights hold pointers
        // into this vector. Eight records are enough for the four lights of the largest case.
        std::vector<LightAttachment> records(8, {[](LightAttachment*) { ++released; }});
        LightWorld l;
        l.rules("fall", k.rules);
        l.w.load(k.effect);
        Clocked c(l.w, "sparks");
        size_t n = 0;
        for (Light* light : l.scene->lights) light->setCallback(&records[n++]);
        c.effect->stop();
        // Stopping alone does not end the effect, not even one without lights; the end is found
        // while it ages.
        EXPECT_FALSE(c.destroyed());
        // Eight steps of a quarter second reach 2.0, well past the duration of 0.5.
        for (int i = 1; i <= 8; ++i) c.ageTo(0.25 * i);
        EXPECT_EQ(c.destroyed(), k.ends);
        if (k.ends) {
            EXPECT_TRUE(l.scene->lights.empty());
            // Each light's attachment is let go exactly once; without lights both numbers are 0.
            EXPECT_EQ(released, int(n));
        }
    }
}

TEST(LightParticleEffect, ARestoredEffectsLightsShineAgainOnTheirParticles) {
    LightWorld l;
    qx_ExpParticleSystemType* rules = l.rules("fall", {{"init_wld_vel_min", "0,0,-10"}, {"init_wld_vel_max", "0,0,-10"}});
    l.w.load(kSparks);
    Clocked before(l.w, "sparks");
    before.ageTo(0.5);
    // The serial is read while the effect still has its system; it is the key by which the new
    // effect finds the restored one.
    const int32_t serial = l.effect(before)->particleSystem()->serial();
    MemoryChunks saved;
    // Saved before the effect is destroyed, while its system is still there to be written.
    rules->saveSystems(saved);
    before.effect->destroy();
    // The rules read the systems back; an effect of the type claims its own.
    saved.rewind();
    ASSERT_TRUE(rules->loadSystems(saved));
    qx_LightParticleSystemEffectType* type = dynamic_cast<qx_LightParticleSystemEffectType*>(l.w.type("sparks"));
    ASSERT_NE(type, nullptr);
    auto after = u_RefPtr<qx_LightParticleSystemEffect>::adopt(
        static_cast<qx_LightParticleSystemEffect*>(type->newEffect(kAt, nullptr, -1)));
    // Claims the loaded system by its serial and makes the lights anew from the type's list,
    // matched to the particles already in it.
    after->restoreParticles(serial);
    ASSERT_NE(after->particleSystem(), nullptr);
    EXPECT_EQ(after->particleSystem()->serial(), serial);
    ASSERT_EQ(after->particleLights().size(), 4u);
    for (const auto& pl : after->particleLights()) {
        EXPECT_EQ(pl.light->intensity, pl.descriptor.intensity);
        // The new effect has not aged, so the height of 25 comes from the saved particles and not
        // from a fresh start at 30.
        EXPECT_NEAR(pl.light->position()[2], 25.0f, 1e-2);
    }
    EXPECT_EQ(after->particleLights()[2].light->green, 1.0f);
    after->destroy();
}

TEST(LightParticleEffect, TheTypesRecordsCarryItsParticleRules) {
    LightWorld l;
    qx_ExpParticleSystemType* rules = l.rules("fall", {});
    l.w.load(kSparks);
    qx_EffectType* type = l.w.type("sparks");
    ASSERT_NE(type, nullptr);
    qx_ObjectFactory factory;
    for (bool fromSave : {false, true}) {
        SCOPED_TRACE(fromSave);
        const ObjectRecord record = recordOf(type, fromSave);
        ASSERT_TRUE(record.whole);
        auto back = remake(factory, 50, record, fromSave);
        auto* made = dynamic_cast<qx_LightParticleSystemEffectType*>(back.get());
        ASSERT_NE(made, nullptr);
        // The same object, not an equal one: the record refers to the rules instead of carrying a
        // copy.
        EXPECT_EQ(made->particleSystemType(), rules);
        // The type keeps the 3 entries of the list; their counts turn into 4 lights when an effect
        // is made.
        EXPECT_EQ(made->lights().size(), 3u);
        // A record short of its last byte must yield no object at all.
        EXPECT_EQ(remake(factory, 50, record, record.bytes.size() - 1, fromSave).get(), nullptr);
        made->destroy();
    }
}

// Effects in a whole saved game: effect, particle-system and launcher types
// of a level scene, and a launcher with its live particles, written to the
// saved game's file by one game and loaded by a fresh one, with the same
// replicated state and still working. Particles live on a client, so the
// game saved is a client's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/modules/tvx/world_state.h"
#include "tests/support/scratch_folder.h"
#include "tvx/effects/effect_launcher.h"
#include "tvx/effects/particle_system_type.h"
#include "engine/runtime/shared/god_reader.h"
#include "tvx/effects/effect_kinds.h"
#include "tvx/effects/model_effect.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/tests/bare_game.h"
#include "tvx/models/character_model_type.h"
#include "tvx/scene/level_scene.h"

namespace {

// A client's game with the framework's own factory, as a saved game is
// loaded by the game.
class EffectsGame : public BareGame {
public:
    EffectsGame() : BareGame(false) { construct(); }

    void commit() {
        wire_World_commitAddDel(world());
        wire_World_delDeadObjects(world());
    }
    void clear() {
        for (wire_Object* o : objectsOf<wire_Object>()) o->destroy();
        commit();
    }
};

// The game with a level scene of its own, into which description blocks
// make effect and particle-system types, as the game reads them.
struct LevelEffects : v_GODFileObject {
    LevelEffects() : game(u_RefPtr<EffectsGame>::adopt(new EffectsGame)) {}
    ~LevelEffects() {
        game->clear();
        held.clear();
        scene.reset();
        wire_World_destroy(game->world());
    }
    void makeScene() {
        scene = game->createScene("level");
        game->giveObject(u_RefPtr<wire_Object>(scene.get()));
        game->commit();
    }
    v_GODFileObject* createChild(const char* typeName, const char* label) override {
        if (qx_EffectType* t = createEffectTypeOfKind(typeName, label, scene.get(), nullptr)) {
            auto kept = u_RefPtr<qx_EffectType>::adopt(t);
            game->giveObject(u_RefPtr<wire_Object>(t));
            scene->registerEffectType(t);
            return t;
        }
        qx_ParticleSystemType* p = createParticleSystemType(typeName, label, scene.get());
        if (p) game->giveObject(u_RefPtr<wire_Object>(p));
        return p;
    }
    void read(const std::string& text) {
        GodFileReader reader;
        reader.readBuffer(this, text.data(), int32_t(text.size()));
        game->commit();
        for (auto& [name, type] : scene->effectTypes())
            if (auto* t = dynamic_cast<qx_EffectType*>(type.get())) t->resolveReferences();
    }
    // The scene's effect type of the name.
    qx_EffectType* type(const char* name) const { return dynamic_cast<qx_EffectType*>(scene->getEffectType(name)); }
    // Every link among the scene's types, as "from to" by name: the links
    // effect types spawn, a model effect's model type and a character model
    // type's damage effects.
    std::vector<std::string> links() const {
        std::vector<std::string> out;
        auto nameOf = [](wire_Object* o) { return std::string(o ? o->getName() : "none"); };
        for (const auto& [name, object] : scene->effectTypes()) {
            auto* t = dynamic_cast<qx_EffectType*>(object.get());
            if (!t) continue;
            t->forEachLinkedType([&](qx_EffectType* to) { out.push_back(name + " " + to->name()); });
            if (auto* m = dynamic_cast<qx_ModelEffectType*>(t)) out.push_back(name + " " + nameOf(m->resolveModelType()));
        }
        if (auto* c = dynamic_cast<qx_CharacterModelType*>(scene->findModelType("crate")))
            for (const auto& d : c->damageEffects()) out.push_back("crate " + nameOf(d.effect.get()));
        return out;
    }
    // The level scene a load brought.
    void findScene() {
        std::vector<qx_Scene*> scenes = game->objectsOf<qx_Scene>();
        if (scenes.size() == 1) scene = u_RefPtr<qx_Scene>(scenes[0]);
    }

    u_RefPtr<EffectsGame> game;
    u_RefPtr<qx_Scene> scene;
    std::vector<u_RefPtr<wire_Object>> held;
};

int alive(const qx_ParticleSystem* s) {
    int n = 0;
    for (int i = 0; s && i < s->capacity(); ++i) n += s->particles()[i].alive ? 1 : 0;
    return n;
}

u_Time later(u_Time t, double seconds) { return t + u_Time(std::llround(seconds * gameClock().ticksPerSecond)); }

// Marks the first type of a saved file destroyed in its post-load data, as
// a damaged file may. The data between two sync marks (each word holding
// its own offset) is an object's post-save data: a model type's is its
// observer (none) and its flag byte; an effect type's with no requests, or
// a particle-system type's with no systems, adds a count of 0.
bool markFirstTypeDestroyed(std::string& bytes, size_t postSaveBytes) {
    auto wordAt = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
        return v;
    };
    std::vector<size_t> marks;
    for (size_t at = 0; at + 4 <= bytes.size(); ++at)
        if (wordAt(at) == at) marks.push_back(at);
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
        const size_t data = marks[i] + 4;
        if (marks[i + 1] - data == postSaveBytes && bytes[data] == 0x01 &&
            (postSaveBytes == 2 || bytes[data + 2] == 0x00)) {
            bytes[data + 1] = char(uint8_t(bytes[data + 1]) | 0x08);
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(WholeSavedGame, EffectTypesAndALaunchersParticlesComeBackInAFreshGame) {
    ScratchFolder scratch{"whole_save_effects"};
    InFolder here(scratch.path());
    std::vector<std::string> saved;
    int launched = 0;
    {
        LevelEffects a;
        a.makeScene();
        a.read("@ExpParticleSystem \"sparks\" { duration = \"100\" }\n"
               "@Effect \"boom\" { }\n"
               "@EffectLauncher \"fountain\" { life_span = 100 particle_system = \"sparks\" num_particles = 3 "
               "new_particle_time = 0.5 effect = \"boom\" }\n");
        auto* type = dynamic_cast<qx_EffectLauncherType*>(a.scene->getEffectType("fountain"));
        ASSERT_NE(type, nullptr);
        auto* launcher = static_cast<qx_EffectLauncher*>(type->newEffect(JointPose(Quaternion{0, 0, 0, 1},
                                                                                   vec3{10, 20, 30}, 0, 0, 0),
                                                                         nullptr, -1));
        a.held.push_back(u_RefPtr<wire_Object>::adopt(launcher));
        a.game->giveObject(u_RefPtr<wire_Object>(launcher));
        a.game->commit();
        const u_Time t0 = launcher->lastTime();
        for (int i = 1; i <= 4; ++i) launcher->ageTo(later(t0, 0.3 * i));
        launched = alive(launcher->particleSystem());
        ASSERT_GT(launched, 3);
        saved = world_state::lines(*a.game);
        ASSERT_TRUE(a.game->saveGame("effects.sav"));
    }
    LevelEffects b;
    ASSERT_TRUE(b.game->loadGame("effects.sav"));
    b.findScene();
    ASSERT_TRUE(b.scene);
    EXPECT_EQ(world_state::lines(*b.game), saved);
    // The types are the scene's again, by name, with their links.
    auto* type = dynamic_cast<qx_EffectLauncherType*>(b.scene->getEffectType("fountain"));
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->particleSystemType(), nullptr);
    EXPECT_EQ(type->particleSystemType()->name(), "sparks");
    EXPECT_EQ(type->launchedEffect(), b.scene->getEffectType("boom"));
    // The launcher goes on with its particles.
    std::vector<qx_EffectLauncher*> launchers = b.game->objectsOf<qx_EffectLauncher>();
    ASSERT_EQ(launchers.size(), 1u);
    qx_EffectLauncher* launcher = launchers[0];
    EXPECT_EQ(alive(launcher->particleSystem()), launched);
    launcher->ageTo(later(launcher->lastTime(), 0.6));
    EXPECT_GT(alive(launcher->particleSystem()), launched);
}

// A type that a damaged file holds as destroyed comes back dead: the scene
// neither keeps nor counts it, and what the game saves again loads back and
// saves the same once more.
TEST(WholeSavedGame, ATypeSavedAsDestroyedLeavesTheSceneToTheLiveOnes) {
    auto described = [](const char* text) { return [text](LevelEffects& a) { a.read(text); }; };
    auto liveOf = [](const auto& types) {
        std::vector<bool> live;
        for (const auto& [name, type] : types) live.push_back(!type->isDead());
        return live;
    };
    struct Kind {
        const char* what;
        std::function<void(LevelEffects&)> make;
        size_t postSaveBytes;
        std::function<std::vector<bool>(const qx_Scene&)> live;
        int32_t (qx_Scene::*count)() const;
    };
    const Kind kinds[] = {
        {"effect types", described("@Effect \"flash\" { }\n@Effect \"smoke\" { }\n"), 3,
         [&](const qx_Scene& s) { return liveOf(s.effectTypes()); }, &qx_Scene::effectTypeCount},
        {"particle-system types",
         described("@ExpParticleSystem \"sparks\" { duration = \"3,4\" }\n"
                   "@ExpParticleSystem \"dust\" { duration = \"3,4\" }\n"),
         3, [&](const qx_Scene& s) { return liveOf(s.particleSystemTypes()); }, &qx_Scene::particleSystemTypeCount},
        {"model types",
         [](LevelEffects& a) {
             for (const char* name : {"crate", "barrel"}) {
                 auto* t = new qx_CharacterModelType(name, a.scene.get(), true);
                 a.held.push_back(u_RefPtr<wire_Object>(t));
                 a.game->giveObject(u_RefPtr<wire_Object>(t));
             }
             a.game->commit();
         },
         2, [&](const qx_Scene& s) { return liveOf(s.modelTypes()); }, &qx_Scene::modelTypeCount},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        ScratchFolder scratch{"whole_save_destroyed_type"};
        InFolder here(scratch.path());
        {
            LevelEffects a;
            a.makeScene();
            kind.make(a);
            ASSERT_TRUE(a.game->saveGame("damaged.sav"));
        }
        std::string bytes = fileBytes("damaged.sgc");
        ASSERT_TRUE(markFirstTypeDestroyed(bytes, kind.postSaveBytes));
        std::ofstream("damaged.sgc", std::ios::binary | std::ios::trunc) << bytes;
        std::string again;
        for (const char* name : {"damaged.sav", "again.sav"}) {
            LevelEffects b;
            ASSERT_TRUE(b.game->loadGame(name)) << name;
            b.findScene();
            ASSERT_TRUE(b.scene) << name;
            EXPECT_EQ(kind.live(*b.scene), std::vector<bool>{true}) << name;
            EXPECT_EQ((b.scene.get()->*kind.count)(), 1) << name;
            ASSERT_TRUE(b.game->saveGame("again.sav")) << name;
            // The game id, the header's second word, comes from the clock.
            std::string saved = fileBytes("again.sgc").erase(4, 4);
            if (!again.empty()) {
                EXPECT_EQ(saved, again);
            }
            again = saved;
        }
    }
}

// Types that name each other in a cycle through a character model type (its
// damage effect shows the type itself, or launches an effect that does)
// come back naming each other. The model type, made first, is saved before
// the types it names.
TEST(WholeSavedGame, TypesNamingEachOtherThroughAModelTypeComeBackNamingEachOther) {
    struct Case {
        const char* what;
        const char* blocks;
        const char* damageEffect;
        std::vector<std::string> links;
    };
    const std::vector<Case> cases = {
        {"a model effect showing the type", "@ModelEffect \"bits\" { life_span = 1 model = \"crate\" }\n", "bits",
         {"bits crate", "crate bits"}},
        {"an explosion showing the type",
         "@ExplosionEffect \"blast\" { life_span = 1 model = \"crate\" max_size = 4 }\n", "blast",
         {"blast crate", "crate blast"}},
        {"a launcher whose launched effect shows the type",
         "@EffectLauncher \"spray\" { life_span = 1 effect = \"gib\" }\n"
         "@ModelEffect \"gib\" { life_span = 1 model = \"crate\" }\n",
         "spray",
         {"gib crate", "spray gib", "crate spray"}},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch{"whole_save_model_cycles"};
        InFolder here(scratch.path());
        {
            LevelEffects a;
            a.makeScene();
            auto* crate = new qx_CharacterModelType("crate", a.scene.get(), true);
            // Live already: it registered with the scene as it was made.
            a.held.push_back(u_RefPtr<wire_Object>(crate));
            a.game->giveObject(u_RefPtr<wire_Object>(crate));
            a.read(c.blocks);
            const std::string damage = std::string("add_damage_effect = \"fire,") + c.damageEffect + "\"";
            GodFileReader().readBuffer(crate, damage.data(), int32_t(damage.size()));
            ASSERT_EQ(a.links(), c.links) << c.what;
            ASSERT_TRUE(a.game->saveGame("cycle.sav")) << c.what;
        }
        LevelEffects b;
        ASSERT_TRUE(b.game->loadGame("cycle.sav")) << c.what;
        b.findScene();
        ASSERT_TRUE(b.scene) << c.what;
        EXPECT_EQ(b.links(), c.links) << c.what;
    }
}

// No game makes effect types that lead back to themselves: an effect spawns
// its sub-effects and its first sequenced effect as it starts, so a loop
// would spawn without end, and a description's link that would close one is
// left out. A damaged file may hold such loops ("blink_on" and "blink_off"
// sequencing each other, an "ember" spawning embers): one link of each is
// left out again as it loads, every other link comes back.
TEST(WholeSavedGame, EffectTypeLoopsOfADamagedFileAreCutAsItLoads) {
    ScratchFolder scratch{"whole_save_loops"};
    InFolder here(scratch.path());
    {
        LevelEffects a;
        a.makeScene();
        a.read("@Effect \"blink_on\" { life_span = 1 }\n@Effect \"blink_off\" { life_span = 1 }\n"
               "@Effect \"ember\" { life_span = 2 add_sub_effect = \"blink_on\" }\n");
        qx_EffectType *on = a.type("blink_on"), *off = a.type("blink_off"), *ember = a.type("ember");
        ASSERT_TRUE(on && off && ember);
        // As a damaged file holds them.
        on->sequencedEffects().emplace_back(off);
        off->sequencedEffects().emplace_back(on);
        ember->periodicEffects().push_back({u_WeakPtr<qx_EffectType>(ember), 0.5f});
        ASSERT_TRUE(a.game->saveGame("loops.sav"));
    }
    LevelEffects b;
    ASSERT_TRUE(b.game->loadGame("loops.sav"));
    b.findScene();
    ASSERT_TRUE(b.scene);
    qx_EffectType *on = b.type("blink_on"), *off = b.type("blink_off"), *ember = b.type("ember");
    ASSERT_TRUE(on && off && ember);
    for (qx_EffectType* t : {on, off, ember}) {
        bool reachesItself = false;
        t->forEachLinkedType([&](qx_EffectType* next) { reachesItself |= t->leadsBackTo(next); });
        EXPECT_FALSE(reachesItself) << t->name();
    }
    const std::vector<std::string> links = b.links();
    EXPECT_EQ(std::count(links.begin(), links.end(), "blink_on blink_off") +
                  std::count(links.begin(), links.end(), "blink_off blink_on"),
              1);
    EXPECT_EQ(std::count(links.begin(), links.end(), "ember blink_on"), 1);
    EXPECT_EQ(std::count(links.begin(), links.end(), "ember ember"), 0);
}

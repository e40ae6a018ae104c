// Map objects on a server in this process: the types of "mapobjects.god"
// that the level's monster starts name, the sections' group bits, hit
// effects of a map object's materials, a map-object model's "add_effect"
// effects at its joints, and the state bits and parts of fallen objects,
// kept over a second reading and in the saved record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/effects/effect_creation.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/map_object_type.h"
#include "tvx/scene/map_section.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/nbody_system.h"
#include "tvx/scene/scene_controller.h"
#include "tvx/scene/scene_model.h"
#include "tvx/scene/tests/level_pack_builder.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_world.h"

namespace {

class MapObjectGame : public qx_Game {
public:
    MapObjectGame() {
        server_ = true;
        displayEnabled_ = false;
    }
    bool startServer() override { return true; }
    bool createDisplay(int, int, int) override { return true; }
    qx_ModelController* createSceneController(qx_Scene* scene, uint32_t groups) override {
        return new qx_SceneController(scene, groups, true);
    }
};

// A map-entity joint in groups 1 and 2 over sub-mesh 0; a barrel (at a
// start with a part of its own below) and a crate placed with their
// collision in its section; a start naming "unused", which no block
// describes, and one without a placement naming a type described only as
// a sound.
const char* kYard =
    "joints\njoint root\njoint gate kind 20 value 3 flags 0 data 0 0 0\n"
    "joint s0 kind 15 at 1 0 0 data s:barrel 0 -1\njoint lid under s0 at 0 0 1\n"
    "joint s1 kind 15 at 3 0 0 data s:crate 0 -1\njoint s2 kind 15 at 5 0 0 data s:hum 0 -1\nend\n"
    "mapobject barrel\ninstance joint 2 collision 0 0 0\ninstance joint 4 collision 0 0 0\n";

// Material 0 shows "splinter" for blunt hits; material 1 absorbs them.
const char* kFolder =
    "modelfolder\njoint root\njoint lid at 0 0 1\n"
    "materials\n@Material \"wood\" { addDamageEffect(\"blunt\", \"splinter\") }\n"
    "@Material \"steel\" { absorb_projectiles = 1 addDamageEffect(\"blunt\", \"splinter\") }\nend\n"
    "hitmesh\nbound body category 1 touch 1 block 1\n  box -0.5 -0.5 0 0.5 0.5 1\nend\n";

const char* kTypes =
    "@MapObject \"barrel\" { filename = \"barrel.mf\" health_max = 20 add_effect = \"spark\" "
    "add_effect = \"spark, lid\" add_effect = \"spark,nothere\" add_effect = \"missing\" add_effect = \",\" }\n"
    "@MapObject \"crate\" { filename = \"barrel.mf\" health_max = 0 }\n"
    "@MapObject \"unused\" { filename = \"barrel.mf\" }\n"
    "@Sound \"hum\" { filename = \"hum.wav\" }\n";

struct MapObjects : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(packs.build("yard", std::string(kTwoRoomLevel) + kYard));
        std::ofstream(packs.scratch.file("barrel.txt")) << kFolder;
        ASSERT_EQ(runLevelbuild(packs.scratch.file("barrel.txt"), packs.scratch.file("barrel.mf")), 0);
        std::ofstream(packs.scratch.file("mapobjects.god")) << kTypes;
        std::filesystem::current_path(packs.scratch.path());
        game = u_RefPtr<MapObjectGame>::adopt(new MapObjectGame);
        ASSERT_TRUE(game->init("--game mapobjects --tp none"));
        ASSERT_TRUE(game->loadScene(packs.pack("yard").c_str()));
        commit();
        scene = game->getScene();
        ASSERT_NE(scene, nullptr);
        const std::string effects = "@Effect \"spark\" { life_span = 1 }\n@Effect \"splinter\" { life_span = 1 }\n";
        GodFileReader().readBuffer(game.get(), effects.data(), int32_t(effects.size()));
        commit();
        level = scene->newModelByName(packs.pack("yard").c_str());
        ASSERT_TRUE(dynamic_cast<qx_SceneModel*>(level.get()));
        commit();
        activate(0);
    }
    void TearDown() override {
        level.reset();
        if (game) game->uninit();
        game.reset();
        std::filesystem::current_path(previous);
    }
    void commit() {
        wire_World_commitAddDel(game->world());
        wire_World_delDeadObjects(game->world());
    }
    void activate(uint32_t groups) {
        scene->activate(groups, nullptr);
        commit();
        controller = dynamic_cast<qx_SceneController*>(scene->sceneController());
        ASSERT_NE(controller, nullptr);
    }
    qx_MapObjectModelType* type(const char* name) {
        return dynamic_cast<qx_MapObjectModelType*>(scene->findModelType(name));
    }
    // The section that carries the object's collision, and its bound.
    qx_MapEntityController* sectionOf(int32_t index, qx_ModelBound*& bound) {
        for (const auto& held : controller->mapObjects()[size_t(index)].sections)
            if (auto* section = held.isDead() ? nullptr : dynamic_cast<qx_MapEntityController*>(held.get()))
                for (const auto& [first, part] : section->mapObjectParts())
                    if (part.index == index && part.collisionMap && !part.collisionMap->bounds.empty()) {
                        bound = part.collisionMap->bounds[0].get();
                        return section;
                    }
        return nullptr;
    }
    std::string bits() const {
        std::string text;
        for (uint32_t i = 0; i < controller->stateBits().size(); ++i) text += controller->stateBits().test(i) ? '1' : '0';
        return text;
    }

    std::filesystem::path previous = std::filesystem::current_path();
    LevelPacks packs{"map_objects"};
    u_RefPtr<MapObjectGame> game;
    qx_Scene* scene = nullptr;
    u_RefPtr<qx_Model> level;
    qx_SceneController* controller = nullptr;
};

TEST_F(MapObjects, TheLevelMakesTheDescribedTypesItsStartsName) {
    qx_MapObjectModelType* barrel = type("barrel");
    ASSERT_NE(barrel, nullptr);
    EXPECT_EQ(barrel->healthMax, 20);
    EXPECT_FALSE(barrel->hitMeshBytes().empty());
    EXPECT_TRUE(wire_Object_isNonSynchronized(barrel->object()));
    ASSERT_NE(type("crate"), nullptr);
    EXPECT_EQ(type("crate")->healthMax, 0);
    // Described but named by no start; named, but not described as a map
    // object.
    EXPECT_EQ(scene->findModelType("unused"), nullptr);
    EXPECT_EQ(scene->findModelType("hum"), nullptr);
    EXPECT_EQ(controller->mapObjects().size(), 2u);
    EXPECT_EQ(bits(), "11");
}

TEST_F(MapObjects, AMapEntityJointHasASectionOnlyInTheRequiredGroups) {
    struct Case {
        uint32_t required;
        size_t sections;
    };
    for (const Case& c : {Case{0, 1}, Case{2, 1}, Case{3, 1}, Case{4, 0}, Case{0x10000, 0}}) {
        activate(c.required);
        EXPECT_EQ(controller->mapSectionCount(), c.sections) << c.required;
        qx_ModelBound* bound = nullptr;
        if (c.sections == 0) continue;
        qx_MapEntityController* section = sectionOf(0, bound);
        ASSERT_NE(section, nullptr) << c.required;
        ASSERT_NE(section->bound(), nullptr);
        EXPECT_EQ(section->bound()->groupBits, 3) << c.required;
    }
}

TEST_F(MapObjects, AHitOnAMapObjectShowsItsMaterialsEffectAtItsJoint) {
    qx_EffectType* splinter = dynamic_cast<qx_EffectType*>(scene->getEffectType("splinter"));
    ASSERT_NE(splinter, nullptr);
    const uint32_t blunt = scene->damageTypeMask("blunt"), fire = scene->damageTypeMask("fire");
    struct Case {
        const char* what;
        int32_t part;
        uint32_t mask;
        bool pose;
        bool shown;
    };
    const Case cases[] = {
        {"wood, blunt", 0, blunt, true, true},     {"steel absorbs", 1, blunt, true, false},
        {"no hit pose", 0, blunt, false, false},   {"another damage", 0, fire, true, false},
        {"no part", -1, blunt, true, false},       {"past the materials", 2, blunt, true, false},
    };
    for (const Case& c : cases) {
        const size_t before = splinter->pendingRequests().size();
        qx_ModelBound* bound = nullptr;
        qx_MapEntityController* section = sectionOf(1, bound);  // the crate, never destroyed
        ASSERT_NE(section, nullptr);
        DamageRecord damage;
        damage.typeMask = c.mask;
        damage.amounts[0] = 50.0f;
        damage.hitBound = bound;
        damage.part = c.part;
        damage.hasHitPose = c.pose;
        damage.hitPosition = vec3{3, 0, 0.5f};
        section->takeDamage(&damage);
        EXPECT_EQ(bits(), "11") << c.what;
        ASSERT_EQ(splinter->pendingRequests().size(), before + (c.shown ? 1 : 0)) << c.what;
        if (!c.shown) continue;
        const EffectSpawnEntry* entry = splinter->pendingRequests().back();
        EXPECT_EQ(entry->liveParent(), level.get()) << c.what;
        EXPECT_EQ(entry->joint, controller->mapObjects()[1].joint->id()) << c.what;
    }
}

TEST_F(MapObjects, AFallenObjectHidesItsJointAndPartsAndItsStateSurvivesASecondReading) {
    qx_ModelBound* bound = nullptr;
    ASSERT_NE(sectionOf(0, bound), nullptr);
    ModelJoint* start = controller->mapObjects()[0].joint;
    ASSERT_NE(start, nullptr);
    ModelJoint* lid = start->findByName("lid");
    ASSERT_NE(lid, nullptr);
    auto hidden = [](ModelJoint* j) { return (j->jointFlags() & ModelJoint::kHidden) != 0; };
    // Two hits of 10 bring the barrel's 20 down.
    for (int i = 0; i < 2; ++i) {
        DamageRecord damage;
        damage.amounts[0] = 10.0f;
        damage.hitBound = bound;
        sectionOf(0, bound)->takeDamage(&damage);
    }
    EXPECT_EQ(bits(), "01");
    EXPECT_TRUE(hidden(start));
    EXPECT_TRUE(hidden(lid));
    // Its bound in the section's map is switched off.
    qx_MapEntityController* section = sectionOf(0, bound);
    ASSERT_NE(section, nullptr);
    const int32_t boundNo = section->mapObjectParts().begin()->second.boundNo;
    qx_ModelBound* standIn = section->bound()->hitMesh->bounds[size_t(boundNo)].get();
    EXPECT_TRUE(standIn->flags & NBodyObject::kLeaving);
    // A saved controller's bits come back before the map objects are read
    // again: the fresh bits are cut off.
    controller->readMapObjects();
    EXPECT_EQ(bits(), "01");
    // The saved record gives the scene, the bits, the groups and the
    // number of sections back.
    std::vector<char> record(size_t(controller->_saveSerializeLength()));
    std::vector<char*> fixups(size_t(controller->_saveFixupCount()) + 1);
    char* cursor = record.data();
    char** fixup = fixups.data();
    ASSERT_TRUE(controller->_saveSerialize(&cursor, &fixup));
    ASSERT_EQ(cursor, record.data() + record.size());
    const char* at = record.data();
    auto saved = u_RefPtr<qx_SceneController>::adopt(new qx_SceneController(&at, at + record.size(), true, false));
    EXPECT_EQ(at, record.data() + record.size());
    EXPECT_EQ(saved->scene(), scene);
    EXPECT_EQ(saved->stateBits().size(), 2u);
    EXPECT_FALSE(saved->stateBits().test(0));
    EXPECT_TRUE(saved->stateBits().test(1));
    EXPECT_EQ(saved->expectedSectionCount(), 1u);
    controller->setMapObjectState(0, true);
    EXPECT_EQ(bits(), "11");
    EXPECT_FALSE(hidden(start));
    EXPECT_FALSE(hidden(lid));
    EXPECT_FALSE(standIn->flags & NBodyObject::kLeaving);
}

TEST_F(MapObjects, AModelOfTheTypeGetsItsEffectsAtTheJointsItsEntriesName) {
    qx_MapObjectModelType* barrel = type("barrel");
    ASSERT_NE(barrel, nullptr);
    TransformRecord at{};
    at.rotation = Quaternion{0, 0, 0, 1};
    at.position = vec3{8, 0, 0};
    u_RefPtr<qx_Model> model = barrel->spawnModel(&at);
    ASSERT_TRUE(model);
    ASSERT_NE(model->findJoint("lid"), nullptr);
    commit();
    std::vector<vec3> spawned;
    for (unsigned i = wire_World_objectsBegin(game->world()); i < wire_World_objectsEnd(game->world());
         i = wire_World_objectsNext(game->world(), i))
        if (auto* creation = dynamic_cast<qx_EffectCreation*>(game->getObject(i)))
            for (const EffectSpawnEntry& entry : creation->batch().entries) spawned.push_back(entry.position);
    // "spark" at the root, "spark, lid" at the lid, "spark,nothere" at the
    // model's frame; "missing" names no type and "," nothing.
    std::sort(spawned.begin(), spawned.end(), [](const vec3& a, const vec3& b) { return a.z < b.z; });
    ASSERT_EQ(spawned.size(), 3u);
    EXPECT_EQ(spawned[0], (vec3{8, 0, 0}));
    EXPECT_EQ(spawned[1], (vec3{8, 0, 0}));
    EXPECT_EQ(spawned[2], (vec3{8, 0, 1}));
    model->destroy();
}

}  // namespace

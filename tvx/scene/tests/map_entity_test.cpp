// Map sections and movable map entities over a level map read by the
// collision system: the section's bound around its sub-mesh's map, map
// objects registered under part ids and switched off when destroyed, and a
// door whose move into a box calls its collision handler once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/framework/tests/noted_scripts.h"
#include "tvx/models/tests/controller_fixture.h"
#include "tvx/models/tests/joint_doubles.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/map_entity.h"
#include "tvx/scene/model_interaction.h"
#include "tvx/scene/scene_collision.h"
#include "tvx/scene/tests/cm_builder.h"
#include "vorn2/multifile.h"
#include "vorn2/script.h"
#include "vorn2/streams.h"

namespace {

// With the map entities' and sections' script methods.
struct Kernel : NotingKernel {
    Kernel() {
        registerMapEntityScriptMethods();
        registerMapSectionScriptMethods();
    }
};

// The level's collision system as the model's scene gives it.
class LevelScene : public ControllerScene {
public:
    NBodySystem* collisionSystem() override { return &system; }
    void addPendingTouch(qx_BoundedController*) override {}
    qx_ModelController* sceneController() override { return nullptr; }
    qx_ScenePS system{nullptr};
};

// A level whose sub-mesh 0 is a door, 1 x 4 x 4 at the origin, split by its
// tree at x = 100, and a scene model with the door's map-entity joint.
struct Door : ::testing::Test {
    Kernel kernel;
    ControllerWorld w;
    u_RefPtr<qx_Game> game;
    LevelScene level;
    ScratchFolder folder{"map_entity"};
    GenericIORef* io = nullptr;
    MultiFileRef* archive = nullptr;
    JointBuild build;
    std::vector<uint8_t> bytes;
    std::vector<qx_Joint*> joints;
    qx_Model* sceneModel = nullptr;
    qx_DynamicMapEntityController* door = nullptr;
    qx_BoundedController* crate = nullptr;
    qx_ModelBound* crateBound = nullptr;

    void SetUp() override {
        ASSERT_TRUE(w.ok);
        game = u_RefPtr<qx_Game>::adopt(new ScriptGame);
        const char text[] =
            "float MapEntity::bump(float t) { note(\"bump\", t); return 0; }\n"
            "float MapEntity::open(float t) { note(\"open\", t); return 0; }\n"
            "float MapEntity::shut() { note(\"shut\"); return 0; }\n"
            "float MapEntity::spin(float t) { while (1) { note(\"tick\"); sleep; } return 0; }\n";
        ASSERT_TRUE(game->compileScript(text, int(sizeof text - 1), "door"));
        // The tree from a level description, the door's map from a collision
        // description, both into one archive.
        std::ofstream(folder.file("level.txt")) << "bsp 0\n  plane 1 0 0 -100\n  node 0 plane 0 front hull 0 back hull 1\nend\n";
        std::ofstream(folder.file("door.txt")) << "collision\nbound door category 1 touch 1 block 1\n  box 0 -2 0 1 2 4\n"
                                                  "bound hinge category 1 touch 1 block 1\n  box -2 -2 0 -1 2 4\n"
                                                  "group\ngroup door hinge\n";
        for (const char* d : {"level", "door"}) {
            const std::string name = d;
            ASSERT_EQ(runLevelbuild(folder.file(name + ".txt"), folder.file(name + ".out")), 0) << d;
        }
        MultiFileRef* built = new_MultiFile_pcchar(folder.file("level.out").c_str(), 0);
        GenericIORef* bsp = MultiFile_ReadFile(built, "000.BSP");
        ASSERT_NE(bsp, nullptr);
        GenericIORef* cm = new_FileIO(folder.file("door.out").c_str(), 0);
        io = new_ArrayIO(true, 1024);
        MultiFileRef* out = new_MultiFile_GenericIO(io, 2);
        for (auto [name, from] : {std::pair{"000.BSP", bsp}, std::pair{"000.CM", cm}}) {
            GenericIORef* e = MultiFile_WriteFile(out, name, 0);
            std::vector<uint8_t> b(size_t(GenericOI_Size(from)));
            int32_t got = 0;
            GenericOI_read(from, b.data(), int32_t(b.size()), &got);
            GenericOI_write(e, b.data(), got);
            MultiFile_CloseFile(out, e);
        }
        delete_MultiFile(out);
        delete_GenericIO(cm);
        MultiFile_CloseFile(built, bsp);
        delete_MultiFile(built);
        GenericOI_Seek(io, 0, 0);
        archive = new_MultiFile_GenericIO(io, 0);
        ASSERT_TRUE(level.system.load(archive));
        ASSERT_NE(level.system.mapForSubMesh(0), nullptr);

        sceneModel = w.model(vec3{0, 0, 0}, false);
        sceneModel->setScene(&level);
        build.model = sceneModel;
        bytes = jointFile({JointSpec(5).withChildren(1), JointSpec(20, {0, 0, 0})});
        size_t at = 0;
        sceneModel->setRootJoint(readJointTree(build, bytes, at, nullptr, joints));
        joints[1]->setName("door on_create=shut, shut");

        door = w.keep(new qx_DynamicMapEntityController(0, true));
        ASSERT_TRUE(door->setModel(sceneModel));
        crate = w.keep(new qx_BoundedController(true));
        qx_Model* crateModel = w.model(vec3{3, 0, 2}, false);
        crateModel->setScene(&level);
        ASSERT_TRUE(crate->setModel(crateModel));
        crateBound = boxBound(crate, vec3{3, 0, 2});
        ASSERT_TRUE(crate->setBound(crateBound));
    }
    void TearDown() override {
        for (auto& c : w.controllers) c->destroy();
        w.controllers.clear();
        if (archive) delete_MultiFile(archive);
        if (io) delete_GenericIO(io);
    }
    qx_CollisionMap* doorMap() { return level.system.mapForSubMesh(0); }
};

TEST_F(Door, TheSectionBoundHoldsItsMapAndTheJoint) {
    // "on_create" ran both names, in order, as the joint was attached.
    EXPECT_EQ(calls(), (std::vector<std::string>{"shut", "shut"}));
    qx_ModelBound* b = door->bound();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->hitMesh, doorMap());
    EXPECT_EQ(doorMap()->owner(), door);
    EXPECT_EQ(door->joint(), joints[1]);
    EXPECT_FALSE(joints[1]->jointFlags() & ModelJoint::kHidden);
    EXPECT_TRUE(door->isDynamic());
    EXPECT_TRUE(door->isKindOf("MapEntity"));
    EXPECT_TRUE(door->isKindOf("MapSection"));
    EXPECT_FALSE(door->isKindOf("MapSectio"));
    // Its contact with the crate is through the door's map, never solid.
    ASSERT_NE(b->nonSolid, nullptr);
    EXPECT_EQ(b->solid, nullptr);
    EXPECT_NE(crateBound->findMapLink(doorMap()), nullptr);
}

TEST_F(Door, AMoveIntoTheCrateCallsTheHandlerOnceAndIsTakenAfter) {
    door->setCollisionHandler("bump");
    calls().clear();
    const float turn[4] = {0, 0, 0, 1}, along[3] = {1.75f, 0, 0};
    door->setTargetFrame(turn, along);
    door->updateMotion();
    EXPECT_EQ(calls(), (std::vector<std::string>{"bump 0"}));
    EXPECT_EQ(door->currentFrame().position[0], 0.0f);
    door->updateMotion();
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(door->currentFrame().position[0], 1.75f);
    // The joint stands at the target: the door's map moved with it.
    doorMap()->validateBox();
    EXPECT_GE(doorMap()->box[3], 3);
    // A target equal to the current frame changes nothing.
    door->updateMotion();
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(Door, TheMovementScriptIsCalledWithItsSeconds) {
    calls().clear();
    door->setMovementScript("open", 2);
    door->updateMotion();
    EXPECT_EQ(calls(), (std::vector<std::string>{"open 2"}));
    // An empty script takes the target back to the joint's base.
    const float turn[4] = {0, 0, 0, 1}, along[3] = {0, 0, 5};
    door->setTargetFrame(turn, along);
    door->setMovementScript("", 0);
    EXPECT_EQ(door->targetFrame(), qx_DynamicMapEntityController::Frame{});
}

TEST_F(Door, MapObjectsTakePartIdsAfterTheSectionsBoundsAndBreakAlone) {
    // Two map objects on the door's two bounds, of three and two parts.
    std::vector<qx_CollisionMap*> objects;
    for (int parts : {3, 2}) {
        auto* m = new qx_CollisionMap;
        m->ref();
        CmFile f;
        for (int i = 0; i < parts; ++i) f.first.push_back(CmBound{});
        GenericIORef* io = streamOf(f.bytes());
        ASSERT_TRUE(m->read(io, nullptr, false, nullptr, 0, nullptr));
        delete_GenericIO(io);
        objects.push_back(m);
    }
    door->addMapObject(0, nullptr, objects[0], 0, {1, 99, -3});
    door->addMapObject(1, nullptr, objects[1], 1, {});
    door->addMapObject(2, nullptr, objects[1], 7, {});  // no such bound: ignored
    for (qx_CollisionMap* m : objects) m->deref();  // the section keeps its own
    ASSERT_EQ(door->mapObjectParts().size(), 2u);
    // The section's map has two bounds: ids 2, 3, 4 are the first object's.
    int32_t local = -1;
    const auto* part = door->mapObjectOfPart(3, local);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->index, 0);
    EXPECT_EQ(local, 1);
    EXPECT_EQ(door->getSubBound(3), part->collisionMap->bounds[1].get());
    ASSERT_NE(door->mapObjectOfPart(6, local), nullptr);
    EXPECT_EQ(door->mapObjectOfPart(6, local)->index, 1);
    EXPECT_EQ(door->mapObjectOfPart(1, local), nullptr);  // the section's own
    EXPECT_EQ(door->mapObjectOfPart(7, local), nullptr);
    EXPECT_EQ(doorMap()->bounds[0]->hitMesh, part->collisionMap);
    // Hull 1 of the section's tree is traced now; 99 and -3 are not hulls.
    EXPECT_TRUE(Hull_getFlags(BSP_Tree_getHull_int(doorMap()->tree(), 1)) & kHullTraced);
    // Destroying the first object switches off only its bound.
    door->setMapObjectState(0, false);
    EXPECT_TRUE(doorMap()->bounds[0]->isLeaving());
    EXPECT_FALSE(doorMap()->bounds[1]->isLeaving());
    door->setMapObjectState(0, true);
    EXPECT_FALSE(doorMap()->bounds[0]->isLeaving());
}

TEST_F(Door, AMapObjectWhosePartIdsWouldPass16BitsIsRefused) {
    // One map object of 30000 parts, twice: the second takes ids up to
    // 60001, a third would run past 65534 into the id of no name.
    auto* big = new qx_CollisionMap;
    big->ref();
    CmFile f;
    f.first.resize(30000);
    GenericIORef* io = streamOf(f.bytes());
    ASSERT_TRUE(big->read(io, nullptr, false, nullptr, 0, nullptr));
    delete_GenericIO(io);
    for (int32_t index = 0; index < 3; ++index) door->addMapObject(index, nullptr, big, index % 2, {});
    EXPECT_EQ(door->mapObjectParts().size(), 2u);
    int32_t local = -1;
    EXPECT_EQ(door->mapObjectOfPart(60001, local)->index, 1);
    EXPECT_EQ(door->mapObjectOfPart(60002, local), nullptr);
    for (size_t i = 0; i < big->bounds.size(); ++i) ASSERT_EQ(big->bounds[i]->nameOffset, 30002 + i) << i;
    big->deref();
}

TEST_F(Door, MovementTravelsAsItsStartScriptAndStateAndWeighsByItsStart) {
    auto* v = door->state();
    ASSERT_NE(v, nullptr);
    door->setMovementScript("open", 0);
    v->movementState.setNumber(7);
    auto laterHeld = u_RefPtr<qx_DynamicMapEntityControllerVersion>::adopt(
        static_cast<qx_DynamicMapEntityControllerVersion*>(v->clone()));
    qx_DynamicMapEntityControllerVersion* later = laterHeld.get();
    later->movementStart = u_Time(int64_t(v->movementStart) + int64_t(0.25 * gameClock().ticksPerSecond));
    later->movementState.setNumber(8);  // not compared
    later->setGroupMask(0);
    EXPECT_NEAR(later->diff(v), 25.0, 0.01);  // to the tick
    EXPECT_EQ(later->groupMask(), unsigned(qx_DynamicMapEntityControllerVersion::kGroupStart));
    later->movementStart = v->movementStart;
    later->setGroupMask(0);
    EXPECT_EQ(later->diff(v), 0.0);
    later->movementScript = "shut";
    EXPECT_EQ(later->diff(v), 1.0);
    EXPECT_EQ(later->groupMask(), unsigned(qx_DynamicMapEntityControllerVersion::kGroupScript));

    // The fields as sent: the start four bytes big-endian in milliseconds
    // from now, the script, the state; read back into a version of the
    // groups asked for, and refused when cut.
    const unsigned all = qx_DynamicMapEntityControllerVersion::kGroupStart | qx_DynamicMapEntityControllerVersion::kGroupScript;
    later->movementStart = u_Time(int64_t(gameClock().sample()) - int64_t(1.5 * gameClock().ticksPerSecond));
    std::vector<char> bytes(size_t(later->fieldsLength(all)));
    char* at = bytes.data();
    later->writeFields(&at, all);
    ASSERT_EQ(at, bytes.data() + bytes.size());
    const int32_t ms = int32_t(uint32_t(uint8_t(bytes[0])) << 24 | uint32_t(uint8_t(bytes[1])) << 16 |
                               uint32_t(uint8_t(bytes[2])) << 8 | uint8_t(bytes[3]));
    EXPECT_NEAR(ms, -1500, 2);
    auto backHeld = u_RefPtr<qx_DynamicMapEntityControllerVersion>::adopt(
        static_cast<qx_DynamicMapEntityControllerVersion*>(v->clone()));
    qx_DynamicMapEntityControllerVersion* back = backHeld.get();
    back->setGroupMask(all);
    const char* in = bytes.data();
    ASSERT_TRUE(back->readFields(&in, bytes.data() + bytes.size(), all));
    EXPECT_EQ(back->movementScript, "shut");
    EXPECT_EQ(back->movementState.payload.number, 8.0f);
    EXPECT_NEAR(double(u_Time_diff(back->movementStart, later->movementStart)) * gameClock().secondsPerTick, 0.0, 0.01);
    // Present but not asked for: read past, not kept.
    auto keptHeld = u_RefPtr<qx_DynamicMapEntityControllerVersion>::adopt(
        static_cast<qx_DynamicMapEntityControllerVersion*>(v->clone()));
    qx_DynamicMapEntityControllerVersion* kept = keptHeld.get();
    kept->setGroupMask(all);
    in = bytes.data();
    ASSERT_TRUE(kept->readFields(&in, bytes.data() + bytes.size(), qx_DynamicMapEntityControllerVersion::kGroupStart));
    EXPECT_EQ(in, bytes.data() + bytes.size());
    EXPECT_EQ(kept->movementScript, "open");
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        in = bytes.data();
        EXPECT_FALSE(kept->readFields(&in, bytes.data() + cut, all)) << cut;
    }
}

TEST_F(Door, AMovementScriptThatWaitsKeepsOneThreadAtATime) {
    calls().clear();
    door->setMovementScript("spin", 0);
    for (int frame = 0; frame < 5; ++frame) {
        door->updateMotion();
        v_ScriptKernel_update();
    }
    // Each frame's call ticks once and once more when the kernel resumes
    // it; a call left waiting from a frame before would tick as well.
    EXPECT_EQ(calls().size(), 10u);
}

}  // namespace

// Typed joints built from the joint tree of a model folder that the content
// tool writes: every kind code of the folder's records, their texts from the
// folder's string table, the type's lights and the link section.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/scene/shared/light.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/models/model.h"
#include "tvx/models/tests/type_world.h"
#include "tvx/models/typed_joint.h"

namespace {

constexpr const char* kEveryKind = R"(modelfolder
strings spare
joint root kind 5
joint mesh kind 0 data 0 value 513 text feet
joint mesh2 kind 1026 data 1
joint lamp kind 1 data 0
joint eye kind 2
joint bell kind 3 text ring
joint plain12 kind 12
joint spawn kind 13 data s:grunt 7 s:north
joint exit kind 14 data 9 4
joint lair kind 15 data s:beast 2 s:south
joint post kind 16 data s1:gate
joint trap kind 17
joint plain18 kind 18
joint door kind 20 data 3 0 77
links
link post : exit -1 root
light lamp at 1 2 3
)";

}  // namespace

TEST(TypedJointFolder, EveryKindOfAToolBuiltJointTreeBuildsItsJoint) {
    ScratchFolder scratch("typed-joints");
    const std::string text = scratch.file("every.txt"), path = scratch.file("every.mf");
    std::ofstream(text) << kEveryKind;
    ASSERT_EQ(runLevelbuild(text, path), 0);
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    qx_ModelType* t = w.describe("every", "filename = \"" + path + "\"\n");
    ASSERT_TRUE(t->loadLights(path.c_str()));
    auto model = hold(new qx_Model(t, false, nullptr, true));
    JointBuild build{model.get(), &t->strings(), [t](int32_t i) {
                         return i >= 0 && size_t(i) < t->lights().size() ? t->lights()[size_t(i)] : nullptr;
                     }};
    const JointRecords& records = t->jointRecords();
    ASSERT_EQ(records.count(), 14);
    std::vector<qx_Joint*> joints;
    for (int32_t i = 0; i < records.count(); ++i) {
        joints.push_back(qx_Joint::create(build, records.record(i)));
        ASSERT_NE(joints.back(), nullptr) << i;
        if (i) joints.back()->setParent(joints[0]);
    }
    model->setRootJoint(joints[0]);
    const int32_t types[] = {-1, 0, 0, 1, 2, 3, -1, 13, 14, 15, 16, 17, -1, 20};
    for (size_t i = 0; i < joints.size(); ++i) EXPECT_EQ(joints[i]->getJointType(), types[i]) << i;

    EXPECT_STREQ(joints[1]->getText().c_str(), "feet");
    EXPECT_EQ(joints[1]->userValue(), 513);
    EXPECT_STREQ(joints[5]->getText().c_str(), "ring");
    auto* spawn = static_cast<qx_PlayerStartJoint*>(joints[7]);
    EXPECT_STREQ(spawn->spawnTypeName().c_str(), "grunt");
    EXPECT_EQ(spawn->startValue, 7);
    EXPECT_STREQ(spawn->startText().c_str(), "north");
    EXPECT_STREQ(static_cast<qx_MonsterStartJoint*>(joints[9])->spawnTypeName().c_str(), "beast");
    EXPECT_EQ(static_cast<qx_TeleportDestJoint*>(joints[8])->teleportTarget, 4);
    EXPECT_STREQ(static_cast<qx_WaypointJoint*>(joints[10])->waypointName().c_str(), "gate");
    EXPECT_EQ(static_cast<qx_MapEntityJoint*>(joints[13])->mapEntityIndex(), 77);
    auto* lamp = static_cast<qx_LightJoint*>(joints[3]);
    ASSERT_NE(lamp->light(), nullptr);
    EXPECT_FLOAT_EQ(lamp->light()->position()[2], 3.0f);

    // The link section: the waypoint links to the exit and the root, the
    // -1 skipped.
    ASSERT_EQ(records.links().size(), 1u);
    const auto& link = records.links()[0];
    for (int32_t target : link.targets)
        if (target >= 0) joints[size_t(link.joint)]->addLink(joints[size_t(target)]);
    EXPECT_EQ(joints[10]->numLinks(), 2);
    EXPECT_EQ(joints[10]->getLink(0), joints[8]);
    EXPECT_EQ(joints[10]->getLink(1), joints[0]);
    model->destroy();
}

// Interactions that meet a bound's hit mesh: the other bound's contacts are
// with the mesh's parts, which move with the bound's moves.
#include <gtest/gtest.h>

#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_interaction.h"
#include "tvx/scene/scene_collision.h"
#include "tvx/scene/tests/cm_builder.h"
#include "tvx/scene/tests/recording_owner.h"

namespace {

const float kUnit[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};

// An owner that, as the scene's controllers do, turns every new interaction
// of its bound into one with the bound's hit mesh, and not solid.
struct HitMeshOwner : RecordingOwner {
    qx_ModelBound* own = nullptr;
    void onInteraction(qx_ModelInteraction* i) override {
        RecordingOwner::onInteraction(i);
        if (i->a == own && i->useHitMeshA()) i->setSolid(false);
        if (i->b == own && i->useHitMeshB()) i->setSolid(false);
    }
};

// A mover with a one-part hit mesh (the part its own box, in a placement of
// its own at the mover's start, as a model's joints stand before the model
// follows its bound) and a still box in its way.
struct Meshed : ::testing::Test {
    RecordingOwner stillOwner, partOwner;
    HitMeshOwner moverOwner;
    qx_ScenePS scene{nullptr};
    qx_ModelIsotheticBound mover{kUnit, 0, 1, 1, 0};
    qx_ModelBound still{kUnit, 0, 1, 1, 0};
    qx_CollisionMap* mesh = new qx_CollisionMap;
    BoundTransform start;

    void SetUp() override {
        mesh->ref();
        CmFile f;
        CmBound part;
        std::copy(kUnit, kUnit + 6, part.box);
        part.touch = 1;
        part.block = 0;
        f.first = {part};
        GenericIORef* io = streamOf(f.bytes());
        ASSERT_TRUE(mesh->read(io, nullptr, false, nullptr, 0, nullptr));
        delete_GenericIO(io);
        mesh->setTransform(&start, true);
        mesh->setOwner(&partOwner, true);
        mover.hitMesh = mesh;  // the mover holds the reference
        moverOwner.own = &mover;
        mover.setOwner(&moverOwner, true);
        still.setOwner(&stillOwner, true);
        scene.add(&mover);
        scene.add(&still);
        mover.setTransform(&start, true, true);
        BoundTransform at;
        const float p[3] = {5, 0, 0};
        at.setPosition(p);
        still.setTransform(&at, true, true);
    }
};

TEST_F(Meshed, TheOtherBoundMeetsThePartsAndAMoveSweepsThem) {
    // One move jumps over the still box: only the swept hulls meet it.
    const float target[3] = {10, 0, 0};
    EXPECT_EQ(mover.translateTo(target, 1.0f), 1.0f);
    // Past the still box the contact has ended, and with it the still
    // box's link to the mesh.
    EXPECT_EQ(mover.nonSolid, nullptr);
    EXPECT_EQ(still.findMapLink(mesh), nullptr);
    // During the move the still box met the part, swept from the start:
    // it hears of the part, the mover of the still box, and neither of the
    // direct contact where the part stands for the mover.
    EXPECT_EQ(stillOwner.touches, 1);
    EXPECT_EQ(partOwner.touches, 1);
    EXPECT_EQ(moverOwner.touches, 1);
    // The parts' sweep is over: their hull is the part alone again.
    EXPECT_FALSE(mesh->bounds[0]->flags & qx_ModelBound::kSweptValid);
    EXPECT_FALSE(mesh->boxValid());
}

TEST_F(Meshed, UsingAHitMeshTwiceMakesOneLinkAndEndingItDropsIt) {
    const float near[3] = {4, 0, 0};
    mover.translateTo(near, 1.0f);
    qx_ModelInteraction* direct = mover.nonSolid;
    ASSERT_NE(direct, nullptr);
    const bool moverIsA = direct->a == &mover;
    EXPECT_TRUE(moverIsA ? direct->useHitMeshA() : direct->useHitMeshB());
    int links = 0;
    for (MapLink* l = still.findMapLink(mesh); l; l = l->next) links += l->map.held() == mesh;
    EXPECT_EQ(links, 1);
    // A bound without a hit mesh gives nothing to use.
    EXPECT_FALSE(moverIsA ? direct->useHitMeshB() : direct->useHitMeshA());
    direct->unlink();
    EXPECT_EQ(still.findMapLink(mesh), nullptr);
}

}  // namespace

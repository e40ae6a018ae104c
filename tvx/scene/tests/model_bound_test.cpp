#include "tvx/scene/model_bound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tvx/scene/model_interaction.h"
#include "tvx/scene/tests/recording_owner.h"

namespace {

const float kUnitBox[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};

TEST(ModelBoundShape, BoxTopology) {
    const float box[6] = {0, 0, 0, 1, 2, 3};
    qx_ModelBound b(box, 0, 1, 1, 0);
    ASSERT_EQ(b.vertexCount(), 8);
    EXPECT_EQ(b.localVertices()[0], 1.0f);
    EXPECT_EQ(b.localVertices()[1], 0.0f);
    EXPECT_EQ(b.localVertices()[2], 3.0f);
    // Face 5's edges all lie on z = 0; face 0's on z = 3.
    for (int f : {0, 5}) {
        int first = 0;
        for (int g = 0; g < f; ++g) first += b.faceEdgeCounts[size_t(g)];
        for (int k = 0; k < 4; ++k) {
            int edge = b.faceEdges[size_t(first + k)];
            for (int end = 0; end < 2; ++end)
                EXPECT_EQ(b.localVertices()[3 * b.edges[size_t(2 * edge + end)] + 2], f == 0 ? 3.0f : 0.0f);
        }
    }
    float out[6];
    b.computeBox(out);
    const float widened[6] = {-1, -1, -1, 2, 3, 4};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], widened[k]);
}

TEST(ModelBoundShape, PointSetIsRoundedToEighths) {
    qx_ModelBound b(std::vector<float>{0.06f, 0.0625f, -0.07f}, 0, 1, 1, 0);
    EXPECT_EQ(b.localVertices()[0], 0.0f);
    EXPECT_EQ(b.localVertices()[1], 0.125f);
    EXPECT_EQ(b.localVertices()[2], -0.125f);
}

TEST(ModelBoundShape, IsotheticBoxIgnoresRotation) {
    const float box[6] = {0, 0, 0, 4, 1, 1};
    qx_ModelIsotheticBound b(box, 0, 1, 1, 0);
    BoundTransform t;
    const float quarterTurn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    t.setRotation(quarterTurn);
    const float p[3] = {10, 20, 30};
    t.setPosition(p);
    b.setTransform(&t, true, true);
    const int32_t expected[6] = {9, 19, 29, 15, 22, 32};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(b.integerBox()[k], expected[k]) << k;
}

// A level floor (fixed) and a moving box in one broad phase.
struct Floor : ::testing::Test {
    RecordingOwner floorOwner, boxOwner;  // outlive the bounds
    NBodySystem system;
    const float floorBox[6] = {-50, -50, -1, 50, 50, 0};
    qx_ModelBound floor{floorBox, NBodyObject::kFixed, 1, 0, 1};
    qx_ModelIsotheticBound box{kUnitBox, 0, 1, 0, 1};
    BoundTransform start;

    void SetUp() override {
        system.add(&floor);
        system.add(&box);
        floor.setOwner(&floorOwner, true);
        box.setOwner(&boxOwner, true);
        floor.update();
        const float p[3] = {0, 0, 10};
        start.setPosition(p);
        box.setTransform(&start, true, true);
    }
    float gap() const { return box.transform()->position[2] - 0.5f; }
};

TEST_F(Floor, BoxDroppedOntoTheFloorStopsWithinTouchingDistance) {
    const float target[3] = {0, 0, -10};
    float t = box.translateTo(target, 1.0f);
    EXPECT_GT(t, 0.0f);
    EXPECT_LT(t, 1.0f);
    EXPECT_GE(gap(), 0.125f);
    EXPECT_LE(gap(), 0.5303301f);
    ASSERT_NE(box.solid, nullptr);
    EXPECT_TRUE(box.solid->blocking);
    EXPECT_TRUE(box.solid->touching);
    EXPECT_EQ(floorOwner.bumps, 1);
    // Every component is a multiple of 1/8.
    for (float c : box.transform()->position) EXPECT_EQ(c * 8, std::floor(c * 8));
}

TEST_F(Floor, MoveEndingCloseToTheFloorCompletesAndTouches) {
    const float target[3] = {0, 0, 0.8f};  // gap 0.3
    EXPECT_EQ(box.translateTo(target, 1.0f), 1.0f);
    EXPECT_NEAR(gap(), 0.25f, 1e-6);  // 0.8 rounds to 0.75
    ASSERT_NE(box.solid, nullptr);
    EXPECT_TRUE(box.solid->touching);
    EXPECT_EQ(floorOwner.bumps, 0);
}

TEST_F(Floor, NonSolidBoxPassesThroughAndTurnsSolidOnceClear) {
    box.setNonSolid(true);
    const float below[3] = {0, 0, -0.5f};
    EXPECT_EQ(box.translateTo(below, 1.0f), 1.0f);
    box.setNonSolid(false);
    EXPECT_TRUE(box.flags & qx_ModelBound::kNonSolid);
    const float still[3] = {0, 0, -0.25f};
    box.translateTo(still, 1.0f);
    EXPECT_TRUE(box.flags & qx_ModelBound::kNonSolid);  // the floor is within 1/8
    const float clear[3] = {0, 0, 5};
    box.translateTo(clear, 1.0f);  // judged where the move starts
    EXPECT_TRUE(box.flags & qx_ModelBound::kNonSolid);
    const float on[3] = {0, 0, 5.5f};
    box.translateTo(on, 1.0f);
    EXPECT_FALSE(box.flags & (qx_ModelBound::kNonSolid | qx_ModelBound::kSolidPending));
}

TEST_F(Floor, TargetsThatAreNotNumbersAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float target[3] = {0, nan, 0};
    EXPECT_EQ(box.translateTo(target, 1.0f), 0.0f);
    EXPECT_EQ(box.transform()->position[2], 10.0f);
    const float p[3] = {nan, 0, 0};
    box.setPosition(p, true);  // not placed; the last box stays
    EXPECT_EQ(box.integerBox()[2], 8);
}

TEST_F(Floor, StepsTooSmallToAddUpStillEndTheMove) {
    // A tiny saved maximum step, or one of a move so long that each step
    // is lost in the fraction done: the move down towards the floor ends at
    // its target all the same.
    struct Case {
        const char* what;
        float target[3];
        float step;
    };
    const Case cases[] = {
        {"a step of a billionth", {10, 0, 2}, 1e-9f},
        {"a step of 1e-30", {-10, 5, 2}, 1e-30f},
        {"the smallest step there is", {0, -10, 2}, std::numeric_limits<float>::denorm_min()},
        {"a move of 1e12 units in steps of 2^15", {1e12f, 0, 2}, float(std::sqrt(1073741824.0 / 1e24))},
    };
    for (const Case& k : cases) {
        box.setTransform(&start, true, true);
        EXPECT_EQ(box.translateTo(k.target, k.step), 1.0f) << k.what;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(box.transform()->position[i], k.target[i], 0.125f) << k.what;
    }
}

TEST(ModelBoundMove, WithoutInteractionsTheTargetIsReachedExactly) {
    NBodySystem system;
    qx_ModelIsotheticBound b(kUnitBox, 0, 1, 1, 0);
    system.add(&b);
    BoundTransform t;
    b.setTransform(&t, true, true);
    const float target[3] = {0.3f, 1.01f, -2.7f};
    EXPECT_EQ(b.translateTo(target, 1.0f), 1.0f);
    EXPECT_EQ(b.transform()->position[0], 0.3f);
    EXPECT_EQ(b.transform()->position[1], 1.01f);
    EXPECT_EQ(b.transform()->position[2], -2.7f);
}

TEST(ModelBoundMove, InteractionsEndWithTheirBoundsAndTellTheOwners) {
    RecordingOwner owner;
    NBodySystem system;
    auto a = std::make_unique<qx_ModelIsotheticBound>(kUnitBox, 0, 1, 1, 1);
    qx_ModelIsotheticBound b(kUnitBox, 0, 1, 1, 1);
    a->setOwner(&owner, true);
    system.add(a.get());
    system.add(&b);
    BoundTransform t;
    a->setTransform(&t, true, true);
    b.setTransform(&t, true, true);
    EXPECT_EQ(owner.began, 1);
    ASSERT_NE(b.solid, nullptr);
    a.reset();
    EXPECT_EQ(owner.ended, 1);
    EXPECT_EQ(b.solid, nullptr);
}

}  // namespace

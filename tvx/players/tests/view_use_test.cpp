// The use action: a new value of the controller's use counter uses what
// stands within 80 units ahead of the camera joint, the same value does
// nothing, and the use menu's entry goes to the target the menu was opened
// on while it lives.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tvx/models/bounded_controller.h"
#include "tvx/players/tests/view_level.h"
#include "tvx/scene/model_bound.h"

namespace {

// Something usable standing in a box of the level, noting its uses.
class Usable : public qx_BoundedController {
public:
    Usable() : qx_BoundedController(true) {}
    int getTypeId() override { return 98; }
    bool use(qx_BoundedController* user, int32_t number, const vec3& vector) override {
        uses.push_back({user, number, vector});
        return true;
    }
    struct Use {
        qx_BoundedController* user;
        int32_t number;
        vec3 vector;
    };
    std::vector<Use> uses;
};

struct Using : view_level::ViewLevel {
    void TearDown() override {
        for (auto& b : bounds) {
            game->getScene()->collisionSystem()->remove(b.get());
        }
        bounds.clear();
        for (auto& u : usables) u->destroy();
        usables.clear();
        ViewLevel::TearDown();
    }
    // A usable thing filling the box, a bound of a player standing (category
    // value 2).
    Usable* usableIn(const float box[6]) {
        usables.push_back(u_RefPtr<Usable>::adopt(new Usable));
        Usable* u = usables.back().get();
        bounds.push_back(std::make_unique<qx_ModelIsotheticBound>(box, 0, 2, 0, 0));
        bounds.back()->setOwner(u, false);
        game->getScene()->collisionSystem()->add(bounds.back().get());
        bounds.back()->update();
        return u;
    }
    std::vector<u_RefPtr<Usable>> usables;
    std::vector<std::unique_ptr<qx_ModelBound>> bounds;
};

}  // namespace

TEST_F(Using, ANewUseCountUsesWhatStandsWithinReachAheadAndTheSameCountNothing) {
    // The user's eye is 60 up at the origin, looking along +y.
    tvx_PlayerController* user = controllerAt({0, 0, 0});
    const float near[6] = {-10, 70, 40, 10, 90, 80};
    Usable* door = usableIn(near);
    user->setUseByte(1);
    ASSERT_EQ(door->uses.size(), 1u);
    EXPECT_EQ(door->uses[0].user, user);
    EXPECT_EQ(door->uses[0].number, 0);
    EXPECT_TRUE(door->uses[0].vector.nearlyEquals(vec3{0, 80, 0}, 1e-3f));
    user->setUseByte(1);
    EXPECT_EQ(door->uses.size(), 1u) << "the same count again uses nothing";
    // A counter arriving from the peer uses the same way.
    const uint8_t next = 2;
    user->state()->changeUseCount(next);
    EXPECT_EQ(door->uses.size(), 2u);
    EXPECT_EQ(user->state()->useCount, 2);
}

TEST_F(Using, NothingBeyondEightyUnitsIsUsed) {
    tvx_PlayerController* user = controllerAt({0, 0, 0});
    const float farther[6] = {-10, 81, 40, 10, 100, 80};
    Usable* far = usableIn(farther);
    user->setUseByte(1);
    EXPECT_TRUE(far->uses.empty());
    const float reached[6] = {-10, 79, 40, 10, 100, 80};
    Usable* near = usableIn(reached);
    user->setUseByte(2);
    EXPECT_EQ(near->uses.size(), 1u);
    EXPECT_TRUE(far->uses.empty());
}

TEST_F(Using, TheMenusEntryGoesToTheTargetOnlyWhileItLives) {
    tvx_PlayerController* user = controllerAt({0, 0, 0});
    EXPECT_FALSE(user->useCurrentTarget(3)) << "no menu was opened";
    const float box[6] = {-10, 70, 40, 10, 90, 80};
    Usable* other = usableIn(box);
    user->useTarget = other;
    EXPECT_TRUE(user->useCurrentTarget(3));
    ASSERT_EQ(other->uses.size(), 1u);
    EXPECT_EQ(other->uses[0].number, 3);
    EXPECT_EQ(other->uses[0].user, user);
    EXPECT_TRUE(other->uses[0].vector.isZero());
    other->destroy();
    EXPECT_FALSE(user->useCurrentTarget(4));
    EXPECT_FALSE(user->useTarget);
}

// The use action: a new value of the controller's use counter uses what
// stands within 80 units ahead of the camera joint, the same value does
// nothing, and the use menu's entry goes to the target the menu was opened
// on while it lives.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "tvx/models/bounded_controller.h"
#include "tvx/players/damage/player_brain.h"
#include "tvx/players/tvx_player.h"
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

namespace {

// A computer opponent's brain, noting the uses it hears of.
class Brain : public wire_Object, public tvx_PlayerBrain {
public:
    Brain() { u_Refcount_createUnlock(engine); }
    int getTypeId() override { return 97; }
    void notifyDamaged(tvx_Player*, const DamageRecord&) override {}
    void notifyShotHeard(const vec3&, float) override {}
    bool notifyUsed(tvx_PlayerController* user, int32_t number, const vec3&) override {
        heard.emplace_back(user, number);
        return true;
    }
    std::vector<std::pair<tvx_PlayerController*, int32_t>> heard;
};

}  // namespace

TEST_F(Using, APlayerUsedByAnotherPlayerTellsItsBrainAndByAnythingElseNothing) {
    tvx_PlayerController* user = controllerAt({0, 0, 0});
    auto used = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("bot", true));
    auto bot = u_RefPtr<tvx_Player>::adopt(new tvx_Player(used.get(), true));
    auto brain = u_RefPtr<Brain>::adopt(new Brain);
    const float box[6] = {-10, 70, 40, 10, 90, 80};
    Usable* door = usableIn(box);
    EXPECT_FALSE(used->use(user, 0, vec3{0, 80, 0})) << "no brain";
    bot->ai = brain.get();
    EXPECT_TRUE(used->use(user, 2, vec3{0, 80, 0}));
    ASSERT_EQ(brain->heard.size(), 1u);
    EXPECT_EQ(brain->heard[0].first, user);
    EXPECT_EQ(brain->heard[0].second, 2);
    EXPECT_FALSE(used->use(door, 0, vec3{0, 80, 0})) << "a user that is no player's controller";
    EXPECT_FALSE(used->use(nullptr, 0, vec3{0, 80, 0}));
    EXPECT_EQ(brain->heard.size(), 1u);
    bot->destroy();
    EXPECT_FALSE(used->use(user, 0, vec3{0, 80, 0})) << "its player is gone";
    brain->destroy();
    used->destroy();
}

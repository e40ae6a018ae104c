// The spectator modes of a local controller: one switch per press of the
// primary fire between free, eye and chase views, the secondary cycling
// through the players to follow, a followed player who leaves, hidden
// players and the controller's own player.
#include <gtest/gtest.h>

#include <vector>

#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/rules/tests/message_doubles.h"
#include "vorn2/wire_world.h"

namespace {

struct Spectating : ::testing::Test {
    void SetUp() override {
        game = u_RefPtr<MessageGame>::adopt(new MessageGame(false));
        ASSERT_TRUE(game->construct());
        type = u_RefPtr<qx_ModelType>::adopt(new qx_ModelType("body", nullptr, true));
        controller = keep(u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("me", true)));
        own = keep(u_RefPtr<tvx_Player>::adopt(new tvx_Player(controller, true)));
        own->state()->model = body();
        game->players().emplace_back(own);
        camera = keep(u_RefPtr<tvx_FPCamera>::adopt(new tvx_FPCamera(nullptr, "Camera", controller, true)));
        game->giveObject(u_RefPtr<wire_Object>(camera));
        wire_World_commitAddDel(game->world());
        ASSERT_EQ(game->viewCamera(), camera);
        controller->movementMode = tvx_PlayerController::kFreeSpectator;
    }
    void TearDown() override {
        for (auto* o : made)
            if (!o->isDead()) o->destroy();
        held.clear();
        type->destroy();
        game->close();
    }
    template <class T>
    T* keep(u_RefPtr<T> o) {
        held.push_back(u_RefPtr<wire_Object>(o.get()));
        made.push_back(o.get());
        return o.get();
    }
    qx_Model* body() { return keep(u_RefPtr<qx_Model>::adopt(new qx_Model(type.get(), false, nullptr, true))); }
    // Another player with a model, last in the list.
    tvx_Player* other(bool hidden = false) {
        tvx_Player* p = keep(u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true)));
        qx_Model* m = body();
        if (hidden) m->state()->state |= qx_ModelVersion::kHidden;
        p->state()->model = m;
        game->players().emplace_back(p);
        return p;
    }
    // One step of the switching with the fire buttons as given.
    void step(bool fire1, bool fire2 = false) {
        game->action(kActionFire1).value = fire1 ? 1 : 0;
        game->action(kActionFire2).value = fire2 ? 1 : 0;
        controller->spectatorInput();
    }
    void press(bool primary) {
        step(primary, !primary);
        step(false, false);
    }
    tvx_Player* target() { return controller->spectateTarget.isDead() ? nullptr : controller->spectateTarget.get(); }

    u_RefPtr<MessageGame> game;
    u_RefPtr<qx_ModelType> type;
    tvx_PlayerController* controller = nullptr;
    tvx_Player* own = nullptr;
    tvx_FPCamera* camera = nullptr;
    std::vector<u_RefPtr<wire_Object>> held;
    std::vector<wire_Object*> made;
};

}  // namespace

TEST_F(Spectating, OnePressSwitchesOnceBetweenFreeEyeAndChaseViews) {
    tvx_Player* a = other();
    tvx_Player* b = other();
    // Held down: one switch only.
    step(true);
    EXPECT_EQ(controller->movementMode, tvx_PlayerController::kEyeSpectator);
    EXPECT_EQ(target(), a);
    EXPECT_EQ(camera->liveTarget(), a->liveModel());
    EXPECT_EQ(camera->mode(), tvx_FPCamera::kFirstPerson);
    for (int i = 0; i < 5; ++i) step(true);
    EXPECT_EQ(controller->movementMode, tvx_PlayerController::kEyeSpectator);
    step(false);
    // The next press: the chase view of the same player.
    press(true);
    EXPECT_EQ(controller->movementMode, tvx_PlayerController::kChaseSpectator);
    EXPECT_EQ(camera->mode(), tvx_FPCamera::kOrbit);
    EXPECT_EQ(target(), a);
    // The secondary moves on to the next player, and round to the first.
    press(false);
    EXPECT_EQ(target(), b);
    EXPECT_EQ(camera->liveTarget(), b->liveModel());
    press(false);
    EXPECT_EQ(target(), a);
    // In the chase view a primary press always frees, the target alive.
    press(true);
    EXPECT_EQ(controller->movementMode, tvx_PlayerController::kFreeSpectator);
    EXPECT_EQ(camera->liveTarget(), nullptr);
    EXPECT_EQ(camera->mode(), tvx_FPCamera::kFirstPerson);
}

TEST_F(Spectating, AFollowedPlayerWhoLeavesHandsTheViewOnOrFreesIt) {
    tvx_Player* a = other();
    tvx_Player* b = other();
    press(true);
    ASSERT_EQ(target(), a);
    a->destroy();
    step(false);
    EXPECT_EQ(target(), b);
    EXPECT_EQ(camera->liveTarget(), b->liveModel());
    EXPECT_EQ(controller->movementMode, tvx_PlayerController::kEyeSpectator);
    // A player who loses the model counts as gone too; nobody is left.
    b->state()->model.reset();
    step(false);
    EXPECT_EQ(controller->movementMode, tvx_PlayerController::kFreeSpectator);
    EXPECT_EQ(camera->liveTarget(), nullptr);
}

TEST_F(Spectating, HiddenPlayersAreSkippedUnlessNobodyIsFollowedAndTheOwnPlayerNever) {
    // Only the own player: nobody to follow.
    press(true);
    EXPECT_EQ(controller->movementMode, tvx_PlayerController::kFreeSpectator);
    EXPECT_EQ(target(), nullptr);
    // The own player heads the list: the search goes past it, and past a
    // hidden player.
    tvx_Player* hidden = other(true);
    tvx_Player* shown = other();
    press(true);
    EXPECT_EQ(target(), shown);
    press(false);
    EXPECT_EQ(target(), shown) << "the only other shown player stays";
    // With nobody followed a hidden player at the head of the list is taken.
    game->players().erase(game->players().begin());
    controller->spectateTarget.reset();
    EXPECT_TRUE(controller->selectNextSpectateTarget());
    EXPECT_EQ(target(), hidden);
    // A target not in the list finds nobody.
    tvx_Player* stranger = keep(u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true)));
    controller->spectateTarget = stranger;
    EXPECT_FALSE(controller->selectNextSpectateTarget());
    game->players().clear();
    EXPECT_FALSE(controller->selectNextSpectateTarget());
}

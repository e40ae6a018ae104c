// What a client shows around the level: the view codes with the display,
// the scoreboard, the view camera and the held-still flag of the local
// controller, the goodbye that stays ten seconds, the health and armour
// texts, the load page and its progress while a level's types arrive, and
// the view camera's mode from the local player's state and the settings.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/tests/object_records.h"
#include "tvx/interface/desktop.h"
#include "tvx/interface/game_huds.h"
#include "tvx/interface/interface_group.h"
#include "tvx/interface/interface_item.h"
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/rules/tests/message_doubles.h"
#include "tvx/rules/class_ids.h"
#include "tvx/rules/tvx_object_factory.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/wire_world.h"

namespace {

template <class T>
u_RefPtr<T> owned(T* object) {
    return std::strcmp(u_Refcount_stateName(object->engine), "born") == 0 ? u_RefPtr<T>::adopt(object)
                                                                           : u_RefPtr<T>(object);
}

constexpr const char* kInterface =
    "@crosshair \"crosshair\" { setPos(316, 236, 8, 8) }\n"
    "@playerhud \"playerhud\" { setPos(20, 400, 200, 60)\n"
    "  @StaticText \"health\" { setPos(110, 2, 60, 16) show() }\n"
    "  @StaticText \"armor\" { setPos(110, 32, 60, 16) show() } }\n"
    "@weaponhud \"weaponhud\" { setPos(500, 420, 120, 40)\n"
    "  @StaticText \"2\" { setPos(0, 0, 8, 8) }\n"
    "  @StaticText \"7\" { setPos(0, 0, 8, 8) }\n"
    "  @StaticText \"rounds\" { setPos(0, 0, 56, 16) show() }\n"
    "  @StaticText \"maxrounds\" { setPos(64, 0, 56, 16) show() }\n"
    "  @StaticText \"magazines\" { setPos(64, 20, 56, 16) show() } }\n"
    "@pickuphud \"pickuphud\" { setPos(220, 360, 200, 40) }\n"
    "@StaticText \"scoreboard\" { setPos(0, 0, 400, 300) }\n"
    "@viewport \"viewport\" { setPos(0, 0, 640, 480) }\n"
    "@loadscreen \"loadpage\" { setPos(0, 0, 640, 480)\n"
    "  @StaticText \"loadlevel\" { setPos(120, 440, 400, 8) show() } }\n";

constexpr const char* kHud[] = {"crosshair", "playerhud", "pickuphud", "weaponhud", "scoreboard"};

struct ClientView : ::testing::Test {
    ScratchFolder scratch{"tvxview"};
    InFolder in{writeInterface(scratch)};

    static std::string writeInterface(const ScratchFolder& folder) {
        std::ofstream(folder.file("interface.god")) << kInterface;
        return folder.path();
    }
    void SetUp() override {
        game = u_RefPtr<MessageGame>::adopt(new MessageGame(false));
        ASSERT_TRUE(game->construct());
        game->createDesktop();
        game->interfaceRoot()->setVisible(true, false);
        // As the start-up attaches them.
        for (const char* name : {"crosshair", "playerhud", "pickuphud", "weaponhud", "scoreboard", "viewport", "loadpage"})
            game->attachInterfaceItem(name);
        ASSERT_NE(game->playerHud(), nullptr);
        ASSERT_NE(game->weaponHud(), nullptr);
        controller = keep(u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("me", true)));
        player = keep(u_RefPtr<tvx_Player>::adopt(new tvx_Player(controller, true)));
        controller->setPrivatePlayer(player->privatePlayer.get());
        game->giveObject(u_RefPtr<wire_Object>(controller));
        camera = keep(u_RefPtr<tvx_FPCamera>::adopt(new tvx_FPCamera(nullptr, "Camera", controller, true)));
        game->giveObject(u_RefPtr<wire_Object>(camera));
        wire_World_commitAddDel(game->world());
        ASSERT_EQ(game->localController(), controller);
        ASSERT_EQ(game->localPlayer(), player);
        ASSERT_EQ(game->viewCamera(), camera);
    }
    void TearDown() override {
        for (auto* o : made) o->destroy();
        held.clear();
        game->destroyDesktop();
        game->close();
    }
    template <class T>
    T* keep(u_RefPtr<T> o) {
        held.push_back(u_RefPtr<wire_Object>(o.get()));
        made.push_back(o.get());
        return o.get();
    }
    bool shown(const char* name) {
        qx_InterfaceItem* i = game->findInterfaceItem(name);
        return i && i->isShown();
    }
    std::string text(qx_InterfaceGroup* parent, const char* child) {
        qx_InterfaceItem* c = parent ? parent->findChild(child) : nullptr;
        return c ? c->text() : "(none)";
    }
    // The items of the display that are shown, in the order of kHud.
    std::string hudShown() {
        std::string out;
        for (const char* name : kHud)
            if (shown(name)) out += std::string(out.empty() ? "" : " ") + name;
        return out;
    }
    tvx_Rules& rules() { return *game->getRules(); }

    u_RefPtr<MessageGame> game;
    tvx_PlayerController* controller = nullptr;
    tvx_Player* player = nullptr;
    tvx_FPCamera* camera = nullptr;
    std::vector<u_RefPtr<wire_Object>> held;
    std::vector<wire_Object*> made;
};

}  // namespace

TEST_F(ClientView, EachViewCodeShowsItsItemsAndSetsTheCameraAndTheHeldStillFlag) {
    struct Case {
        int32_t code;
        const char* shows;
        int active;  // -1 left as it was
        int paused;  // -1 left as it was
    };
    const char* all = "crosshair playerhud pickuphud weaponhud scoreboard";
    const Case cases[] = {
        {0, "", -1, -1},
        {1, all, 1, 0},
        {2, all, 0, -1},  // the screen stays; only the frame and the camera
        {3, "playerhud pickuphud weaponhud scoreboard", -1, -1},
        {4, "", -1, 1},
        {5, "", -1, -1},
        {6, "scoreboard", -1, -1},
        {7, "scoreboard", 1, 0},
        {8, all, -1, -1},
        {9, "", 0, -1},
        {10, "", 1, -1},
        {11, "", 0, -1},
        {12, "", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.code);
        // From a screen with everything shown, the camera off and the player
        // held still, unless the case says otherwise.
        rules().setClientView(1);
        camera->setActive(c.active != 1);
        controller->setPausedFlag(c.paused != 1);
        game->showInterfaceItem("loadpage");
        const bool activeBefore = camera->qx_Camera::isActive(), pausedBefore = controller->isPausedFlag();
        rules().setClientView(c.code);
        EXPECT_EQ(hudShown(), c.shows);
        EXPECT_EQ(camera->qx_Camera::isActive(), c.active < 0 ? activeBefore : c.active == 1);
        EXPECT_EQ(controller->isPausedFlag(), c.paused < 0 ? pausedBefore : c.paused == 1);
        EXPECT_EQ(rules().clientView(), c.code);
        EXPECT_EQ(rules().viewTime(), 0.0f);
        EXPECT_EQ(shown("loadpage"), c.code != 1 && c.code != 3);
    }
    rules().setClientView(tvx_Player::kPlaying);
    EXPECT_EQ(game->interfaceRoot()->focus(), game->findInterfaceItem("viewport"));
    // Codes no server may send change nothing, not even the time.
    rules().setClientView(5);
    rules().clientUpdate(1.0f);
    for (int32_t code : {-1, 13, 255, std::numeric_limits<int32_t>::min()}) {
        rules().setClientView(code);
        EXPECT_EQ(rules().clientView(), 5);
        EXPECT_EQ(rules().viewTime(), 1.0f);
    }
}

TEST_F(ClientView, AGoodbyeStaysTenSecondsAndASilentEndClearsTheScreenAtOnce) {
    rules().onObserverLeft("the server is going down");
    EXPECT_EQ(rules().clientView(), tvx_Rules::kGoodbyeView);
    rules().clientUpdate(5.0f);
    rules().clientUpdate(std::numeric_limits<float>::quiet_NaN());
    rules().clientUpdate(std::numeric_limits<float>::infinity());
    rules().clientUpdate(5.0f);
    EXPECT_EQ(rules().clientView(), tvx_Rules::kGoodbyeView) << "exactly 10 s is not over 10 s";
    rules().clientUpdate(0.01f);
    EXPECT_EQ(rules().clientView(), 0);
    rules().setClientView(tvx_Rules::kConnectingView);
    rules().onObserverLeft("");
    EXPECT_EQ(rules().clientView(), 0);
    rules().onConnecting();
    EXPECT_EQ(rules().clientView(), tvx_Rules::kConnectingView);
    rules().onObserverLeft(nullptr);
    EXPECT_EQ(rules().clientView(), 0);
}

TEST_F(ClientView, TheDisplayRoundsHealthAndArmourHalfUp) {
    tvx_PrivatePlayerVersion* v = player->privatePlayer->state();
    ASSERT_NE(v, nullptr);
    rules().setClientView(tvx_Player::kPlaying);
    struct Case {
        float health;
        uint8_t armour;
        const char *healthText, *armourText;
    };
    for (const Case& c : {Case{57.4f, 0, "57", "0"}, Case{57.5f, 12, "58", "12"}, Case{-3.6f, 255, "-4", "255"},
                          Case{0.49f, 1, "0", "1"}}) {
        v->setHealth(c.health, nullptr);
        v->armourLevel0 = c.armour;
        rules().clientUpdate(0.02f);
        EXPECT_EQ(text(game->playerHud(), "health"), c.healthText) << c.health;
        EXPECT_EQ(text(game->playerHud(), "armor"), c.armourText) << int(c.armour);
    }
    // Only while playing or waiting to respawn.
    rules().setClientView(tvx_Player::kRoundOver);
    v->setHealth(90.0f, nullptr);
    rules().clientUpdate(0.02f);
    EXPECT_EQ(text(game->playerHud(), "health"), "0");
    rules().setClientView(tvx_Player::kWaitingToRespawn);
    rules().clientUpdate(0.02f);
    EXPECT_EQ(text(game->playerHud(), "health"), "90");
}

TEST_F(ClientView, TheLocalPlayersStateArrivingSetsTheView) {
    tvx_PlayerVersion* v = player->state();
    ASSERT_NE(v, nullptr);
    v->applyRulesState(tvx_Player::kRoundOver);
    EXPECT_EQ(rules().clientView(), tvx_Player::kRoundOver);
    EXPECT_EQ(v->rulesState, tvx_Player::kRoundOver);
    // Another player's copy (without a private player) leaves the view.
    auto other = u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true));
    other->privatePlayer->destroy();
    other->state()->applyRulesState(tvx_Player::kPlaying);
    EXPECT_EQ(rules().clientView(), tvx_Player::kRoundOver);
    other->destroy();
}

TEST(LoadProgress, TheBarShowsTheShareOfTheExpectedTypesReceived) {
    const struct {
        int32_t loaded, expected, percent;
    } cases[] = {{0, 0, -1}, {5, 0, -1}, {1, -3, -1}, {0, 2, 0},  {1, 2, 50},
                 {2, 3, 66}, {3, 3, 100}, {9, 3, 100}, {INT32_MAX, 1, 100}, {1, INT32_MAX, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(tvx_Rules::loadProgress(c.loaded, c.expected), c.percent) << c.loaded << " of " << c.expected;
}

TEST_F(ClientView, EveryArrivingTypeShowsTheLoadPageAgainWithItsProgress) {
    auto* page = dynamic_cast<qx_InterfaceGroup*>(game->findInterfaceItem("loadpage"));
    ASSERT_NE(page, nullptr);
    qx_InterfaceItem* bar = page->findChild("loadlevel");
    ASSERT_NE(bar, nullptr);
    // Before the level: a type arriving shows nothing.
    auto stray = u_RefPtr<qx_ModelType>::adopt(new qx_ModelType("stray", nullptr, true));
    rules().setClientView(tvx_Player::kPlaying);
    rules().showLoadingProgress(stray.get());
    EXPECT_EQ(rules().clientView(), tvx_Player::kDead);
    EXPECT_FALSE(shown("loadpage"));

    auto level = u_RefPtr<tvx_Scene>::adopt(new tvx_Scene(game.get(), "arriving", true));
    level->levelLoadPage = "loadpage";
    game->giveObject(u_RefPtr<wire_Object>(level.get()));
    wire_World_commitAddDel(game->world());
    ASSERT_EQ(game->getScene(), level.get());
    rules().setClientView(tvx_Player::kPlaying);
    // Each type shows the page again, a page closed meanwhile too, with the
    // share arrived (this level counts its own).
    auto first = owned(new qx_ModelType("first", level.get(), true));
    EXPECT_EQ(rules().clientView(), tvx_Player::kDead);
    EXPECT_TRUE(shown("loadpage"));
    EXPECT_EQ(hudShown(), "");
    EXPECT_FLOAT_EQ(bar->width(), 54.0f);
    game->hideInterfaceItem("loadpage");
    rules().clientUpdate(0.5f);
    auto second = owned(new qx_ModelType("second", level.get(), true));
    EXPECT_TRUE(shown("loadpage"));
    EXPECT_FLOAT_EQ(bar->width(), 54.0f);
    EXPECT_EQ(rules().viewTime(), 0.5f) << "already loading: the view is not set again";

    // A load page the server names is shown as an item, never run.
    level->levelLoadPage = "quit";
    EXPECT_EQ(rules().showLoadPage(), "quit");
    EXPECT_FALSE(game->quitRequested());
    level->levelLoadPage.clear();
    EXPECT_EQ(rules().showLoadPage(), "");
    for (wire_Object* o : {static_cast<wire_Object*>(first.get()), static_cast<wire_Object*>(second.get()),
                           static_cast<wire_Object*>(stray.get()), static_cast<wire_Object*>(level.get())})
        o->destroy();
}

TEST_F(ClientView, TheCameraModeFollowsTheSettingsAndTheDeadPlayer) {
    auto type = u_RefPtr<qx_ModelType>::adopt(new qx_ModelType("body", nullptr, true));
    auto body = u_RefPtr<qx_Model>::adopt(new qx_Model(type.get(), false, nullptr, true));
    camera->setTarget(body.get());
    controller->movementMode = tvx_PlayerController::kHumanPlayer;
    tvx_Settings& s = game->settings();
    struct Case {
        int32_t mode;
        bool firstPerson, trackCamera;
        int32_t after;
        bool firstPersonAfter, trackCameraAfter;
    };
    const Case cases[] = {
        {tvx_FPCamera::kChase, true, false, tvx_FPCamera::kFirstPerson, true, true},
        {tvx_FPCamera::kFixed, true, false, tvx_FPCamera::kFirstPerson, true, true},
        {tvx_FPCamera::kFirstPerson, false, false, tvx_FPCamera::kChase, false, true},
        {tvx_FPCamera::kFirstPerson, true, false, tvx_FPCamera::kFixed, false, false},
        {tvx_FPCamera::kChase, false, false, tvx_FPCamera::kFixed, false, false},
        {tvx_FPCamera::kFirstPerson, true, true, tvx_FPCamera::kFirstPerson, true, true},
        {tvx_FPCamera::kFixed, false, true, tvx_FPCamera::kFixed, false, true},
        {tvx_FPCamera::kDeathView, false, true, tvx_FPCamera::kFirstPerson, false, true},
        {tvx_FPCamera::kOrbit, true, true, tvx_FPCamera::kOrbit, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " firstperson " << c.firstPerson << " trackcam "
                                        << c.trackCamera);
        camera->setMode(c.mode);
        s.firstperson = c.firstPerson;
        s.trackcam = c.trackCamera;
        game->updateCameraMode();
        EXPECT_EQ(camera->mode(), c.after);
        EXPECT_EQ(s.firstperson, c.firstPersonAfter);
        EXPECT_EQ(s.trackcam, c.trackCameraAfter);
    }
    // A spectating controller keeps its view; a dead player's camera turns
    // to the death view whatever the mode.
    camera->setMode(tvx_FPCamera::kChase);
    controller->movementMode = tvx_PlayerController::kChaseSpectator;
    s.firstperson = true;
    game->updateCameraMode();
    EXPECT_EQ(camera->mode(), tvx_FPCamera::kChase);
    player->state()->flags = tvx_Player::kCorpseGone;
    game->updateCameraMode();
    EXPECT_EQ(camera->mode(), tvx_FPCamera::kDeathView);
    camera->setTarget(nullptr);
    body->destroy();
    type->destroy();
}

TEST_F(ClientView, TheOwnPlayersModelArrivingIsAttachedAndTheViewFollowsIt) {
    auto type = u_RefPtr<qx_ModelType>::adopt(new qx_ModelType("body", nullptr, true));
    auto body = u_RefPtr<qx_Model>::adopt(new qx_Model(type.get(), false, nullptr, true));
    camera->setMode(tvx_FPCamera::kDeathView);
    game->hideInterfaceItem("crosshair");
    player->state()->applyModel(body.get());
    EXPECT_EQ(player->liveModel(), body.get());
    EXPECT_EQ(camera->liveTarget(), body.get());
    EXPECT_EQ(camera->mode(), tvx_FPCamera::kFirstPerson);
    EXPECT_EQ(player->clientModelType.get(), type.get());
    EXPECT_FALSE(shown("crosshair")) << "only a player's model is a spawn";
    // Another player's copy, without a controller here, moves no view.
    auto other = u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true));
    auto elsewhere = u_RefPtr<qx_Model>::adopt(new qx_Model(type.get(), false, nullptr, true));
    other->state()->applyModel(elsewhere.get());
    EXPECT_EQ(other->liveModel(), elsewhere.get());
    EXPECT_EQ(camera->liveTarget(), body.get());
    // A model that is gone leaves the player without one.
    body->destroy();
    player->state()->applyModel(body.get());
    EXPECT_EQ(player->liveModel(), nullptr);
    EXPECT_EQ(camera->liveTarget(), nullptr);
    for (wire_Object* o : {static_cast<wire_Object*>(elsewhere.get()), static_cast<wire_Object*>(other.get()),
                           static_cast<wire_Object*>(type.get())})
        o->destroy();
}

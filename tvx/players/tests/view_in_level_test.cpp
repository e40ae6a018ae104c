// The game's client in this process on a display (Xvfb with Mesa's software
// renderer), in a copy of the game's folder, playing the Yard on the
// background server it starts as a player's "play level1" does: what the
// player sees, from saved frames at chosen pixels and from the interface
// items and the view camera behind them: the display's "100" and the
// crosshair, a pickup's notice, the view from the fallen body, a
// spectator's view. Skips without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_server.h"
#include "tests/support/game_on_display.h"
#include "tests/support/saved_frame.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/tests/peer_waits.h"
#include "tvx/framework/tools.h"
#include "tvx/interface/game_huds.h"
#include "tvx/interface/intro.h"
#include "tvx/interface/use_menu.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/rules/server/tvx_rules.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"

namespace {

// The client; its background server is this build's launcher, as a
// player's is, where the game would start the program it runs in.
class ViewClient : public tvx_Game {
public:
    bool launchServerProcess(const std::vector<std::string>& arguments) override {
        std::vector<std::string> launcher = arguments;
        launcher[0] = std::string(VORN_BIN_DIR) + "/run";
        int ready = -1;
        if (plat::startProgram(launcher, "..", server, &ready) != 0) return false;
        return plat::waitReady(ready, int(kHungPeerSeconds * 1000));
    }
    // The inputs a player's keys would hold, after the frame cleared them.
    void clientFrame() override {
        tvx_Game::clientFrame();
        if (steer) steer();
        for (const auto& [which, value] : held) action(which).value = value;
    }

    // The orders the use menu sends the server.
    void broadcastCommandMessage(int32_t command, const uint8_t* payload, int32_t length, int32_t team,
                                 wire_Observer* except, uint32_t priority, uint32_t acknowledgementId) override {
        if (command == tvx_UseMenu::kOrderCommand && payload && length == 1) orders.push_back(payload[0]);
        tvx_Game::broadcastCommandMessage(command, payload, length, team, except, priority, acknowledgementId);
    }

    std::map<tvx_Action, int32_t> held;
    std::function<void()> steer;
    std::vector<uint8_t> orders;
    plat::Process server;
};

struct ViewInLevel : ::testing::Test {
    void SetUp() override {
        if (!copyGameForDisplay(folder)) GTEST_SKIP() << "no display";
        // The level without the hunting bots a background server adds: they
        // would hunt the player on its walk, the sooner the slower the
        // machine. One bot stands at its start, to be used and watched.
        std::ofstream(folder + "/settings/autoprocess.cfg") << "maxconnect 2\naddbot Watched,Raider,patroller\n";
        in = std::make_unique<InFolder>(folder);
        vorn_set_game_path(folder.c_str());
        Tools::init();
        game = new ViewClient;
        ASSERT_TRUE(game->isBound());
        u_Refcount_ref(game->engine);
        ASSERT_TRUE(game->init("--game tvx --tp local --tick 0.02 --cp 0 --connect --map --load --playername Viewer "
                               "--playermodel --password --process 0 --server 0 --windowed 1"));
        if (auto* intro = dynamic_cast<tvx_Intro*>(game->findInterfaceItem("intro"))) intro->finish();
    }
    void TearDown() override {
        if (game) {
            game->uninit();
            plat::Process server = game->server;
            u_Refcount_deref(game->engine);
            game = nullptr;
            if (server.pid > 0) plat::stopProcess(server, 30000);
        }
        in.reset();
        vorn_set_game_path("");
    }

    // Frames until `done`, within the bound for a hung peer.
    bool framesUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
        while (std::chrono::steady_clock::now() < until) {
            if (game->run() & 2) return false;
            if (done()) return true;
        }
        return false;
    }
    // The next frame drawn, as saved.
    SavedFrame frame() {
        const std::string name = "vorn2" + std::to_string(shots++) + ".bmp";
        game->requestScreenshot();
        framesUntil([&] { return std::filesystem::exists(name); });
        return SavedFrame(folder + "/" + name);
    }
    std::string health() {
        qx_InterfaceItem* text = game->playerHud() ? game->playerHud()->findChild("health") : nullptr;
        return text ? text->text() : std::string();
    }
    // What a failed wait saw.
    std::string state() {
        tvx_Player* p = game->localPlayer();
        tvx_FPCamera* c = game->viewCamera();
        tvx_PlayerController* pc = game->localController();
        std::string s = "view " + std::to_string(game->getRules() ? game->getRules()->clientView() : -1);
        s += ", player state " + (p && p->state() ? std::to_string(p->state()->rulesState) : std::string("none"));
        s += ", camera " + (c ? std::to_string(c->mode()) + (c->isActive() ? " active" : " inactive") : std::string("none"));
        s += ", movement " + (pc ? std::to_string(pc->movementMode) : std::string("none"));
        s += ", health \"" + health() + "\"";
        return s;
    }

    ScratchFolder scratch{"tvxviewlevel"};
    std::string folder = scratch.file("tvx");
    std::unique_ptr<InFolder> in;
    ViewClient* game = nullptr;
    int shots = 0;
};

bool blank(const std::vector<bool>& cell) { return std::find(cell.begin(), cell.end(), true) == cell.end(); }

bool white(const uint8_t* p) { return p[0] > 250 && p[1] > 250 && p[2] > 250; }
bool yellow(const uint8_t* p) { return p[2] > 170 && p[1] > 140 && p[0] < 110; }

// Pixels of the 3-D view above the displays that are not black.
int litView(const SavedFrame& f) {
    return f.count(0, 0, 640, 390, [](const uint8_t* p) { return p[0] + p[1] + p[2] > 60; });
}

}  // namespace

TEST_F(ViewInLevel, ThePlayerSeesTheDisplayAPickupNoticeItsDeathAndWatches) {
    game->executeCommand("play level1");
    tvx_PlayerController* own = nullptr;
    auto playing = [&] {
        tvx_Player* p = game->localPlayer();
        own = game->localController();
        return p && p->state() && p->state()->rulesState == tvx_Player::kPlaying && own && own->livePlayerModel() &&
               game->getRules()->clientView() == tvx_Player::kPlaying && game->playerHud();
    };
    ASSERT_TRUE(framesUntil([&] { return playing() && health() == "100"; })) << state();
    // The player closes the main menu over the level.
    game->showMainMenu(false);
    auto* pickups = dynamic_cast<tvx_PickupHUD*>(game->findInterfaceItem("pickuphud"));
    ASSERT_NE(pickups, nullptr);
    // The notice of the weapon the player starts with comes and goes.
    ASSERT_TRUE(framesUntil([&] { return pickups->slotState(0) == tvx_PickupHUD::kFree; })) << state();
    tvx_FPCamera* camera = game->viewCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->isActive());
    EXPECT_EQ(camera->mode(), tvx_FPCamera::kFirstPerson);
    EXPECT_EQ(camera->liveTarget(), own->livePlayerModel());
    const float standingEye = camera->placedPosition().z;
    {
        const SavedFrame f = frame();
        ASSERT_TRUE(f.whole());
        // "100": three letters, the last two alike, nothing after them.
        const auto text = f.cells(130, 402, 4);
        EXPECT_FALSE(blank(text[0]));
        EXPECT_FALSE(blank(text[1]));
        EXPECT_EQ(text[1], text[2]);
        EXPECT_NE(text[0], text[1]);
        EXPECT_TRUE(blank(text[3]));
        EXPECT_GE(f.count(319, 232, 322, 249, white), 12) << "the crosshair";
    }
    // The eye turned to the hall's middle: a corner's start faces the wall
    // beside it, whose faces away from the lamps draw black.
    const vec3 middle{1200, 800, 0};
    int turning = 0;
    game->steer = [&] {
        tvx_PlayerController* pc = game->localController();
        qx_Model* m = pc ? pc->livePlayerModel() : nullptr;
        if (!m || !m->state()) return;
        const vec3& at = m->state()->position;
        pc->state()->queue.viewYaw = std::atan2(-(middle.x - at.x), middle.y - at.y);
    };
    ASSERT_TRUE(framesUntil([&] { return ++turning > 10; })) << state();
    game->steer = nullptr;
    {
        // The level drawn. Not band by band: the Yard has no ambient light,
        // so a pillar's face turned from every lamp fills a band with black
        // as the own body's arm did.
        const SavedFrame f = frame();
        ASSERT_TRUE(f.whole());
        EXPECT_GT(litView(f), 1000) << "the level";
    }

    // To the nearest pickup that gives something new: the ammunition crate
    // on the west side, the vest on the east, each in a clear line from the
    // corners' starts.
    const vec3 start = own->livePlayerModel()->state()->position;
    const vec3 item = start.x < 1200 ? vec3{400, 800, 0} : vec3{2000, 800, 0};
    // The controller is looked up each frame: a lost connection takes it.
    game->steer = [&] {
        tvx_PlayerController* pc = game->localController();
        qx_Model* m = pc ? pc->livePlayerModel() : nullptr;
        if (!m || !m->state()) return;
        const vec3& at = m->state()->position;
        pc->state()->queue.viewYaw = std::atan2(-(item.x - at.x), item.y - at.y);
        game->held[kActionFwd] = 1;
    };
    ASSERT_TRUE(framesUntil([&] { return pickups->slotState(0) == tvx_PickupHUD::kHolding; })) << state();
    game->steer = nullptr;
    game->held.clear();
    {
        const SavedFrame f = frame();
        ASSERT_TRUE(f.whole());
        EXPECT_GT(f.count(168, 360, 252, 392, yellow), 400) << "the notice's icon";
    }

    // Using the bot: walking up to it and facing it, the player presses
    // use; the server opens the use menu on this client, whose showing
    // sends the follow order.
    tvx_Player* bot = nullptr;
    ASSERT_TRUE(framesUntil([&] {
        for (const u_WeakPtr<wire_Object>& o : game->players())
            if (auto* p = dynamic_cast<tvx_Player*>(o.get()); p && p != game->localPlayer() && p->liveModel()) bot = p;
        return bot != nullptr;
    })) << state();
    auto toward = [&](const vec3& at, const vec3& to) { return float(std::atan2(-(to.x - at.x), to.y - at.y)); };
    auto gap = [&] {
        tvx_PlayerController* pc = game->localController();
        qx_Model* m = pc ? pc->livePlayerModel() : nullptr;
        qx_Model* b = bot->liveModel();
        if (!m || !m->state() || !b || !b->state()) return 1e9f;
        const vec3 d = b->state()->position.sub(m->state()->position);
        return std::sqrt(d.x * d.x + d.y * d.y);
    };
    game->steer = [&] {
        tvx_PlayerController* pc = game->localController();
        qx_Model* m = pc ? pc->livePlayerModel() : nullptr;
        qx_Model* b = bot->liveModel();
        if (!m || !m->state() || !b || !b->state()) return;
        pc->state()->queue.viewYaw = toward(m->state()->position, b->state()->position);
        pc->state()->queue.viewPitch = 0.0f;
        if (gap() > 60.0f)
            game->held[kActionFwd] = 1;
        else
            game->held.erase(kActionFwd);
    };
    ASSERT_TRUE(framesUntil([&] { return gap() <= 60.0f; })) << state() << ", " << gap() << " from the bot";
    game->orders.clear();
    game->held[kActionUse] = 1;
    ASSERT_TRUE(framesUntil([&] { return !game->orders.empty(); })) << state() << ", " << gap() << " from the bot";
    EXPECT_EQ(game->orders.front(), 5);
    game->steer = nullptr;
    game->held.clear();

    // Dying by its own hand: the view from the fallen body, the display
    // without the crosshair, the health at 0.
    own = game->localController();
    ASSERT_NE(own, nullptr) << state();
    own->state()->suicideCount = int8_t(own->state()->suicideCount + 1);
    ASSERT_TRUE(framesUntil([&] {
        tvx_Player* p = game->localPlayer();
        return p && p->state() && p->state()->rulesState == tvx_Player::kWaitingToRespawn &&
               game->getRules()->clientView() == tvx_Player::kWaitingToRespawn && health() == "0";
    })) << state();
    {
        const SavedFrame f = frame();
        ASSERT_TRUE(f.whole());
        const auto text = f.cells(130, 402, 2);
        EXPECT_FALSE(blank(text[0]));
        EXPECT_TRUE(blank(text[1]));
        EXPECT_LT(f.count(319, 232, 322, 249, white), 3) << "no crosshair";
        EXPECT_GT(litView(f), 1000) << "the level";
    }
    EXPECT_LT(camera->placedPosition().z, standingEye - 10) << "the eye lies with the body";

    // Asking to watch (the rules' first request), with fire held as the
    // readiness the server waits for: the watcher flies a camera model of
    // its own, freely, unless the press it came with has put it behind
    // the bot's eyes already.
    game->broadcastCommandMessage(tvx_Rules::kCommandBase + tvx_Rules::kSuicideRequest, nullptr, 0, 0, nullptr, 0, 0);
    game->held[kActionFire1] = 1;
    auto watching = [&](int32_t mode) {
        tvx_Player* p = game->localPlayer();
        own = game->localController();
        return p && p->state() && p->state()->rulesState == tvx_Player::kWatchingToo &&
               game->getRules()->clientView() == tvx_Player::kWatchingToo && own && own->getModel() &&
               own->movementMode == mode;
    };
    ASSERT_TRUE(framesUntil([&] {
        return watching(tvx_PlayerController::kFreeSpectator) || watching(tvx_PlayerController::kEyeSpectator);
    })) << state();
    EXPECT_TRUE(camera->isActive());
    auto watched = [&] {
        const SavedFrame f = frame();
        ASSERT_TRUE(f.whole());
        EXPECT_TRUE(blank(f.cells(130, 402, 1)[0])) << "no display";
        EXPECT_LT(f.count(319, 232, 322, 249, white), 3) << "no crosshair";
        EXPECT_GT(litView(f), 1000) << "the level";
    };
    // A switch a press: the bot's eyes, behind it, free again.
    auto press = [&](int32_t mode) {
        game->held.clear();
        framesUntil([&] { return own->triggerTime[0] == -1.0f; });
        game->held[kActionFire1] = 1;
        return framesUntil([&] { return watching(mode); });
    };
    if (own->movementMode == tvx_PlayerController::kFreeSpectator) {
        EXPECT_EQ(camera->liveTarget(), nullptr);
        ASSERT_TRUE(press(tvx_PlayerController::kEyeSpectator)) << state();
    }
    EXPECT_EQ(own->spectateTarget.get(), bot);
    EXPECT_EQ(camera->liveTarget(), bot->liveModel());
    EXPECT_EQ(camera->mode(), tvx_FPCamera::kFirstPerson);
    watched();
    ASSERT_TRUE(press(tvx_PlayerController::kChaseSpectator)) << state();
    EXPECT_EQ(camera->mode(), tvx_FPCamera::kOrbit);
    watched();
    ASSERT_TRUE(press(tvx_PlayerController::kFreeSpectator)) << state();
    game->held.clear();
    EXPECT_TRUE(camera->isActive());
    EXPECT_EQ(camera->liveTarget(), nullptr);
    watched();
}

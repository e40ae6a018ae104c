// A whole game saved mid-fight and loaded by a fresh server: eight bots of
// the game's folder fighting on its level come back with the same
// replicated state and the same saved fields (saved again, the same bytes),
// the pickups can be touched again, the level's joints are shown and hidden
// as they were, and the bots think again and can be seen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tvx/combat/items/item_controller.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/models/typed_joint.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/state_digest.h"
#include "tvx/combat/ai/tvx_ai_controller.h"
#include "tvx/rules/tests/game_folder_server.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/wire_world.h"

namespace {

struct WholeGameSave : GameFolderServer {
    // Frames until two bots are hurt with all eight in the game and four
    // or more playing, at most `most`.
    bool fight(int most) {
        for (int f = 0; f < most; ++f) {
            frames(1);
            int playing = 0, hurt = 0;
            for (tvx_Player* p : players()) {
                if (p->state()->rulesState == tvx_Player::kPlaying) ++playing;
                const tvx_PlayerModelType* type = p->getPlayerModelType();
                if (type && p->privatePlayer && p->privatePlayer->state() &&
                    p->privatePlayer->state()->health < float(type->max_health))
                    ++hurt;
            }
            if (players().size() == 8 && playing >= 4 && hurt >= 2) return true;
        }
        return false;
    }
    std::string digest(unsigned& objects) {
        wire_World_commitAddDel(game->world());
        return replicatedStateDigest(*game, objects);
    }
    // The level model's joints by name: whether each is hidden.
    std::map<std::string, bool> levelJoints() {
        std::map<std::string, bool> out;
        qx_SceneModel* level = game->getScene() ? game->getScene()->sceneModel() : nullptr;
        std::vector<qx_Joint*> joints;
        if (level) qx_Model::collectTypedJoints(level->rootJoint(), joints);
        for (qx_Joint* j : joints) out[j->name().c_str() ? j->name().c_str() : ""] = (j->jointFlags() & ModelJoint::kHidden) != 0;
        return out;
    }
    // The pickups lying shown without a bound to touch them by.
    int untouchableItems() {
        int n = 0;
        for (tvx_ItemController* item : objectsOf<tvx_ItemController>()) {
            qx_Model* m = item->getModel();
            if (m && m->state() && !(m->state()->state & qx_ModelVersion::kHidden) && !item->bound()) ++n;
        }
        return n;
    }
    // The type names of the world's live objects.
    std::set<std::string> classes() const {
        std::set<std::string> out;
        for (wire_Object* o : objectsOf<wire_Object>()) out.insert(o->getTypeName());
        return out;
    }
};

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Saved fields no replicated state carries, each given a value of its own
// (none its default, none another's) on one bot before the save.
struct SavedField {
    const char* name;
    std::function<double(tvx_Player&)> field;
    double planted;
};

tvx_PlayerController& controllerOf(tvx_Player& p) { return *p.liveController(); }
tvx_PrivatePlayer& privateOf(tvx_Player& p) { return *p.livePrivatePlayer(); }
tvx_PlayerModel& modelOf(tvx_Player& p) { return *dynamic_cast<tvx_PlayerModel*>(p.liveModel()); }

const SavedField kSavedFields[] = {
    {"player fireRateMul", [](tvx_Player& p) { return double(p.fireRateMul); }, 1.25},
    {"player moveSpeedMul", [](tvx_Player& p) { return double(p.moveSpeedMul); }, 0.75},
    {"player jumpMul", [](tvx_Player& p) { return double(p.jumpMul); }, 1.5},
    {"player timeAlive", [](tvx_Player& p) { return double(p.timeAlive); }, 61.5},
    {"player respawnTimer", [](tvx_Player& p) { return double(p.respawnTimer); }, 2.5},
    {"player materialMapName", [](tvx_Player& p) { return double(p.materialMapName.size()); }, 4},
    {"player spawnInfoName", [](tvx_Player& p) { return double(p.spawnInfoName.size()); }, 3},
    {"private hitDirection", [](tvx_Player& p) { return double(privateOf(p).hitDirection); }, 5},
    {"private hitDamage", [](tvx_Player& p) { return double(privateOf(p).hitDamage); }, 12.5},
    {"private staminaSpeedFactor", [](tvx_Player& p) { return double(privateOf(p).staminaSpeedFactor); }, 0.875},
    {"private staminaJumpFactor", [](tvx_Player& p) { return double(privateOf(p).staminaJumpFactor); }, 0.625},
    {"controller aimAccuracy", [](tvx_Player& p) { return double(controllerOf(p).aimAccuracy); }, 0.375},
    {"controller switchTimer", [](tvx_Player& p) { return double(controllerOf(p).switchTimer); }, 0.3125},
    {"controller reloadTimer", [](tvx_Player& p) { return double(controllerOf(p).reloadTimer); }, 1.125},
    {"controller passedOutTime", [](tvx_Player& p) { return double(controllerOf(p).passedOutTime); }, 3.25},
    {"controller sideSlope", [](tvx_Player& p) { return double(controllerOf(p).sideSlope); }, 0.5},
    {"controller fallAnchor", [](tvx_Player& p) { return double(controllerOf(p).fallAnchor.z); }, 96},
    {"controller chargeTime", [](tvx_Player& p) { return controllerOf(p).chargeTime[1]; }, 0.0625},
    {"model meanInterval", [](tvx_Player& p) { return double(modelOf(p).meanInterval); }, 0.046875},
    {"model weaponSwitchState", [](tvx_Player& p) { return double(modelOf(p).weaponSwitchState); }, 2},
};

void plant(tvx_Player& p) {
    p.fireRateMul = 1.25f;
    p.moveSpeedMul = 0.75f;
    p.jumpMul = 1.5f;
    p.timeAlive = 61.5f;
    p.respawnTimer = 2.5f;
    p.materialMapName = "camo";
    p.spawnInfoName = "kit";
    tvx_PrivatePlayer& pp = privateOf(p);
    pp.hitDirection = 5;
    pp.hitDamage = 12.5f;
    pp.staminaSpeedFactor = 0.875f;
    pp.staminaJumpFactor = 0.625f;
    tvx_PlayerController& c = controllerOf(p);
    c.aimAccuracy = 0.375f;
    c.switchTimer = 0.3125f;
    c.reloadTimer = 1.125f;
    c.passedOutTime = 3.25f;
    c.sideSlope = 0.5f;
    c.fallAnchor.z = 96.0f;
    c.chargeTime[1] = 0.0625;
    tvx_PlayerModel& m = modelOf(p);
    m.meanInterval = 0.046875f;
    m.weaponSwitchState = 2;
}

}  // namespace

TEST_F(WholeGameSave, EightBotsMidFightComeBackInAFreshServer) {
    for (int i = 0; i < 8; ++i)
        game->executeCommand(("addbot Bot" + std::to_string(i) + (i % 2 ? ",Raider" : "")).c_str());
    ASSERT_TRUE(fight(20000));
    // A bot in the level, its saved-only fields planted.
    tvx_Player* planted = nullptr;
    for (tvx_Player* p : players())
        if (p->liveModel() && p->liveController() && p->livePrivatePlayer()) planted = p;
    ASSERT_NE(planted, nullptr);
    const std::string plantedName = planted->state()->name;
    plant(*planted);
    unsigned objects = 0;
    const std::string before = digest(objects);
    const std::map<std::string, bool> joints = levelJoints();
    const std::set<std::string> saved = classes();
    ASSERT_FALSE(joints.empty());
    ASSERT_EQ(untouchableItems(), 0);
    ASSERT_TRUE(game->saveGame("fight", 7));
    stop();

    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    game = tvx_Game::get();
    ASSERT_TRUE(game->loadGame("fight"));
    unsigned loaded = 0;
    EXPECT_EQ(digest(loaded), before);
    EXPECT_EQ(loaded, objects);
    EXPECT_EQ(classes(), saved);
    for (const char* name : {"tvx_Player", "tvx_PrivatePlayer", "tvx_PlayerController", "tvx_PlayerModel",
                             "tvx_PlayerModelType", "tvx_PlayerMod", "tvx_WeaponModelType", "tvx_ArmourModelType",
                             "tvx_ItemController", "tvx_Scene", "tvx_SceneController", "qx_PuppetController"})
        EXPECT_TRUE(saved.count(name)) << name << " is not in the save";
    EXPECT_EQ(players().size(), 8u);
    EXPECT_EQ(levelJoints(), joints);
    EXPECT_EQ(untouchableItems(), 0);
    tvx_Player* back = player(plantedName);
    ASSERT_NE(back, nullptr);
    for (const SavedField& f : kSavedFields) EXPECT_EQ(f.field(*back), f.planted) << f.name;
    EXPECT_EQ(back->materialMapName, "camo");
    EXPECT_EQ(back->spawnInfoName, "kit");

    // Saved again as it loaded: the same bytes.
    std::filesystem::rename("fight.sgs", "first.sgs");
    ASSERT_TRUE(game->saveGame("fight", 7));
    EXPECT_TRUE(fileBytes("first.sgs") == fileBytes("fight.sgs")) << "a second save differs";

    // The rules take the loaded game: every bot thinks again.
    game->getRules()->onSavedGameLoaded();
    EXPECT_EQ(game->getRules()->aiControllers().size(), 8u);
    for (tvx_Player* p : players()) {
        auto* brain = dynamic_cast<tvx_AIController*>(p->ai.get());
        ASSERT_NE(brain, nullptr) << p->state()->name;
        EXPECT_EQ(brain->behaviourName, tvx_Rules::kLoadedBrainBehaviour);
    }
    // Their bounds are back in the level, where the bots see each other.
    int inLevel = 0, seen = 0;
    for (tvx_Player* p : players()) {
        if (!p->liveModel()) continue;
        ++inLevel;
        EXPECT_NE(p->liveController()->bound(), nullptr) << p->state()->name;
        for (tvx_Player* q : players())
            if (auto* brain = dynamic_cast<tvx_AIController*>(q->ai.get());
                q != p && q->liveModel() && brain && brain->canSee(p, 3.14159265f, 2000.0f, 300.0f)) {
                ++seen;
                break;
            }
    }
    EXPECT_GE(inLevel, 4);
    EXPECT_GT(seen, 0);
}

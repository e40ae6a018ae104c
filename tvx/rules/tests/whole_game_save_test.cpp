// A whole game saved mid-fight and loaded by a fresh server: eight bots of
// the game's folder fighting on its level come back with the same
// replicated state, the pickups can be touched again and the level's
// joints are shown and hidden as they were.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tvx/combat/items/item_controller.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/models/typed_joint.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/state_digest.h"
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
};

}  // namespace

TEST_F(WholeGameSave, EightBotsMidFightComeBackInAFreshServer) {
    for (int i = 0; i < 8; ++i)
        game->executeCommand(("addbot Bot" + std::to_string(i) + (i % 2 ? ",Raider" : "")).c_str());
    ASSERT_TRUE(fight(20000));
    unsigned objects = 0;
    const std::string before = digest(objects);
    const std::map<std::string, bool> joints = levelJoints();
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
    EXPECT_EQ(players().size(), 8u);
    EXPECT_EQ(levelJoints(), joints);
    EXPECT_EQ(untouchableItems(), 0);
}

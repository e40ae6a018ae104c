#pragma once
// Armed players of a game object with its settings and inputs (the
// console's game, no level): a player type of twelve weapon slots over a
// collision system of its own, for what reads the game's inputs and
// settings: the weapon keys, the trigger machines, automatic switches and
// the zoom.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/models/model_version.h"
#include "tvx/models/tests/controller_fixture.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tests/console_game.h"
#include "tvx/rules/tvx_scene.h"

struct ConsoleArmoury : ::testing::Test {
    void TearDown() override {
        for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->destroy();
        held.clear();
        if (level) level->destroy();
        level.reset();
        if (game) game->close();
    }
    // The game of the role, and a player type whose slots hold the weapons
    // of the blocks given (slot i the i-th), ammunition kinds up to 100.
    void make(bool server, const std::vector<std::string>& weapons) {
        game = u_RefPtr<ConsoleGame>::adopt(new ConsoleGame(server));
        ASSERT_TRUE(game->constructed);
        type = keep(u_RefPtr<tvx_PlayerModelType>::adopt(new tvx_PlayerModelType("Armed", nullptr, true)));
        const int32_t box[6] = {16, -16, 16, -16, 36, -36};
        for (int i = 0; i < 6; ++i) type->record().box[i] = box[i];
        type->max_ammo_count = std::vector<int32_t>(10, 100);
        for (size_t s = 0; s < weapons.size(); ++s) {
            const std::string name = "W" + std::to_string(s);
            auto* w = keep(u_RefPtr<tvx_WeaponModelType>::adopt(new tvx_WeaponModelType(name.c_str(), nullptr, true)));
            GodFileReader().readBuffer(w, weapons[s].data(), int32_t(weapons[s].size()));
            type->setWeaponSlot(int32_t(s), w);
            this->weapons.push_back(w);
        }
        const vec3 at{0, 0, 40};
        const TransformRecord where{Quaternion{0, 0, 0, 1}, at};
        model = keep(u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(type, &where, true)));
        model->state()->position = at;
        model->state()->resetMotion();
        model->setScene(&scene);
        c = keep(u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("p", true)));
        player = keep(u_RefPtr<tvx_Player>::adopt(new tvx_Player(c, true)));
        c->setPlayer(player);
        c->setPrivatePlayer(player->privatePlayer.get());
        pp = player->privatePlayer.get();
        ASSERT_TRUE(c->setModel(model));
        level = u_RefPtr<tvx_Scene>::adopt(new tvx_Scene(game.get(), "level", true));
        player->setScene(level.get());
    }
    template <class T>
    T* keep(u_RefPtr<T> o) {
        held.push_back(u_RefPtr<wire_Object>(o.get()));
        made.push_back(o.get());
        return o.get();
    }
    void own(std::initializer_list<int32_t> slots) {
        for (int32_t s : slots) pp->giveWeapon(s, true);
    }
    int32_t selected() { return c->getCurrentWeaponSlot(); }
    void press(tvx_Action a, bool down) { game->action(a).value = down ? 1 : 0; }

    TestScene scene;
    u_RefPtr<ConsoleGame> game;
    // The player's level object, of no level.
    u_RefPtr<tvx_Scene> level;
    tvx_PlayerModelType* type = nullptr;
    std::vector<tvx_WeaponModelType*> weapons;
    tvx_PlayerModel* model = nullptr;
    tvx_PlayerController* c = nullptr;
    tvx_Player* player = nullptr;
    tvx_PrivatePlayer* pp = nullptr;
    std::vector<u_RefPtr<wire_Object>> held;
    std::vector<wire_Object*> made;
};

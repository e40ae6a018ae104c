#pragma once
// Armed players on a server in the walled hall of the damage code's tests:
// weapon, armour and player types described in its level, and players whose
// controller, record, private half and character model are the game's own,
// with the players' answer to the damage code installed. The controller
// double only lets a test give it hit-mesh joints and their bounds, which a
// real one reads from its type's hit mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/combat/tests/combat_level.h"
#include "tvx/combat/types/armour_model_type.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/damage/player_combat.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/scene/model_bound.h"

// A player controller whose hit-mesh joints the test gives.
class HitMeshController : public tvx_PlayerController {
public:
    using tvx_PlayerController::tvx_PlayerController;
    // A joint of id `id` with its own bound (the bound's joint index is the
    // id), optionally named.
    qx_ModelBound* addJoint(int32_t id, const char* name = nullptr) {
        const float box[6] = {-1, -1, -1, 1, 1, 1};
        auto bound = std::make_unique<qx_ModelBound>(box, 0, 8, 0, 0);
        bound->nameOffset = uint16_t(id);
        joints_.push_back(std::make_unique<ModelJoint>());
        if (name) joints_.back()->setName(name);
        addHitJoint(joints_.back().get(), id);
        sortHitJoints();
        bounds_.push_back(std::move(bound));
        return bounds_.back().get();
    }
    qx_ModelBound* getBound(int32_t index) override {
        for (auto& b : bounds_)
            if (b->nameOffset == index) return b.get();
        return tvx_PlayerController::getBound(index);
    }
    void destroy() override {
        clearHitJoints();
        tvx_PlayerController::destroy();
    }

private:
    std::vector<std::unique_ptr<ModelJoint>> joints_;
    std::vector<std::unique_ptr<qx_ModelBound>> bounds_;
};

struct FireWorld : combat_level::Level {
    struct Rig {
        HitMeshController* controller = nullptr;
        tvx_Player* player = nullptr;
        tvx_PrivatePlayer* pp = nullptr;
        tvx_PlayerModel* model = nullptr;
        tvx_PrivatePlayerVersion& inv() const { return *pp->state(); }
    };

    void SetUp() override {
        combat_level::Level::SetUp();
        setCombatPlayers(&playerCombat());
        ok = scene != nullptr && !HasFatalFailure();
    }
    void TearDown() override {
        for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->destroy();
        made.clear();
        kept.clear();
        combat_level::Level::TearDown();
    }
    // Kept until the test ends. A type that its level took already keeps
    // the level's reference; anything else gives the maker its own.
    template <class T>
    T* hold(T* object) {
        const bool born = std::strcmp(u_Refcount_stateName(object->engine), "born") == 0;
        kept.push_back(born || !isType(object) ? u_RefPtr<wire_Object>::adopt(object) : u_RefPtr<wire_Object>(object));
        made.push_back(object);
        return object;
    }
    static bool isType(wire_Object* o) { return dynamic_cast<qx_ModelType*>(o) != nullptr; }
    template <class T>
    T* describe(const char* name, const std::string& block) {
        T* type = hold(new T(name, scene, true));
        GodFileReader().readBuffer(type, block.data(), int32_t(block.size()));
        return type;
    }

    // Weapons of slots 0 to 11 (a name, a description block).
    tvx_WeaponModelType* weapon(const char* name, const std::string& block) {
        return describe<tvx_WeaponModelType>(name, block);
    }
    tvx_ArmourModelType* armour(const char* name, const std::string& block) {
        return describe<tvx_ArmourModelType>(name, block);
    }
    // A 32 x 32 x 72 character.
    tvx_PlayerModelType* playerType(const char* name, const std::string& block) {
        auto* type = describe<tvx_PlayerModelType>(name, block);
        const int32_t box[6] = {16, -16, 16, -16, 36, -36};
        for (int i = 0; i < 6; ++i) type->record().box[i] = box[i];
        return type;
    }
    // A damage map of the type over the joint id with the factor.
    static tvx_DamageMap* mapJoint(tvx_PlayerModelType* type, int32_t id, float factor, const char* name = "part") {
        type->damageMaps.push_back(std::make_unique<tvx_DamageMap>(nullptr, name));
        tvx_DamageMap* map = type->damageMaps.back().get();
        map->default_damage_adj = factor;
        map->name = name;
        type->damageMapIndex.push_back({map, uint32_t(id)});
        std::sort(type->damageMapIndex.begin(), type->damageMapIndex.end(),
                  [](const auto& a, const auto& b) { return a.partId < b.partId; });
        return map;
    }

    // A player of the type on the server, in the scene, health and stamina
    // at 100; each one without a place stands apart from the others.
    Rig spawn(tvx_PlayerModelType* type) {
        const vec3 at{-1000.0f + 100.0f * float(spawned), -1000, 0};
        return spawn(type, at);
    }
    Rig spawn(tvx_PlayerModelType* type, const vec3& at) {
        ++spawned;
        Rig r;
        r.controller = hold(new HitMeshController("p", true));
        r.player = hold(new tvx_Player(r.controller, true));
        r.controller->setPlayer(r.player);
        r.controller->setPrivatePlayer(r.player->privatePlayer.get());
        r.pp = r.player->privatePlayer.get();
        const TransformRecord where{Quaternion{0, 0, 0, 1}, at};
        r.model = hold(new tvx_PlayerModel(type, &where, true));
        r.model->state()->position = at;
        r.model->state()->resetMotion();
        scene->addModel(r.model);
        EXPECT_TRUE(r.controller->setModel(r.model));
        r.player->setScene(scene);
        r.player->state()->model = u_WeakPtr<qx_Model>(r.model);
        const tvx_PackRange h{float(type->min_health), float(type->max_health)};
        const tvx_PackRange s{float(type->min_stamina), float(type->maxStamina)};
        r.inv().setHealth(100, &h);
        r.inv().setStamina(100, &s, 0);
        return r;
    }

    bool ok = false;
    int spawned = 0;
    std::vector<u_RefPtr<wire_Object>> kept;
    std::vector<wire_Object*> made;
};

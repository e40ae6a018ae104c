#pragma once
// The players as the damage code meets them, until their own classes
// answer: a player record with its controller, model, offensive
// multipliers and the damage over time its private half holds, and a
// controller that notes every hit, push, hit report and blind time. A
// controller with a player is a player controller.
#include <memory>
#include <string>
#include <vector>

#include "tvx/combat/tvx_combat_players.h"
#include "tvx/combat/tvx_damage_types.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/models/model_joint.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/nbody_system.h"

namespace combat_doubles {

class Target;

class Player : public wire_Object {
public:
    int getTypeId() override { return 0x41; }
    void finalize() override {
        tracked.clear();
        wire_Object::finalize();
    }
    Target* controller = nullptr;
    qx_Model* model = nullptr;
    qx_Model* weapon = nullptr;
    bool hasPrivateHalf = true;
    float offensiveHealth = 1.0f;
    float offensiveStamina = 1.0f;
    std::vector<u_RefPtr<tvx_TrackedDamage>> tracked;
    struct Attached {
        wire_Object* effect;
        bool framed;
        int32_t joint;
        int32_t maximum;
    };
    std::vector<Attached> attached;
};

class Target : public qx_BoundedController {
public:
    Target() : qx_BoundedController(true) {}
    void takeDamage(const DamageRecord* damage) override {
        if (damage) hits.push_back(*damage);
    }
    void push(const vec3& impulse) override { pushes.push_back(impulse); }
    // A body's bounds hang from its joints: the main bound from its body
    // joint, when it has one.
    ModelJoint* findJointByNameIndex(const qx_ModelBound*) override { return bodyJoint.get(); }
    std::unique_ptr<ModelJoint> bodyJoint;
    // A hit box at a world place, under the bound id.
    void addBox(const vec3& at, int32_t boundId) {
        auto joint = std::make_unique<ModelJoint>();
        joint->setPosition(at);
        addHitJoint(joint.get(), boundId);
        sortHitJoints();
        joints.push_back(std::move(joint));
    }
    // Health damage of every hit taken.
    float healthTaken() const {
        float sum = 0;
        for (const DamageRecord& h : hits) sum += h.amounts[0];
        return sum;
    }
    float staminaTaken() const {
        float sum = 0;
        for (const DamageRecord& h : hits) sum += h.amounts[1];
        return sum;
    }

    Player* player = nullptr;
    bool remoteHuman = false;
    int32_t headId = -100;
    float viewAngle = 0.0f;
    std::vector<DamageRecord> hits;
    std::vector<vec3> pushes;
    std::vector<float> hitReports;
    std::vector<float> blindTimes;
    std::vector<std::unique_ptr<ModelJoint>> joints;
};

// Installed while it lives.
class Players : public tvx_CombatPlayers {
public:
    Players() { setCombatPlayers(this); }
    ~Players() override { setCombatPlayers(nullptr); }
    wire_Object* playerOf(qx_BoundedController* c) override {
        auto* t = dynamic_cast<Target*>(c);
        return t ? t->player : nullptr;
    }
    qx_BoundedController* controllerOf(wire_Object* player) override {
        auto* p = dynamic_cast<Player*>(player);
        return p ? p->controller : nullptr;
    }
    qx_Model* modelOf(wire_Object* player) override {
        auto* p = dynamic_cast<Player*>(player);
        return p ? p->model : nullptr;
    }
    bool isOwnModel(wire_Object* player, qx_Model* model) override {
        auto* p = dynamic_cast<Player*>(player);
        return p && model && (model == p->model || model == p->weapon);
    }
    void applyOffensiveModifiers(wire_Object* player, float& health, float& stamina) override {
        if (auto* p = dynamic_cast<Player*>(player)) {
            health *= p->offensiveHealth;
            stamina *= p->offensiveStamina;
        }
    }
    bool addTrackedDamage(wire_Object* player, tvx_TrackedDamage* damage) override {
        auto* p = dynamic_cast<Player*>(player);
        if (!p || !p->hasPrivateHalf) return false;
        p->tracked.emplace_back(damage);
        return true;
    }
    void attachEffect(wire_Object* player, wire_Object* effect, const JointPose* frame, int32_t joint,
                      int32_t maximum) override {
        if (auto* p = dynamic_cast<Player*>(player)) p->attached.push_back({effect, frame != nullptr, joint, maximum});
    }
    void recordHit(qx_BoundedController* c, const vec3&, float damage) override {
        auto* t = dynamic_cast<Target*>(c);
        if (t && t->player) t->hitReports.push_back(damage);
    }
    bool isRemoteHead(qx_BoundedController* c, int32_t boundId) override {
        auto* t = dynamic_cast<Target*>(c);
        return t && t->player && t->remoteHuman && boundId == t->headId;
    }
    float angleToPoint(qx_BoundedController* c, const vec3&) override {
        auto* t = dynamic_cast<Target*>(c);
        return t ? t->viewAngle : 0.0f;
    }
    void sendBlindTime(qx_BoundedController* c, float seconds) override {
        if (auto* t = dynamic_cast<Target*>(c)) t->blindTimes.push_back(seconds);
    }
};

// A box body of a target in a broad phase, of the category given (2: a
// player standing), removed when it goes.
struct Body {
    Body(NBodySystem* system, Target* owner, const float box[6], uint32_t category = 2)
        : system(system), bound(new qx_ModelIsotheticBound(box, 0, category, 0, 0)) {
        bound->setOwner(owner, false);
        system->add(bound);
        bound->update();
    }
    ~Body() {
        system->remove(bound);
        delete bound;
    }
    NBodySystem* system;
    qx_ModelBound* bound;
};

}  // namespace combat_doubles

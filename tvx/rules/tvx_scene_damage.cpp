// The level's dead bodies, its live damage areas and its area damage:
// explosions and damage areas both end in applyRadiusDamage, which finds
// the damageable bounds near a point through the broad phase's integer
// boxes, tests the line of sight from the point and scales the damage by
// distance over each victim's hit boxes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tvx/combat/tvx_combat_players.h"
#include "tvx/combat/tvx_damage_types.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_version.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/model_bound.h"

namespace {

// The categories area damage reaches: players standing and collapsed,
// opponents, items and what else can be hurt.
constexpr uint32_t kDamageableCategories = 0x3e;
// The level geometry and the categories that stop the line of sight.
constexpr uint32_t kSightRayFlags = 0x67;
// These are π/4 and π/2 radians: 45 degrees, where blindness starts to shrink, and 90 degrees,
// beyond which it is capped.
constexpr float kQuarterTurn = 0.7853982f;
constexpr float kHalfTurn = 1.5707964f;
constexpr float kLongestBlindFromBehind = 7.0f;

// NaN becomes 0 and anything too large stops at 2147483647 either way, because casting such values
// to int32_t is undefined. The fraction is cut toward zero, so -3.7 gives -3.
int32_t clampedTrunc(double value) {
    if (!(value == value)) return 0;
    return int32_t(std::clamp(std::trunc(value), -2147483647.0, 2147483647.0));
}

// Only what shows stops the line of sight.
bool blocksSight(qx_ModelBound* bound, void*) {
    // A bound with no bounded controller as its owner, or whose controller has no model or model
    // state, does not block either.
    auto* owner = dynamic_cast<qx_BoundedController*>(bound ? bound->owner() : nullptr);
    qx_Model* model = owner ? owner->getModel() : nullptr;
    qx_ModelVersion* state = model ? model->state() : nullptr;
    return state && !(state->state & qx_ModelVersion::kHidden);
}

// Negative values pass as well as positive ones, so a radius needs its own sign test.
bool inRange(float v) { return std::isfinite(v) && std::fabs(v) <= tvx_Scene::kDamageRange; }

}  // namespace

// ---- dead bodies

void tvx_Scene::addDeadBody(wire_Object* body) {
    // New bodies go to the front, so trimming from the back takes the oldest first. With
    // deadBodyMax 2, adding a third body destroys the first; with 0 or less, the new body itself
    // is destroyed at once.
    deadBodies_.emplace_front(body);
    while (int64_t(deadBodies_.size()) > int64_t(std::max(deadBodyMax, 0))) {
        // The entry is copied and popped before destroy() runs, so the list is already settled if
        // that call reaches it.
        u_WeakPtr<wire_Object> oldest = deadBodies_.back();
        deadBodies_.pop_back();
        if (!oldest.isDead()) oldest->destroy();
    }
}

// Only the lists' references are dropped here; nothing is destroyed, and the bodies were held
// weakly anyway.
void tvx_Scene::clearDamage() {
    deadBodies_.clear();
    damageVolumes_.clear();
}

// ---- damage areas

bool tvx_Scene::canAddDamageVolume(tvx_DamageVolumeType* type, const vec3& point) {
    // A null type or a negative maximum means no limit.
    if (!type || type->maxWithinDistance < 0) return true;
    const double within = double(type->minDistance) * type->minDistance;
    int32_t count = 0;
    for (const u_RefPtr<wire_Object>& entry : damageVolumes_) {
        auto* volume = static_cast<tvx_DamageVolume*>(entry.get());
        if (volume->type && volume->type->isDead()) volume->type.reset();
        if (volume->type.get() != type) continue;
        const double dx = double(volume->frame.position.x) - point.x, dy = double(volume->frame.position.y) - point.y,
                     dz = double(volume->frame.position.z) - point.z;
        // The maximum counts the neighbours already there, not the new area: with 1, one near area
        // still permits another and two refuse it. An area at exactly minDistance does not count.
        if (dx * dx + dy * dy + dz * dz < within && ++count > type->maxWithinDistance) return false;
    }
    return true;
}

// The list shares ownership of the area. The limit is not tested here, so a caller that wants it
// asks canAddDamageVolume first.
void tvx_Scene::addDamageVolume(tvx_DamageVolume* volume) {
    if (volume) damageVolumes_.emplace_back(volume);
}

void tvx_Scene::updateDamageVolumes(float dt) {
    // A pulse may place or end areas: walk what the list held as it began.
    std::vector<u_RefPtr<wire_Object>> areas = damageVolumes_;
    for (const u_RefPtr<wire_Object>& entry : areas) {
        auto* volume = static_cast<tvx_DamageVolume*>(entry.get());
        tvx_DamageVolumeType* type = volume->type.get();
        // An area whose type has died stops pulsing but stays listed until its time runs out.
        if (type && type->isDead()) {
            volume->type.reset();
            type = nullptr;
        }
        if (type) {
            // One step adds at most the type's duration, so a long frame cannot pulse beyond it:
            // duration 2, period 0.5 and a step of 5 give four pulses from a timer at 0.
            volume->pulseTimer += std::fmin(dt, type->duration);
            auto pulse = [&] {
                // Areas pass no impact, blind factor or step, so their victims are hurt but not
                // pushed, blinded or recorded as hit.
                applyRadiusDamage(type->damageTypeMask, volume->frame.position, type->radius, volume->health,
                                  volume->stamina, false, volume->attacker.isDead() ? nullptr : volume->attacker.get(),
                                  0.0f, nullptr, nullptr);
            };
            // A zero period must not reach the loop below, which would subtract nothing and never
            // end. In both branches a negative timer holds back the first pulse.
            if (!(type->period > 0.0f)) {
                // A period that is no positive number pulses once a step.
                if (volume->pulseTimer >= 0.0f) {
                    volume->pulseTimer = 0.0f;
                    pulse();
                }
            } else {
                // The remainder carries over: period 0.5 with the timer at 1.2 pulses twice and
                // leaves 0.2.
                while (type->period <= volume->pulseTimer) {
                    volume->pulseTimer -= type->period;
                    pulse();
                }
            }
        }
        volume->timeLeft -= dt;
        if (!(volume->timeLeft > 0.0f)) {
            // The area is looked up again by identity because a pulse may have changed the live
            // list, so its place in the copy says nothing about its place there.
            auto at = std::find_if(damageVolumes_.begin(), damageVolumes_.end(),
                                   [&](const u_RefPtr<wire_Object>& v) { return v.get() == entry.get(); });
            if (at != damageVolumes_.end()) damageVolumes_.erase(at);
        }
    }
}

// ---- area damage

int64_t tvx_Scene::boxDistanceSquared(const int32_t box[6], const int32_t point[3], int32_t closest[3]) {
    // The box holds three minima, then three maxima. For a box of 0 to 10 on each axis and the
    // point (13, 14, 5), the closest point is (10, 10, 5) and the result 9 + 16 = 25; a point
    // inside gives 0. The sum is 64-bit because squares of differences above 46340 overflow 32
    // bits.
    int64_t sum = 0;
    for (int k = 0; k < 3; ++k) {
        const int32_t c = std::clamp(point[k], box[k], std::max(box[k], box[k + 3]));
        closest[k] = c;
        const int64_t d = int64_t(point[k]) - c;
        sum += d * d;
    }
    return sum;
}

// The time grows with the square root of the damage. Damage 400 with factor 2 gives 40 seconds up
// to 45 degrees; at 180 degrees that shrinks to a quarter, 10, and is then capped at 7.
float tvx_Scene::blindSeconds(float h, float factor, float angle) {
    float value = std::sqrt(std::max(h, 0.0f)) * factor;
    if (angle > kQuarterTurn) {
        value *= kQuarterTurn / angle;
        if (angle > kHalfTurn && value > kLongestBlindFromBehind) value = kLongestBlindFromBehind;
    }
    return value;
}

// False means only an unusable centre or radius; true does not mean that anyone was hurt.
bool tvx_Scene::applyRadiusDamage(uint32_t mask, const vec3& centre, float radius, float health, float stamina,
                                  bool impact, wire_Object* source, float blindFactor, RadiusHitStep step,
                                  void* context) {
    if (!inRange(centre.x) || !inRange(centre.y) || !inRange(centre.z) || !inRange(radius) || radius < 0.0f)
        return false;
    qx_ScenePS* collision = collisionSystem();
    if (!collision) return true;
    int32_t query[6];
    for (int k = 0; k < 3; ++k) {
        query[k] = clampedTrunc(double(k == 0 ? centre.x : k == 1 ? centre.y : centre.z) - radius);
        query[k + 3] = clampedTrunc(double(query[k]) + std::trunc(2.0 * double(radius)));
    }
    // Only the upper x limit goes into the collecting call, so the loop below tests both limits on
    // all three axes. Boxes that merely touch count as meeting.
    std::vector<NBodyObject*> members(size_t(collision->memberCount()));
    members.resize(size_t(collision->collectObjectsUpTo(0, query[3], members.data(), int32_t(members.size()))));
    std::vector<qx_ModelBound*> candidates;
    for (NBodyObject* member : members) {
        if (!(member->category & kDamageableCategories)) continue;
        // The cast is unchecked: members in the damageable categories must be qx_ModelBound
        // objects.
        auto* bound = static_cast<qx_ModelBound*>(member);
        const int32_t* b = bound->integerBox();
        bool meets = true;
        for (int k = 0; k < 3; ++k) meets = meets && b[k] <= query[k + 3] && query[k] <= b[k + 3];
        if (meets) candidates.push_back(bound);
    }

    tvx_CombatPlayers* players = combatPlayers();
    // The source is a player; its live controller is credited.
    qx_BoundedController* attacker = nullptr;
    if (source && !source->isDead() && players) attacker = players->controllerOf(source);
    const float start[3] = {centre.x, centre.y, centre.z};
    auto seen = [&](qx_BoundedController* victim, const float to[3]) {
        RayCastResult result;
        return collision->castRay(result, start, to, kSightRayFlags, false, victim, blocksSight, nullptr);
    };

    for (qx_ModelBound* bound : candidates) {
        auto* victim = dynamic_cast<qx_BoundedController*>(bound->owner());
        if (!victim || victim->isDead()) continue;
        // Held while it is hurt: a hit may end it.
        u_RefPtr<qx_BoundedController> hold(victim);
        DamageRecord hit;
        hit.typeMask = mask;
        hit.attacker = attacker;
        const std::vector<qx_BoundedController::HitJoint> boxes = victim->hitJoints();
        // A victim without hit boxes takes a single hit, measured to its broad-phase box, and is
        // never pushed or blinded.
        if (boxes.empty()) {
            const int32_t p[3] = {clampedTrunc(centre.x), clampedTrunc(centre.y), clampedTrunc(centre.z)};
            int32_t closest[3];
            const float d = std::trunc(std::sqrt(double(boxDistanceSquared(bound->integerBox(), p, closest))));
            float scale = 0.0f;
            // Distances under one unit truncate to 0 and give full damage without a sight test.
            // Otherwise, at 50 units with radius 200 the scale is 0.75.
            if (d == 0.0f) {
                scale = 1.0f;
            } else if (d < radius) {
                const float to[3] = {float(closest[0]), float(closest[1]), float(closest[2])};
                if (seen(victim, to)) scale = 1.0f - d / radius;
            }
            if (scale <= 0.0f) continue;
            hit.amounts[0] = health * scale;
            hit.amounts[1] = stamina * scale;
            hit.position = centre;
            victim->takeDamage(&hit);
            continue;
        }
        // Damage is split evenly over the hit boxes, and those without a joint, out of range or
        // out of sight lose their part. With four boxes, radius 200 and health 80, a joint 100
        // units away takes 0.25 * 0.5 * 80 = 10.
        const float weight = 1.0f / float(boxes.size());
        float total = 0.0f;
        for (const qx_BoundedController::HitJoint& box : boxes) {
            if (!box.joint) continue;
            box.joint->updateWorld();
            vec3 at, ax, ay, az;
            box.joint->getWorldPosition(at);
            const float d = at.distance(centre);
            const float to[3] = {at.x, at.y, at.z};
            if (!(d < radius) || !seen(victim, to)) continue;
            const float share = weight * (1.0f - d / radius);
            const float h = share * health;
            total += h;
            box.joint->getWorldAxes(ax, ay, az);
            // Written row by row, so the joint's axes become the matrix columns.
            const mat3 rotation{{ax.x, ay.x, az.x, ax.y, ay.y, az.y, ax.z, ay.z, az.z}};
            Quaternion q;
            q.fromMatrix(rotation);
            // One record is reused for all the boxes, so each field that differs between them must
            // be set again before takeDamage.
            hit.amounts[0] = h;
            hit.amounts[1] = share * stamina;
            hit.position = at;
            hit.hitBound = victim->getBound(box.boundId);
            hit.part = box.boundId;
            hit.hasHitPose = true;
            hit.hitRotation = Quaternion{0, 0, 0, 1};
            hit.hitPosition = vec3{0, 0, 0};
            victim->takeDamage(&hit);
            if (step) step(context, victim, source, share, box.boundId, JointPose(q, at, 0, 0, 0));
            if (impact && players) players->recordHit(victim, centre, h);
            if (blindFactor != 0.0f && players && players->isRemoteHead(victim, box.boundId))
                players->sendBlindTime(victim, blindSeconds(h, blindFactor, players->angleToPoint(victim, centre)));
        }
        if (impact) {
            // The push runs from the blast centre to the middle of the victim's box, with three
            // times the damage summed over the boxes hit. The 64-bit sums keep large coordinates
            // from overflowing, and a zero length leaves no direction, hence no push.
            const int32_t* b = bound->integerBox();
            vec3 direction{float((int64_t(b[0]) + b[3]) / 2), float((int64_t(b[1]) + b[4]) / 2),
                           float((int64_t(b[2]) + b[5]) / 2)};
            direction = direction.sub(centre);
            const float length = direction.length();
            if (length != 0.0f) direction = direction.mulScalar(1.0f / length);
            victim->push(direction.mulScalar(total * 3.0f));
        }
    }
    return true;
}

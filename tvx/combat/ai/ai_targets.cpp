// The opponent's choices about the world around it: its target, the next
// waypoint of a patrol, its base patrol waypoint, a beacon to head for, the
// map entity in front of it, and the centre of a player's body.
#include <vector>

#include "tvx/combat/ai/tvx_ai_controller.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/random.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_type.h"
#include "tvx/models/model_version.h"
#include "tvx/models/typed_joint.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_model.h"
#include "tvx/scene/map_section.h"
#include "tvx/scene/ray_cast.h"
#include "tvx/scene/scene_collision.h"
#include "vorn2/script.h"

namespace {

// Without a game the draw is 0, and both users below then take their first entry.
float randomUnit() {
    qx_Game* game = qx_Game::getGame();
    return game ? randomUnitFloat(game->random()) : 0.0f;
}

// The view point of a beacon at p from an eye: level with the eye when p
// lies a little below it, else raised by the offset.
float beaconAimZ(const vec3& eye, const vec3& p, float offset) {
    // With the eye at z 100, a beacon at 40 lies 60 below and is viewed at 100. One at 0 lies
    // exactly 100 below, which the strict bound leaves out, so it is viewed at 0 plus the offset.
    // A beacon above the eye gives a negative value and takes the offset too.
    const float below = eye.z - p.z;
    return below >= 0.0f && below < 100.0f ? eye.z : p.z + offset;
}

// True means that the ray met nothing on its way; on false, useEntities reads what was struck from
// result. Callers pass their own controller as ignore, so that their own body does not stop the
// ray.
bool rayClear(qx_ScenePS* collision, const vec3& a, const vec3& b, uint32_t flags, const BoundOwner* ignore,
              RayCastResult& result) {
    const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
    return collision->castRay(result, from, to, flags, true, ignore, nullptr, nullptr);
}

}  // namespace

// Draws a target among the players of other teams, those in sight taking precedence over the rest.
// When nobody qualifies, the old target stays, subject to the check in refreshScriptValues.
void tvx_AIController::acquireTarget(bool visibleOnly) {
    tvx_Player* own = livePlayer();
    if (!own || !own->state()) return;
    tvx_Game* game = tvx_Game::get();
    const int32_t team = own->state()->team;
    std::vector<tvx_Player*> candidates;
    bool seen = false;
    if (game) {
        for (u_WeakPtr<wire_Object>& entry : game->players()) {
            if (!entry) continue;
            if (entry.isDead()) {
                // Emptying the slot instead of erasing it keeps the loop's iterators valid.
                entry.reset();
                continue;
            }
            if (entry->getTypeId() != tvx_Player::kClassId) continue;
            auto* p = static_cast<tvx_Player*>(entry.get());
            const tvx_PlayerVersion* v = p->state();
            if (!v || v->team == team || (v->cheats & tvx_Player::kGhost) || (v->flags & tvx_Player::kFlaggedDead))
                continue;
            // Half of this field of view is 90 degrees. The range is 2000 straight ahead and
            // shrinks evenly to 300 at the side, so at 45 degrees it is 1150.
            const bool visible = canSee(p, 3.14159265f, 2000.0f, 300.0f);
            // The first player in sight throws out the unseen ones gathered so far, and after that
            // only visible ones are added. With visibleOnly set, unseen players are not gathered
            // at all.
            if (visible && !seen) {
                seen = true;
                candidates.clear();
            }
            if (visible || (!seen && !visibleOnly)) candidates.push_back(p);
        }
    }
    // Each member with equal chance.
    for (size_t i = 0, k = candidates.size(); i < candidates.size(); ++i, --k) {
        if (randomUnit() <= 1.0f / float(k)) {
            target = u_WeakPtr<tvx_Player>(candidates[i]);
            break;
        }
    }
    refreshScriptValues();
}

qx_WaypointJoint* tvx_AIController::findWaypoint(const char* name) {
    qx_Model* m = liveSceneModel();
    ModelJoint* joint = m && name ? m->findJoint(name) : nullptr;
    return joint && joint->isJointType(qx_Joint::kWaypoint) ? dynamic_cast<qx_WaypointJoint*>(joint) : nullptr;
}

void tvx_AIController::goToWaypoint(const char* name) {
    if (qx_WaypointJoint* w = findWaypoint(name)) goTo(w->world().forward.position, -1.0f, 0.0f);
}

void tvx_AIController::setBasePatrolWaypoint(qx_WaypointJoint* waypoint) {
    basePatrolWaypoint = waypoint;
    qx_Model* owner = waypoint ? waypoint->owner() : nullptr;
    // Held through its model: once that is gone the waypoint is dropped.
    basePatrolWaypointOwner = u_WeakPtr<wire_Object>(owner);
    // A null waypoint leaves the stored name alone, so setBasePatrolWaypointByName keeps the name
    // it was given even when its lookup fails.
    if (owner) basePatrolWaypointName = waypoint->name().c_str();
}

void tvx_AIController::setBasePatrolWaypoint(ModelJoint* joint) {
    setBasePatrolWaypoint(dynamic_cast<qx_WaypointJoint*>(joint));
}

void tvx_AIController::setStartJoint(ModelJoint* joint) {
    spawnJoint = dynamic_cast<qx_Joint*>(joint);
    spawnJointOwner = u_WeakPtr<wire_Object>(spawnJoint ? spawnJoint->owner() : nullptr);
    // Without an owner nothing could tell when the joint goes away, so the raw pointer is not
    // kept.
    if (!spawnJointOwner) spawnJoint = nullptr;
}

void tvx_AIController::setBasePatrolWaypointByName(const char* name) {
    basePatrolWaypointName = name ? name : "";
    setBasePatrolWaypoint(findWaypoint(name));
}

qx_WaypointJoint* tvx_AIController::liveBasePatrolWaypoint() {
    // The raw pointer cannot show that its model is gone, so the owner link is asked before the
    // waypoint is handed out.
    if (basePatrolWaypoint && basePatrolWaypointOwner.isDead()) {
        basePatrolWaypoint = nullptr;
        basePatrolWaypointOwner.reset();
    }
    return basePatrolWaypoint;
}

qx_WaypointJoint* tvx_AIController::chooseNextWaypoint(qx_WaypointJoint* current, qx_WaypointJoint* previous) {
    if (!current) return nullptr;
    std::vector<qx_WaypointJoint*> links;
    for (int32_t i = 0; i < current->numLinks(); ++i) {
        auto* w = dynamic_cast<qx_WaypointJoint*>(current->getLink(i));
        if (w && w->owner()) links.push_back(w);
    }
    // A single link is returned even if it is the one just left, so a patrol can turn round at a
    // dead end.
    if (links.size() <= 1) return links.empty() ? nullptr : links[0];
    // There are at least two links here and at most one is removed, so the list cannot become
    // empty.
    for (auto it = links.begin(); it != links.end(); ++it)
        if (*it == previous) {
            links.erase(it);
            break;
        }
    // One draw for the whole walk: of three links the first is taken with
    // chance 1/3, the second 1/6, the third 1/2. Uneven, and kept so,
    // because recorded matches depend on it.
    const float r = randomUnit();
    for (size_t i = 0, k = links.size(); i < links.size(); ++i, --k)
        if (r < 1.0f / float(k)) return links[i];
    return nullptr;
}

void tvx_AIController::executeWaypoint(qx_WaypointJoint* waypoint, v_ScriptThread** thread) {
    if (!waypoint || !waypoint->functionName() || !thread) return;
    v_ScriptValue arg;
    arg.setObject(waypoint);
    v_ScriptKernel_callMethod(*thread, this, waypoint->functionName(), 1, &arg);
}

qx_Joint* tvx_AIController::findLinkedDummy(qx_Joint* joint) {
    if (!joint) return nullptr;
    for (int32_t i = 0; i < joint->numLinks(); ++i)
        if (qx_Joint* link = joint->getLink(i); link && link->getJointType() == qx_Joint::kPlain) return link;
    return nullptr;
}

// Looks for the nearest beacon in the distance range to which the eye has a clear ray. With a live
// target, beacons hidden from it go first, and hiddenOnly rules the visible ones out; without a
// target hiddenOnly does not change the choice.
qx_WaypointJoint* tvx_AIController::findBeacon(const char* name, float minDistance, float maxDistance,
                                                bool hiddenOnly, float heightOffset, qx_Joint* excluded) {
    qx_Scene* s = liveScene();
    tvx_PlayerController* pc = liveController();
    qx_ScenePS* collision = s ? s->collisionSystem() : nullptr;
    if (!collision || !pc) return nullptr;
    vec3 eye{0, 0, 0};
    pc->getCamPos(eye);
    std::vector<qx_WaypointJoint*> candidates;
    s->findWaypoints(candidates, name, eye, minDistance, maxDistance);
    qx_WaypointJoint* best = nullptr;
    float bestD = -1.0f;
    bool preferHidden = !hiddenOnly;
    tvx_Player* t = liveTarget();
    auto* tc = t ? dynamic_cast<tvx_PlayerController*>(t->controller.get()) : nullptr;
    if (tc && tc->isDead()) tc = nullptr;
    for (qx_WaypointJoint* j : candidates) {
        const vec3 p = j->world().forward.position;
        const float d = eye.distanceSquared(p);
        // Skipping by distance has to wait until a hidden beacon is found or demanded: before
        // that, a farther one may still be hidden and win.
        if (!preferHidden && best && d > bestD) continue;
        RayCastResult result;
        if (!rayClear(collision, eye, vec3{p.x, p.y, beaconAimZ(eye, p, heightOffset)}, 1u, pc, result)) continue;
        const bool nearer = !best || d < bestD;
        bool take;
        if (!tc) {
            take = nearer;
        } else {
            vec3 teye{0, 0, 0};
            tc->getCamPos(teye);
            RayCastResult seen;
            const bool visible =
                rayClear(collision, teye, vec3{p.x, p.y, beaconAimZ(teye, p, 100.0f)}, 0x20000001u, pc, seen);
            if (visible) {
                take = preferHidden && nearer;
            } else if (preferHidden) {
                // The first one hidden from the target wins over every
                // visible one, however near.
                take = j != excluded;
                // An excluded beacon must not end the preference, or the visible ones would be
                // shut out with no hidden one taken in their place.
                if (take) preferHidden = false;
            } else {
                take = nearer;
            }
        }
        if (take && j != excluded) {
            best = j;
            bestD = d;
        }
    }
    return best;
}

void tvx_AIController::useEntities() {
    tvx_PlayerController* pc = liveController();
    qx_Scene* s = liveScene();
    qx_ScenePS* collision = s ? s->collisionSystem() : nullptr;
    if (!pc || !collision) return;
    vec3 head;
    // Without a live body there is no head to look from.
    tvx_Player* p = livePlayer();
    qx_Model* m = p ? p->liveModel() : nullptr;
    if (!m) return;
    getJointWorldPos(p, kHeadJoint, head);
    // The view rotation applied to +y.
    vec3 forward;
    pc->getViewDirection(forward);
    const vec3 end = head.add(forward.mulScalar(64.0f));
    RayCastResult result;
    // A clear ray means that nothing lies within 64 units of the head, and a hit without a bound
    // has no owner to use.
    if (rayClear(collision, head, end, 0x20000001u, pc, result) || !result.bound) return;
    if (auto* entity = dynamic_cast<qx_MapEntityController*>(result.bound->owner())) entity->use(pc, 0, end.sub(head));
}

// Carries the centre of the model type's box into the world through the root joint. A dead player
// or a missing body gives the zero vector, which callers cannot tell from a real point there.
vec3 tvx_AIController::getCenteredOrigin(tvx_Player* p) {
    qx_Model* m = p && !p->isDead() ? p->liveModel() : nullptr;
    const qx_ModelType* type = m ? m->modelType() : nullptr;
    ModelJoint* root = m ? m->rootJoint() : nullptr;
    if (!type || !root) return vec3{0, 0, 0};
    const int32_t* box = type->record().box;
    // The division is between integers and cuts halves toward zero: bounds of 24 and -15 sum to 9
    // and give 4.
    const vec3 centre{float((box[1] + box[0]) / 2), float((box[3] + box[2]) / 2), float((box[5] + box[4]) / 2)};
    vec3 out;
    root->world().forward.apply(out, centre);
    return out;
}

// The opponent's life cycle, its frame, its sight test, joint lookup, aim
// and weapon management.
#include "tvx/combat/ai/tvx_ai_controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "tvx/combat/types/fire_mode.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/exact_cast.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/random.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_type.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_model.h"
#include "tvx/scene/ray_cast.h"
#include "tvx/scene/scene_collision.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/script.h"

namespace {

float randomUnit() {
    qx_Game* game = qx_Game::getGame();
    return game ? randomUnitFloat(game->random()) : 0.0f;
}

// A broken script is as final as a finished one: either way there is nothing left to terminate.
bool threadEnded(v_ScriptThread* t) {
    const int s = v_ScriptThread_getState(t);
    return s == V_SCRIPT_THREAD_FINISHED || s == V_SCRIPT_THREAD_BROKEN;
}

}  // namespace

// A null behaviour becomes an empty name in the constructor, and restart then starts no script.
u_RefPtr<wire_Object> makeAIController(tvx_PlayerController* controller, const char* behaviour) {
    if (!controller) return {};
    return u_RefPtr<wire_Object>::adopt(new tvx_AIController(controller, behaviour));
}

tvx_AIController::tvx_AIController(tvx_PlayerController* c, const char* name)
    : progressTime(gameClock().sample()), behaviourName(name ? name : "") {
    v_ScriptObject::table = &kScriptTable;
    // Has to be set before reset, which writes the aim accuracy through this link.
    controller = u_WeakPtr<tvx_PlayerController>(c);
    reset();
    tvx_PlayerController* pc = liveController();
    if (!pc) return;
    player = u_WeakPtr<tvx_Player>(pc->livePlayer());
    if (tvx_Player* p = livePlayer()) privatePlayer = u_WeakPtr<tvx_PrivatePlayer>(p->privatePlayer.get());
    // Set once: what the scripts store here outlives respawns.
    fireTime[0] = fireTime[1] = 0.0f;
    scriptState = 0;
    position = targetPos = investigatePos = vec3{0, 0, 0};
    target.reset();
    targetDistance = 0.0f;
    basePatrolWaypointName.clear();
    basePatrolWaypoint = nullptr;
    basePatrolWaypointOwner.reset();
    requestedState = 0;
    targetAngle_ = 0.0f;
    lookWhereMove = false;
    combatDistance = 1000.0f;
    minAttackDistance = 256.0f;
    spawnJoint = nullptr;
}

tvx_AIController::~tvx_AIController() { releaseThread(); }

// The member is cleared before the reference is dropped, so a second call, even one made during
// the drop, finds nothing to release. This does not stop a running script; finalize and restart
// terminate it first.
void tvx_AIController::releaseThread() {
    if (v_ScriptThread** t = std::exchange(scriptThread, nullptr)) u_Refcount_deref(*t);
}

void tvx_AIController::finalize() {
    controller.reset();
    // A brain the rules drop takes its player out of the world.
    if (tvx_Player* p = livePlayer()) p->destroy();
    // Cleared after the destroy call above, which finds the player through this link.
    player.reset();
    privatePlayer.reset();
    model.reset();
    scene.reset();
    sceneModel.reset();
    weaponType.reset();
    followedPlayer.reset();
    target.reset();
    basePatrolWaypointOwner.reset();
    basePatrolWaypoint = nullptr;
    if (scriptThread && !threadEnded(*scriptThread)) v_ScriptThread_terminate(*scriptThread, V_SCRIPT_THREAD_FINISHED);
    releaseThread();
    wire_Object::finalize();
}

const char* tvx_AIController::stateName(int32_t s) {
    // Indexed by the state's own value, so the order must match the enum from AI_IDLE to AI_CAMP.
    static const char* const names[] = {"AI_IDLE", "AI_PATROL", "AI_COMBAT", "AI_INVESTIGATE", "AI_FOLLOW", "AI_CAMP"};
    return s >= AI_IDLE && s <= AI_CAMP ? names[s] : "unknown state";
}

const char* tvx_AIController::moveStateName(int32_t s) {
    static const char* const names[] = {"AIM_MOVING", "AIM_FAILED_WAIT", "AIM_STUCK", "AIM_STOPPED"};
    return s >= AIM_MOVING && s <= AIM_STOPPED ? names[s] : "unknown state";
}

// ---- live links

tvx_PlayerController* tvx_AIController::liveController() {
    // The accessors down to liveTarget share this form: a weak link whose object has died is
    // emptied, and null comes back. Callers test the result and should ask again after a call that
    // may destroy the object.
    if (controller.isDead()) controller.reset();
    return controller.get();
}
tvx_Player* tvx_AIController::livePlayer() {
    if (player.isDead()) player.reset();
    return player.get();
}
tvx_PrivatePlayer* tvx_AIController::livePrivatePlayer() {
    if (privatePlayer.isDead()) privatePlayer.reset();
    return privatePlayer.get();
}
qx_Model* tvx_AIController::liveModel() {
    if (model.isDead()) model.reset();
    return model.get();
}
qx_Scene* tvx_AIController::liveScene() {
    if (scene.isDead()) scene.reset();
    return scene.get();
}
qx_Model* tvx_AIController::liveSceneModel() {
    if (sceneModel.isDead()) sceneModel.reset();
    return sceneModel.get();
}
tvx_Player* tvx_AIController::liveTarget() {
    if (target.isDead()) target.reset();
    return target.get();
}
v_ScriptThread* tvx_AIController::liveThread() {
    // An ended thread is let go at the first request, after which update stops refreshing the
    // script values.
    if (scriptThread && threadEnded(*scriptThread)) releaseThread();
    return scriptThread ? *scriptThread : nullptr;
}

// ---- life cycle

void tvx_AIController::reset() {
    // Serves both the constructor and restart. Without a scene it returns before it touches any
    // field.
    qx_Game* game = qx_Game::getGame();
    qx_Scene* current = game ? game->getScene() : nullptr;
    if (!current) {
        slog("^1AI: reset without a scene");
        return;
    }
    tvx_Game* tg = dynamic_cast<tvx_Game*>(game);
    // Settings 0 to 3 give an aim accuracy of 0, 0.25, 0.5 and 0.75. Values outside are clamped,
    // and a game of another class counts as 0.
    const int32_t difficulty = std::clamp(tg ? tg->settings().difficulty : 0, 0, 3);
    if (tvx_PlayerController* pc = liveController()) pc->aimAccuracy = float(difficulty) * 0.25f;
    goal = progressPos = position = vec3{0, 0, 0};
    progressTime = gameClock().sample();
    radius = 24;
    bboxMinZ = bboxMaxZ = 0;
    cruiseSpeed = runSpeed = walkSpeed = moveSpeed = arrivalSpeed = 0.0f;
    routeCursor = route.end();
    running = ignoreEnemy = false;
    weaponType.reset();
    state = AI_IDLE;
    moveState = AIM_STOPPED;
    followedPlayer.reset();
    target.reset();
    sceneModel = u_WeakPtr<qx_Model>(current->sceneModel());
    targetDistance = -1.0f;
    targetCheckTimer = 0.0f;
    thinkElapsed = 0.0f;
    weaponChangeTimer = 4.0f;
    weaponChangeChance = 0.0f;
    chaseTime = 10.0f;
    // A random phase, so that opponents made together think apart.
    thinkTimer = randomUnit() * 0.25f;
    releaseThread();
    positionBefore = previousPosition = secondaryPos = escapePoint = savedGoal = vec3{0, 0, 0};
    secondarySpeed = secondaryArrivalSpeed = 0.0f;
    secondaryPending = false;
}

void tvx_AIController::enterIdle() {
    setState(AI_IDLE);
    clearTarget();
    moveState = AIM_STOPPED;
}

// Takes size and speeds from the player's body, and the type's own speeds and weapon habits from
// the model link. restart sets that link first, or the second half would find nothing. Without a
// player type the values from reset stay.
void tvx_AIController::takeBodyValues() {
    tvx_Player* p = livePlayer();
    qx_Model* m = p ? p->liveModel() : nullptr;
    if (tvx_PlayerModelType* type = tvx_PlayerController::playerTypeOf(m)) {
        const ModelTypeRecord& r = type->record();
        radius = r.box[0];
        bboxMaxZ = r.box[4];
        bboxMinZ = r.box[5];
        runSpeed = float(type->run_speed);
        walkSpeed = float(type->walk_speed);
    }
    if (tvx_PlayerModelType* type = tvx_PlayerController::playerTypeOf(liveModel())) {
        typeWalkSpeed = float(type->walk_speed);
        typeRunSpeed = float(type->run_speed);
        weaponChangeChance = type->ai_weapon_change_chance;
        chaseTime = type->ai_chase_time;
    }
}

void tvx_AIController::restart() {
    if (scriptThread) {
        if (!threadEnded(*scriptThread)) v_ScriptThread_terminate(*scriptThread, V_SCRIPT_THREAD_FINISHED);
        releaseThread();
    }
    reset();
    tvx_Player* p = livePlayer();
    model = u_WeakPtr<qx_Model>(p ? p->liveModel() : nullptr);
    enterIdle();
    qx_Game* game = qx_Game::getGame();
    scene = u_WeakPtr<qx_Scene>(game ? game->getScene() : nullptr);
    sceneModel = u_WeakPtr<qx_Model>(liveScene() ? liveScene()->sceneModel() : nullptr);
    tvx_PlayerController* pc = liveController();
    // All four points start at the body, so that the first frames do not show a leap from the
    // origin that reset stored.
    if (qx_Model* body = pc ? pc->getModel() : nullptr; body && body->state())
        position = previousPosition = positionBefore = progressPos = body->state()->position;
    progressTime = gameClock().sample();
    takeBodyValues();
    if (behaviourName.empty()) return;
    scriptThread = v_ScriptKernel_newThread();
    if (!scriptThread) return;
    // A behaviour that cannot be called falls back to "default" on the same thread.
    if (callMethod(behaviourName.c_str(), 0, nullptr, scriptThread)) return;
    slog("Could not find function AI::%s - calling AI::default", behaviourName.c_str());
    if (!callMethod("default", 0, nullptr, scriptThread)) slog("Could not find function AI::default");
}

// ---- the frame

void tvx_AIController::applyFireTimers(float dt) {
    if (tvx_PlayerController* pc = liveController()) {
        // From the value before this frame's decrement: any positive time
        // presses for at least one frame.
        pc->aiFire[0] = fireTime[0] > 0.0f;
        pc->aiFire[1] = fireTime[1] > 0.0f;
    }
    // Floored at 0: with 0.02 left, a frame of 0.05 still presses, leaves 0 instead of -0.03, and
    // the next frame lets go.
    for (float& t : fireTime) {
        t -= dt;
        if (t < 0.0f) t = 0.0f;
    }
}

void tvx_AIController::update(float dt) {
    positionBefore = previousPosition;
    previousPosition = position;
    if (!livePlayer() || !liveSceneModel()) return;
    tvx_PlayerController* pc = liveController();
    if (!pc) return;
    qx_Model* m = pc->livePlayerModel();
    // The controller may have been given another body since the last frame, so the link is renewed
    // when it differs.
    if (m != model.get()) model = u_WeakPtr<qx_Model>(m);
    const qx_ModelVersion* body = m ? m->state() : nullptr;
    if (!body) return;
    position = body->position;
    // Raised by half the box height in whole units: a box from -24 to 32 spans 56 and adds 28.
    if (const qx_ModelType* type = bodyModelType(m)) position.z += float((type->record().box[4] - type->record().box[5]) / 2);
    applyFireTimers(dt);
    if (scriptThread) {
        if (liveThread()) refreshScriptValues();
    }
    if (!pc->livePlayer() || !livePrivatePlayer()) return;
    // Spaces the think passes 0.2 to 0.25 apart. The period is added, not assigned, so an
    // overshoot counts toward the next one. With frames of 0.05 and a draw of 0, a timer at -0.04
    // goes to 0.11, 0.06, 0.01 and -0.04, so the fourth frame thinks again.
    if (thinkTimer < 0.0f) thinkTimer += 0.2f + 0.05f * randomUnit();
    thinkTimer -= dt;
    targetCheckTimer -= dt;
    if (thinkTimer >= 0.0f) {
        thinkElapsed += dt;
    } else {
        thinkPass(dt);
        thinkElapsed = 0.0f;
    }
    updateWeapon(dt);
    switch (moveState) {
        case AIM_MOVING: updateMoving(dt); break;
        case AIM_STUCK: updateStuck(dt); break;
        // AIM_FAILED_WAIT has no case of its own and leaves the speed as it was.
        case AIM_STOPPED: moveSpeed = 0.0f; break;
        default: break;
    }
}

// The automatic searches test candidates against the reference player,
// which nothing sets, so they never find anyone: behaviour scripts pick
// their targets with "AI::acquireTarget". Kept in this form (the timers and
// the target update they drive) because recorded matches depend on it.
void tvx_AIController::thinkPass(float dt) {
    const bool searchable = !referencePlayer.isDead();
    if (liveTarget()) {
        if (targetCheckTimer <= 0.0f) targetCheckTimer = 2.5f;
    } else if (searchable) {
        targetCheckTimer = 2.5f;
    }
    if (liveTarget()) updateTargetInfo(dt + thinkElapsed);
}

void tvx_AIController::updateTargetInfo(float) {
    tvx_Player* t = liveTarget();
    if (!isValidTarget(t)) {
        clearTarget();
        return;
    }
    const vec3& at = t->liveModel()->state()->position;
    targetDistance = position.distance(at);
    weaponType = u_WeakPtr<tvx_WeaponModelType>(currentWeaponType());
}

// Asks only for another living player with a body. Team and ghost mode are tested in
// acquireTarget, at the moment of choice.
bool tvx_AIController::isValidTarget(tvx_Player* p) {
    if (!p || p->isDead() || p == livePlayer() || !p->state()) return false;
    if (p->state()->flags & tvx_Player::kFlaggedDead) return false;
    return p->liveModel() != nullptr;
}

void tvx_AIController::clearTarget() {
    // A dead target is left for the next check.
    if (!target.isDead()) target.reset();
    // A distance of -1 marks the lack of a target, and a negative timer makes the next check due
    // at once.
    targetDistance = -1.0f;
    targetCheckTimer = -1.0f;
}

bool tvx_AIController::isFollowing(tvx_Player* p) {
    return state == AI_FOLLOW && p && !followedPlayer.isDead() && followedPlayer.get() == p;
}

// Keeps the values for the scripts in step with both bodies. If either side has no body, the
// target is dropped and the other values stay as they last were.
void tvx_AIController::refreshScriptValues() {
    tvx_Player* t = liveTarget();
    auto* tc = t ? dynamic_cast<tvx_PlayerController*>(t->controller.get()) : nullptr;
    qx_Model* tm = tc && !tc->isDead() ? tc->livePlayerModel() : nullptr;
    tvx_PlayerController* pc = liveController();
    qx_Model* own = pc ? pc->livePlayerModel() : nullptr;
    if (!tm || !own || !tm->state() || !own->state()) {
        target.reset();
        return;
    }
    position = own->state()->position;
    targetPos = tm->state()->position;
    // Radians to degrees: a quarter turn of 1.5708 becomes 90.
    targetAngle_ = targetAngle(kSpineJoint) * 57.29577951308232f;
    targetDistance = position.distance(targetPos);
}

// With a null joint the angle is measured to targetPos as last refreshed. The result is -1 without
// a controller or when the joint cannot be found.
float tvx_AIController::targetAngle(const char* joint) {
    tvx_PlayerController* pc = liveController();
    if (!pc) return -1.0f;
    vec3 point = targetPos;
    if (joint && !getJointWorldPos(liveTarget(), joint, point)) return -1.0f;
    return pc->angleToPoint(point);
}

// False has two meanings for out: if only the joint is missing, it holds the body's position, but
// without a live body it is left untouched. canSee ignores the result and works with whatever is
// there, which is why it sets its points to zero first.
bool tvx_AIController::getJointWorldPos(tvx_Player* p, const char* name, vec3& out) {
    if (!p || p->isDead()) return false;
    qx_Model* m = p->liveModel();
    if (!m || !m->state()) return false;
    ModelJoint* joint = name ? findJoint(m, name) : nullptr;
    if (!joint) {
        slog("^1AI: could not find joint %s", name ? name : "");
        out = m->state()->position;
        return false;
    }
    out = joint->world().forward.position;
    return true;
}

ModelJoint* tvx_AIController::findJoint(qx_Model* m, const char* name) {
    // The addresses are compared first to spare a string compare when the constants themselves are
    // passed. The name must not be null.
    const int slot = name == kHeadJoint || std::strcmp(name, kHeadJoint) == 0     ? 0
                     : name == kSpineJoint || std::strcmp(name, kSpineJoint) == 0 ? 1
                                                                                   : -1;
    if (slot < 0) return m->findJoint(name);
    // Joints are remembered under the model's address and the count of deleted joints. Once that
    // count changes, older entries no longer match, so a pointer from before a deletion is not
    // handed out, even if a new model gets the same address.
    const uint64_t deletions = ModelJoint::deletions();
    KnownJoints* known = nullptr;
    for (KnownJoints& k : knownJoints_)
        if (k.model == m && k.deletions == deletions) known = &k;
    if (!known) {
        // Entries are overwritten in turn, the oldest first.
        known = &knownJoints_[nextKnown_];
        nextKnown_ = (nextKnown_ + 1) % int(std::size(knownJoints_));
        *known = KnownJoints{m, deletions, {nullptr, nullptr}};
    }
    // A joint that was not found stays null here and is searched for again on the next call.
    if (!known->joints[slot]) known->joints[slot] = m->findJoint(name);
    return known->joints[slot];
}

// Tests distance, then angle, then a ray between the two heads, so that the ray is cast only for
// players the cheaper tests let through. A missing scene, controller or collision system counts as
// not seen.
bool tvx_AIController::canSee(tvx_Player* p, float fov, float rangeCentre, float rangeEdge) {
    if (!p || p->isDead()) return false;
    qx_Scene* s = liveScene();
    tvx_PlayerController* pc = liveController();
    if (!s || !pc) return false;
    const float half = fov * 0.5f;
    vec3 eye{0, 0, 0}, aim{0, 0, 0};
    getJointWorldPos(livePlayer(), kHeadJoint, eye);
    getJointWorldPos(p, kHeadJoint, aim);
    const float dist = aim.distance(eye);
    // Without a field of view only the distance counts, and the division by half further down is
    // avoided.
    if (half == 0.0f) {
        if (dist > rangeCentre) return false;
    } else {
        // Past both ranges it is out of sight at any angle.
        if (dist > std::max(rangeCentre, rangeEdge)) return false;
        const float angle = pc->angleToPoint(aim);
        if (angle > half) return false;
        // The range runs evenly from the centre value to the edge value: with 2000, 300 and a half
        // angle of 90 degrees, a player at 60 degrees is seen up to about 867.
        if (dist > rangeCentre + (rangeEdge - rangeCentre) * (angle / half)) return false;
    }
    qx_ScenePS* collision = s->collisionSystem();
    if (!collision) return false;
    RayCastResult result;
    const float from[3] = {eye.x, eye.y, eye.z}, to[3] = {aim.x, aim.y, aim.z};
    // The ray ends at the target's head, so one that meets nothing has missed the target too and
    // counts as unseen. The first thing struck must belong to the target's controller; a wall in
    // between fails that test.
    if (collision->castRay(result, from, to, 0x20000003u, true, pc, nullptr, nullptr)) return false;
    auto* seen = exactFirstCast<tvx_PlayerController>(p->controller.get());
    return seen && !seen->isDead() && result.bound && result.bound->owner() == static_cast<BoundOwner*>(seen);
}

// Turns the view at once, along the line from the camera to the joint. If the joint cannot be
// found the view is left alone, although a substitute position was written.
void tvx_AIController::aimAt(tvx_Player* p, const char* joint) {
    tvx_PlayerController* pc = liveController();
    vec3 at;
    if (pc && getJointWorldPos(p, joint, at)) {
        vec3 cam{0, 0, 0};
        pc->getCamPos(cam);
        pc->setLookDirection(at.sub(cam));
    }
}

// ---- weapons

qx_ModelType* tvx_AIController::bodyModelType(qx_Model* m) {
    wire_Object* from = m ? m->type() : nullptr;
    if (!from) return nullptr;
    // The same address as a live type is the same type: the weak reference
    // keeps the memory of the one it holds.
    if (from != castFrom_.get()) {
        // The three cast fields change together: both type pointers belong to the object in
        // castFrom_, and updating one alone would pair a body with another body's type.
        castFrom_ = u_WeakPtr<wire_Object>(from);
        castModelType_ = m->modelType();
        castPlayerType_ = tvx_PlayerController::playerTypeOf(m);
    }
    return castModelType_;
}

// bodyModelType has to run first because it renews castPlayerType_; the field alone could still
// hold the type of an earlier body.
tvx_PlayerModelType* tvx_AIController::bodyType(qx_Model* m) { return bodyModelType(m) ? castPlayerType_ : nullptr; }

tvx_WeaponModelType* tvx_AIController::currentWeaponType() {
    tvx_PlayerController* pc = liveController();
    tvx_PlayerModelType* type = pc ? bodyType(pc->livePlayerModel()) : nullptr;
    return type ? type->getWeaponType(pc->getCurrentWeaponSlot()) : nullptr;
}

void tvx_AIController::updateWeapon(float dt) {
    if (tvx_WeaponModelType* current = currentWeaponType(); current != weaponType.get())
        weaponType = u_WeakPtr<tvx_WeaponModelType>(current);
    tvx_WeaponModelType* w = weaponType.isDead() ? nullptr : weaponType.get();
    if (!w) {
        weaponType.reset();
        return;
    }
    tvx_PlayerController* pc = liveController();
    tvx_PrivatePlayer* pp = pc ? pc->livePrivatePlayer() : nullptr;
    const int32_t slot = pc ? pc->getCurrentWeaponSlot() : -1;
    // A mode counts if it exists, is not defensive and has ammunition. Without a private player no
    // mode counts.
    auto usable = [&](int mode) {
        tvx_fireMode* fm = w->getFireMode(mode);
        return fm && fm->weapon_type != tvx_fireMode::kDefensive && pp && pp->hasAmmoFor(slot, mode);
    };
    if (!usable(0) && !usable(1)) {
        // A weapon with ammunition is tried first; only if there is none does the second call
        // settle for another weapon.
        if (pc && (pc->selectOtherWeaponWithAmmo() || pc->selectOtherWeapon(false, 0)))
            weaponType = u_WeakPtr<tvx_WeaponModelType>(currentWeaponType());
    } else {
        // The timer runs down only while the current weapon is usable. It is set back before the
        // draw, so a failed draw also waits 4 seconds: a chance of 0.25 means a change about every
        // 16 seconds on average.
        weaponChangeTimer -= dt;
        if (weaponChangeChance != 0.0f && weaponChangeTimer < 0.0f) {
            weaponChangeTimer = 4.0f;
            // The controller cannot be null here: a usable mode needs the private player, which
            // was reached through it.
            if (randomUnit() < weaponChangeChance && pc->selectOtherWeaponWithAmmo())
                weaponType = u_WeakPtr<tvx_WeaponModelType>(currentWeaponType());
        }
    }
    if (weaponType.isDead()) weaponType.reset();
}

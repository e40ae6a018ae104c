// The opponent's movement: routes over the navigation map, the speed ramp
// with its braking distance, corner cutting, side-stepping team-mates, the
// secondary position and the recovery of a body that stopped making
// progress. The body is never moved here: every frame queues movement
// orders on the player controller, which walks with a human's physics.
#include <cmath>
#include <cstdint>
#include <vector>

#include "tvx/combat/ai/tvx_ai_controller.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/mat3.h"
#include "tvx/framework/random.h"
#include "tvx/framework/tools.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_type.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/rules/server/rules_ai.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/navigation_map.h"

namespace {

constexpr float kTwoPi = 6.283185307179586f;

bool flyingOrClipping(tvx_Player* p) {
    return p && p->state() && (p->state()->cheats & (tvx_Player::kFly | tvx_Player::kNoclip));
}

double secondsSince(u_Time stamp) { return double(u_Time_diff(gameClock().sample(), stamp)) * gameClock().secondsPerTick; }

vec3 flatUnit(const vec3& v) {
    vec3 f{v.x, v.y, 0};
    f.normalize();
    return f;
}

NavMap* navigationOf(qx_Scene* s) { return s ? s->navigationMap() : nullptr; }

// Another player as the avoidance step sees it.
struct SeenPlayer {
    const tvx_Player* player;
    int32_t team;
    bool ghost;
    vec3 at;
};

// The players with a body, looked at once for all brains while the rules'
// pass holds its number (outside a pass, every time).
const std::vector<SeenPlayer>& playersSeen(tvx_Game& game) {
    static std::vector<SeenPlayer> seen;
    static uint64_t seenIn = 0;
    static const tvx_Game* seenOf = nullptr;
    const uint64_t pass = tvx_BrainsPass::current();
    if (pass != 0 && pass == seenIn && seenOf == &game) return seen;
    seenIn = pass;
    seenOf = &game;
    seen.clear();
    for (const u_WeakPtr<wire_Object>& entry : game.players()) {
        wire_Object* o = entry.isDead() ? nullptr : entry.get();
        if (!o || o->getTypeId() != tvx_Player::kClassId) continue;
        const tvx_PlayerVersion* v = static_cast<tvx_Player*>(o)->state();
        if (!v || v->model.isDead()) continue;
        const qx_ModelVersion* mv = v->model->state();
        if (!mv) continue;
        seen.push_back({static_cast<tvx_Player*>(o), v->team, (v->cheats & tvx_Player::kGhost) != 0, mv->position});
    }
    return seen;
}

}  // namespace

void tvx_AIController::appendRoutePoint(const vec3& point, void* context) {
    static_cast<std::list<vec3>*>(context)->push_back(point);
}

bool tvx_AIController::worldBoxCorner(vec3& out) {
    qx_Model* m = liveModel();
    const qx_ModelType* type = m ? m->modelType() : nullptr;
    ModelJoint* root = m ? m->rootJoint() : nullptr;
    if (!type || !root) return false;
    const ModelTypeRecord& r = type->record();
    root->world().forward.apply(out, vec3{float(r.box[1]), float(r.box[3]), float(r.box[5])});
    return true;
}

bool tvx_AIController::goTo(const vec3& dest, float speed, float arrival) {
    secondaryPending = false;
    goal = dest;
    tvx_PlayerController* pc = liveController();
    if (!pc) return false;
    const float cruise = speed == -1.0f ? runSpeed : speed;
    if (flyingOrClipping(livePlayer())) {
        // No route search for a body that flies or clips: straight at it.
        moveState = AIM_MOVING;
        progressTime = gameClock().sample();
        arrivalSpeed = arrival;
        cruiseSpeed = cruise;
        route.assign({position, goal});
        routeCursor = route.begin();
        return true;
    }
    qx_Scene* s = liveScene();
    if (!s) return false;
    qx_Model* body = pc->getModel();
    if (!body || body->isDead() || !body->modelType()) return false;
    vec3 start = position;
    worldBoxCorner(start);
    route.clear();
    routeCursor = route.end();
    const float s2 = pc->runSpeed * pc->getSpeedMultiplier();
    float climb = pc->gravity != 0.0f ? s2 * s2 / (pc->gravity * -2.0f) - 4.0f : 0.0f;
    if (climb < 0.0f) climb = 0.0f;
    NavMap* nav = navigationOf(s);
    if (!nav) return false;
    const bool found = nav->findRoute(start, goal, radius, bboxMaxZ - bboxMinZ, climb, appendRoutePoint, &route);
    routeCursor = route.begin();
    if (!found) return false;
    moveState = AIM_MOVING;
    progressTime = gameClock().sample();
    arrivalSpeed = arrival;
    cruiseSpeed = cruise;
    // Points at the feet become points at the body's origin.
    for (vec3& p : route) p.z -= float(bboxMinZ);
    pc->clearMoveTargets();
    return true;
}

void tvx_AIController::moveDirect(const vec3& dest, float speed, float arrival) {
    goal = dest;
    progressTime = gameClock().sample();
    arrivalSpeed = arrival;
    cruiseSpeed = speed == -1.0f ? runSpeed : speed;
    moveState = AIM_MOVING;
    route.assign({position, goal});
    routeCursor = route.begin();
}

void tvx_AIController::setSecondaryPos(const vec3& point, float speed, float arrival) {
    secondaryPending = true;
    secondarySpeed = speed <= 0.0f ? preferredSpeed() : speed;
    secondaryArrivalSpeed = arrival <= 0.0f ? 0.0f : arrival;
    secondaryPos = point;
}

bool tvx_AIController::hasReached(const vec3& a, const vec3& b) const {
    const float near = a.distanceSquared(position);
    if (near <= 16.0f) return true;
    if (a.distanceSquared(b) > near + 0.5f) return false;
    // The body passed through a between b and now.
    const float half = float(radius) + 1.0f;
    return a.x > b.x - half && a.x < b.x + half && a.y > b.y - half && a.y < b.y + half &&
           a.z > b.z + float(bboxMinZ) - 16.0f - 50.0f && a.z < b.z + float(bboxMaxZ) + 50.0f;
}

// Brakes when the goal lies within the braking distance (speed² / 400),
// else speeds up toward the cruise speed, both at 400 units/s².
void tvx_AIController::rampSpeed(float remaining, float dt) {
    const float brake = moveSpeed * moveSpeed * 0.0025f;
    if (remaining < brake) {
        moveSpeed = std::max(std::max(moveSpeed - 400.0f * dt, arrivalSpeed), 1.0f);
    } else if (moveSpeed < cruiseSpeed) {
        moveSpeed = std::min(moveSpeed + 400.0f * dt, cruiseSpeed);
    }
}

void tvx_AIController::updateMoving(float dt) {
    tvx_PlayerController* pc = liveController();
    if (!pc) return;
    const bool reached = hasReached(goal, positionBefore);
    tvx_Player* p = livePlayer();
    const bool dead = p && p->state() && (p->state()->flags & tvx_Player::kFlaggedDead);
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    const bool exhausted = pp && pp->isStaminaExhausted();
    if (reached || exhausted || dead) {
        if (!(secondaryPending && reached)) {
            moveState = AIM_STOPPED;
            return;
        }
        secondaryPending = false;
        vec3 from = position;
        worldBoxCorner(from);
        vec3 dir{secondaryPos.x - from.x, secondaryPos.y - from.y, secondaryPos.z + 0.375f - from.z};
        dir.normalize();
        const vec3 far = from.add(dir.mulScalar(250.0f));
        float frac = 0.0f;
        if (NavMap* nav = navigationOf(liveScene())) nav->clearFraction(position, far, radius, frac);
        moveDirect(from.add(far.sub(from).mulScalar(frac)), secondarySpeed, secondaryArrivalSpeed);
    }
    if (flyingOrClipping(p)) {
        rampSpeed(goal.distance(position), dt);
        pc->addMoveTarget(goal, dt, 0, moveSpeed);
        return;
    }
    if (routeCursor == route.end() || std::next(routeCursor) == route.end()) {
        // Past the last point; an armed secondary position starts from the
        // arrival test of a later frame.
        if (!secondaryPending) moveState = AIM_STOPPED;
        return;
    }
    const vec3 old = progressPos;
    if (position.distanceSquared(progressPos) > 0.25f) {
        progressPos = position;
        progressTime = gameClock().sample();
    } else if (secondsSince(progressTime) > 0.3 && dt < 0.3f) {
        // A single long frame never counts as stuck.
        progressPos = position;
        progressTime = gameClock().sample();
        beginStuckRecovery();
        return;
    }
    const auto next = std::next(routeCursor);
    if (position.z + 32.0f < std::min(routeCursor->z, next->z)) return;  // a lift or ledge it cannot take yet
    // The rest of the route, as far as the braking distance reaches.
    const float brake = moveSpeed * moveSpeed * 0.0025f;
    float remaining = 0.0f;
    vec3 from = position;
    for (auto it = next; it != route.end() && remaining < brake; ++it) {
        remaining += from.distance(*it);
        from = *it;
    }
    rampSpeed(remaining, dt);
    if (position.distance(goal) > 64.0f && avoidPlayers(dt, old)) return;
    queueMoveSteps(dt);
}

void tvx_AIController::queueMoveSteps(float dt) {
    tvx_PlayerController* pc = liveController();
    if (!pc) return;
    // Corner cutting: once the body swung past the bisector of the corner
    // at the next point, that point counts as passed.
    const vec3 up{0, 0, 1};
    for (;;) {
        auto a = std::next(routeCursor);
        if (a == route.end()) break;
        auto b = std::next(a);
        if (b == route.end() || std::fabs(routeCursor->z - a->z) > 16.0f) break;
        const vec3 u{routeCursor->x - a->x, routeCursor->y - a->y, 0}, v{b->x - a->x, b->y - a->y, 0},
            w{position.x - a->x, position.y - a->y, 0};
        float alpha = Tools::signedAngleAround(u, v, up);
        float beta = Tools::signedAngleAround(u, w, up);
        if (beta < 0.0f) {
            alpha = -alpha;
            beta = -beta;
        }
        if (alpha < 0.0f) alpha += kTwoPi;
        if (beta < alpha / 2.0f) break;
        routeCursor = a;
    }
    float t = dt;
    vec3 p = position, last = position;
    bool any = false;
    for (auto q = std::next(routeCursor); t > 0.0f && q != route.end(); ++q) {
        const vec3 flat{q->x, q->y, position.z};
        const float d = flat.distance(p);
        float stepTime;
        if (moveSpeed > 0.0f && t * moveSpeed >= d) {
            stepTime = d / moveSpeed;
            pc->addMoveTarget(flat, stepTime, 0, moveSpeed);
            routeCursor = q;
            p = last = flat;
        } else {
            vec3 dir = flat.sub(p);
            dir.normalize();
            last = p.add(dir.mulScalar(t * moveSpeed));
            pc->addMoveTarget(last, t, 0, moveSpeed);
            any = true;
            break;
        }
        any = true;
        t -= stepTime;
    }
    if (any && lookWhereMove) pc->setLookDirection(last.sub(position));
}

bool tvx_AIController::avoidPlayers(float dt, const vec3& old) {
    tvx_Game* game = tvx_Game::get();
    tvx_Player* own = livePlayer();
    tvx_PlayerController* pc = liveController();
    if (!game || !own || !own->state() || !pc || std::next(routeCursor) == route.end()) return false;
    const float step = dt * moveSpeed;
    const vec3 dir = flatUnit(std::next(routeCursor)->sub(position));
    const vec3 probe = position.add(dir.mulScalar(step));
    vec3 push = dir;
    bool found = false;
    const int32_t team = own->state()->team;
    for (const SeenPlayer& other : playersSeen(*game)) {
        if (other.player == own || (other.team != team && !other.ghost)) continue;
        const vec3& at = other.at;
        const float reach = float(radius) + 26.0f;
        if (std::fabs(probe.x - at.x) < reach && std::fabs(probe.y - at.y) < reach) {
            push = push.add(flatUnit(probe.sub(at)));
            found = true;
        }
    }
    if (!found) return false;
    push.normalize();
    if (push.dot(flatUnit(position.sub(old))) < 0.0f) return false;  // back the way it came
    const vec3 cand = position.add(push.mulScalar(step));
    float frac = 0.0f;
    if (NavMap* nav = navigationOf(liveScene())) nav->clearFraction(position, cand, radius, frac);
    if (frac * step <= 1.0f) return false;
    pc->addMoveTarget(cand, dt, 0, moveSpeed);
    return true;
}

void tvx_AIController::beginStuckRecovery() {
    if (moveState != AIM_STUCK && findEscapePoint()) {
        savedGoal = goal;
        moveDirect(escapePoint, preferredSpeed(), 0.0f);
        moveState = AIM_STUCK;
        return;
    }
    moveState = AIM_STOPPED;
}

bool tvx_AIController::findEscapePoint() {
    NavMap* nav = navigationOf(liveScene());
    tvx_Player* p = livePlayer();
    tvx_PlayerController* pc = liveController();
    qx_Model* m = liveModel();
    const qx_ModelType* type = m ? m->modelType() : nullptr;
    if (!nav || !p || !pc || !type) {
        moveState = AIM_STOPPED;
        return false;
    }
    qx_Game* game = qx_Game::getGame();
    for (int attempt = 0; attempt < 20; ++attempt) {
        const float angle = (game ? randomUnitFloat(game->random()) : 0.0f) * kTwoPi;
        vec3 o = getCenteredOrigin(p);
        o.z += float(type->record().box[5]);
        // Along the view, turned by the angle: the view direction less the
        // body's position would aim at the world's origin.
        vec3 v;
        pc->getViewDirection(v);
        v = flatUnit(v).mulScalar(128.0f);
        mat3 turn;
        turn.setAxisAngle(vec3{0, 0, 1}, angle);
        turn.transformInPlace(v);
        float frac = 0.0f;
        nav->clearFraction(o, o.add(v), radius, frac);
        if (v.mulScalar(frac).length() >= 68.0f) {
            escapePoint = o.add(v.mulScalar(frac));
            return true;
        }
    }
    return false;
}

void tvx_AIController::updateStuck(float dt) {
    updateMoving(dt);
    // The escape walk ends at its route's last point, which the steps reach
    // a frame or more before the arrival test (two frames behind) would see
    // the body there: either way the interrupted move is planned again.
    const bool walked = moveState == AIM_STOPPED && routeCursor != route.end() && std::next(routeCursor) == route.end();
    if (walked || hasReached(escapePoint, positionBefore)) goTo(savedGoal, -1.0f, 0.0f);
}

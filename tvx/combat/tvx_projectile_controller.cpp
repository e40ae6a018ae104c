/*
 * Flies a projectile and turns what it touches into damage, explosions and damage areas. setModel
 * copies the limits of the model's type and builds a box bound; updateMotion then runs the base
 * motion, works through the touches, advances age and checks for expiry. onTouch and resolveMove
 * put records in impacts, processInteractions empties that list and hands the nearest one to
 * handleImpact, and expire plays the last explosion before destroy. Damage and explosions can end
 * the projectile from inside a call, hence the weak self pointers and dead checks. destroy lets
 * the shooter go, so effects credited to it have to come first.
 */
#include "tvx/combat/tvx_projectile_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tvx/combat/tvx_combat_players.h"
#include "tvx/combat/tvx_damage_types.h"
#include "tvx/combat/tvx_explosion_type.h"
#include "tvx/combat/tvx_projectile_type.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/tools.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/framework/world_binding.h"
#include "tvx/models/character_model.h"
#include "tvx/models/collision_material.h"
#include "tvx/models/controller_scene.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_version.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/model_interaction.h"
#include "tvx/scene/scene_collision.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_saved_game.h"
#include "vorn2/wire_world.h"

namespace {

constexpr uint32_t kInteractsWith = 127;
// Lacks bit 16, the projectile's own kCategory, which 127 contains.
constexpr uint32_t kInteractsWithIgnoring = 5;
constexpr uint32_t kReportSticking = 5;
constexpr uint32_t kReportDetonating = 1;
constexpr uint32_t kImpactRayFlag = 0x20000000u;
// Start value for the nearest search in processInteractions; a distance has to be below it to be
// chosen, and a NaN distance fails that test too.
constexpr float kFarthest = 3.37e38f;
constexpr float kImpactReach = 128.0f;
constexpr uint16_t kNoJoint = 0xFFFF;

// Rounds to the nearest 1/8, ties upward: 1.3 gives floor(10.9) / 8 = 1.25, and -1.3 gives
// floor(-9.9) / 8 = -1.25.
float roundToEighth(float v) { return std::floor(8.0f * v + 0.5f) / 8.0f; }

bool isZero(const vec3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// The rotation whose y axis is n.
Quaternion facing(const vec3& n) {
    vec3 a, b;
    Tools::perpendicularAxes(n, a, b);
    // The axes a, n and b form the columns, so n has to have unit length for the matrix to be a
    // rotation; handleImpact normalizes it first.
    const mat3 m{{a.x, n.x, b.x, a.y, n.y, b.y, a.z, n.z, b.z}};
    Quaternion q;
    q.fromMatrix(m);
    return q;
}

// Limits the impact ray to the controller that was touched, so that something else in between
// doesn't supply the hit point. Of that owner's bounds it passes the ones with the touched bound's
// joint name and the ones with no joint name.
bool impactRayFilter(qx_ModelBound* bound, void* context) {
    auto* record = static_cast<tvx_ProjectileController::ImpactRecord*>(context);
    qx_ModelBound* hit = record->getHitBound();
    if (!hit) return true;
    if (!bound || bound->owner() != hit->owner()) return false;
    if (bound->nameOffset == kNoJoint) return true;
    return bound->nameOffset == hit->nameOffset;
}

}  // namespace

const Quaternion tvx_ProjectileController::kRestOrientation = [] {
    // The minus sign keeps the determinant at 1. With a plain 1 there the matrix would be a mirror
    // image, which no quaternion can express.
    const mat3 m{{1, 0, 0, 0, 0, 1, 0, -1, 0}};
    Quaternion q;
    q.fromMatrix(m);
    return q;
}();

// The record holds the controller by reference but the bound by plain pointer, so the bound has to
// be read through here: it counts as gone once its controller is dead.
qx_ModelBound* tvx_ProjectileController::ImpactRecord::getHitBound() const {
    return touched && !touched->isDead() ? ray.bound : nullptr;
}

// ---- construction

tvx_ProjectileController::tvx_ProjectileController(wire_Object* by, wire_Object* weapon, bool makeVersion)
    : qx_ModelController(false), source(weapon), shooter(by) {
    if (makeVersion && isBound()) finishConstruction(new tvx_ProjectileControllerVersion(this), false);
    // Kept last because constructObject sets both scales to 1; if it ran after this call, what the
    // shooter gives would be lost.
    applyOffensive(by, healthScale, staminaScale);
}

tvx_ProjectileController::tvx_ProjectileController(const char** cursor, const char* end, bool fromSave,
                                                   bool makeVersion)
    : qx_ModelController(cursor, end, fromSave, false) {
    bool read = streamRead();
    // The saved fields have to be taken off the cursor before the version is made, since the
    // version goes on reading from the same place.
    if (read && fromSave) read = readSaveFields(cursor, end);
    if (!makeVersion || !isBound()) return;
    // A stream that broke off gets no version object: null is passed on instead of a version built
    // from half-read fields.
    if (!read) {
        constructReceivedVersion(this, nullptr);
        return;
    }
    finishConstruction(fromSave ? new tvx_ProjectileControllerVersion(this, cursor, end)
                                : new tvx_ProjectileControllerVersion(this, 0.0f, cursor, end),
                       fromSave);
}

wire_Version* tvx_ProjectileController::cloneMainVersion() {
    wire_Version* main = getMainVersion();
    return main ? main->clone() : nullptr;
}

// Sets the values that hold until a model arrives. setModel replaces lifetime, bounciness and
// hitPoints with those of the type, while launchTime stays at half a second.
void tvx_ProjectileController::constructObject() {
    age = 0.0;
    lifetime = 5.0;
    bounciness = 0.0f;
    launching = true;
    stopped = false;
    launchTime = 0.5f;
    hitPoints = 0.0f;
    continuousTimer = 0.0f;
    healthScale = staminaScale = 1.0f;
    bounceCount = 0;
    creationFrame = frameCount();
    qx_ModelController::constructObject();
}

// Frame number of the projectile's own world, or of the game's world while it has none, or 0
// without either.
uint32_t tvx_ProjectileController::frameCount() {
    if (wire_World* world = getWorld()) return wire_World_getFrameCount(world->world());
    qx_Game* game = qx_Game::getGame();
    return game && game->world() ? wire_World_getFrameCount(game->world()) : 0;
}

void tvx_ProjectileController::finalize() {
    impacts.clear();
    shooter.reset();
    source.reset();
    type.reset();
    qx_ModelController::finalize();
}

void tvx_ProjectileController::destroy() {
    // Explosions and damage can lead back here while a destroy is under way; destroying_ makes the
    // inner call return at once.
    if (destroying_ || isDead() || wire_Object_isDestroyed_const(object())) return;
    destroying_ = true;
    shooter.reset();
    impacts.clear();
    qx_ModelController::destroy();
}

wire_Object* tvx_ProjectileController::liveShooter() {
    if (shooter && shooter.isDead()) shooter.reset();
    return shooter.get();
}

tvx_ProjectileModelType* tvx_ProjectileController::liveType() {
    if (type && type.isDead()) type.reset();
    return type.get();
}

// Null without a scene or with another kind of collision system. impactDistance then finds no
// point, so no touch can become an impact.
qx_ScenePS* tvx_ProjectileController::sceneCollision() {
    ControllerScene* scene = getScene();
    return scene ? dynamic_cast<qx_ScenePS*>(scene->collisionSystem()) : nullptr;
}

bool tvx_ProjectileController::isRemoteDetonation() {
    tvx_ProjectileModelType* t = liveType();
    return t && t->remoteDetonation;
}

// ---- the model and its bound

bool tvx_ProjectileController::setModel(qx_Model* model) {
    // The model it holds already (a loaded projectile's) keeps its flight.
    const bool same = model && model == getModel();
    if (!qx_ModelController::setModel(model)) return false;
    // Taking the model away keeps age, type and limits as they are.
    if (!model || same) return true;
    age = 0.0;
    launching = true;
    type = u_WeakPtr<tvx_ProjectileModelType>(dynamic_cast<tvx_ProjectileModelType*>(model->type()));
    tvx_ProjectileModelType* t = liveType();
    lifetime = t ? double(t->expireTime) : lifetime;
    // A sticking projectile gets bounciness 0 whatever its type says, because resolveMove takes 0
    // as the sign to stop at the contact.
    bounciness = !t || t->worldImpactResult == kImpactStick ? 0.0f : t->bounciness;
    hitPoints = t ? t->hitPoints : 0.0f;
    if (buildBound()) return true;
    // Without a bound the projectile could touch nothing, so the model is taken off again and the
    // caller sees a failure.
    qx_ModelController::setModel(nullptr);
    return false;
}

bool tvx_ProjectileController::buildBound() {
    qx_Model* model = getModel();
    if (!model || model->isDead() || !model->state()) return false;
    tvx_ProjectileModelType* t = liveType();
    const int32_t* box = t ? t->record().box : nullptr;  // max x, min x, max y, min y, max z, min z
    // Reorders the record into three minimums followed by three maximums; without a type the box
    // is a cube from -16 to 16.
    const float b[6] = {box ? float(box[1]) : -16.0f, box ? float(box[3]) : -16.0f, box ? float(box[5]) : -16.0f,
                        box ? float(box[0]) : 16.0f,  box ? float(box[2]) : 16.0f,  box ? float(box[4]) : 16.0f};
    std::vector<float> corners;
    // Each loop variable picks the minimum (0) or maximum (1) of its axis. For x=1, y=0, z=1 the
    // corner is b[3], b[1], b[5]: max x, min y, max z. The eight corners make 24 floats.
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 2; ++z) corners.insert(corners.end(), {b[3 * x], b[1 + 3 * y], b[2 + 3 * z]});
    const bool ignoring = t && t->playerImpactResult == kImpactIgnore;
    // Bouncing counts like sticking here; both report with mask 5, other results with mask 1.
    const bool sticking = t && (t->worldImpactResult == kImpactStick || t->worldImpactResult == kImpactBounce);
    const uint32_t report = sticking ? kReportSticking : kReportDetonating;
    // The report bits are always part of the interaction mask. With the present constants the
    // union changes nothing: 127 | 5 is 127 and 5 | 1 is 5.
    auto* bound = new qx_ModelIsotheticBound(corners, 0, kCategory,
                                             (ignoring ? kInteractsWithIgnoring : kInteractsWith) | report, report);
    bound->setOwner(this, true);
    const vec3 p = model->state()->position;
    BoundTransform place;
    const float at[3] = {roundToEighth(p.x), roundToEighth(p.y), roundToEighth(p.z)};
    place.setPosition(at);
    bound->setTransform(&place, true, false);
    // The old bound goes first, so the controller doesn't hold two. If the new one is refused it
    // still belongs to this method and is deleted here.
    removeBound();
    if (!setBound(bound)) {
        delete bound;
        return false;
    }
    return true;
}

// ---- motion

void tvx_ProjectileController::updateMotion() {
    // The base motion may end this object. The weak pointer can still be asked afterwards, whereas
    // members may no longer be read, so hold is tested before isDead().
    u_WeakPtr<tvx_ProjectileController> hold(this);
    const double dt = double(u_Time_diff(targetStepTime(), lastStepTime())) * gameClock().secondsPerTick;
    // Age at the start of the step. The launch test below uses it, so the shield against hitting
    // the shooter lasts through the step in which launchTime is reached.
    const double before = age;
    // A projectile loaded from a saved game takes its bound once its model
    // is back in the level.
    if (!bound() && getModel() && getModel()->scene()) buildBound();
    qx_ModelController::updateMotion();
    if (hold.isDead() || isDead()) return;
    processInteractions();
    if (isDead() || wire_Object_isDestroyed_const(object())) return;
    // With launchTime 0.5 and steps of 0.25, the step starting at 0.5 is still launching, as the
    // test is strict; the one starting at 0.75 clears the flag, after its touches have been
    // handled.
    if (launching && double(launchTime) < before) launching = false;
    // Has to come before stepContinuousExplosion, which compares its delay with the age at the end
    // of the step.
    age += dt;
    stepContinuousExplosion(dt);
    if (isDead() || wire_Object_isDestroyed_const(object())) return;
    qx_Model* model = getModel();
    if (!model || model->isDead()) return;
    tvx_ProjectileModelType* t = liveType();
    // Expiry by age or by bounces. A maxBounce of 0 sets no limit; with 3, the third bounce is
    // allowed and the step of the fourth expires the projectile.
    if (age > lifetime)
        expire(nullptr);
    else if (t && t->maxBounce != 0 && t->maxBounce < bounceCount)
        expire(nullptr);
}

void tvx_ProjectileController::stepContinuousExplosion(double dt) {
    qx_Model* model = getModel();
    tvx_ProjectileModelType* t = liveType();
    // The negated comparisons also turn away NaN, so a broken period or delay means no explosions.
    if (!model || model->isDead() || !t || !t->continuousExplosion || !(t->continuousExplosionPeriod >= 0.0f) ||
        !(double(t->continuousExplosionDelay) <= age))
        return;
    // Time counts only from the step that reaches the delay. With delay 1, period 0.5 and steps of
    // 0.25, the step ending at age 1 brings the timer to 0.25 and the one ending at 1.25 brings it
    // to 0.5 and fires.
    continuousTimer += float(dt);
    Quaternion q;
    vec3 p;
    model->getTransform(q, p);
    vec3 at;
    getCurrentPos(at);
    const JointPose frame(q, at, 0, 0, 0);
    // Period and explosion are copied out so that the loop doesn't go back to the type after an
    // explosion, which may have ended the projectile.
    const float period = t->continuousExplosionPeriod;
    u_RefPtr<tvx_ExplosionType> blast = t->continuousExplosion;
    if (period == 0.0f) {
        // A period of 0 explodes once a step.
        continuousTimer = 0.0f;
        blast->explode(frame, liveShooter(), healthScale, staminaScale);
        return;
    }
    // A long step catches up on missed explosions and carries the rest over: a timer of 1.2 with
    // period 0.5 explodes twice and keeps 0.2.
    while (period <= continuousTimer && !isDead()) {
        continuousTimer -= period;
        blast->explode(frame, liveShooter(), healthScale, staminaScale);
    }
}

// Decides what happens when the move runs into something: false when the projectile stops or can't
// bounce, true after a bounce.
bool tvx_ProjectileController::resolveMove(JointPose& frame, double span) {
    qx_Model* model = getModel();
    tvx_ProjectileModelType* t = liveType();
    if (!model || !model->state()) return false;
    if (bounciness == 0.0f) {
        // A sticking projectile plays its world explosion on contact and lives on; its lifetime
        // still decides when it expires.
        if (t && t->worldImpactResult == kImpactStick && t->worldImpactExplosion) {
            u_RefPtr<tvx_ExplosionType> blast = t->worldImpactExplosion;
            blast->explode(model->getFrame(), liveShooter(), healthScale, staminaScale);
        }
        model->state()->velocity.setZero();
        model->state()->acceleration.setZero();
        model->state()->resetMotion();
        // From here on handleImpact deals no direct or tracked damage, and a detonating projectile
        // expires in processInteractions if no impact can be used.
        stopped = true;
        // Queues the closest contact without the checks of onTouch. The contact's owner may not be
        // a bounded controller; the record then has no touched party and processInteractions skips
        // it, which leads to the expiry for stopped projectiles.
        if (t && t->worldImpactResult == kImpactDetonate)
            if (qx_ModelBound* own = bound())
                if (qx_ModelInteraction* contact = own->closestContact())
                    addImpact(contact->other(own),
                              dynamic_cast<qx_BoundedController*>(contact->other(own) ? contact->other(own)->owner()
                                                                                      : nullptr));
        return false;
    }
    if (!bounceOffContact(frame, span, bounciness, t ? t->record().randomBounce : 0.0f)) return false;
    // Counted only when there is a limit, so bounceCount doesn't grow for types with maxBounce 0.
    if (t && t->maxBounce != 0) ++bounceCount;
    model->onCollide();
    model->state()->resetMotion();
    return true;
}

// ---- touches

void tvx_ProjectileController::onInteraction(qx_ModelInteraction* interaction) {
    if (!interaction) return;
    // Asks for the hit mesh of the other party, whichever side of the pair it is on; the
    // projectile keeps its own box.
    if (interaction->a == bound())
        interaction->useHitMeshB();
    else
        interaction->useHitMeshA();
}

// Decides which touches may hurt. Whatever passes is only queued here; damage waits until
// processInteractions has compared all the touches of the step.
void tvx_ProjectileController::onTouch(qx_ModelInteraction* interaction) {
    if (!interaction || isDead() || wire_Object_isDestroyed_const(object())) return;
    qx_ModelBound* own = bound();
    qx_ModelBound* other = interaction->a == own ? interaction->b : interaction->a;
    auto* party = dynamic_cast<qx_BoundedController*>(other ? other->owner() : nullptr);
    if (!party) return;
    qx_Model* model = party->getModel();
    if (!model || model->isDead() || !model->state()) return;
    if (model->state()->state & qx_ModelVersion::kHidden) return;
    if (other->category == 0) return;
    tvx_ProjectileModelType* t = liveType();
    if (t && t->playerImpactResult == kImpactIgnore) return;
    tvx_CombatPlayers* players = combatPlayers();
    // Right after firing the projectile may still overlap the shooter's own model, so that touch
    // is dropped while launching holds.
    if (launching && liveShooter() && players && players->isOwnModel(shooter.get(), model)) return;
    // Characters that nothing can hurt, and stuck projectiles, are passed. A
    // player is hurt through its health, whatever its type's hit points.
    if (dynamic_cast<qx_CharacterModel*>(model))
        if (auto* character = dynamic_cast<qx_CharacterModelType*>(model->type())) {
            const bool player = players && players->playerOf(party);
            if (!player && character->hitPoints == -1.0f && !character->getDamageEffect(0xFFFFFFFFu)) return;
            auto* projectile = dynamic_cast<tvx_ProjectileModelType*>(character);
            // Goes by the touched projectile's type and not by its stopped flag, so a sticking
            // projectile still in flight is passed as well.
            if (projectile && projectile->worldImpactResult == kImpactStick) return;
        }
    // Projectiles of one shot share shooter and creation frame and fly through each other. Two
    // without a shooter, made in the same frame, match too.
    if (auto* fellow = dynamic_cast<tvx_ProjectileController*>(party))
        if (fellow->shooter.get() == shooter.get() && fellow->creationFrame == creationFrame) return;
    addImpact(other, party);
}

void tvx_ProjectileController::addImpact(qx_ModelBound* hit, qx_BoundedController* touched) {
    auto record = std::make_unique<ImpactRecord>();
    record->ray.bound = hit;
    record->touched = u_RefPtr<qx_BoundedController>(touched);
    // The place is noted now because the projectile can move on before the record is handled;
    // impactDistance takes the difference as the direction of flight.
    getCurrentPos(record->touchPosition);
    impacts.push_back(std::move(record));
}

void tvx_ProjectileController::processInteractions() {
    qx_ModelController::processInteractions();
    if (isDead() || wire_Object_isDestroyed_const(object())) return;
    u_WeakPtr<tvx_ProjectileController> hold(this);
    std::vector<std::unique_ptr<ImpactRecord>> records;
    // The records move to a local list because destroy clears impacts. Without the swap, an expiry
    // inside handleImpact would free the record it is working on.
    records.swap(impacts);
    qx_Model* model = getModel();
    if (model && !model->isDead()) {
        ImpactRecord* best = nullptr;
        float nearest = kFarthest;
        for (auto& record : records) {
            if (!record->touched || record->touched->isDead()) continue;
            const float d = impactDistance(*record);
            // -1 marks a record without a hit point and can't be mistaken for a squared distance.
            // On a tie the earlier record stays. The losing records are dropped, so one step has
            // at most one impact.
            if (d != -1.0f && d < nearest) {
                nearest = d;
                best = record.get();
            }
        }
        tvx_ProjectileModelType* t = liveType();
        if (best)
            handleImpact(*best);
        else if (stopped && t && t->worldImpactResult == kImpactDetonate)
            expire(nullptr);
    }
    records.clear();
}

// Finds where the projectile meets the touched bound by casting a ray along its direction of
// flight. Fills in the record's normal, point, bound and face for handleImpact.
float tvx_ProjectileController::impactDistance(ImpactRecord& record) {
    qx_ModelBound* hit = record.getHitBound();
    if (!hit) return -1.0f;
    vec3 a, b, c;
    record.touched->getLastPos(a);
    record.touched->getCurrentPos(b);
    getCurrentPos(c);
    const vec3 p = record.touchPosition;
    // The direction is the way flown since the touch. If that is zero, the next choices are the
    // touched party's motion reversed, the line from it to the projectile, the y axis of the
    // model's root joint and finally the world's y axis.
    vec3 d = c.sub(p);
    if (isZero(d)) d = a.sub(b);
    if (isZero(d)) d = c.sub(b);
    if (isZero(d)) {
        vec3 x, y, z;
        qx_Model* model = getModel();
        if (model && model->rootJoint()) {
            model->rootJoint()->getWorldAxes(x, y, z);
            d = y;
        } else {
            d = vec3{0, 1, 0};
        }
    }
    const float length = d.length();
    if (!(length > 0.0f)) return -1.0f;
    const vec3 unit = d.mulScalar(1.0f / length);
    for (int k = 0; k < 3; ++k) record.ray.hit.normal[k] = -(&unit.x)[k];
    record.ray.hit.d = 1.0f;
    const float moved = a.distance(b);
    const vec3 farEnd = p.add(unit.mulScalar(kImpactReach));
    // The ray starts further back by the distance the touched party moved, since it may have
    // passed the touch point. With the touch at the origin, flight along x and a move of 10, the
    // ray runs from x = -10 to x = 128.
    const vec3 nearEnd = p.sub(unit.mulScalar(moved));
    qx_ScenePS* collision = sceneCollision();
    if (!collision) return -1.0f;
    const float from[3] = {nearEnd.x, nearEnd.y, nearEnd.z}, to[3] = {farEnd.x, farEnd.y, farEnd.z};
    RayCastResult result;
    vec3 point;
    // castRay returns false when something is in the way. Only this branch sets face, so an impact
    // found through a corner has no material.
    if (!collision->castRay(result, from, to, hit->category | kImpactRayFlag, true, this, impactRayFilter, &record)) {
        point = vec3{result.hit.point[0], result.hit.point[1], result.hit.point[2]};
        if (result.bound) record.ray.bound = result.bound;
        record.face = result.material;
    } else {
        // Nothing on the way: the bound's corner nearest to the projectile.
        if (hit->vertexCount() == 0 || !record.touched->findJointByNameIndex(hit)) return -1.0f;
        const float* v = hit->worldVertices();
        float best = std::numeric_limits<float>::max();
        for (int i = 0; i < hit->vertexCount(); ++i) {
            const vec3 corner{v[3 * i], v[3 * i + 1], v[3 * i + 2]};
            const float e = corner.distanceSquared(c);
            if (e < best) {
                best = e;
                point = corner;
            }
        }
    }
    // The hit point a unit short of the surface, on the near side.
    const vec3 back = point.sub(unit);
    for (int k = 0; k < 3; ++k) record.ray.hit.point[k] = (&back.x)[k];
    // Measured from the start of the ray. In the example above, a surface at x = 50 puts the point
    // at 49, which is 59 from the start and gives 3481.
    return back.distanceSquared(nearEnd);
}

// ---- impacts

void tvx_ProjectileController::handleImpact(ImpactRecord& record) {
    u_WeakPtr<tvx_ProjectileController> hold(this);
    tvx_ProjectileModelType* t = liveType();
    if (!t) return;
    // The controller holds its type only weakly; this reference keeps t valid to the end, even if
    // the damage destroys the projectile and its model.
    u_RefPtr<tvx_ProjectileModelType> keep(t);
    qx_Model* model = getModel();
    vec3 here;
    getCurrentPos(here);
    const vec3 point{record.ray.hit.point[0], record.ray.hit.point[1], record.ray.hit.point[2]};
    vec3 n{record.ray.hit.normal[0], record.ray.hit.normal[1], record.ray.hit.normal[2]};
    if (const float length = n.length(); length != 0.0f) n = n.mulScalar(1.0f / length);
    // The stored normal points against the flight, so this turns it along the flight. The test
    // below then makes it point away from the projectile: at x = 40 with the point at 49 it stays
    // +x, while at x = 60, past the point, it becomes -x.
    n = n.mulScalar(-1.0f);
    const vec3 toHere = here.sub(point);
    if (!isZero(toHere) && toHere.dot(n) > 0.0f) n = n.mulScalar(-1.0f);
    Quaternion q{0, 0, 0, 1};
    if (t->orientEffectToModel && model) {
        vec3 p;
        model->getTransform(q, p);
    } else {
        q = facing(n);
    }
    const JointPose frame(q, point, 0, 0, 0);
    qx_BoundedController* touched = record.touched.get();
    qx_ModelBound* hitBound = record.getHitBound();
    tvx_CombatPlayers* players = combatPlayers();
    wire_Object* victim = players && touched ? players->playerOf(touched) : nullptr;

    if (!stopped && touched) {
        // A party with hit joints takes direct damage only through a live bound; one without them
        // can be hurt with no bound at all.
        if (hitBound || touched->hitJoints().empty()) {
            DamageRecord hit;
            hit.typeMask = t->impactDamageTypeMask;
            hit.amounts[0] = float(t->impactDamage) * healthScale;
            hit.amounts[1] = float(t->impactStamina) * staminaScale;
            hit.position = here;
            hit.hitBound = hitBound;
            hit.hasHitPose = false;
            hit.attacker = liveShooter() && players ? players->controllerOf(shooter.get()) : nullptr;
            touched->takeDamage(&hit);
            if (victim && t->impactNotify && !touched->isDead()) {
                players->recordHit(touched, here, float(t->impactDamage) * healthScale);
                // The push follows the flight and has three times the unscaled damage as its
                // length: 20 damage gives 60. It goes to living players only, and only if
                // setLength succeeds.
                vec3 push = model && model->state() ? model->state()->velocity : vec3{0, 0, 0};
                if (Tools::setLength(push, float(t->impactDamage) * 3.0f)) touched->push(push);
            }
        }
        if (victim && t->trackedDamage && !t->trackedDamage->isDead())
            t->trackedDamage->inflict(victim, liveShooter(), frame, hitBound && hitBound->index >= 0 ? hitBound->index : -1);
    }
    // The damage may have come back and ended this projectile, so its members are off limits until
    // hold has been asked.
    if (hold.isDead() || isDead()) return;

    qx_CollisionMat* material =
        record.face >= 0 && touched && hitBound ? touched->getBoundMaterial(hitBound, record.face) : nullptr;
    qx_Model* touchedModel = touched ? touched->getModel() : nullptr;
    if (touchedModel && dynamic_cast<qx_CharacterModelType*>(touchedModel->type())) {
        // The area credits the shooter even once an expiry has let it go.
        u_WeakPtr<wire_Object> by(liveShooter());
        if (u_RefPtr<tvx_ExplosionType> blast = t->playerImpactExplosion)
            blast->explode(frame, liveShooter(), healthScale, staminaScale);
        else
            expire(&frame);
        if (u_RefPtr<tvx_DamageVolumeType> area = t->playerDamageVolume)
            area->spawnVolume(frame, by.isDead() ? nullptr : by.get());
    } else if (!material || !material->absorbsProjectiles()) {
        // The area comes before the explosion or expiry, because expire ends in destroy, which
        // drops the shooter the area is credited to. A material that absorbs projectiles skips
        // this whole branch and the projectile just disappears.
        if (u_RefPtr<tvx_DamageVolumeType> area = t->damageVolume) area->spawnVolume(frame, liveShooter());
        if (u_RefPtr<tvx_ExplosionType> blast = t->worldImpactExplosion)
            blast->explode(frame, liveShooter(), healthScale, staminaScale);
        else
            expire(&frame);
    }
    // Needed after the branches that only exploded or did nothing; expire has already destroyed
    // the projectile.
    if (!hold.isDead() && !isDead() && !wire_Object_isDestroyed_const(object())) destroy();
}

void tvx_ProjectileController::expire(const JointPose* given) {
    u_WeakPtr<tvx_ProjectileController> hold(this);
    tvx_ProjectileModelType* t = liveType();
    if (!t || !t->projectileExpireExplosion) {
        // Without an expire explosion the projectile goes silently and leaves no area.
        destroy();
        return;
    }
    u_RefPtr<tvx_ProjectileModelType> keep(t);
    JointPose frame(Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}, 0, 0, 0);
    if (given) {
        frame = *given;
    } else {
        getCurrentPos(frame.position);
        qx_Model* model = getModel();
        if (model && model->state()) {
            vec3 p;
            // A projectile that can't bounce or is still moving takes its model's rotation. A
            // bouncing one at rest lies flat and leaves its damage area here; an impact passes its
            // own frame and never gets this far, so its area isn't spawned twice.
            if (bounciness == 0.0f || !isZero(model->state()->velocity)) {
                model->getTransform(frame.q, p);
            } else {
                frame.q = kRestOrientation;
                if (u_RefPtr<tvx_DamageVolumeType> area = t->damageVolume) area->spawnVolume(frame, liveShooter());
            }
        }
    }
    if (hold.isDead() || isDead()) return;
    u_RefPtr<tvx_ExplosionType> blast = t->projectileExpireExplosion;
    blast->explode(frame, liveShooter(), healthScale, staminaScale);
    if (!hold.isDead() && !isDead()) destroy();
}

void tvx_ProjectileController::takeDamage(const DamageRecord* damage) {
    tvx_ProjectileModelType* t = liveType();
    // A projectile that starts with 0 hit points can't be shot down, and one already below zero
    // ignores further hits.
    if (!damage || !t || !(hitPoints > 0.0f)) return;
    hitPoints -= t->getDamageAdjust(damage->typeMask) * damage->amounts[0];
    // Being shot down only brings the expiry forward; updateMotion carries it out. At age 2 with
    // explosionDelay 0.5, a lifetime of 5 becomes 2.5, and the minimum keeps an earlier end.
    if (hitPoints < 0.0f) lifetime = std::min(lifetime, age + double(t->explosionDelay));
}

// Brings the expiry forward like a fatal hit but without regard to hit points, and leaves the
// damage area at once instead of at the explosion. The area is credited to the shooter; the killer
// passed in isn't used.
void tvx_ProjectileController::kill(wire_Object*) {
    tvx_ProjectileModelType* t = liveType();
    if (!t) return;
    lifetime = std::min(lifetime, age + double(t->explosionDelay));
    if (u_RefPtr<tvx_DamageVolumeType> area = t->damageVolume) {
        JointPose frame(Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}, 0, 0, 0);
        getCurrentPos(frame.position);
        vec3 p;
        if (qx_Model* model = getModel()) model->getTransform(frame.q, p);
        area->spawnVolume(frame, liveShooter());
    }
}

// ---- saved games

bool tvx_ProjectileController::readSaveFields(const char** cursor, const char* end) {
    uint8_t launch = 0, stop = 0;
    wire_Object* weapon = nullptr;
    // Must read in the order in which _saveSerialize writes. If the stream runs short, the fields
    // read so far keep their new values, but the flags and source stay as they were.
    if (!readDouble(cursor, end, age) || !readDouble(cursor, end, lifetime) || !readFloat(cursor, end, bounciness) ||
        !readU8(cursor, end, launch) || !readU8(cursor, end, stop) || !readFloat(cursor, end, launchTime) ||
        !readFloat(cursor, end, hitPoints) || !readFloat(cursor, end, continuousTimer) ||
        !readFloat(cursor, end, healthScale) || !readFloat(cursor, end, staminaScale) ||
        !readSignedVarint32(cursor, end, bounceCount) || !readObjectRef(cursor, end, weapon))
        return false;
    launching = launch != 0;
    stopped = stop != 0;
    source = u_WeakPtr<wire_Object>(weapon);
    return true;
}

int tvx_ProjectileController::_saveFixupCount() { return qx_ModelController::_saveFixupCount() + 1; }

int tvx_ProjectileController::_saveSerializeLength() {
    // 42 is two doubles (16), six floats (24) and two flag bytes (2); the last 4 are the reference
    // to source, which also accounts for the one extra fixup. Any change to _saveSerialize has to
    // be made here too.
    return qx_ModelController::_saveSerializeLength() + 42 + signedVarint32Size(bounceCount) + 4;
}

bool tvx_ProjectileController::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_ModelController::_saveSerialize(cursor, fixups)) return false;
    writeDouble(cursor, age);
    writeDouble(cursor, lifetime);
    writeFloat(cursor, bounciness);
    writeU8(cursor, launching ? 1 : 0);
    writeU8(cursor, stopped ? 1 : 0);
    writeFloat(cursor, launchTime);
    writeFloat(cursor, hitPoints);
    writeFloat(cursor, continuousTimer);
    writeFloat(cursor, healthScale);
    writeFloat(cursor, staminaScale);
    writeSignedVarint32(cursor, bounceCount);
    writeObjectRef(cursor, fixups, source.isDead() ? nullptr : source.get());
    return true;
}

void tvx_ProjectileController::postSave(wire_SavedGame* saver) {
    qx_ModelController::postSave(saver);
    if (!saver) return;
    // Saves the number of frames since creation, because the frame counter may stand elsewhere
    // after loading.
    writeSavedVarInt(saver, int32_t(frameCount() - creationFrame));
    wire_GameSaver(*saver).writePointer(liveShooter());
}

bool tvx_ProjectileController::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_ModelController::postLoad(loader, phase)) return false;
    if (phase != 1 || !loader) return true;
    // Made at frame 1000 and saved at 1030, the projectile stores 30; loaded at frame 200 it gets
    // 170. If the result wraps below zero, the equality test in onTouch still works.
    creationFrame = frameCount() - uint32_t(readSavedVarInt(loader));
    shooter = u_WeakPtr<wire_Object>(wire_GameLoader(*loader).readObjectPointer().get());
    qx_Model* model = getModel();
    // The type is set directly and not through setModel, which could restart age and launching and
    // replace the loaded limits.
    type = u_WeakPtr<tvx_ProjectileModelType>(model ? dynamic_cast<tvx_ProjectileModelType*>(model->type()) : nullptr);
    // If the model isn't in a scene yet, updateMotion builds the bound later.
    if (model && model->scene()) buildBound();
    return true;
}

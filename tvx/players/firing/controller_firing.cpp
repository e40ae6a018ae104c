// Firing a weapon: the trigger machine of each fire mode on the machine that
// owns the controller (which only counts shots on a client), the server's
// execution of a client's counted shots paced by the fire period, the five
// kinds of shot, reloading, weapon changes and the zoom of a client's view.
#include <algorithm>
#include <cmath>

#include "tvx/combat/tvx_damage_types.h"
#include "tvx/combat/tvx_projectile_controller.h"
#include "tvx/combat/tvx_projectile_type.h"
#include "tvx/combat/types/fire_mode.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/effects/effect.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/random.h"
#include "tvx/framework/tools.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/collision_material.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/server/tvx_rules.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/map_section.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/ray_cast.h"
#include "tvx/scene/scene_collision.h"
#include "tvx/scene/scene_controller.h"
#include "tvx/framework/world_binding.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_world.h"

namespace {

// What a shot's ray meets: the level and every moving body.
constexpr uint32_t kShotRayFlags = 0x2000007f;
constexpr uint32_t kCharacterBoundKind = 8;
// An impact's effect is placed this far off the surface along its normal, so that it does not
// start inside the wall.
constexpr float kImpactBackOff = 0.125f;
constexpr float kImpactPush = 3.0f;
constexpr float kShotHeardRadius = 1000.0f;
// In radians, about 30 degrees: the jitter at an aimAccuracy of 0. It shrinks in step with
// accuracy, so 0.9 leaves about 0.052.
constexpr float kMaxAimJitter = 0.5236f;
// This and the reload time below stand in when there is no player model to ask for its animation
// times.
constexpr float kSwitchSeconds = 0.4f;
constexpr float kReloadSeconds = 1.0f;
constexpr float kLongPress = 0.5f;
constexpr float kNoWeaponZoom = 30.0f;
// The zoomed field of view stays short of a straight angle, where tan
// has no value.
constexpr float kMaxFov = 179.0f;
// A projectile type's track options that take on the shooter's velocity
// along the launch's forward, right and up axes.
constexpr uint32_t kForwardVelocity = 0x2000, kRightVelocity = 0x4000, kUpVelocity = 0x8000;

bool onServer() {
    tvx_Game* game = tvx_Game::get();
    return game && game->isServer();
}

bool onClient() {
    tvx_Game* game = tvx_Game::get();
    return game && game->isClient();
}

// The second column of the rotation matrix, since forward is +y here: the identity rotation (0, 0,
// 0, 1) gives (0, 1, 0).
vec3 forwardOf(const Quaternion& q) {
    return vec3{2 * (q.x * q.y - q.w * q.z), 1 - 2 * (q.z * q.z + q.x * q.x), 2 * (q.y * q.z + q.w * q.x)};
}

// Returns a reference into the version, so a caller that increments it changes the state itself.
uint8_t& fireCountOf(tvx_PlayerControllerVersion& v, int32_t m) { return m == 0 ? v.fireCount0 : v.fireCount1; }

float seconds(int32_t milliseconds) { return float(milliseconds) * 0.001f; }

// What a shot's ray may stop at: a body whose model shows, not the
// shooter's own, and of a character only one that can be hurt or shows
// hits.
struct RayContext {
    tvx_PlayerController* shooter;
};

// True lets the bound stop the ray, false lets the ray pass through. A bound without a model
// controller as owner, such as plain level geometry, stops it at once.
bool shotRayFilter(qx_ModelBound* bound, void* context) {
    auto* ctx = static_cast<RayContext*>(context);
    auto* owner = bound ? dynamic_cast<qx_ModelController*>(bound->owner()) : nullptr;
    if (!owner) return true;
    qx_Model* model = owner->getModel();
    if (!model || !model->state() || (model->state()->state & qx_ModelVersion::kHidden)) return false;
    if (owner == ctx->shooter) return false;
    auto* pm = dynamic_cast<tvx_PlayerModel*>(ctx->shooter->livePlayerModel());
    // The held weapon has a model of its own, so excluding the shooter's controller alone would
    // let the gun block its own shots.
    if (pm && !pm->weaponModel.isDead() && pm->weaponModel.get() == model) return false;
    if (bound->category == kCharacterBoundKind) {
        auto* type = dynamic_cast<qx_CharacterModelType*>(model->modelType());
        if (!type || !(type->hitPoints > 0.0f || type->getDamageEffect(~0u))) return false;
    }
    return true;
}

// A world pose relative to the joint's frame.
JointPose relativeTo(ModelJoint& joint, const JointPose& world) {
    // Uses the joint's stored inverse: the position goes through the whole reverse transform, the
    // rotation is the product of the reverse rotation and the world rotation. The other fields of
    // the pose are copied as they are.
    const Transform& r = joint.world().reverse;
    JointPose out = world;
    r.apply(out.position, world.position);
    mat3 w, local;
    world.q.toMatrix(w);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            local.m[3 * i + k] = r.rotation.m[3 * i] * w.m[k] + r.rotation.m[3 * i + 1] * w.m[3 + k] +
                                 r.rotation.m[3 * i + 2] * w.m[6 + k];
    out.q.fromMatrix(local);
    return out;
}

// The rotation whose +z is the normal.
Quaternion facingNormal(const vec3& n) {
    // The normal becomes the third column as it stands, so it must have unit length; castOneRay
    // sees to that before calling.
    vec3 a, b;
    Tools::perpendicularAxes(n, a, b);
    mat3 m;
    m.setColumns(a, b, n);
    Quaternion q;
    q.fromMatrix(m);
    return q;
}

}  // namespace

// ---- queries

std::vector<u_RefPtr<tvx_ProjectileController>> tvx_PlayerController::ownDetonatable() {
    // Collects references before anything is done to the projectiles, so that a caller may kill
    // them without disturbing the walk over the world's objects.
    std::vector<u_RefPtr<tvx_ProjectileController>> mine;
    tvx_Player* p = livePlayer();
    // The world of the level the player fires in.
    tvx_Scene* scene = p ? p->getScene() : nullptr;
    wire_World* world = scene && scene->game() ? scene->game() : getWorld();
    if (!world || !p) return mine;
    for (unsigned i = wire_World_objectsBegin(world->world()); i < wire_World_objectsEnd(world->world());
         i = wire_World_objectsNext(world->world(), i)) {
        auto* shot = dynamic_cast<tvx_ProjectileController*>(world->getObject(i));
        if (shot && !shot->isDead() && shot->shooter.get() == p && shot->isRemoteDetonation()) mine.emplace_back(shot);
    }
    return mine;
}

tvx_WeaponModelType* tvx_PlayerController::currentWeaponType() {
    tvx_PlayerModelType* type = playerType();
    const int32_t slot = getCurrentWeaponSlot();
    return type && slot >= 0 ? type->getWeaponType(slot) : nullptr;
}

// Power-ups that speed firing shorten the period on both sides.
float tvx_PlayerController::firePeriod(const tvx_fireMode&, float milliseconds) {
    // A multiplier that is zero, negative or not finite counts as 1, which keeps the division
    // below valid. A period of 500 ms at a multiplier of 2 gives 0.25 seconds.
    tvx_Player* p = livePlayer();
    const float rate = p && std::isfinite(p->fireRateMul) && p->fireRateMul > 0.0f ? p->fireRateMul : 1.0f;
    return milliseconds * 0.001f / rate;
}

// fire relies on this check: once it returns true, the weapon type and the mode's fire settings
// both exist and can be used without further tests.
bool tvx_PlayerController::validateFire(int32_t mode) {
    tvx_WeaponModelType* w = livePlayerModel() ? currentWeaponType() : nullptr;
    if (!w) return false;
    if (mode != 0 && mode != 1) return false;
    if (w->getFireMode(mode)) return true;
    tvx_Player* p = livePlayer();
    slog("%s: Invalid Fire: Invalid mode", p && p->state() ? p->state()->name.c_str() : "");
    return false;
}

// Holstering, unholstering and reloading all run on these two timers, so either one above zero
// keeps the weapon from firing, reloading and zooming.
bool tvx_PlayerController::isWeaponIdle() { return switchTimer <= 0.0f && reloadTimer <= 0.0f; }

bool tvx_PlayerController::isWeaponReady() { return currentWeaponType() && isWeaponIdle(); }

// ---- one shot

void tvx_PlayerController::fire(int32_t mode) {
    if (!livePlayerModel()) return;
    if (isPausedFlag()) {
        tvx_Game* game = tvx_Game::get();
        if (game && game->settings().verbose) slog("tvx_PlayerController::fire Player frozen, can't fire");
        return;
    }
    if (!validateFire(mode)) return;
    tvx_WeaponModelType* w = currentWeaponType();
    tvx_fireMode* f = w->getFireMode(mode);
    // Remembered so that findModeToReload tries the mode last used first.
    lastFireMode = mode;
    // Held while the shot lands: it may end the shooter.
    u_RefPtr<tvx_PlayerController> hold(this);
    switch (f->weapon_type) {
        case tvx_fireMode::kProjectile: launchProjectile(w, mode); break;
        case tvx_fireMode::kRay: fireRays(w, mode); break;
        case tvx_fireMode::kDefensive: fireDefensive(w, mode); break;
        case tvx_fireMode::kNone: break;
        // Only a secondary mode detonates; a primary one fires rays.
        case tvx_fireMode::kDetonator:
            if (mode == 0)
                fireRays(w, mode);
            else
                fireDetonator(w, mode);
            break;
        default: break;
    }
    // Computer opponents near a human's shot hear it.
    tvx_Player* p = livePlayer();
    tvx_Game* game = tvx_Game::get();
    tvx_Rules* rules = game ? game->getRules() : nullptr;
    qx_Model* model = getModel();
    if (rules && p && p->ai.isDead() && model && model->state())
        rules->notifyShotFired(model->state()->position, kShotHeardRadius);
}

// Makes the shot's projectiles one by one, each with its own jittered direction, clear launch
// point, velocity and controller. Ammunition is checked once at the start and used once at the
// end.
void tvx_PlayerController::launchProjectile(tvx_WeaponModelType* w, int32_t mode) {
    tvx_fireMode* f = w->getFireMode(mode);
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    const int32_t slot = getCurrentWeaponSlot();
    auto* type = f ? dynamic_cast<tvx_ProjectileModelType*>(f->projectileType()) : nullptr;
    tvx_Player* shooter = livePlayer();
    tvx_Scene* scene = shooter ? shooter->getScene() : nullptr;
    if (!pp || !type || !scene || !pp->hasAmmoFor(slot, mode)) return;
    const double charge = chargeTime[mode];
    vec3 eye;
    float yaw = 0, pitch = 0;
    serverShotOrigin(eye, yaw, pitch);
    // A computer player on the server aims precisely already.
    if (movementMode != kComputerPlayer) computeAim(yaw, pitch, mode);
    // The inaccuracy of the player and the weapon's own spread add up; a perfect accuracy of 1
    // leaves just the weapon's spread.
    const float spread = (1.0f - aimAccuracy) * kMaxAimJitter + f->weapon_ray_spread;
    float speed = f->weapon_projectile_velocity;
    // When the two velocities differ, the speed runs from the first at no charge to the second at
    // full charge.
    if (f->weapon_projectile_velocity2 != speed)
        speed = Tools::remap(float(charge), 0, seconds(f->chargeup_time), speed, f->weapon_projectile_velocity2, true);
    vec3 shooterVelocity = velocity;
    const uint32_t bits = type->flags();
    int made = 0;
    const int count = std::clamp<int>(f->weapon_ray_number, 0, tvx_fireMode::kMaxRays);
    for (int i = 0; i < count; ++i) {
        Quaternion rotation;
        jitterAim(rotation, yaw, pitch, spread);
        vec3 at;
        getFirePosition(at, mode);
        // getFirePosition builds on the recorded eye, while the shot may start from another eye
        // that the server put in its place. Taking the recorded eye off and adding the accepted
        // one keeps the gun's offset: with recorded height 60, launch height 55 and accepted
        // height 64, the shot starts at 59. Without a launch joint the offset is zero and it
        // starts at the eye.
        at = at.sub(state()->queue.eyePosition).add(eye);
        // Pulls the launch point back to the eye when the level lies between them, so a gun poking
        // through a wall does not fire from behind it.
        launchPointClear(eye, at);
        u_RefPtr<qx_Model> model = scene->newModelAt(type, JointPose(rotation, at, 0, 0, 0));
        if (!model || !model->state()) continue;
        // In the level at once, not when the world next takes new objects:
        // its bound goes into the level's collision as it is launched.
        scene->addModel(model.get());
        mat3 axes;
        rotation.toMatrix(axes);
        // Column 1 of the rotation is forward, column 0 right and column 2 up, the order used
        // again in the axis table below.
        vec3 v = axes.column(1).mulScalar(speed);
        const uint32_t all = kForwardVelocity | kRightVelocity | kUpVelocity;
        // With all three options the whole velocity is added directly, which equals the sum of its
        // parts along the three axes.
        if ((bits & all) == all) {
            v = v.add(shooterVelocity);
        } else {
            const int axis[3] = {1, 0, 2};
            const uint32_t bit[3] = {kForwardVelocity, kRightVelocity, kUpVelocity};
            for (int k = 0; k < 3; ++k)
                if (bits & bit[k]) {
                    // Adds just the part of the shooter's velocity that lies along this axis. With
                    // the forward option alone, a shooter running forward at 300 turns a speed of
                    // 1000 into 1300, while a sidestep adds nothing.
                    const vec3 a = axes.column(axis[k]);
                    v = v.add(a.mulScalar(shooterVelocity.dot(a)));
                }
        }
        model->state()->velocity = v;
        model->state()->resetMotion();
        auto controller = u_RefPtr<tvx_ProjectileController>::adopt(new tvx_ProjectileController(shooter, w, true));
        // A controller that cannot take the model leaves both useless, so both are destroyed and
        // this projectile is not counted as made.
        if (!controller->setModel(model.get())) {
            model->destroy();
            controller->destroy();
            continue;
        }
        // On a client the model and its controller are marked as not synchronized, so they stay
        // this machine's own objects.
        if (onClient()) {
            wire_Object_setNonSynchronized(model->object());
            wire_Object_setNonSynchronized(controller->object());
        }
        if (qx_Game* game = scene->game()) game->giveObject(u_RefPtr<wire_Object>(controller.get()));
        // Launched a twentieth of a second ago: one step takes it clear of
        // the gun.
        controller->setLastStepTime(gameClock().sample() - u_Time(std::llround(0.05 * gameClock().ticksPerSecond)));
        controller->updateMotion();
        model->state()->resetMotion();
        ++made;
    }
    // One shot uses ammunition once, however many projectiles it made, and none when not one could
    // be made.
    if (made > 0) pp->consumeAmmo(slot, mode);
}

// Works out origin, direction and damage once, then lets castOneRay scatter each ray around that
// shared direction. As in launchProjectile, the launch offset is carried over to the accepted eye.
void tvx_PlayerController::fireRays(tvx_WeaponModelType* w, int32_t mode) {
    tvx_fireMode* f = w->getFireMode(mode);
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    const int32_t slot = getCurrentWeaponSlot();
    if (!f || !pp || !state()) return;
    const double charge = chargeTime[mode];
    vec3 eye;
    float yaw = state()->queue.viewYaw, pitch = state()->queue.viewPitch;
    serverShotOrigin(eye, yaw, pitch);
    Quaternion rotation;
    // The player's inaccuracy turns the whole bundle of rays together; the weapon's own spread is
    // applied later, to each ray by itself.
    jitterAim(rotation, yaw, pitch, (1.0f - aimAccuracy) * kMaxAimJitter);
    const vec3 direction = forwardOf(rotation);
    vec3 origin;
    getFirePosition(origin, mode);
    origin = origin.sub(state()->queue.eyePosition).add(eye);
    launchPointClear(eye, origin);
    float damage = f->weapon_ray_damage;
    // Charge scales ray damage as it scales a projectile's speed, from the first value at no
    // charge to the second at full charge.
    if (damage != f->weapon_ray_damage2)
        damage = Tools::remap(float(charge), 0, seconds(f->chargeup_time), damage, f->weapon_ray_damage2, true);
    if (!pp->hasAmmoFor(slot, mode)) return;
    // Held while the rays land: a hit may end the shooter.
    u_RefPtr<tvx_PlayerController> hold(this);
    const int count = std::clamp<int>(f->weapon_ray_number, 0, tvx_fireMode::kMaxRays);
    // Stops early when a ray has ended the shooter, for example by harm that came back to him.
    for (int i = 0; i < count && !isDead(); ++i)
        castOneRay(origin, direction, f->weapon_ray_length, f->weapon_ray_spread, damage, f->weapon_ray_stamina, f);
    if (auto* effect = dynamic_cast<qx_EffectType*>(f->collision_effect.get())) effect->flushSpawnRequests();
    // The private player is fetched again, because the rays may have removed it since the first
    // look.
    if (!isDead() && (pp = livePrivatePlayer())) pp->consumeAmmo(slot, mode);
}

// Follows one ray with up to attempts_per_ray tries, each scattered anew, and applies the first
// one that counts. A hit on the level counts on the last try alone; a hit on a model counts at
// once. A setting of zero tries does nothing.
void tvx_PlayerController::castOneRay(const vec3& origin, const vec3& direction, float length, float spread,
                                      float damage, float stamina, tvx_fireMode* f) {
    tvx_Player* shooter = livePlayer();
    tvx_Scene* scene = shooter ? shooter->getScene() : nullptr;
    qx_ScenePS* collision = scene ? scene->collisionSystem() : nullptr;
    qx_Game* game = qx_Game::getGame();
    if (!collision || !game || !std::isfinite(length)) return;
    const int attempts = std::min<int>(f->attempts_per_ray, tvx_fireMode::kMaxRays);
    // The two world axes across the ray's main direction.
    const float d[3] = {std::fabs(direction.x), std::fabs(direction.y), std::fabs(direction.z)};
    // Picks the axis on which the direction is longest, x winning ties and then y. For (0.2, 0.9,
    // 0.1) that is y, so the end point is scattered along z and x.
    const int main = d[0] >= d[1] && d[0] >= d[2] ? 0 : d[1] >= d[2] ? 1 : 2;
    const int across[2] = {(main + 1) % 3, (main + 2) % 3};
    RayContext context{this};
    for (int attempt = 0; attempt < attempts; ++attempt) {
        vec3 end = origin.add(direction.mulScalar(length));
        for (int a : across) {
            // The random number less a half gives an offset of at most half of length times spread
            // either way: a length of 1000 and a spread of 0.1 move the end by up to 50 on each
            // axis.
            const float r = randomUnitFloat(game->random());
            (&end.x)[a] += (r - 0.5f) * length * spread;
        }
        RayCastResult result;
        const float from[3] = {origin.x, origin.y, origin.z}, to[3] = {end.x, end.y, end.z};
        // castRay returns true when nothing was in the way, so this try has missed and the next
        // one begins.
        if (collision->castRay(result, from, to, kShotRayFlags, true, this, shotRayFilter, &context)) continue;
        const vec3 point{result.hit.point[0], result.hit.point[1], result.hit.point[2]};
        vec3 n{result.hit.normal[0], result.hit.normal[1], result.hit.normal[2]};
        // A normal without length cannot be scaled, so the reverse of the shot's direction takes
        // its place. The next line turns a normal that points away from the shooter, so that the
        // back-off below leads out of the surface.
        if (!Tools::setLength(n, 1.0f)) n = direction.mulScalar(-1.0f);
        if (n.dot(direction) > 0) n = n.mulScalar(-1.0f);
        JointPose impact(Quaternion{0, 0, 0, 1}, point.add(n.mulScalar(kImpactBackOff)), 0, 0, 0);
        if (f->orient_effect_to_aim)
            jitterPreciseAim(impact.q, 0.0f);
        else
            impact.q = facingNormal(n);
        auto* hit = result.bound ? dynamic_cast<qx_BoundedController*>(result.bound->owner()) : nullptr;
        // A bound without a controller, the scene's own controller and map entities all count as
        // level. They take damage without the shooter's modifiers and get no push.
        const bool level = !hit || dynamic_cast<qx_SceneController*>(hit) || dynamic_cast<qx_MapEntityController*>(hit);
        auto* target = level ? nullptr : dynamic_cast<qx_ModelController*>(hit);
        // Earlier tries that meet the level are thrown away: a ray gets
        // every try to find a character.
        if ((level && attempt + 1 < attempts) || (!level && !target)) continue;
        DamageRecord record;
        record.typeMask = f->damage_type;
        record.amounts[0] = damage;
        record.amounts[1] = stamina;
        record.position = point;
        record.attacker = this;
        record.hitBound = result.bound;
        // When the bound belongs to a joint, the impact is also stored relative to that joint, so
        // it can be placed again after the model has moved.
        ModelJoint* joint = hit ? hit->findJointByNameIndex(result.bound) : nullptr;
        if (joint) {
            const JointPose local = relativeTo(*joint, impact);
            record.hasHitPose = true;
            record.hitRotation = local.q;
            record.hitPosition = local.position;
        }
        if (auto* effect = dynamic_cast<qx_EffectType*>(f->collision_effect.get()))
            effect->spawnAt(impact, true, nullptr, false);
        // Keeps the struck controller alive through its own damage, since it is used again
        // afterwards for its material, tracked damage or push.
        u_RefPtr<qx_BoundedController> held(hit);
        if (level) {
            if (hit) hit->takeDamage(&record);
            auto* volume = dynamic_cast<tvx_DamageVolumeType*>(f->damageVolumeType());
            qx_CollisionMat* material = hit && result.bound ? hit->getBoundMaterial(result.bound, result.material) : nullptr;
            // The lingering volume is left on level hits alone, and not where the material absorbs
            // projectiles.
            if (volume && !(material && material->absorbsProjectiles())) volume->spawnVolume(impact, shooter);
            return;
        }
        // Changes the amounts in the record itself, so the hit report, the damage and the push
        // below all use the scaled values.
        if (shooter) shooter->applyOffensiveModifiers(record.amounts[0], record.amounts[1]);
        if (auto* victim = dynamic_cast<tvx_PlayerController*>(target)) {
            if (f->impact_notify)
                if (tvx_PrivatePlayer* pp = victim->livePrivatePlayer()) pp->recordHit(origin, record.amounts[0]);
            victim->takeDamage(&record);
            auto* tracked = dynamic_cast<tvx_TrackedDamageType*>(f->trackedDamageType());
            // Damage over time is given just to a victim who outlived the direct hit. The joint's
            // name offset tells where it struck, -1 that no joint was found.
            if (tracked && !victim->isDead())
                if (tvx_Player* p = victim->livePlayer())
                    tracked->inflict(p, shooter, impact, joint ? int32_t(result.bound->nameOffset) : -1);
        } else {
            target->takeDamage(&record);
        }
        if (f->impact_notify && !target->isDead()) {
            // Pushes along the scattered ray rather than the aimed direction, with a length of
            // three times the damage: 20 damage gives a push of 60.
            vec3 push = end.sub(origin);
            if (Tools::setLength(push, record.amounts[0] * kImpactPush)) target->push(push);
        }
        return;
    }
}

// Uses up ammunition and does nothing else; no ray or projectile comes from here.
void tvx_PlayerController::fireDefensive(tvx_WeaponModelType* w, int32_t mode) {
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    const int32_t slot = getCurrentWeaponSlot();
    if (pp && w->getFireMode(mode) && pp->hasAmmoFor(slot, mode)) pp->consumeAmmo(slot, mode);
}

bool tvx_PlayerController::hasDetonatableProjectiles() {
    return !ownDetonatable().empty();
}

void tvx_PlayerController::fireDetonator(tvx_WeaponModelType* w, int32_t) {
    // A timer other than zero means a detonation is already counting down, so further presses are
    // ignored. A weapon with no delay detonates at once; otherwise catchUpRemoteFire runs the
    // timer down and sets the projectiles off.
    if (!livePlayer() || detonationTimer != 0.0f) return;
    if (w->detonation_time == 0.0f) {
        detonateOwnProjectiles(w);
        return;
    }
    if (!hasDetonatableProjectiles()) return;
    detonationTimer = w->detonation_time;
    auto* effect = dynamic_cast<qx_EffectType*>(w->detonation_effect.get());
    qx_Model* model = getModel();
    if (effect && model) detonationEffect = u_RefPtr<wire_Object>(effect->spawnAtJoint(model, 0, false, nullptr, false));
}

void tvx_PlayerController::detonateOwnProjectiles(tvx_WeaponModelType*) {
    detonationEffect = nullptr;
    for (auto& p : ownDetonatable())
        if (!p->isDead()) p->kill(nullptr);
}

void tvx_PlayerController::abortDetonation(tvx_WeaponModelType* w) {
    detonationTimer = 0.0f;
    detonationEffect = nullptr;
    auto* effect = w ? dynamic_cast<qx_EffectType*>(w->detonation_aborted_effect.get()) : nullptr;
    if (qx_Model* model = getModel(); effect && model) effect->spawnAtJoint(model, 0, true, nullptr, false);
}

// ---- weapon changes and reloading

void tvx_PlayerController::changeWeapon(int32_t slot) {
    // Everything below reads the old slot for its holster time and its weapon type, so
    // currentWeaponSlot is set as the last step.
    if (slot == currentWeaponSlot) return;
    tvx_PlayerModelType* type = playerType();
    tvx_WeaponModelType* old = type && currentWeaponSlot >= 0 ? type->getWeaponType(currentWeaponSlot) : nullptr;
    tvx_WeaponModelType* next = type && slot >= 0 ? type->getWeaponType(slot) : nullptr;
    auto* pm = dynamic_cast<tvx_PlayerModel*>(livePlayerModel());
    switchTimer = pm ? pm->getHolsterTime(currentWeaponSlot) + pm->getUnholsterTime(slot) : kSwitchSeconds;
    if (tvx_PlayerControllerVersion* v = state()) {
        // Makes requested equal to executed, so shots asked of the old weapon are not fired with
        // the new one.
        requestedFireCount[0] = v->fireCount0;
        requestedFireCount[1] = v->fireCount1;
    }
    triggerTime[0] = triggerTime[1] = -1.0f;
    chargeUpTime[0] = chargeUpTime[1] = -1.0f;
    lastFireMode = 0;
    if (onServer() && detonationTimer != 0.0f) abortDetonation(old);
    for (int32_t m = 0; m < 2; ++m) {
        tvx_fireMode* f = next ? next->getFireMode(m) : nullptr;
        // Gives each mode a full period in hand, so the new weapon can fire as soon as the switch
        // timer has run out.
        fireTime[m] = f ? firePeriod(*f, f->fire_period) : 0.0f;
    }
    currentWeaponSlot = slot;
}

void tvx_PlayerController::setWeaponSlotByte(int32_t slot) {
    tvx_PlayerControllerVersion* v = state();
    if (!v || slot < -1 || slot > tvx_PlayerControllerVersion::kLastWeaponSlot) return;
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    // The change needs a slot that the player owns and does not hold already; -1 is stored below
    // without changing the weapon.
    if (slot != -1 && slot != currentWeaponSlot && pp && pp->ownsWeapon(slot)) {
        changeWeapon(slot);
        pp->selectWeapon(slot);
    }
    v->weaponSlot = int8_t(slot);
}

bool tvx_PlayerController::isMagazineFull(tvx_fireMode* f, int32_t mode, bool onlyMagazine) {
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    if (!f || !pp) return true;
    const int32_t rounds = pp->magazineRounds(getCurrentWeaponSlot(), mode);
    if (onlyMagazine) return rounds == f->ammo_count;
    const int32_t carried = pp->getAmmo(f->weapon_ammo_index);
    // When fewer rounds are carried than the magazine takes, having all of them in it counts as
    // full: with a size of 30 and 12 carried, 12 rounds are enough. This keeps a reload from
    // starting that could add nothing.
    return f->ammo_count <= carried ? rounds == f->ammo_count : rounds == carried;
}

tvx_fireMode* tvx_PlayerController::findModeToReload(int32_t& mode) {
    tvx_WeaponModelType* w = currentWeaponType();
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    if (!w || !pp) return nullptr;
    // The mode fired last comes first, the other second; the first that has a magazine, room in it
    // and ammunition to fill it is chosen.
    const int32_t order[2] = {lastFireMode == 1 ? 1 : 0, lastFireMode == 1 ? 0 : 1};
    for (int32_t m : order) {
        tvx_fireMode* f = w->getFireMode(m);
        if (f && f->ammo_count > 0 && !isMagazineFull(f, m, false) && pp->getAmmo(f->weapon_ammo_index) > 0) {
            mode = m;
            return f;
        }
    }
    return nullptr;
}

void tvx_PlayerController::requestReload(int32_t mode) {
    tvx_WeaponModelType* w = currentWeaponType();
    if (!w) return;
    // Modes that share ammunition reload through the primary one. A mode of -1 leaves the choice
    // to findModeToReload, which writes its pick back into mode.
    if (mode == 1 && w->sharesAmmo()) mode = 0;
    tvx_fireMode* f = nullptr;
    if (mode == -1)
        f = findModeToReload(mode);
    else if (mode == 0 || mode == 1)
        f = w->getFireMode(mode);
    if (!f || !startReload(f, mode)) return;
    // Counted just on the machine that owns the controller, and after the reload has really
    // started, so a refused request leaves the counter alone.
    if (isLocal())
        if (tvx_PlayerControllerVersion* v = state()) ++(mode == 0 ? v->reloadCount0 : v->reloadCount1);
}

bool tvx_PlayerController::startReload(tvx_fireMode* f, int32_t mode) {
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    const int32_t slot = getCurrentWeaponSlot();
    // The private player's reload comes last because it acts; the tests before it can then refuse
    // without having changed anything.
    if (isMagazineFull(f, mode, false) || !pp || !isWeaponIdle() || !pp->reload(slot, mode)) return false;
    auto* pm = dynamic_cast<tvx_PlayerModel*>(livePlayerModel());
    reloadTimer = pm ? pm->getReloadTime(slot, mode) : kReloadSeconds;
    // Forgets how long both triggers were held, so a charge built up before the reload does not
    // carry over.
    triggerTime[0] = triggerTime[1] = -1.0f;
    return true;
}

// ---- the server's execution of a client's shots

void tvx_PlayerController::catchUpRemoteFire(float dt) {
    tvx_WeaponModelType* w = currentWeaponType();
    tvx_PlayerControllerVersion* v = state();
    if (!w || !v || !std::isfinite(dt) || dt < 0.0f) return;
    fireTime[0] += dt;
    fireTime[1] += dt;
    u_RefPtr<tvx_PlayerController> hold(this);
    for (int32_t m = 0; m < 2 && !isDead(); ++m) {
        tvx_fireMode* f = w->getFireMode(m);
        if (!f) continue;
        const float p = firePeriod(*f, f->fire_period);
        uint8_t& executed = fireCountOf(*v, m);
        bool shot = false;
        // The counts are compared for being different, not for which is larger, because the
        // executed one is a byte that wraps: going from 254 to a requested 1 takes three shots,
        // through 255 and 0.
        while (requestedFireCount[m] != executed && fireTime[m] >= p && !isDead()) {
            // Shots the ammunition does not cover are dropped, not kept for
            // later.
            tvx_PrivatePlayer* pp = livePrivatePlayer();
            if (!pp || !pp->hasAmmoFor(getCurrentWeaponSlot(), m)) {
                requestedFireCount[m] = executed;
                break;
            }
            fireTime[m] -= p;
            fire(m);
            ++executed;
            shot = true;
            // The shot has led to another weapon, so the mode, period and timer read above no
            // longer fit; the rest waits for a later call.
            if (currentWeaponType() != w) return;
        }
        // Without a shot the saved time is cut to one period, so a long pause buys a single
        // immediate shot and not a burst.
        if (!shot && fireTime[m] > p) fireTime[m] = p;
    }
    if (detonationTimer != 0.0f) {
        detonationTimer -= dt;
        if (detonationTimer <= 0.0f) {
            detonationTimer = 0.0f;
            detonateOwnProjectiles(w);
        }
    }
    for (int32_t m = 0; m < 2; ++m)
        if (reloadRequested[m] && isWeaponIdle()) {
            requestedFireCount[m] = fireCountOf(*v, m);
            reloadRequested[m] = 0;
            requestReload(m);
        }
}

// ---- the owner's trigger machines

void tvx_PlayerController::updateFireModes(float dt) {
    tvx_PlayerControllerVersion* v = state();
    if (!v || !std::isfinite(dt)) return;
    // Both modes work on copies of the counters, which are written back together at the end. The
    // state is fetched again before that, as a shot may have ended the player and taken it away.
    FireCounts c{{v->fireCount0, v->fireCount1},
                 {v->triggerCount0, v->triggerCount1},
                 {v->emptyClickCount0, v->emptyClickCount1},
                 {v->preFireCount0, v->preFireCount1}};
    updateTriggers(0, dt, c);
    updateTriggers(1, dt, c);
    if (!(v = state())) return;
    // The change methods are called just for counters that really moved; the click and pre-fire
    // counters are plain assignments.
    if (c.fire[0] != v->fireCount0) v->changeFireCount0(c.fire[0]);
    if (c.fire[1] != v->fireCount1) v->changeFireCount1(c.fire[1]);
    if (c.pressed[0] != v->triggerCount0) v->changeTriggerCount0(c.pressed[0]);
    if (c.pressed[1] != v->triggerCount1) v->changeTriggerCount1(c.pressed[1]);
    v->emptyClickCount0 = c.emptyClicks[0];
    v->emptyClickCount1 = c.emptyClicks[1];
    v->preFireCount0 = c.preFire[0];
    v->preFireCount1 = c.preFire[1];
}

// One step of one mode's trigger. The trigger time is -1 while released, 0 at the end of the step
// that pressed it, and grows by dt while held. It is put back to -1 at the very end of the step,
// so the step of a release still sees how long the trigger was held.
void tvx_PlayerController::updateTriggers(int32_t m, float dt, FireCounts& counts) {
    tvx_WeaponModelType* w = currentWeaponType();
    tvx_fireMode* f = w ? w->getFireMode(m) : nullptr;
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    if (!f || !pp) return;
    tvx_fireMode* other = w->getFireMode(1 - m);
    const int32_t slot = getCurrentWeaponSlot();
    tvx_Game* game = tvx_Game::get();
    float& t = triggerTime[m];
    bool ready = isWeaponReady();
    float period = firePeriod(*f, f->fire_period);
    auto held = [&](int32_t mode) {
        const int32_t input = game ? game->action(mode == 0 ? kActionFire1 : kActionFire2).value : 0;
        // A computer player presses through aiFire, a human through the input action; either one
        // counts as held.
        return input != 0 || aiFire[mode] != 0;
    };
    bool down = canAct() && held(m);
    if ((w->weaponFlags & tvx_WeaponModelType::kExclusiveModes) && other) {
        const int32_t o = 1 - m;
        // With exclusive modes, one must wait while the other is still within its period or
        // charging up.
        bool blocked = fireTime[o] < firePeriod(*other, other->fire_period) || chargeUpTime[o] >= 0.0f;
        // When both triggers are held and the secondary is free to start, it gives way to the
        // primary; a secondary already charging goes on.
        if (m == 1 && canAct() && held(0) && fireTime[1] >= period && chargeUpTime[1] < 0.0f) blocked = true;
        if (blocked) {
            // Treated as released, so a trigger still held when the block ends counts as a new
            // press.
            t = -1.0f;
            down = false;
            ready = false;
        }
    }
    if (down) {
        lastFireMode = m;
        if (t >= 0.0f) t += dt;
    }
    bool due = false;
    if (!ready) {
        setFireHeld(0, m);
    } else if (uint8_t helps = 0; !pp->hasAmmoFor(slot, m, &helps)) {
        setFireHeld(down ? 1 : 0, m);
        bool switched = false;
        if (game && game->settings().autochange && !helps && down && (t > kLongPress || t == -1.0f)) {
            const int8_t otherHeld = m == 0 ? state()->fireHeld1 : state()->fireHeld0;
            // Bit 2 in the other mode's held state means that it is firing, and an instant change
            // must not interrupt that.
            if ((w->weaponFlags & tvx_WeaponModelType::kInstantAutochange) && !(otherHeld & 2)) {
                switched = selectOtherWeapon(false, -1);
            } else if (autoSwitchDone) {
                autoSwitchDone = 0;
            } else if (t < kLongPress) {
                switched = selectOtherWeapon(false, -1);
                autoSwitchDone = 1;
            }
            if (switched) t = -1.0f;
        }
        const bool empty = f->ammo_count > 0 && pp->magazineRounds(slot, m) == 0;
        if (switched) {
            // The new weapon's machine starts afresh.
        } else if ((empty && (f->modeFlags & tvx_fireMode::kAutoReload)) ||
                   (helps && down && (t > kLongPress || t == -1.0f))) {
            requestReload(m);
        } else if (down && t == -1.0f) {
            ++counts.emptyClicks[m];
        }
    } else {
        if (down && t == -1.0f) ++counts.pressed[m];
        bool active = false;
        if (f->modeFlags & tvx_fireMode::kDelayedFire) {
            active = down;
            const float least = seconds(f->min_chargeup_time);
            if (f->auto_release_time != 0) {
                // Letting go after more than the least charge time fires; with a least time of 300
                // ms, a release at 0.2 seconds does nothing. Holding up to the automatic release
                // time fires too, and the charge starts again from 0.
                if (t != -1.0f && !down && t > least) {
                    due = true;
                } else if (t >= seconds(f->auto_release_time)) {
                    due = true;
                    t = 0.0f;
                }
            } else if (f->modeFlags & tvx_fireMode::kFireOnRelease) {
                due = t != -1.0f && !down && t > least;
            } else {
                // Here the press just starts a delay, which then runs on even if the trigger is
                // let go.
                if (down && chargeUpTime[m] == -1.0f && fireTime[m] >= period) {
                    ++counts.preFire[m];
                    chargeUpTime[m] = 0.0f;
                }
                if (chargeUpTime[m] >= 0.0f) {
                    // With a delay of 100 ms and steps of 0.04, the time stands at 0, 0.04 and
                    // 0.08 for three steps and fires on the fourth at 0.12.
                    if (chargeUpTime[m] > seconds(f->weapon_fire_delay)) {
                        due = true;
                        chargeUpTime[m] = -1.0f;
                    } else {
                        chargeUpTime[m] += dt;
                    }
                }
            }
        } else {
            due = down && ((f->modeFlags & tvx_fireMode::kAutoFire) || t == -1.0f);
            active = due;
        }
        // 3 means held and active, 0 anything else here; the dry branch above uses 1 for held
        // without ammunition.
        setFireHeld(down && active ? 3 : 0, m);
    }
    // Step 7 on: the fire time and the shots due.
    fireTime[m] += dt;
    // A mode with two periods moves from the first to the second as the trigger is held up to its
    // charge time, which lets a weapon spin up or slow down.
    if (f->fire_period2 != f->fire_period && t != -1.0f && f->chargeup_time > 0)
        period = firePeriod(*f, Tools::remap(t, 0, seconds(f->chargeup_time), f->fire_period, f->fire_period2, true));
    if (due) {
        lastFireMode = m;
        // At most one wrap of the counter a step, whatever the period.
        for (int shots = 0; shots < 255 && fireTime[m] >= period && pp->hasAmmoFor(slot, m); ++shots) {
            // A client just counts its shots here; the counter is what the server later works off
            // in catchUpRemoteFire.
            if (onServer()) fire(m);
            // The shot may have ended its own shooter, and then neither the count nor the timer
            // may be touched.
            if (isDead() || !(pp = livePrivatePlayer())) return;
            ++counts.fire[m];
            // Subtracting rather than clearing keeps the remainder. An automatic weapon with a
            // period of 0.05, 0.05 saved and a step of 0.12 has 0.17: it fires three times and
            // keeps 0.02. Other modes leave the loop after one shot.
            fireTime[m] -= period;
            if (!(f->modeFlags & tvx_fireMode::kAutoFire)) break;
        }
    } else if (fireTime[m] > firePeriod(*f, f->fire_period)) {
        fireTime[m] = firePeriod(*f, f->fire_period);
    }
    if (!down)
        t = -1.0f;
    else if (t == -1.0f)
        t = 0.0f;
}

// ---- zoom (a client's view)

bool tvx_PlayerController::isToggleZoomWeapon() {
    tvx_WeaponModelType* w = currentWeaponType();
    return w && (w->weaponFlags & tvx_WeaponModelType::kFixedZoom);
}

float tvx_PlayerController::getZoomFov() {
    tvx_WeaponModelType* w = currentWeaponType();
    if (!w) return kNoWeaponZoom;
    const float mag = float(w->zoom_mag) * 0.01f;
    // Zero tells the callers that this weapon has no zoom. Written this way round, the test also
    // catches a value that is not a number. A zoom_mag of 300 is threefold and gives 30 degrees.
    if (!(mag > 1.0f)) return 0.0f;
    return 90.0f / mag;
}

bool tvx_PlayerController::canZoom() {
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    // A weapon being changed or reloaded, or exhausted stamina, ends the zoom, and this comes
    // before the spectator modes are looked at.
    if (!isWeaponIdle() || (pp && pp->isStaminaExhausted())) return false;
    if (movementMode == kFreeSpectator || movementMode == kEyeSpectator) return true;
    return movementMode == kHumanPlayer && livePlayer() && !isPlayerDead();
}

void tvx_PlayerController::stepFov(float rate, float target) {
    tvx_Game* game = tvx_Game::get();
    qx_Camera* camera = game ? game->getCamera() : nullptr;
    if (!camera || !std::isfinite(target) || !std::isfinite(rate)) return;
    target = std::clamp(target, 1.0f, kMaxFov);
    const float now = float(camera->getFovDegrees());
    // The rate is the degrees allowed in this step, and the bounds keep the view from going past
    // its target.
    const float next = now < target ? std::fmin(now + rate, target) : std::fmax(now - rate, target);
    camera->setFovDegrees(next);
    const float normal = std::clamp(game->settings().fov, 1.0f, kMaxFov);
    const double degrees = 3.14159265358979323846 / 360.0;
    // Scales the mouse by the ratio of the half-angle tangents, so that aiming feels alike at each
    // zoom: from a normal 90 degrees to 30 it is tan 15 over tan 45, about 0.27.
    game->setMouseScale(float(std::tan(next * degrees) / std::tan(normal * degrees)));
}

void tvx_PlayerController::updateHoldZoom(float dt) {
    tvx_Game* game = tvx_Game::get();
    if (!game) return;
    const float zoom = getZoomFov();
    const bool zoomed = canZoom() && zoom != 0.0f && game->action(kActionZoom).value != 0;
    // At 360 degrees a second, going from 90 to 30 takes about a sixth of a second.
    stepFov(dt * 360.0f, zoomed ? zoom : game->settings().fov);
}

void tvx_PlayerController::updateToggleZoom(float dt) {
    tvx_Game* game = tvx_Game::get();
    if (!game) return;
    const bool key = game->action(kActionZoom).value != 0;
    const float zoom = getZoomFov();
    if (!canZoom() || zoom == 0.0f) {
        zoomState = 0;
        // The key is remembered even while zooming is impossible, so one held all along does not
        // count as a press once it becomes possible.
        zoomKeyWasDown = key;
        stepFov(dt * 360.0f, game->settings().fov);
        return;
    }
    const bool pressed = key && !zoomKeyWasDown;
    zoomKeyWasDown = key;
    // Four states tell presses from releases: 0 is out, 1 zoomed with the key still down, 2 zoomed
    // with it released, 3 leaving with it down again. One press and release zooms in and the next
    // pair zooms out.
    switch (zoomState) {
        case 0:
            if (pressed) zoomState = 1;
            break;
        case 1:
            if (!key) zoomState = 2;
            break;
        case 2:
            if (pressed) zoomState = 3;
            break;
        default:
            if (!key) zoomState = 0;
            break;
    }
    // Zooming in is slower than zooming out: 60 degrees take 0.6 seconds in and about 0.17 out.
    if (zoomState == 1 || zoomState == 2)
        stepFov(dt * 100.0f, zoom);
    else
        stepFov(dt * 360.0f, game->settings().fov);
}

// Hits, pain, death, gibs and passing out on the player model: the owner
// chooses a pain act, a death act or a gib set from the type's lists and
// writes the index into the version; every replica performs it.
#include <algorithm>
#include <cmath>
#include <string>

#include "tvx/effects/effect_type.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/random.h"
#include "tvx/framework/tools.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/models/anim_controller.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_type.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/hit_directions.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/geometry.h"
#include "vorn2/runtime.h"

namespace {

// The lighting a dead or gibbed body's mesh is drawn with.
constexpr int32_t kDeadLightingLevel = 2;

// The game's generator, so that replays choose the same.
int32_t pick(size_t count) {
    // The count must not be zero; callers check for an empty list first.
    qx_Game* game = qx_Game::getGame();
    const int32_t r = game ? game->random().next() : qx_Random::shared().next();
    // The remainder is taken unsigned, so a negative random number still gives a valid index: -1
    // with a count of 3 becomes 4294967295 % 3 = 0, where signed arithmetic would give -1.
    return int32_t(uint32_t(r) % uint32_t(count));
}

bool verbose() {
    tvx_Game* game = tvx_Game::get();
    return game && game->settings().verbose;
}

}  // namespace

// The direction is worked out only when the point changes. Setting the same point again keeps the
// earlier direction, even if the model has turned since.
void tvx_PlayerModel::setHitPoint(const vec3& point) {
    if (point.x == hitPoint.x && point.y == hitPoint.y && point.z == hitPoint.z) return;
    hitPoint = point;
    hitDirection = hitDirectionOf(point) & 0xFF;
}

// Returns kHitNone when the direction cannot be known: for the all-zero point, which stands for no
// hit point, without a version, or when the point lies at the model's position.
uint32_t tvx_PlayerModel::hitDirectionOf(const vec3& point) const {
    if (point.x == 0 && point.y == 0 && point.z == 0) return kHitNone;
    qx_ModelVersion* v = state();
    if (!v) return kHitNone;
    vec3 d{point.x - v->position.x, point.y - v->position.y, point.z - v->position.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negated comparison so that a NaN length is rejected together with zero.
    if (!(length > 0) || !std::isfinite(length)) return kHitNone;
    d.set(d.x / length, d.y / length, d.z / length);
    mat3 r;
    v->orientation.quaternion.toMatrix(r);
    // The unit vector from the model to the hit is judged against the axes of the model's own
    // orientation, so the result turns with the model.
    return classifyHitDirection(d, r.column(1), r.column(0), r.column(2));
}

// Serves the log lines below: a negative joint, a missing controller and an unknown id all read as
// "none".
std::string tvx_PlayerModel::jointNameOf(int32_t joint) {
    qx_BoundedController* c = liveOwningController();
    ModelJoint* j = c && joint >= 0 ? c->findJointById(joint) : nullptr;
    return j ? j->name().c_str() : "none";
}

// Gathers the indices of all acts whose filter accepts the hit and draws one of them. The result
// is -1 only when there is no type or no act at all; an unmatched hit falls back to act 0.
int32_t tvx_PlayerModel::choosePainAct(uint32_t damageTypes, int32_t health, int32_t stamina, uint32_t directions,
                                       int32_t joint) {
    tvx_PlayerModelType* type = playerType();
    if (!type || type->painActs.empty()) return -1;
    std::vector<int32_t> candidates;
    for (size_t i = 0; i < type->painActs.size(); ++i)
        if (type->painActs[i].applies(damageTypes, directions, uint32_t(joint), health, stamina))
            candidates.push_back(int32_t(i));
    // Even a single candidate draws a number. Skipping the draw would shift every later choice
    // made from the same generator.
    if (!candidates.empty()) return candidates[size_t(pick(candidates.size()))];
    if (verbose()) {
        std::string types, dirs;
        if (auto* scene = dynamic_cast<tvx_Scene*>(getScene())) scene->damageTypeNames(damageTypes, types);
        directionMaskToString(directions, dirs);
        slog("No pain act:H=%d S=%d DamType=%s DamDir=%s Joint=%s", health, stamina, types.c_str(), dirs.c_str(),
             jointNameOf(joint).c_str());
    }
    return 0;
}

// Works as choosePainAct does, but without health or stamina. The fallback to act 0 matters here,
// because a negative deathAct reads as "not dying" in deathCheck.
int32_t tvx_PlayerModel::chooseDeathAct(uint32_t damageTypes, uint32_t directions, int32_t joint) {
    tvx_PlayerModelType* type = playerType();
    if (!type || type->deathActs.empty()) return -1;
    std::vector<int32_t> candidates;
    // The call names the base filter explicitly, so only damage type, direction and joint decide.
    for (size_t i = 0; i < type->deathActs.size(); ++i)
        if (type->deathActs[i].tvx_HitFilter::applies(damageTypes, directions, uint32_t(joint)))
            candidates.push_back(int32_t(i));
    if (!candidates.empty()) return candidates[size_t(pick(candidates.size()))];
    if (verbose()) {
        std::string types, dirs;
        if (auto* scene = dynamic_cast<tvx_Scene*>(getScene())) scene->damageTypeNames(damageTypes, types);
        directionMaskToString(directions, dirs);
        slog("No death act for:Damage type=%s Damage dir=%s Joint=%s", types.c_str(), dirs.c_str(),
             jointNameOf(joint).c_str());
    }
    return 0;
}

// Unlike the two choices above, no match normally means -1, no gibbing. Set 0 is used only when
// the caller asks for the fallback and the type has a set.
int32_t tvx_PlayerModel::chooseGib(uint32_t damageTypes, uint32_t directions, int32_t joint, bool fallback) {
    tvx_PlayerModelType* type = playerType();
    if (!type) return -1;
    std::vector<int32_t> candidates;
    for (size_t i = 0; i < type->gibs.size(); ++i)
        if (type->gibs[i].applies(damageTypes, directions, uint32_t(joint))) candidates.push_back(int32_t(i));
    if (!candidates.empty()) return candidates[size_t(pick(candidates.size()))];
    return fallback && !type->gibs.empty() ? 0 : -1;
}

// Records the death in the version and nothing more; deathCheck later sees the index and starts
// the performance.
void tvx_PlayerModel::chooseDeath() {
    tvx_PlayerModelVersion* v = state();
    if (!v) return;
    // The version stores a signed byte. Without the clamp an index of 200 would wrap to -56 and
    // read as no death.
    v->deathAct = int8_t(std::clamp(chooseDeathAct(hitDamageTypes, hitDirection, hitJoint), -1, 127));
    // Damage still waiting is dropped, so painStep does not answer the fatal hit with a pain act
    // as well.
    hitHealthDamage = hitStaminaDamage = 0;
    tvx_PlayerModelType* type = playerType();
    // A model that dies while passed out keeps its pass-out pose unless the type asks for a real
    // death; getDeathAnimation and twitch depend on this flag.
    if (type && !type->die_if_passedout && (stateFlags & kPassedOut)) passedOutDeath = true;
}

// The pointer refers to a string inside the type and is not a copy. It is null while no death is
// chosen, or when the index lies beyond the type's list.
const char* tvx_PlayerModel::getDeathAnimation() {
    tvx_PlayerModelVersion* v = state();
    tvx_PlayerModelType* type = playerType();
    if (!v || !type || v->deathAct < 0) return nullptr;
    if (passedOutDeath) return type->passout_anim.c_str();
    if (size_t(v->deathAct) >= type->deathActs.size()) return nullptr;
    return type->deathActs[size_t(v->deathAct)].anim.c_str();
}

// Performs the fall act at once instead of leaving it to painStep, and the owner also announces it
// through the version.
void tvx_PlayerModel::fallPain(float healthDamage, float staminaDamage) {
    if (stateFlags & kGibbed) return;
    tvx_PlayerModelType* type = playerType();
    auto* scene = dynamic_cast<tvx_Scene*>(getScene());
    const uint32_t fall = scene ? uint32_t(scene->fallDamageMask) : 0u;
    // The casts drop fractions, so damage of 0.9 is matched as 0. The direction is fixed to down,
    // and -1 means that no joint was hit.
    const int32_t index = choosePainAct(fall, int32_t(healthDamage), int32_t(staminaDamage), kHitDown, -1);
    if (type && index >= 0 && size_t(index) < type->painActs.size()) runAct(type->painActs[size_t(index)], 2, true);
    if (tvx_PlayerModelVersion* v = state(); v && !isRemote()) {
        // The count moves on every fall, so two falls that choose the same act still change the
        // version where the index alone would not.
        ++v->actCount;
        v->actIndex = int8_t(std::clamp(index, -1, 127));
    }
}

// Only the owner gets past the first check. True means that a set was chosen, even if some of its
// effects could not be spawned.
bool tvx_PlayerModel::spawnGibs() {
    tvx_PlayerModelVersion* v = state();
    tvx_PlayerModelType* type = playerType();
    if (!v || !type || isRemote()) return false;
    const int32_t index = chooseGib(hitDamageTypes, hitDirection, hitJoint, forceGib);
    if (index < 0 || size_t(index) >= type->gibs.size()) return false;
    v->gibIndex = int8_t(std::min(index, 127));
    stopAllAnimations(true);
    for (const tvx_Gib::Effect& e : type->gibs[size_t(index)].effects) {
        auto* effect = dynamic_cast<qx_EffectType*>(e.type.get());
        ModelJoint* joint = findJoint(e.joint.c_str());
        // A bad entry loses only its own effect; the rest of the set is still spawned.
        if (!effect || effect->isDead() || !joint) continue;
        JointPose at;
        jointpose::fromMatrix(at, joint->world().forward.data());
        if (hitPoint.x != 0 || hitPoint.y != 0 || hitPoint.z != 0) {
            // The pieces fly away from where the hit landed.
            vec3 y{at.position.x - hitPoint.x, at.position.y - hitPoint.y, at.position.z - hitPoint.z};
            const float length = std::sqrt(y.x * y.x + y.y * y.y + y.z * y.z);
            // A joint exactly at the hit point has no direction to fly in and keeps the joint's
            // orientation.
            if (length > 0) {
                // The y axis becomes the line from the hit to the joint. With the joint at (0, 0,
                // 50) and the hit at (0, -10, 50), the difference (0, 10, 0) has length 10 and
                // gives (0, 1, 0).
                y.set(y.x / length, y.y / length, y.z / length);
                vec3 x, z;
                Tools::perpendicularAxes(y, x, z);
                const mat3 m{{x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z}};
                at.q.fromMatrix(m);
            }
        }
        effect->spawnAt(at, false, nullptr, true);
    }
    return true;
}

// Uses the twitches of the chosen death act if it has any, and the type's general list otherwise.
// A passed-out death uses the general list, since its death act was never performed.
void tvx_PlayerModel::twitch() {
    tvx_PlayerModelVersion* v = state();
    tvx_PlayerModelType* type = playerType();
    // painStep also calls this for a model that is merely passed out; with no death chosen,
    // nothing plays.
    if (!v || !type || v->deathAct == -1) return;
    const std::vector<std::string>* names = &type->twitch_anims;
    if (!passedOutDeath && v->deathAct >= 0 && size_t(v->deathAct) < type->deathActs.size() &&
        !type->deathActs[size_t(v->deathAct)].twitch_anims.empty())
        names = &type->deathActs[size_t(v->deathAct)].twitch_anims;
    if (names->empty()) return;
    playAnimation((*names)[size_t(pick(names->size()))].c_str(), 1.0f);
}

// Has two halves. The owner turns the damage gathered since the last step into an act index, and a
// replica performs the act from the version once kActReplay is set.
void tvx_PlayerModel::painStep() {
    tvx_PlayerModelVersion* v = state();
    tvx_PlayerModelType* type = playerType();
    if (!v || (stateFlags & kGibbed)) return;
    if (!isRemote()) {
        // While the last act's duration is still running, a new hit starts no act.
        if (painTimer <= 0 && (hitHealthDamage != 0 || hitStaminaDamage != 0)) {
            // The count and a zero index are written for a dead or passed-out model too, so its
            // replicas can still answer the hit with a twitch.
            ++v->actCount;
            v->actIndex = 0;
            if (!(stateFlags & (kDead | kPassedOut))) {
                const int32_t index = choosePainAct(hitDamageTypes, int32_t(hitHealthDamage),
                                                    int32_t(hitStaminaDamage), hitDirection, hitJoint);
                v->actIndex = int8_t(std::clamp(index, -1, 127));
                // Only a valid act sets the timer. With an index of -1 it stays run out, and the
                // next hit may choose again at once.
                if (type && index >= 0 && size_t(index) < type->painActs.size())
                    painTimer = type->painActs[size_t(index)].duration;
            }
        }
        // A hit while the timer runs chooses nothing later either.
        hitHealthDamage = hitStaminaDamage = 0;
        return;
    }
    if (!(stateFlags & kActReplay)) return;
    // Cleared before any of the returns below, so one announcement is handled once.
    stateFlags &= ~kActReplay;
    if (stateFlags & (kDead | kPassedOut)) {
        twitch();
        return;
    }
    // The index comes from the version, so it is checked against this type's list before use.
    if (!type || v->actIndex < 0 || size_t(v->actIndex) >= type->painActs.size()) return;
    const tvx_PainAct& act = type->painActs[size_t(v->actIndex)];
    auto* scene = dynamic_cast<tvx_Scene*>(getScene());
    const bool fall = scene && (act.damage_type & uint32_t(scene->fallDamageMask)) != 0;
    // In first person a replicated fall act is not performed; fallPain is the path that runs such
    // an act directly.
    if (fall && firstPerson) return;
    runAct(act, fall ? 2 : 3, !suppressActAnimation());
}

// Setting kDead makes this happen once, however often the check runs. A model already gibbed never
// starts a death act.
void tvx_PlayerModel::deathCheck() {
    tvx_PlayerModelVersion* v = state();
    if (!v || (stateFlags & (kDead | kGibbed)) || v->deathAct < 0) return;
    stateFlags |= kDead;
    startDeath();
}

// The presentation is cleared before the index is checked, so a body without a usable act still
// loses its sounds, effects and proxy.
void tvx_PlayerModel::startDeath() {
    clearPresentation();
    tvx_PlayerModelVersion* v = state();
    tvx_PlayerModelType* type = playerType();
    if (!v || !type || v->deathAct < 0 || size_t(v->deathAct) >= type->deathActs.size()) return;
    if (!type->die_if_passedout && (stateFlags & kPassedOut)) {
        // The pass-out pose stays as the death pose.
        passedOutDeath = true;
        return;
    }
    // The order matters: stopping later would end the death act too, and the controller to hold on
    // its last frame exists only after runAct. Without the hold the body would not keep its final
    // pose.
    stopAllAnimations(true);
    const tvx_DeathAct& act = type->deathActs[size_t(v->deathAct)];
    runAct(act, 5, true);
    if (qx_AnimController* c = actAnimController.isDead() ? nullptr : actAnimController.get()) c->holdLastFrame();
    if (const float* b = getViewBounds()) {
        const int32_t* box = type->record().box;  // max x, min x, max y, min y, max z, min z
        // The lower limits reach down to the type's box if they were higher, and x and y then drop
        // by 26 more: a bound of -20 against a box minimum of -16 stays -20 and ends at -46.
        float grown[6] = {std::min(b[0], float(box[1])), std::min(b[1], float(box[3])), std::min(b[2], float(box[5])),
                          b[3], b[4], b[5]};
        grown[0] -= 26.0f;
        grown[1] -= 26.0f;
        setViewBounds(grown);
    }
}

// Runs once for a gib index of zero or more. Setting kDead together with kGibbed also keeps
// deathCheck from starting a death act on a body that is gone.
void tvx_PlayerModel::updateGibs() {
    tvx_PlayerModelVersion* v = state();
    if (!v || (stateFlags & kGibbed) || v->gibIndex < 0) return;
    clearPresentation();
    spawnGibs();
    stateFlags |= kDead | kGibbed;
}

// Compares the player's flag with the model's own copy in stateFlags, so the work is done only
// when the two differ. Death ends this tracking.
void tvx_PlayerModel::updatePassOut() {
    tvx_Player* p = livePlayer();
    if (!p || (stateFlags & (kDead | kGibbed))) return;
    tvx_PlayerModelType* type = playerType();
    const bool passed = p->state() && (p->state()->flags & tvx_Player::kPassedOut);
    if (!(stateFlags & kPassedOut) && passed) {
        stopAllAnimations(false);
        stateFlags |= kPassedOut;
        if (type)
            if (qx_AnimController* c = playLayeredAnimation(type->passout_anim.c_str(), 1.0f)) c->holdLastFrame();
        // The controller is set directly, because kPassedOut is already raised and setLookAngle no
        // longer reaches it.
        setLookControllerAngle(0);
        removeCollisionProxy();
    } else if ((stateFlags & kPassedOut) && !passed) {
        if (type && !isAnimationPlaying(type->passout_anim.c_str())) playAnimation(type->recover_anim.c_str(), 1.0f);
        stateFlags &= ~kPassedOut;
        // The proxy returns only outside first person, in keeping with setFirstPerson;
        // buildCollisionProxy itself ignores the owner's model.
        if (!firstPerson) buildCollisionProxy();
    }
}

// Shared by startDeath and updateGibs, so it can run twice on one body, first for the death and
// then for the gibs. The dead checks and cleared references let the second pass find nothing left
// to do.
void tvx_PlayerModel::clearPresentation() {
    if (!fpCamera.isDead()) {
        fpCamera->bobStrength = 0;
        fpCamera->lean = 0;
    }
    removeWeaponAccessories();
    removeCollisionProxy();
    if (!lookController.isDead()) lookController->destroy();
    lookController = nullptr;
    if (!weaponModel.isDead()) {
        weaponModel->stopAllAnimations(true);
        weaponModel->resetMeshJoints();
        // Only the owner writes the hidden bit into the weapon's version.
        if (!isRemote())
            if (qx_ModelVersion* wv = weaponModel->state()) wv->setHidden(true);
        if (tvx_WeaponModelType* w = shownWeaponType()) {
            // These animations are named by the weapon type but play on the player model, so
            // stopping the weapon's own animations above does not reach them.
            for (int32_t m = 0; m < 2; ++m)
                if (tvx_fireMode* mode = w->getFireMode(m)) stopAnimation(mode->getUpperBodyReloadAnimName().c_str(), true);
            for (const std::string* name : {&w->getUpperBodyAnimName(), &w->getHolsterAnimName(), &w->getUnholsterAnimName()})
                stopAnimation(name->c_str(), true);
        }
    }
    v_Mesh_setLightingLevel(mesh(), kDeadLightingLevel);
    for (int32_t m = 0; m < 2; ++m) {
        showTriggerMuzzleEffect(false, m);
        showTriggerPlayerEffect(false, m);
        if (!idleMuzzleEffects[m].isDead()) idleMuzzleEffects[m]->destroy();
        idleMuzzleEffects[m] = nullptr;
        // The requested phase is reset along with the current one, so no trigger phase is left
        // waiting on a dead body.
        phase[m] = requestedPhase[m] = 0;
    }
    wantedStaminaLoop.set(nullptr);
    stopVoice();
    modLoopSound.release();
    releaseModeSounds();
    destroyAllModEffects();
}

// The player model's operations for the game and the damage code: attached
// effects, the collision proxy a replica carries, the followers of the
// hide-attachments flag, the root joint's orientation blend and the model's
// end.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tvx/effects/effect.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/model_type.h"
#include "tvx/models/puppet_controller.h"
#include "tvx/models/track_controller.h"
#include "tvx/models/typed_joint.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/model_bound.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_object.h"

namespace {

// What the proxy's bound takes part in: the players' category, reporting
// nothing.
constexpr uint32_t kProxyCategory = 2;
// Serves both as half the width of the bound's lower ring and as that ring's height above the
// bottom of the box.
constexpr float kFootRing = 16.125f;

// Compares names rather than pointers, so two type objects with the same name count as one kind of
// effect.
bool sameName(qx_EffectType* a, qx_EffectType* b) {
    const std::string& x = a->name();
    const std::string& y = b->name();
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0;
}

}  // namespace

// Attaches to the given joint when there is one and a live controller can find it, or to the joint
// nearest the pose otherwise. Null means that no type, joint or pose was usable.
qx_Effect* tvx_PlayerModel::attachEffect(qx_EffectType* type, const JointPose* pose, int32_t joint,
                                         int32_t maxCount) {
    if (!type) return nullptr;
    // A maxCount of 0 means no limit; the list is then not swept at all, not even of dead entries.
    if (maxCount != 0) {
        // New instances go to the back: the oldest of the type stay.
        int32_t kept = 0;
        for (auto it = attachedEffects.begin(); it != attachedEffects.end();) {
            if (it->isDead()) {
                it = attachedEffects.erase(it);
                continue;
            }
            qx_EffectType* t = (*it)->type();
            // Leaves room for the effect about to be made. With a maxCount of 3 and four of the
            // type alive, the first two stay, the other two are destroyed and the new one makes
            // three; with 1, all older ones go.
            if (!t || !sameName(t, type) || kept < maxCount - 1) {
                if (t && sameName(t, type)) ++kept;
                ++it;
                continue;
            }
            (*it)->destroy();
            it = attachedEffects.erase(it);
        }
    }
    qx_Effect* made = nullptr;
    qx_ModelController* controller = liveOwningController();
    if (joint != -1 && controller) {
        auto* at = dynamic_cast<qx_Joint*>(controller->findJointById(joint));
        // An unknown joint fails here, after older effects may already have been destroyed.
        if (!at) return nullptr;
        // A spawned effect's pose is relative to its joint already.
        made = pose ? type->spawn(this, at->id(), *pose, false, nullptr, true)
                    : type->spawnAtJoint(this, at->id(), false, nullptr, true);
    } else {
        // Reached for joint -1 and also when there is no live controller. Only the pose's position
        // counts, to find the nearest joint; its rotation is not used.
        if (!pose) return nullptr;
        qx_Joint* nearest = findNearestJoint(pose->position);
        if (!nearest) return nullptr;
        made = type->spawnAtJoint(this, nearest->id(), false, nullptr, true);
    }
    attachedEffects.emplace_back(made);
    return made;
}

tvx_PlayerController* tvx_PlayerModel::getPlayerController() {
    return dynamic_cast<tvx_PlayerController*>(liveOwningController());
}

// A proxy that has died reads as none, so callers need not test the stored reference themselves.
qx_BoundedController* tvx_PlayerModel::collisionProxy() const {
    return boundController.isDead() ? nullptr : boundController.get();
}

// Gives a bound replica a solid shape fitted to its type's box. A living proxy is reused with its
// old bound removed, so calling this again refits it instead of adding a second one.
void tvx_PlayerModel::buildCollisionProxy() {
    if (!isBound() || !isRemote()) return;
    qx_ModelVersion* v = state();
    qx_ModelType* type = modelType();
    if (!v || !type) return;
    u_RefPtr<qx_BoundedController> made;
    qx_BoundedController* proxy = collisionProxy();
    if (!proxy) {
        made = u_RefPtr<qx_BoundedController>::adopt(new qx_BoundedController(true));
        proxy = made.get();
        boundController = proxy;
    } else {
        proxy->removeBound();
    }
    const int32_t* box = type->record().box;  // max x, min x, max y, min y, max z, min z
    const float maxX = float(box[0]), minX = float(box[1]), maxY = float(box[2]), minY = float(box[3]),
                maxZ = float(box[4]), minZ = float(box[5]);
    bool placed = proxy->setModel(this);
    if (placed) {
        // Nine points, three numbers each: every lower ring corner is followed by its top corner,
        // and the bottom centre comes last. The shape narrows to a tip: with minZ at 0 the ring
        // lies at 16.125 and the tip at 0.
        const std::vector<float> points{-kFootRing, -kFootRing, minZ + kFootRing, minX, minY, maxZ,
                                        -kFootRing, kFootRing,  minZ + kFootRing, minX, maxY, maxZ,
                                        kFootRing,  -kFootRing, minZ + kFootRing, maxX, minY, maxZ,
                                        kFootRing,  kFootRing,  minZ + kFootRing, maxX, maxY, maxZ,
                                        0,          0,          minZ};
        auto* bound = new qx_ModelIsotheticBound(points, 0, kProxyCategory, 0, 0);
        bound->setOwner(proxy, false);
        BoundTransform t;
        const float p[3] = {v->position.x, v->position.y, v->position.z};
        t.setPosition(p);
        bound->setTransform(&t, true, false);
        // The bound is deleted by hand only when the proxy refuses it; after a success it must not
        // be deleted here.
        if (!proxy->setBound(bound)) {
            delete bound;
            placed = false;
        }
    }
    if (!placed) {
        if (made) made->destroy();
        boundController = nullptr;
    } else if (made) {
        // Only a newly made proxy is handed to the game; a reused one was handed over when it was
        // first built.
        wire_Object_setNonSynchronized(proxy->object());
        if (qx_Game* game = qx_Game::getGame()) game->giveObject(u_RefPtr<wire_Object>(proxy));
    }
    if (const float* b = getViewBounds()) {
        // View bounds list the three minima and then the three maxima, while the type's box
        // alternates maximum and minimum for each axis, hence the named values.
        float grown[6] = {std::min(b[0], minX), std::min(b[1], minY), std::min(b[2], minZ),
                          std::max(b[3], maxX), std::max(b[4], maxY), std::max(b[5], maxZ)};
        grown[4] += 16.0f;
        setViewBounds(grown);
    }
}

// Does nothing on the owner's model or an unbound one, the same condition under which
// buildCollisionProxy refuses to build.
void tvx_PlayerModel::removeCollisionProxy() {
    if (!isBound() || !isRemote()) return;
    qx_BoundedController* proxy = collisionProxy();
    if (!proxy) {
        boundController = nullptr;
        return;
    }
    // The local player standing against the proxy rebuilds its contact
    // planes once it is gone.
    tvx_Game* game = tvx_Game::get();
    tvx_PlayerController* local = game ? game->localController() : nullptr;
    // Must be read before the proxy is destroyed, since the answer comes from its bound and its
    // pending contacts.
    const bool touched = local && proxy->bound() && proxy->pendingContactCount() > 0;
    proxy->destroy();
    boundController = nullptr;
    if (touched) local->rebuildContactPlanes();
}

void tvx_PlayerModel::syncFollowerHidden(qx_Model* model) {
    qx_ModelVersion* v = model ? model->state() : nullptr;
    if (!v) return;
    const bool hide = hideAttachments != 0;
    // The hidden bit is written only when it differs, so repeated syncs do not touch the version.
    if (hide != ((v->state & qx_ModelVersion::kHidden) != 0)) v->setHidden(hide);
}

// Dead followers are dropped on the way, so nobody has to unregister a model when it is destroyed.
void tvx_PlayerModel::syncFollowers() {
    for (auto it = followers.begin(); it != followers.end();) {
        if (it->isDead()) {
            it = followers.erase(it);
            continue;
        }
        syncFollowerHidden(it->get());
        ++it;
    }
}

void tvx_PlayerModel::addFollower(qx_Model* model) {
    if (!model) return;
    followers.emplace_back(model);
    // Synced at once, so a follower added while attachments are hidden does not show until the
    // next sync.
    syncFollowerHidden(model);
}

void tvx_PlayerModel::setHideAttachments(uint8_t flag) {
    hideAttachments = flag;
    // The owner's model only stores the flag here; its followers take it over at the next
    // syncFollowers.
    if (isRemote()) syncFollowers();
}

// Applies on clients only. A local eye spectator suppresses act animations on every model, while
// otherwise just the first-person model is affected, and then only if the setting asks for it.
bool tvx_PlayerModel::suppressActAnimation() const {
    tvx_Game* game = tvx_Game::get();
    if (!game || !game->isClient()) return false;
    if (tvx_PlayerController* local = game->localController())
        if (local->movementMode == tvx_PlayerController::kEyeSpectator) return true;
    return firstPerson && game->settings().firstperson;
}

// Also true when there is no live weapon or the weapon has no live controller, as nothing is held
// then.
bool tvx_PlayerModel::notHeldWeapon(const qx_ModelController* controller) {
    if (weaponModel.isDead()) return true;
    qx_ModelController* held = weaponModel->liveOwningController();
    return !(held && held == controller);
}

Quaternion tvx_PlayerModel::blendOrientation(const Quaternion& q, const Quaternion& t, double dt) {
    const double f = 0.3 * std::exp(-10.0 * dt);
    const double c = q.dot(t);
    double a = 1.0 - f, b = f;
    // Near-parallel quaternions are blended linearly, because the sine below would be close to
    // zero and the division unstable. A quaternion and its negative are the same rotation, so
    // opposite signs are met by negating t's weight.
    if (c <= -0.9999) {
        b = -f;
    } else if (c < 0.9999) {
        const double theta = std::acos(std::fabs(c));
        const double s = std::sin(theta);
        a = std::sin((1.0 - f) * theta) / s;
        // The sign makes the blend take the shorter way round: with a dot product of -0.5 the
        // angle used is 60 degrees, not 120, and t enters negated.
        b = (c < 0 ? -1.0 : 1.0) * std::sin(f * theta) / s;
    }
    Quaternion r{float(a * q.x + b * t.x), float(a * q.y + b * t.y), float(a * q.z + b * t.z),
                 float(a * q.w + b * t.w)};
    const double n = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z + double(r.w) * r.w);
    // Linear blending shortens the quaternion, so it is brought back to unit length. A zero or
    // non-finite length is left alone rather than divided by.
    if (n > 0 && std::isfinite(n)) r = Quaternion{float(r.x / n), float(r.y / n), float(r.z / n), float(r.w / n)};
    return r;
}

// Only a replica seen from outside turns smoothly. The owner's model and the first-person one take
// the version's orientation directly, and the position is never smoothed.
void tvx_PlayerModel::updateRootJoint() {
    tvx_PlayerModelVersion* v = state();
    if (!rootJoint() || !v) {
        qx_CharacterModel::updateRootJoint();
        return;
    }
    const Quaternion& target = v->orientation.quaternion;
    if (isRemote() && !firstPerson) {
        const u_Time now = gameClock().sample();
        const double dt = double(u_Time_diff(now, orientationTime)) * gameClock().secondsPerTick;
        orientationTime = now;
        // Two updates at the same clock reading give a dt of 0 and keep the previous orientation.
        if (dt != 0 && std::isfinite(dt)) smoothedOrientation = blendOrientation(smoothedOrientation, target, dt);
    } else {
        smoothedOrientation = target;
    }
    placeRootJoint(smoothedOrientation, v->position);
}

// ---- the version's hidden bit

void tvx_PlayerModelVersion::setHidden(bool hidden) {
    // The base sets the model's own bit first. On a replica the change is then passed on to the
    // weapon, armour and accessories, which have versions of their own.
    qx_CharacterModelVersion::setHidden(hidden);
    tvx_PlayerModel* m = playerModel();
    if (!m || !isRemote()) return;
    auto follow = [hidden](qx_Model* model) {
        qx_ModelVersion* v = model ? model->state() : nullptr;
        if (v && hidden != ((v->state & kHidden) != 0)) v->setHidden(hidden);
    };
    if (!m->weaponModel.isDead()) follow(m->weaponModel.get());
    for (int32_t i = 0; i < tvx_PlayerModel::kArmourSlots; ++i) {
        qx_TrackingController* t = m->armourTracker(i);
        if (qx_Model* piece = t ? t->getModel() : nullptr; piece && !piece->isDead()) follow(piece);
    }
    for (auto* list : {&m->weaponAccessories, &m->playerAccessories})
        for (auto& a : *list)
            if (!a.isDead()) follow(a.get());
    // Attached effects are destroyed rather than hidden, so showing the model again does not bring
    // them back.
    if (hidden) {
        for (auto& e : m->attachedEffects)
            if (!e.isDead()) e->destroy();
        m->attachedEffects.clear();
    }
    m->syncFollowers();
}

// ---- the end

void tvx_PlayerModel::destroy() {
    if (destroyed_) return;
    // Set before the teardown, so a call that comes back here while parts are being destroyed
    // returns at once.
    destroyed_ = true;
    // Comes early because removeCollisionProxy does nothing once the model is no longer bound.
    removeCollisionProxy();
    player = nullptr;
    for (auto* list : {&weaponAccessories, &playerAccessories}) {
        for (auto& m : *list)
            if (!m.isDead()) m->destroy();
        list->clear();
    }
    removeWeaponModel();
    for (int32_t i = 0; i < kArmourSlots; ++i) {
        if (qx_TrackingController* t = armourTracker(i)) {
            // The piece goes before its tracker, since the tracker is the only way to reach it.
            if (qx_Model* piece = t->getModel(); piece && !piece->isDead()) piece->destroy();
            t->destroy();
        }
        armourTrackers[i] = nullptr;
        armourMultiTrackers[i] = nullptr;
    }
    if (!lookController.isDead()) lookController->destroy();
    lookController = nullptr;
    for (int32_t m = 0; m < 2; ++m)
        for (auto* e : {&triggerMuzzleEffects[m], &idleMuzzleEffects[m], &triggerPlayerEffects[m]}) {
            if (!e->isDead()) (*e)->destroy();
            *e = nullptr;
        }
    destroyAllModEffects();
    if (!holsterAnimController.isDead()) holsterAnimController->destroy();
    holsterAnimController = nullptr;
    actAnimController = nullptr;
    // Only the references are dropped; armour pieces among the followers were destroyed with their
    // slots above.
    followers.clear();
    // The phase sounds may loop: they end with the model.
    for (int32_t m = 0; m < 2; ++m)
        for (tvx_HeldSound* s : {&idlePhaseSound[m], &downPhaseSound[m], &activePhaseSound[m], &upPhaseSound[m]})
            s->stop();
    releaseModeSounds();
    staminaLoopInstance.stop();
    voiceSound.stop();
    modLoopSound.stop();
    accessorySounds.clear();
    attachedEffects.clear();
    weaponSwitchState = 0;
    clearAnimations();
    // The base comes last, since the steps above still work on this model's own state and
    // animations.
    qx_CharacterModel::destroy();
}

void tvx_PlayerModel::finalize() {
    // A model finalized without an earlier destroy still goes through the full teardown, and one
    // already destroyed is not torn down twice.
    if (!destroyed_) destroy();
    qx_CharacterModel::finalize();
}

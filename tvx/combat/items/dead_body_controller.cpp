/*
 * Carries a dead player's model from the moment of death until it is removed. The body first falls
 * in a bound that narrows to a point at the feet; once something holds it up, its motion is
 * stopped and the bound is replaced by a box round the lying pose. The step also ages the body and
 * destroys it past its lifetime. Damage only lowers the remaining health and raises a pending
 * flag, and a later step decides whether the body bursts into gibs. A save holds the timers and
 * health in the serialized record, while the player link and the bound follow in the post-save
 * pass.
 */
#include "tvx/combat/items/dead_body_controller.h"

#include <algorithm>
#include <cmath>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_version.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/model_interaction.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"

namespace {

// The bound's last argument, 1 while falling and 0 at rest. postSave writes the bound's blockMask
// and postLoad passes it back in the same place, so a loaded body keeps the value it had.
constexpr uint32_t kFallingReport = 1;
constexpr uint32_t kRestingReport = 0;

tvx_PlayerModelType* playerTypeOf(qx_Model* model) {
    return model ? dynamic_cast<tvx_PlayerModelType*>(model->modelType()) : nullptr;
}

// A bound's own transform at the model's place: no rotation.
void placeAt(qx_ModelBound* bound, const vec3& at) {
    BoundTransform t;
    const float p[3] = {at.x, at.y, at.z};
    t.setPosition(p);
    bound->setTransform(&t, true, false);
}

// Walks the joint tree, parent before children, and appends three floats for a joint of type 0. It
// reads world positions as they stand, so the caller must bring them up to date first.
void collectMeshJoints(ModelJoint* joint, std::vector<float>& out) {
    if (!joint) return;
    if (joint->getJointType() == 0) {
        vec3 p;
        joint->getWorldPosition(p);
        out.insert(out.end(), {p.x, p.y, p.z});
    }
    const CSystemList& children = joint->children();
    for (int32_t i = 0; i < children.count(); ++i) collectMeshJoints(static_cast<ModelJoint*>(children.at(i)), out);
}

// The eight corners of the box round the points, 1.2 times as large
// about its centre, relative to `origin`.
std::vector<float> restingCorners(const std::vector<float>& points, const vec3& origin) {
    // Needs at least one point, since the first one seeds both limits; settle checks for that.
    float lo[3] = {points[0], points[1], points[2]}, hi[3] = {points[0], points[1], points[2]};
    for (size_t i = 0; i < points.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], points[i + k]);
            hi[k] = std::max(hi[k], points[i + k]);
        }
    const float o[3] = {origin.x, origin.y, origin.z};
    std::vector<float> corners;
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k) {
            const float centre = (lo[k] + hi[k]) * 0.5f;
            // Bit k of the corner number picks the far or near side on axis k: corner 5 is max x,
            // min y, max z.
            const float edge = (c >> k) & 1 ? hi[k] : lo[k];
            // With limits 10 and 30 the centre is 20 and the edges move out to 8 and 32, before
            // the origin is taken off.
            corners.push_back(centre + 1.2f * (edge - centre) - o[k]);
        }
    return corners;
}

bool readBytes(wire_SavedGame* saved, void* out, int size) {
    int got = 0;
    // A read that succeeds but brings fewer bytes than asked counts as a failure.
    return saved->read(out, size, &got) && got == size;
}

}  // namespace

tvx_DeadBodyController::tvx_DeadBodyController(double life, float health, bool makeVersion)
    : qx_ModelController(false), lifetime(life), healthAtDeath(health) {
    if (makeVersion && isBound()) finishConstruction(new tvx_DeadBodyControllerVersion(this), false);
}

tvx_DeadBodyController::tvx_DeadBodyController(const char** cursor, const char* end, bool fromSave,
                                               bool makeVersion)
    : qx_ModelController(cursor, end, fromSave, false) {
    bool read = streamRead();
    // The base has already taken its part from the cursor, then comes this record, then the
    // version's data, so the order here must follow the writing order. Only a save carries the
    // record; without one, lifetime, elapsed and the health are not read here.
    if (read && fromSave && !readRecord(cursor, end)) {
        slog("^1tvx_DeadBodyController: the saved record is short");
        read = false;
    }
    if (!makeVersion || !isBound()) return;
    if (!read) {
        constructReceivedVersion(this, nullptr);
        return;
    }
    finishConstruction(fromSave ? new tvx_DeadBodyControllerVersion(this, cursor, end)
                                : new tvx_DeadBodyControllerVersion(this, 0.0f, cursor, end),
                       fromSave);
}

bool tvx_DeadBodyController::readRecord(const char** cursor, const char* end) {
    uint8_t pending = 0;
    // Same order as _saveSerialize. A short record may leave the earlier fields filled, which is
    // why the constructor drops to the unread path on false.
    if (!readDouble(cursor, end, lifetime) || !readDouble(cursor, end, elapsed) ||
        !readFloat(cursor, end, healthAtDeath) || !readU8(cursor, end, pending))
        return false;
    gibCheckPending = pending != 0;
    return true;
}

void tvx_DeadBodyController::constructObject() {
    // A new body starts with a check pending, because the health it died with may already be low
    // enough for gibs.
    gibCheckPending = true;
    elapsed = 0.0;
    qx_ModelController::constructObject();
}

int tvx_DeadBodyController::_saveFixupCount() { return qx_ModelController::_saveFixupCount(); }

int tvx_DeadBodyController::_saveSerializeLength() {
    // kRecordBytes must cover what _saveSerialize adds after the base's part: two doubles, a float
    // and one byte.
    return qx_ModelController::_saveSerializeLength() + kRecordBytes;
}

bool tvx_DeadBodyController::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_ModelController::_saveSerialize(cursor, fixups)) return false;
    writeDouble(cursor, lifetime);
    writeDouble(cursor, elapsed);
    writeFloat(cursor, healthAtDeath);
    writeU8(cursor, gibCheckPending ? 1 : 0);
    return true;
}

void tvx_DeadBodyController::postSave(wire_SavedGame* saver) {
    qx_ModelController::postSave(saver);
    if (!saver) return;
    wire_GameSaver(*saver).writePointer(livePlayer());
    qx_ModelBound* b = bound();
    writeSavedVarUint(saver, b ? 1 : 0);
    if (!b) return;
    // Held to the limit that postLoad accepts, so the count written here is not refused there for
    // being too large.
    const int count = std::min<int>(b->vertexCount(), int(kMaxBoundVertices));
    writeSavedVarUint(saver, b->category);
    writeSavedVarUint(saver, b->interactsWith);
    writeSavedVarUint(saver, b->blockMask);
    writeSavedVarUint(saver, uint32_t(count));
    // Twelve bytes a vertex, three floats, in the bound's local space.
    saver->write(b->localVertices(), count * 12);
    const BoundTransform* t = b->transform();
    writeSavedVarUint(saver, t ? 1 : 0);
    // Only the position is kept; postLoad puts the bound back through placeAt, which gives it no
    // rotation.
    if (t) saver->write(t->position, 12);
}

bool tvx_DeadBodyController::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_ModelController::postLoad(loader, phase)) return false;
    // The data is read once, in phase 1; other phases stop after the base's work and count as
    // success.
    if (phase != 1 || !loader) return true;
    player = u_WeakPtr<tvx_Player>(dynamic_cast<tvx_Player*>(wire_GameLoader(*loader).readObjectPointer().get()));
    const uint32_t hasBound = readSavedVarUint(loader);
    // The flag was written as 0 or 1, so a larger value means the stream is damaged or out of
    // step.
    if (hasBound > 1) {
        slog("^1tvx_DeadBodyController: a damaged saved bound");
        return false;
    }
    if (!hasBound) return true;
    const uint32_t category = readSavedVarUint(loader), interacts = readSavedVarUint(loader),
                   report = readSavedVarUint(loader);
    uint32_t count = 0;
    // The count is checked before the vector is sized from it. A bound without vertices is refused
    // too.
    if (!readSavedCount(loader, 12, count) || count == 0 || count > kMaxBoundVertices) {
        slog("^1tvx_DeadBodyController: a saved bound of %u vertices", count);
        return false;
    }
    std::vector<float> points(size_t(count) * 3);
    if (!readBytes(loader, points.data(), int(points.size() * sizeof(float)))) {
        slog("^1tvx_DeadBodyController: the saved bound is short");
        return false;
    }
    // One infinite or NaN coordinate would spoil the bound's limits and later distance tests.
    for (float v : points)
        if (!std::isfinite(v)) {
            slog("^1tvx_DeadBodyController: a saved bound vertex is no number");
            return false;
        }
    const uint32_t hasTransform = readSavedVarUint(loader);
    float at[3] = {0, 0, 0};
    if (hasTransform > 1 || (hasTransform && !readBytes(loader, at, sizeof at))) {
        slog("^1tvx_DeadBodyController: a damaged saved bound place");
        return false;
    }
    auto* made = new qx_ModelIsotheticBound(points, 0, category, interacts, report);
    made->setOwner(this, true);
    if (hasTransform) placeAt(made, vec3{at[0], at[1], at[2]});
    // Until setBound accepts it, the new bound belongs to this function and must be deleted here.
    // The load still succeeds, and the body goes on without this bound.
    if (!setBound(made)) {
        delete made;
        return true;
    }
    // Comes after setBound because the hit mesh hangs on the bound.
    loadHitMesh();
    return true;
}

void tvx_DeadBodyController::setPlayer(tvx_Player* dead) { player = u_WeakPtr<tvx_Player>(dead); }

tvx_Player* tvx_DeadBodyController::livePlayer() {
    if (player.isDead()) player.reset();
    return player.get();
}

void tvx_DeadBodyController::destroy() {
    // The flag is raised before the model is destroyed, so a call that comes back here from that,
    // or a later one from finalize, returns at once.
    if (destroyed_) return;
    destroyed_ = true;
    if (qx_Model* model = getModel(); model && !model->isDead()) model->destroy();
    clearTouches();
    removeBound();
    qx_ModelController::destroy();
}

void tvx_DeadBodyController::finalize() {
    destroy();
    player.reset();
    qx_ModelController::finalize();
}

// ---- taking the model over

bool tvx_DeadBodyController::buildFallingBound(qx_Model* model) {
    tvx_PlayerModelType* type = playerTypeOf(model);
    const int32_t* box = type ? type->record().box : ModelTypeRecord::kDefaultBox;  // max x, min x, ..., min z
    const float maxX = float(box[0]), minX = float(box[1]), maxY = float(box[2]), minY = float(box[3]),
                maxZ = float(box[4]), minZ = float(box[5]);
    // Nine points: four at the top of the type's box, four of a fixed square 16.125 above its
    // floor, and one at the floor's centre. With min z at -24 the square lies at -7.875 and the
    // tip at -24, so the shape tapers towards the feet.
    std::vector<float> points;
    for (float x : {minX, maxX})
        for (float y : {minY, maxY}) points.insert(points.end(), {x, y, maxZ});
    for (float x : {-15.875f, 15.875f})
        for (float y : {-15.875f, 15.875f}) points.insert(points.end(), {x, y, minZ + 16.125f});
    points.insert(points.end(), {0.0f, 0.0f, minZ});
    auto* made = new qx_ModelIsotheticBound(points, 0, kCategory, kInteractsWith, kFallingReport);
    made->setOwner(this, true);
    placeAt(made, model->state() ? model->state()->position : vec3{0, 0, 0});
    // The old bound goes before the new one is offered, so if setBound fails the body has neither
    // and setModel reports that to its caller.
    removeBound();
    if (!setBound(made)) {
        delete made;
        return false;
    }
    return true;
}

bool tvx_DeadBodyController::setModel(qx_Model* model) {
    if (!qx_ModelController::setModel(model)) return false;
    if (!model) return true;
    if (!buildFallingBound(model)) return bound() != nullptr;
    loadHitMesh();
    qx_ModelBound* b = bound();
    // The interactions must be worked out for the new bound before the solid list below is walked.
    b->updateInteractions(true, false);
    bool inside = false;
    // A solid nearer than kSettleDistance means the body already touches or overlaps something, so
    // it is laid to rest without falling.
    for (qx_ModelInteraction* i = b->solid; i; i = i->nextIn(b))
        if (i->distance < kSettleDistance) inside = true;
    if (inside) {
        settle();
    } else {
        // isSupported looks only at the contact planes, so they are rebuilt before it is asked.
        rebuildContactPlanes();
        if (isSupported()) {
            settle();
        } else if (qx_ModelVersion* mv = model->state()) {
            mv->state |= qx_ModelVersion::kMoving;
            if (ModelScene* scene = model->getScene()) model->setAcceleration(vec3{0, 0, scene->verticalGravity()});
        }
    }
    // Asked afresh because settle may have replaced the bound or lost it.
    return bound() != nullptr;
}

bool tvx_DeadBodyController::isSupported() {
    qx_Model* model = getModel();
    // A body on its way up is not held, even if it touches a floor, so one thrown upwards is not
    // stopped at the start.
    if (model && model->state() && model->state()->velocity.z > 0.0f) return false;
    for (const vec3& n : contactPlanes())
        if (n.z >= kSupportNormalZ) return true;
    return false;
}

// Stops the body, measures it in its final death pose and swaps the falling bound for the resting
// box, carrying the hit mesh across. Ends without a bound if the model has no joints of type 0 or
// the new box is refused.
void tvx_DeadBodyController::settle() {
    qx_Model* model = getModel();
    if (!model || !model->rootJoint() || !model->state()) return;
    qx_ModelVersion* mv = model->state();
    mv->acceleration.setZero();
    mv->velocity.setZero();
    mv->resetMotion();
    mv->state &= uint8_t(~qx_ModelVersion::kMoving);
    model->rootJoint()->updateWorld();
    // The box holds the body as it lies at the end of its death act.
    std::vector<tvx_PlayerModel::SavedPose> posed;
    auto* pm = dynamic_cast<tvx_PlayerModel*>(model);
    if (const char* death = pm ? pm->getDeathAnimation() : nullptr) {
        // Puts the joints at the end of the death act just for measuring. Their present poses are
        // kept in posed and put back at the end, so the act can still play out on screen.
        pm->poseAtAnimEnd(death, &posed);
        // The points are taken from world positions, which still show the old pose until this
        // runs.
        model->rootJoint()->updateWorld();
    }
    // A copy, because clearHitJoints below empties the original list.
    const std::vector<qx_BoundedController::HitJoint> keptJoints = hitJoints();
    qx_CollisionMap* keptMap = nullptr;
    // Takes the map and its reference out of the old bound, so that removing the bound does not
    // release it.
    if (qx_ModelBound* old = bound()) std::swap(keptMap, old->hitMesh);
    clearHitJoints();
    removeBound();
    std::vector<float> points;
    collectMeshJoints(model->rootJoint(), points);
    if (!points.empty()) {
        auto* made = new qx_ModelIsotheticBound(restingCorners(points, mv->position), 0, kCategory, kInteractsWith,
                                                kRestingReport);
        made->setOwner(this, true);
        placeAt(made, mv->position);
        if (setBound(made)) {
            if (keptMap) {
                if (made->hitMesh) made->hitMesh->deref();
                // The reference moves to the new bound without a change in count, after whatever
                // map that bound had is released. The exchange leaves keptMap null, so the release
                // further down is skipped.
                made->hitMesh = std::exchange(keptMap, nullptr);
                made->hitMesh->setOwner(this, false);
                // The ids refer to the map that was kept, so the joints are registered again with
                // the same ones.
                for (const HitJoint& j : keptJoints) addHitJoint(j.joint, j.boundId);
            } else {
                loadHitMesh();
            }
        } else {
            // Calls the base directly to let the model go, since this class's own setModel would
            // do more than detach it.
            qx_ModelController::setModel(nullptr);
            delete made;
        }
    }
    if (keptMap) keptMap->deref();
    tvx_PlayerModel::restoreJointPoses(posed);
}

// ---- the step

void tvx_DeadBodyController::updateMotion() {
    // The base step can end this object, so a weak link is tested before any member is touched
    // again.
    u_WeakPtr<tvx_DeadBodyController> hold(this);
    // The step's length is taken before the base step runs. Ticks become seconds: 50 ticks at
    // 0.001 seconds a tick add 0.05 to elapsed.
    const double dt = double(int64_t(u_Time_diff(targetStepTime(), lastStepTime()))) * gameClock().secondsPerTick;
    qx_ModelController::updateMotion();
    if (hold.isDead() || destroyed_) return;
    qx_Model* model = getModel();
    if (model) {
        elapsed += dt;
        // A body with a life of 10 seconds goes in the first step that brings elapsed above 10,
        // not at 10 exactly.
        if (elapsed > lifetime) {
            destroy();
            return;
        }
    } else {
        return;
    }
    // While the model is hidden the check stays pending and is made in the first step that finds
    // it visible.
    if (!(model->state()->state & qx_ModelVersion::kHidden) && gibCheckPending) {
        gibCheckPending = false;
        tvx_PlayerModelType* type = playerTypeOf(model);
        auto* pm = dynamic_cast<tvx_PlayerModel*>(model);
        // With min_health -40, a body at -55 bursts and one at -30 stays. spawnGibs comes last, so
        // it is called only when the other tests have passed, and the body is removed only if it
        // succeeds.
        if (type && pm && float(type->min_health) >= healthAtDeath && pm->spawnGibs()) {
            removeBound();
            if (tvx_Player* dead = livePlayer())
                if (tvx_PlayerVersion* pv = dead->state(); pv && pv->model.isDead())
                    pv->flags |= tvx_Player::kCorpseGone;
            destroy();
        }
        // A step that made the check ends here even when the body stays; settling waits for the
        // next one.
        return;
    }
    if (isSupported()) settle();
}

void tvx_DeadBodyController::setAcceleration(const vec3& acceleration) {
    qx_Model* model = getModel();
    // settle clears kMoving, so an acceleration given to a resting body is dropped and cannot set
    // it off again.
    if (model && model->state() && (model->state()->state & qx_ModelVersion::kMoving))
        qx_ModelController::setAcceleration(acceleration);
}

double tvx_DeadBodyController::getTransform(JointPose& frame, double span) {
    // The frame is the model's own, and the whole span is handed back; without a model the frame
    // is left as it came.
    if (qx_Model* model = getModel()) frame = model->getFrame();
    return span;
}

bool tvx_DeadBodyController::resolveMove(JointPose& frame, double span) {
    qx_Model* model = getModel();
    if (!model || !model->state()) return false;
    qx_ModelVersion* mv = model->state();
    // Taken before the velocity is clipped below, so fall damage goes by the speed the body
    // arrives with, in whatever direction.
    const float speed = mv->velocity.length();
    if (tvx_PlayerModelType* type = playerTypeOf(model); type && float(type->min_fall_vel) < speed) {
        DamageRecord fall;
        auto* scene = dynamic_cast<tvx_Scene*>(type->scene());
        // Without a tvx_Scene the mask is -1, which sets every damage type bit.
        fall.typeMask = uint32_t(scene ? scene->fallDamageMask : -1);
        // With min_fall_vel 500, a speed of 700 and fall_health_damage 50, the damage is 200 * 50
        // * 0.01 = 100.
        fall.amounts[0] = (speed - float(type->min_fall_vel)) * float(type->fall_health_damage) * 0.01f;
        takeDamage(&fall);
        // Model and version are fetched again because the damage call may have changed or removed
        // them.
        model = getModel();
        if (!model || !model->state()) return false;
        mv = model->state();
    }
    vec3 v = mv->velocity;
    clipMoveToContacts(v);
    // If clipping turned the velocity against the way the body was going, it stops instead of
    // being pushed back.
    if (v.dot(mv->velocity) < 0.0f) v.setZero();
    mv->velocity = v;
    mv->resetMotion();
    frame.position.set(mv->position.x + float(v.x * span), mv->position.y + float(v.y * span),
                       mv->position.z + float(v.z * span));
    return true;
}

// ---- damage

void tvx_DeadBodyController::takeDamage(const DamageRecord* damage) {
    qx_Model* model = getModel();
    // A hidden or missing model takes no damage, and no gib check is raised for it.
    if (!damage || !model || !model->state() || (model->state()->state & qx_ModelVersion::kHidden)) return;
    qx_ModelController::takeDamage(damage);
    tvx_PlayerModelType* type = playerTypeOf(model);
    // Health falls only while it is above min_health: with a limit of -40, a hit of 25 takes -30
    // to -55, and later hits leave it there.
    if (type && float(type->min_health) < healthAtDeath) healthAtDeath -= damage->amounts[0];
    if (auto* pm = dynamic_cast<tvx_PlayerModel*>(model)) {
        // The type mask is that of the latest hit, while the amounts add up over several.
        pm->hitDamageTypes = damage->typeMask;
        pm->hitHealthDamage += damage->amounts[0];
        pm->hitStaminaDamage += damage->amounts[1];
        pm->setHitPoint(damage->position);
    }
    // The gibs are decided in updateMotion, so the model is not destroyed from within the damage
    // call.
    gibCheckPending = true;
}

void tvx_DeadBodyController::kill(wire_Object*) {
    // Exactly at the limit is enough, since the gib test in updateMotion accepts equality.
    if (tvx_PlayerModelType* type = playerTypeOf(getModel())) healthAtDeath = float(type->min_health);
}

#include "tvx/models/model_controller.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/random.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/controller_scene.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_type.h"
#include "tvx/models/character_model_type.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/tools.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/model_interaction.h"
#include "vorn2/runtime.h"
#include "vorn2/script.h"
#include "vorn2/streams.h"

namespace {

ScriptMethodNames& modelControllerNames() {
    static ScriptMethodNames names("ModelController");
    return names;
}

float roundToEighth(float d) { return float(std::floor(8.0 * double(d) + 0.5) * 0.125); }

// The one generator of the bounces' spread.
qx_Random& bounceRandom() {
    static qx_Random random;
    return random;
}

void putVec(char** cursor, const vec3& v) {
    writeFloat(cursor, v.x);
    writeFloat(cursor, v.y);
    writeFloat(cursor, v.z);
}
bool takeVec(const char** cursor, const char* end, vec3& out) {
    return readFloat(cursor, end, out.x) && readFloat(cursor, end, out.y) && readFloat(cursor, end, out.z);
}

double secondsSince(u_Time then) { return double(u_Time_diff(gameClock().sample(), then)) * gameClock().secondsPerTick; }

u_Time secondsBeforeNow(double seconds) {
    if (!std::isfinite(seconds)) return gameClock().sample();
    return gameClock().sample() - u_Time(std::llround(seconds * gameClock().ticksPerSecond));
}

}  // namespace

qx_ModelController::qx_ModelController(bool makeVersion) : qx_BoundedController(false) {
    lastStepTime_ = targetTime_ = gameClock().sample();
    if (makeVersion && isBound()) finishConstruction(new qx_ModelControllerVersion(this), false);
}

qx_ModelController::qx_ModelController(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_BoundedController(cursor, end, fromSave, false) {
    lastStepTime_ = targetTime_ = gameClock().sample();
    if (!streamRead()) return;
    if (fromSave) {
        // The record after the bounded controller's; any field past the end
        // fails the read.
        uint32_t count = 0;
        if (!readVarUint(cursor, end, count) || count > uint32_t(end - *cursor) / 5) return;
        for (uint32_t k = 0; k < count; ++k) {
            int32_t mask = 0;
            wire_Object* effect = nullptr;
            if (!readSignedVarint32(cursor, end, mask) || !readObjectRef(cursor, end, effect)) return;
            damageEffects_.push_back({uint32_t(mask), u_WeakPtr<wire_Object>(effect)});
        }
        uint32_t planes = 0;
        if (!readVarUint(cursor, end, planes) || planes > uint32_t(end - *cursor) / 12) return;
        planes_.resize(planes);
        for (vec3& p : planes_)
            if (!takeVec(cursor, end, p)) return;
        double sinceStep = 0, sinceTarget = 0;
        uint8_t flags[3] = {};
        if (!readDouble(cursor, end, sinceStep) || !readDouble(cursor, end, sinceTarget) ||
            !readFloat(cursor, end, maxStepSquared_) || !readSignedVarint32(cursor, end, state_) ||
            !takeVec(cursor, end, lastPos_) || !readU8(cursor, end, flags[0]) ||
            !readU8(cursor, end, flags[1]) || !readU8(cursor, end, flags[2]) ||
            !takeVec(cursor, end, moveRemainder_))
            return;
        if (!(maxStepSquared_ > 0.0f) || !std::isfinite(maxStepSquared_)) {
            slog("^1qx_ModelController: saved record refused: its maximum step is not a positive number");
            return;
        }
        lastStepTime_ = secondsBeforeNow(sinceStep);
        targetTime_ = secondsBeforeNow(sinceTarget);
        sliding_ = flags[0] != 0;
        paused_ = flags[1] != 0;
        ownDamageEffects_ = flags[2] != 0;
    }
    if (!makeVersion) return;
    finishConstruction(fromSave ? new qx_ModelControllerVersion(this, cursor, end)
                                : new qx_ModelControllerVersion(this, 0.0f, cursor, end),
                       fromSave);
}

qx_ModelController::~qx_ModelController() = default;

int qx_ModelController::getTypeId() { return kClassModelController; }

void qx_ModelController::constructObject() {
    state_ = 0;
    sliding_ = paused_ = ownDamageEffects_ = false;
    moveRemainder_.setZero();
    maxStepSquared_ = kDefaultMaxStepSquared;
    qx_BoundedController::constructObject();
}

void qx_ModelController::finalize() {
    damageEffects_.clear();
    qx_BoundedController::finalize();
}

void qx_ModelController::destroy() {
    if (destroying_ || isDead() || wire_Object_isDestroyed_const(object())) return;
    // The model goes with the controller that owns it; a model that lists
    // the controller among its own asks it to go again.
    destroying_ = true;
    if (qx_Model* model = getModel()) model->destroy();
    qx_BoundedController::destroy();
}

bool qx_ModelController::setModel(qx_Model* model) {
    qx_Model* old = getModel();
    if (model == old && model) return true;
    clearHitJoints();
    if (old) {
        removeBound();
        moveRemainder_.setZero();
    }
    // The model holds the controller that owns it.
    if (model) model->setOwningController(this);
    if (old) old->setOwningController(nullptr);
    // Unlike other controllers it does not take its model's observer.
    holdModel(model);
    if (model && model->state()) lastPos_ = model->state()->position;
    lastStepTime_ = targetTime_;
    return true;
}

bool qx_ModelController::callMethod(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    const char* full = modelControllerNames().fullName(method);
    if (full && v_ScriptKernel_callMethod(thread ? *thread : nullptr, this, full, count, args)) return true;
    return qx_BoundedController::callMethod(method, count, args, thread);
}

bool qx_ModelController::isKindOf(const char* className) {
    return (className && std::string_view(className) == "ModelController") || qx_BoundedController::isKindOf(className);
}

bool qx_ModelController::setBound(qx_ModelBound* b) {
    // The touches a placed bound reports run the hooks of what it touches,
    // which may take it away again.
    holdBounds();
    const bool placed = qx_BoundedController::setBound(b);
    if (placed) {
        NBodySystem* system = collisionSystem();
        sliding_ = system && bound() == b && b->isPlacedIn(system);
        rebuildContactPlanes();
    }
    releaseBounds();
    return placed;
}

void qx_ModelController::removeBound() {
    sliding_ = false;
    clearHitJoints();
    qx_BoundedController::removeBound();
}

void qx_ModelController::setAcceleration(const vec3& a) {
    if (qx_Model* model = getModel()) model->setAcceleration(a);
}

void qx_ModelController::setGravity(float g) {
    qx_Model* model = getModel();
    auto* type = model ? dynamic_cast<qx_ModelType*>(model->type()) : nullptr;
    if (model) setAcceleration(vec3{0, 0, g * (type ? type->gravity : 1.0f)});
}

void qx_ModelController::getGravity(float& out) {
    qx_Model* model = getModel();
    if (model && model->state()) out = model->state()->acceleration.z;
}

// ---- motion

double qx_ModelController::getTransform(JointPose& frame, double span) {
    if (qx_Model* model = getModel()) frame = model->getFrame();
    return span;
}

bool qx_ModelController::resolveMove(JointPose& frame, double) {
    qx_Model* model = getModel();
    if (!model || !model->state()) return true;
    const vec3 at = model->state()->position;
    vec3 move{frame.position.x - at.x, frame.position.y - at.y, frame.position.z - at.z};
    clipMoveToContacts(move);
    frame.position.set(at.x + move.x, at.y + move.y, at.z + move.z);
    return true;
}

void qx_ModelController::updateMotion() {
    // The scene's contacts walked between the steps run trigger scripts,
    // which may end this controller, its model or its bound: the memory is
    // held, the bound read again after each step, and the move stops once
    // the controller or its model ends.
    u_WeakPtr<qx_ModelController> hold(this);
    double remaining = double(u_Time_diff(targetTime_, lastStepTime_)) * gameClock().secondsPerTick;
    lastStepTime_ = targetTime_;
    if (getModel() && !paused_) {
        getCurrentPos(lastPos_);
        JointPose frame;
        bool framed = false;
        while (remaining > 0) {
            const double span = getTransform(frame, remaining);
            framed = true;
            remaining -= span;
            qx_Model* model = getModel();
            if (!model || isDead()) break;
            if (qx_ModelBound* b = bound(); b && b->transform()) {
                const float* at = b->transform()->position;
                // The model's root stands where its bound stands.
                if (ModelJoint* root = model->rootJoint()) {
                    vec3 p;
                    root->getWorldPosition(p);
                    if (p.x != at[0] || p.y != at[1] || p.z != at[2]) {
                        Transform local;
                        model->state()->orientation.quaternion.toMatrix(local.rotation);
                        local.position.set(at[0], at[1], at[2]);
                        root->setLocal(local, true);
                    }
                }
                vec3 wanted{frame.position.x - at[0], frame.position.y - at[1], frame.position.z - at[2]};
                for (int pass = 0; pass < kMaxPasses; ++pass) {
                    // A target that is not a number would spoil the carried
                    // remainder for good.
                    if (!std::isfinite(wanted.x) || !std::isfinite(wanted.y) || !std::isfinite(wanted.z)) {
                        slog("qx_ModelController::updateMotion - a target that is not a number is left out");
                        break;
                    }
                    vec3 step{roundToEighth(wanted.x), roundToEighth(wanted.y), roundToEighth(wanted.z)};
                    moveRemainder_.set(moveRemainder_.x + wanted.x - step.x, moveRemainder_.y + wanted.y - step.y,
                                       moveRemainder_.z + wanted.z - step.z);
                    float* r[3] = {&moveRemainder_.x, &moveRemainder_.y, &moveRemainder_.z};
                    float* s[3] = {&step.x, &step.y, &step.z};
                    for (int k = 0; k < 3; ++k) {
                        if (*r[k] >= 0.125f) {
                            *r[k] -= 0.125f;
                            *s[k] += 0.125f;
                        } else if (*r[k] <= -0.125f) {
                            *r[k] += 0.125f;
                            *s[k] -= 0.125f;
                        }
                    }
                    if (step.x == 0 && step.y == 0 && step.z == 0) {
                        if (qx_ModelBound* now = bound()) now->reportTouches();
                        break;
                    }
                    const float done = moveBoundBy(step);
                    model = getModel();
                    if (!model || isDead()) break;
                    const double left = (1.0 - double(done)) * span;
                    if (left == 0) break;
                    if (sliding_) {
                        if (!resolveMove(frame, left)) break;
                        const vec3 p = model->state()->position;
                        wanted.set(frame.position.x - p.x, frame.position.y - p.y, frame.position.z - p.z);
                    }
                }
                if (!getModel() || isDead()) break;
            } else if (qx_ModelVersion* main = model->state()) {
                main->position = frame.position;
            }
            if (remaining > 0) {
                ControllerScene* scene = getScene();
                if (qx_ModelController* sceneController = scene ? scene->sceneController() : nullptr)
                    sceneController->processPendingContacts(this);
            }
        }
        qx_Model* model = getModel();
        if (framed && model && model->state()) model->state()->orientation.set(frame.q);
    }
    if (qx_ModelBound* b = bound(); b && b->hitMesh) b->hitMesh->invalidateBox();
}

float qx_ModelController::moveBoundBy(const vec3& step) {
    qx_ModelBound* b = bound();
    if (!b || !b->transform()) return 0.0f;
    const float* at = b->transform()->position;
    const float target[3] = {at[0] + step.x, at[1] + step.y, at[2] + step.z};
    const double lengthSquared = double(step.lengthSquared());
    float fraction = 1.0f;
    if (lengthSquared > double(maxStepSquared_)) fraction = float(std::sqrt(double(maxStepSquared_) / lengthSquared));
    // The hooks of what the move touches may end this controller or take
    // its bound away while the bound still moves.
    u_WeakPtr<qx_ModelController> hold(this);
    holdBounds();
    const float done = b->translateTo(target, fraction);
    if (qx_Model* model = getModel(); model && bound() == b)
        if (qx_ModelVersion* main = model->state())
            main->position.set(b->transform()->position[0], b->transform()->position[1], b->transform()->position[2]);
    rebuildContactPlanes();
    releaseBounds();
    return done;
}

void qx_ModelController::rebuildContactPlanes() {
    planes_.clear();
    qx_ModelBound* b = bound();
    if (!b) return;
    for (qx_ModelInteraction* i = b->solid; i; i = i->nextIn(b)) {
        if (!i->touching) continue;
        const float sign = i->b == b ? -1.0f : 1.0f;
        planes_.push_back(vec3{sign * i->normal[0], sign * i->normal[1], sign * i->normal[2]});
    }
}

void qx_ModelController::clipMoveToContacts(vec3& m) const {
    qx_ModelBound* b = bound();
    if (!b || (b->flags & qx_ModelBound::kNonSolid) || planes_.empty()) return;
    int freedom = 3;
    vec3 constraint{0, 0, 0};
    for (size_t i = 0; i < planes_.size() && freedom > 0; ++i) {
        const vec3& n = planes_[i];
        const float into = n.dot(m);
        if (!(into < -0.0001f)) continue;
        m.set(m.x - n.x * into, m.y - n.y * into, m.z - n.z * into);
        freedom = 2;
        constraint = n;
        for (size_t j = 0; j < i && freedom > 0; ++j) {
            const vec3& e = planes_[j];
            if (!(e.dot(m) < -0.0001f)) continue;
            if (freedom == 2) {
                vec3 crease = constraint.cross(e);
                if (crease.lengthSquared() > 0.0003f) {
                    crease.normalize();
                    const float along = crease.dot(m);
                    m.set(crease.x * along, crease.y * along, crease.z * along);
                    constraint = crease;
                    freedom = 1;
                }
            } else if (std::fabs(constraint.dot(e)) > 0.0001f) {
                m.setZero();
                freedom = 0;
            }
        }
    }
}

bool qx_ModelController::getContactNormal(vec3& out) {
    qx_ModelBound* b = bound();
    qx_ModelInteraction* c = b ? b->closestContact() : nullptr;
    if (!c) return false;
    const float sign = c->b == b ? -1.0f : 1.0f;
    out.set(sign * c->normal[0], sign * c->normal[1], sign * c->normal[2]);
    return true;
}

bool qx_ModelController::bounceOffContact(JointPose& frame, double span, float restitution, float spread) {
    qx_Model* model = getModel();
    qx_ModelVersion* main = model ? model->state() : nullptr;
    vec3 n;
    if (!main || (main->velocity.x == 0 && main->velocity.y == 0 && main->velocity.z == 0) || !getContactNormal(n))
        return false;
    const vec3 p = main->previousVelocity;
    const float np = n.dot(p);
    vec3 r{(p.x - 2 * np * n.x) * restitution, (p.y - 2 * np * n.y) * restitution, (p.z - 2 * np * n.z) * restitution};
    if (spread != 0) {
        const float length = r.length();
        for (float* c : {&r.x, &r.y, &r.z}) {
            const float u = std::bit_cast<float>((uint32_t(bounceRandom().next()) >> 8) | 0x3F800000u);
            *c += (2 * u - 3) * length * spread;
        }
    }
    clipMoveToContacts(r);
    frame.position.set(float(main->position.x + r.x * span), float(main->position.y + r.y * span),
                       float(main->position.z + r.z * span));
    const vec3 a = main->acceleration;
    const float aLength = a.length();
    if (aLength > 0 && r.length() / aLength < 0.1f && a.dot(n) / aLength < 0) {
        main->velocity.setZero();
        main->acceleration.setZero();
    } else {
        main->velocity = r;
    }
    return true;
}

// ---- hit mesh

bool qx_ModelController::loadHitMesh() {
    qx_Model* model = getModel();
    auto* type = model ? dynamic_cast<qx_ModelType*>(model->type()) : nullptr;
    if (!bound() || !type || type->hitMesh().empty()) return false;
    GenericIORef* io = new_ArrayIO(true, int32_t(type->hitMesh().size()));
    GenericOI_write(io, type->hitMesh().data(), int32_t(type->hitMesh().size()));
    const bool read = loadHitMesh(io, model->rootJoint(), type->name().c_str());
    delete_GenericIO(io);
    return read;
}

bool qx_ModelController::loadHitMesh(GenericIORef* stream, ModelJoint* root, const char* modelName) {
    qx_ModelBound* b = bound();
    if (!b || !stream) return false;
    GenericOI_Seek(stream, 0, 0);
    auto* mesh = new qx_CollisionMap;
    mesh->ref();
    bool read = mesh->read(stream, nullptr, false, nullptr, 0, nullptr);
    if (read) {
        // A new mesh replaces the old one and its joints.
        clearHitJoints();
        if (b->hitMesh) {
            b->hitMesh->setOwner(nullptr, false);
            b->hitMesh->deref();
        }
        b->hitMesh = mesh;
        mesh->ref();
        mesh->setOwner(this, false);
        for (auto& part : mesh->bounds) {
            const char* name = mesh->boundName(part.get());
            if (!name) {
                slog("loadHitMesh: Cannot match joint - bound does not have a name.");
            } else if (ModelJoint* joint = root ? root->findByName(name) : nullptr) {
                addHitJoint(joint, part->nameOffset);
                joint->updateWorld();
                BoundTransform t;
                part->setTransform(&t, true, false);
            } else {
                slog("loadHitMesh: Joint: %s not found on model %s", name, modelName ? modelName : "");
            }
            if (!part->transform()) part->removeInteractions();
        }
        updateJoints(mesh);
        mesh->invalidateBox();
    }
    mesh->deref();
    sortHitJoints();
    return read;
}

// ---- saved record

// ---- damage effects

wire_Object* qx_ModelController::getDamageEffect(uint32_t mask) {
    if (!ownDamageEffects_) {
        qx_Model* model = getModel();
        auto* type = model ? dynamic_cast<qx_CharacterModelType*>(model->type()) : nullptr;
        return type ? type->getDamageEffect(mask) : nullptr;
    }
    for (const DamageEffect& e : damageEffects_)
        if (e.mask & mask) return e.effect.isDead() ? nullptr : e.effect.get();
    return nullptr;
}

void qx_ModelController::takeDamage(const DamageRecord* damage) {
    qx_Model* model = getModel();
    if (!damage || !damage->hasHitPose || !model || (damage->amounts[0] == 0 && damage->amounts[1] == 0)) return;
    if (!dynamic_cast<qx_CharacterModelType*>(model->type())) return;
    auto* effect = dynamic_cast<qx_EffectType*>(getDamageEffect(damage->typeMask));
    if (!effect) return;
    const JointPose hit(damage->hitRotation, damage->hitPosition, 0, 0, 0);
    auto* joint = dynamic_cast<qx_Joint*>(findJointByNameIndex(damage->hitBound));
    if (joint && model->isSynchronized()) {
        // An attached effect's pose is relative to its joint, as the hit's is.
        effect->spawn(joint->owner() ? joint->owner() : model, joint->id(), hit, true, nullptr, false);
        return;
    }
    JointPose at = hit;
    if (joint) Tools::localPoseToWorld(*joint, hit, at);
    effect->spawnAt(at, true, nullptr, false);
}

void qx_ModelController::setDamageEffects(const std::vector<DamageEffect>& list) {
    damageEffects_ = list;
    ownDamageEffects_ = true;
}

int qx_ModelController::_saveFixupCount() {
    return qx_BoundedController::_saveFixupCount() + int(damageEffects_.size());
}

int qx_ModelController::_saveSerializeLength() {
    int list = varUintSize(uint32_t(damageEffects_.size()));
    for (const DamageEffect& e : damageEffects_) list += signedVarint32Size(int32_t(e.mask)) + kObjectRefBytes;
    return qx_BoundedController::_saveSerializeLength() + list + varUintSize(uint32_t(planes_.size())) +
           12 * int(planes_.size()) + signedVarint32Size(state_) + 47;
}

bool qx_ModelController::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_BoundedController::_saveSerialize(cursor, fixups)) return false;
    writeVarUint(cursor, uint32_t(damageEffects_.size()));
    for (const DamageEffect& e : damageEffects_) {
        writeSignedVarint32(cursor, int32_t(e.mask));
        writeObjectRef(cursor, fixups, e.effect.isDead() ? nullptr : e.effect.get());
    }
    writeVarUint(cursor, uint32_t(planes_.size()));
    for (const vec3& p : planes_) putVec(cursor, p);
    writeDouble(cursor, secondsSince(lastStepTime_));
    writeDouble(cursor, secondsSince(targetTime_));
    writeFloat(cursor, maxStepSquared_);
    writeSignedVarint32(cursor, state_);
    putVec(cursor, lastPos_);
    *(*cursor)++ = sliding_ ? 1 : 0;
    *(*cursor)++ = paused_ ? 1 : 0;
    *(*cursor)++ = ownDamageEffects_ ? 1 : 0;
    putVec(cursor, moveRemainder_);
    return true;
}

wire_Object* createModelControllerObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_ModelController>(cursor, end, fromSave);
}

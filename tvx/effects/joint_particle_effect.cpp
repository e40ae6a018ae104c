/*
 * Makes a model fly apart by tying the joints below its root to particles. On a client, start()
 * creates the particle system and a controller that binds joints to particles, and remembers the
 * model's view bounds. Each ageTo() then moves the system's origin to the effect's frame, advances
 * the particles and widens the view bounds by the distance of the farthest one. The effect holds a
 * reference to the controller until destroy(), while the world and the model are given it too. The
 * type adds one number, the time a new system is stepped ahead.
 */
#include "tvx/effects/joint_particle_effect.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "tvx/effects/effect_bytes.h"
#include "tvx/effects/particle_controllers.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/csystem_list.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_world.h"

using namespace effectbytes;

namespace {

// With no game running, both this and isServerGame() are false, so start() refuses while the
// server test in ageTo() lets the call through.
bool isClientGame() { return qx_Game::getGame() && qx_Game::getGame()->isClient(); }
bool isServerGame() { return qx_Game::getGame() && qx_Game::getGame()->isServer(); }

// The context of this effect's particle steps.
struct qx_JSModeFuncParms : qx_PSysFuncParms {
    explicit qx_JSModeFuncParms(qx_JSModelPSystem* e) : effect(e) {}
    // reachCallback() gets only a base pointer and casts it down without a check, so it must be
    // passed together with this kind of context.
    qx_JSModelPSystem* effect;
};

float squaredDistance(const vec3& a, const vec3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

}  // namespace

// ---- the type

qx_JSModelPSystemType::qx_JSModelPSystemType(const char* name, wire_Object* scene, qx_EffectType* templateType,
                                             bool makeVersion)
    : qx_ModelParticleEffectType(NoVersion{}, name, scene, templateType) {
    finishConstruction(makeVersion);
}

qx_JSModelPSystemType::qx_JSModelPSystemType(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelParticleEffectType(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
}

int qx_JSModelPSystemType::getTypeId() { return kClassJSModelPSystemType; }

qx_Effect* qx_JSModelPSystemType::newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) {
    return new qx_JSModelPSystem(this, transform, parent, joint, true);
}

void qx_JSModelPSystemType::setProperty(const char* name, const v_GODValue* value, std::int32_t kind) {
    if (!name || std::strcmp(name, "psystem_advance") != 0) {
        qx_ModelParticleEffectType::setProperty(name, value, kind);
        return;
    }
    // A value of the wrong kind leaves the old number in place, but digest() is still given it.
    if (kind == kGodNumber && value) advance_ = value->number;
    digest(name, value, kind);
}

// The 4 bytes are the one float that writeKindFields() adds after the base's fields; the two must
// change together.
int qx_JSModelPSystemType::kindFieldsLength() { return qx_ModelParticleEffectType::kindFieldsLength() + 4; }

void qx_JSModelPSystemType::writeKindFields(char** cursor, char*** fixups) {
    qx_ModelParticleEffectType::writeKindFields(cursor, fixups);
    putF32(cursor, advance_);
}

bool qx_JSModelPSystemType::readKindFields(const char** cursor, const char* end) {
    return qx_ModelParticleEffectType::readKindFields(cursor, end) && getF32(cursor, end, advance_);
}

wire_Object* createJSModelPSystemTypeObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_JSModelPSystemType>(cursor, end, fromSave);
}

// ---- the effect

qx_JSModelPSystem::qx_JSModelPSystem(qx_JSModelPSystemType* type, const JointPose& frame, qx_Model* parent,
                                     std::int32_t joint, bool makeVersion)
    : qx_ModelParticleEffect(NoVersion{}, type, frame, parent, joint) {
    finishConstruction(makeVersion);
    resetBlink();
}

qx_JSModelPSystem::qx_JSModelPSystem(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelParticleEffect(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
    if (!fromSave) resetBlink();
}

int qx_JSModelPSystem::getTypeId() { return kClassJSModelPSystem; }

// Null when the type is gone or of another class, which callers have to test.
qx_JSModelPSystemType* qx_JSModelPSystem::jointType() { return dynamic_cast<qx_JSModelPSystemType*>(type()); }

// False on a server or without a game, even though the base has started by then. A missing model
// or particle type does not make it fail.
bool qx_JSModelPSystem::start() {
    if (!qx_ModelParticleEffect::start() || !isClientGame()) return false;
    createJointParticles();
    if (qx_Model* m = model())
        if (const float* bounds = m->getViewBounds())
            for (int i = 0; i < 6; ++i) bounds_[i] = bounds[i];
    return true;
}

void qx_JSModelPSystem::createJointParticles() {
    qx_Model* m = model();
    ModelJoint* root = m ? m->rootJoint() : nullptr;
    CSystemList nodes;
    if (root) root->collectTree(nodes);
    qx_JSModelPSystemType* t = jointType();
    qx_ParticleSystemType* rules = t ? t->particleSystemType() : nullptr;
    if (!rules) return;
    const bool faceCamera = t->hasFlag(qx_EffectType::kOrientToCamera);
    const bool startAtJoints = t->hasFlag(qx_EffectType::kStartModelPos);
    // The root is in the list but gets no particle: 5 nodes give 4, and the loop below starts at
    // index 1 to skip it. An empty list gives 0, not -1.
    const std::int32_t below = nodes.count() > 0 ? nodes.count() - 1 : 0;
    const std::int32_t capacity = boundedModelParticles(below, *t, "joints");
    system_ = rules->createSystem(capacity, (faceCamera ? 0 : qx_ParticleSystem::kOrientations) |
                                                (startAtJoints ? qx_ParticleSystem::kEmissionPoses : 0));
    // Without a model or root the system made above stays, but no controller is created and
    // nothing is emitted.
    if (!m || !system_ || !root) return;
    controller_ = u_RefPtr<qx_ParticleEffectController>::adopt(new qx_ParticleEffectController(m, true));
    // Marked before the world receives the controller at the end of this method.
    if (controller_->isBound()) wire_Object_setNonSynchronized(controller_->object());
    system_->setOrigin(frame());
    system_->emitterVelocity = velocity();
    const TransformPair& rootWorld = root->world();
    for (std::int32_t i = 1; i <= capacity; ++i) {
        CSystem* node = nodes.at(i);
        JointPose pose(Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}, 0, 0, 0);
        if (startAtJoints) {
            // The joint's place in its parent's frame, into the world, then
            // into the root's frame.
            vec3 inWorld = node->local().forward.position;
            // With no rotations, a parent at x = 12 and a local x of 1 give 13 in the world; a
            // root at x = 10 turns that into 3. A node without a parent has its local position
            // taken as the world one.
            if (CSystem* parent = node->parent()) parent->world().forward.apply(inWorld, node->local().forward.position);
            rootWorld.reverse.apply(pose.position, inWorld);
        }
        Particle* particle = system_->emit(&pose, 0);
        // A node that is not a qx_Joint still uses up a particle, but nothing follows it.
        if (auto* joint = dynamic_cast<qx_Joint*>(node))
            if (particle) controller_->attachParticle(joint, particle, faceCamera);
    }
    if (wire_World* world = getWorld()) world->giveObject(u_RefPtr<wire_Object>(controller_.get()));
    m->addController(controller_.get());
    // Runs once all joints are attached. No callback is passed, so this step leaves the view
    // bounds alone until the first ageTo().
    system_->advance(t->systemAdvance(), nullptr, nullptr);
}

// Keeps the largest squared distance from the system's origin; ageTo() takes a single root after
// the step instead of one for each particle.
void qx_JSModelPSystem::reachCallback(Particle* particle, qx_PSysFuncParms* context) {
    qx_JSModelPSystem* self = static_cast<qx_JSModeFuncParms*>(context)->effect;
    const float d2 = squaredDistance(particle->position, self->system_->origin().position);
    if (d2 > self->reach_) self->reach_ = d2;
}

void qx_JSModelPSystem::ageTo(const u_Time& time) {
    // The step and the aged flag are taken before the base ages, so that they describe the state
    // before this call.
    const double dt = double(u_Time_diff(time, lastTime())) * gameClock().secondsPerTick;
    const bool agedBefore = hasAged();
    qx_ModelParticleEffect::ageTo(time);
    // A step of zero is skipped except on the first ageing. The dead and destroyed tests come
    // after the base's ageing, which can end the effect.
    if (isServerGame() || (dt <= 0 && agedBefore) || isDead() || isDestroyed() || !type() || !system_) return;
    qx_Model* m = model();
    if (!m) return;
    system_->setOrigin(frame());
    system_->emitterVelocity = velocity();
    // Cleared for each step, so the bounds can shrink again when the particles draw closer.
    reach_ = 0.0f;
    qx_JSModeFuncParms context(this);
    system_->advance(float(dt), reachCallback, &context);
    if (m->getViewBounds()) {
        // Grown from the bounds kept at start, not from the last result, so steps do not add up. A
        // farthest particle at offset (3, 4, 0) gives reach_ 25 and r 5, and a side from -1 to 1
        // becomes -6 to 6.
        const float r = std::sqrt(reach_);
        const float grown[6] = {bounds_[0] - r, bounds_[1] - r, bounds_[2] - r,
                                bounds_[3] + r, bounds_[4] + r, bounds_[5] + r};
        m->setViewBounds(grown);
    }
    // Stopping lets the particles live out; the effect goes once all of them are dead.
    if (isStopping() && system_->deadCount() == system_->capacity()) destroy();
}

void qx_JSModelPSystem::destroy() {
    if (isDestroyed()) return;
    // Moved out first, so controller_ is already empty while the controller is being destroyed.
    if (u_RefPtr<qx_ParticleEffectController> c = std::move(controller_)) c->destroy();
    qx_ModelParticleEffect::destroy();
}

// ---- saved state

int qx_JSModelPSystem::_saveFixupCount() { return qx_ModelParticleEffect::_saveFixupCount() + kSavedFixups; }
int qx_JSModelPSystem::_saveSerializeLength() { return qx_ModelParticleEffect::_saveSerializeLength() + kSavedBytes; }

bool qx_JSModelPSystem::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_ModelParticleEffect::_saveSerialize(cursor, fixups)) return false;
    // readSave() depends on this order. The 29 bytes of kSavedBytes are six floats (24), the
    // single byte and 4 for the controller's reference, which is also the one extra fixup.
    for (float b : bounds_) putF32(cursor, b);
    putU8(cursor, reserved_);
    writeObjectRef(cursor, fixups, controller_.get());
    return true;
}

bool qx_JSModelPSystem::readSave(const char** cursor, const char* end) {
    if (!qx_ModelParticleEffect::readSave(cursor, end)) return false;
    for (float& b : bounds_)
        if (!getF32(cursor, end, b)) return false;
    wire_Object* controller = nullptr;
    if (!getU8(cursor, end, reserved_) || !readObjectRef(cursor, end, controller)) return false;
    // A missing reference or an object of another class leaves controller_ empty, and the load
    // still succeeds.
    controller_ = u_RefPtr<qx_ParticleEffectController>(dynamic_cast<qx_ParticleEffectController*>(controller));
    return true;
}

wire_Object* createJSModelPSystemObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_JSModelPSystem>(cursor, end, fromSave);
}

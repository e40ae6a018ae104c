/*
 * Breaks up a model on a client by giving each mesh point a particle and moving the point with it.
 * start() leads to createPointParticles(), which takes the point list over from the mesh and emits
 * the particles. From then on ageTo() advances the particle system, and pointCallback() writes
 * each particle's position back into the list in the root joint's frame. A particle's userValue is
 * the index of its point, and reach_ collects the farthest squared distance of a step for the view
 * bounds. Saving and restoring handle the system first and the points second.
 */
#include "tvx/effects/vertex_particle_effect.h"

#include <cmath>

#include "tvx/effects/effect_bytes.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "vorn2/geometry.h"
#include "vorn2/wire_object.h"

using namespace effectbytes;

namespace {

// Without a game both this and isServerGame() are false, so neither can stand for the opposite of
// the other.
bool isClientGame() { return qx_Game::getGame() && qx_Game::getGame()->isClient(); }
bool isServerGame() { return qx_Game::getGame() && qx_Game::getGame()->isServer(); }

// The context of one step: the effect, the model root's inverse world
// transform and the mesh's points as the step found them.
struct qx_VSModeFuncParms : qx_PSysFuncParms {
    // Only borrows the transform and the points, so both must stay valid for the advance() call
    // that uses the context.
    qx_VSModeFuncParms(qx_VSModelPSystem* e, const Transform* m, float* p, std::int32_t n)
        : effect(e), toModel(m), points(p), count(n) {}
    qx_VSModelPSystem* effect;
    const Transform* toModel;
    float* points;
    std::int32_t count;
};

// The mesh's points; none without a mesh or a single level of detail.
std::int32_t pointsOf(void* mesh, float*& points) {
    std::int32_t count = 0;
    points = nullptr;
    if (!mesh || !v_Mesh_getPointList(mesh, &count, &points) || !points || count < 0) return 0;
    return count;
}

}  // namespace

// ---- the type

qx_VSModelPSystemType::qx_VSModelPSystemType(const char* name, wire_Object* scene, qx_EffectType* templateType,
                                             bool makeVersion)
    : qx_ModelParticleEffectType(NoVersion{}, name, scene, templateType) {
    // Done here and not in the base, which is told NoVersion: a virtual call made from a base
    // constructor would not reach this class's getTypeId().
    finishConstruction(makeVersion);
}

qx_VSModelPSystemType::qx_VSModelPSystemType(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelParticleEffectType(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
}

int qx_VSModelPSystemType::getTypeId() { return kClassVSModelPSystemType; }

qx_Effect* qx_VSModelPSystemType::newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) {
    return new qx_VSModelPSystem(this, transform, parent, joint, true);
}

wire_Object* createVSModelPSystemTypeObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_VSModelPSystemType>(cursor, end, fromSave);
}

// ---- the effect

qx_VSModelPSystem::qx_VSModelPSystem(qx_VSModelPSystemType* type, const JointPose& frame, qx_Model* parent,
                                     std::int32_t joint, bool makeVersion)
    : qx_ModelParticleEffect(NoVersion{}, type, frame, parent, joint) {
    finishConstruction(makeVersion);
    resetBlink();
}

qx_VSModelPSystem::qx_VSModelPSystem(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelParticleEffect(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
    if (!fromSave) resetBlink();
}

int qx_VSModelPSystem::getTypeId() { return kClassVSModelPSystem; }

bool qx_VSModelPSystem::start() {
    if (!qx_ModelParticleEffect::start() || !isClientGame()) return false;
    createPointParticles();
    return true;
}

void qx_VSModelPSystem::createPointParticles() {
    void* mesh = modelMesh();
    float* points = nullptr;
    std::int32_t count = 0;
    // Isolating comes before the points are fetched, so that the pointer leads to this instance's
    // own list. Otherwise the writes would show in other models that share the mesh. If it fails,
    // count stays 0 and an empty system is made.
    if (mesh && v_Mesh_isolatePointList(mesh)) {
        v_Mesh_enable(mesh, 1, false);
        count = pointsOf(mesh, points);
    }
    qx_ModelParticleEffectType* t = particleType();
    qx_ParticleSystemType* rules = t ? t->particleSystemType() : nullptr;
    if (!rules) return;
    count = boundedModelParticles(count, *t, "points");
    const bool startAtPoints = t->hasFlag(qx_EffectType::kStartModelPos);
    // Made even for a count of 0: ageTo() needs a system to be able to end a stopped effect.
    system_ = rules->createSystem(count, startAtPoints ? qx_ParticleSystem::kEmissionPoses : 0);
    if (!model() || !system_) return;
    system_->setOrigin(frame());
    system_->emitterVelocity = velocity();
    for (std::int32_t i = 0; i < count; ++i) {
        // Four floats to a point; the fourth is left untouched here and in pointCallback().
        float* point = points + 4 * i;
        JointPose pose(Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}, 0, 0, 0);
        if (startAtPoints) {
            pose.position = vec3{point[0], point[1], point[2]};
        } else {
            // Every point starts at the model's origin.
            point[0] = point[1] = point[2] = 0.0f;
        }
        system_->emit(&pose, i);
    }
    system_->advance(0.0f, nullptr, nullptr);
}

void qx_VSModelPSystem::pointCallback(Particle* particle, qx_PSysFuncParms* context) {
    auto* c = static_cast<qx_VSModeFuncParms*>(context);
    const std::int32_t i = particle->userValue;
    // The mesh may hold fewer points now than when the particles were made.
    if (i < 0 || i >= c->count) return;
    vec3 local;
    c->toModel->apply(local, particle->position);
    float* point = c->points + 4 * i;
    point[0] = local.x;
    point[1] = local.y;
    point[2] = local.z;
    const vec3& o = c->effect->system_->origin().position;
    const float x = particle->position.x - o.x, y = particle->position.y - o.y, z = particle->position.z - o.z;
    const float d2 = x * x + y * y + z * z;
    // Kept squared to save a root for each particle. One at (13, 24, 30) with the origin at (10,
    // 20, 30) gives 9 + 16 = 25, and ageTo() turns that into a reach of 5.
    if (d2 > c->effect->reach_) c->effect->reach_ = d2;
}

void qx_VSModelPSystem::ageTo(const u_Time& time) {
    // This and agedBefore are taken before the base class ages the effect, since they describe the
    // state before this step.
    const double dt = double(u_Time_diff(time, lastTime())) * gameClock().secondsPerTick;
    const bool agedBefore = hasAged();
    qx_ModelParticleEffect::ageTo(time);
    // A step of no length is skipped except for the first, which still has to place the points.
    // The base call may have destroyed the effect, hence the check after it.
    if (isServerGame() || (dt <= 0 && agedBefore) || isDestroyed() || !type() || !system_) return;
    qx_Model* m = model();
    ModelJoint* root = m ? m->rootJoint() : nullptr;
    if (!root) return;
    system_->setOrigin(frame());
    system_->emitterVelocity = velocity();
    // The model placed first, so that its frame is this step's.
    m->ageTo(time);
    if (m->isDead()) return;
    const Transform toModel = root->world().reverse;
    float* points = nullptr;
    // Fetched again in each step instead of being kept, as the mesh or its list may have changed;
    // with a count of 0 the callback touches no point.
    const std::int32_t count = pointsOf(m->mesh(), points);
    // Starts from 0 so that the cube can shrink again when the particles come closer.
    reach_ = 0.0f;
    qx_VSModeFuncParms context(this, &toModel, points, count);
    system_->advance(float(dt), pointCallback, &context);
    const float r = std::sqrt(reach_);
    const float cube[6] = {-r, -r, -r, r, r, r};
    m->setViewBounds(cube);
    // Running out of particles does not end the effect by itself; it must also have been stopped.
    // An empty system meets the condition at once with 0 == 0.
    if (isStopping() && system_->deadCount() == system_->capacity()) destroy();
}

// ---- saved state

void qx_VSModelPSystem::saveState(SaveChunkWriter& out) {
    saveSystem(out);
    savePointList(out);
}

bool qx_VSModelPSystem::restoreState(SaveChunkReader& in) {
    restoreSystem(in);
    // A restored mesh needs the same takeover as in createPointParticles(), and before the list is
    // loaded, so that the saved points go into its own list.
    if (void* mesh = modelMesh()) {
        v_Mesh_enable(mesh, 1, false);
        v_Mesh_isolatePointList(mesh);
    }
    return loadPointList(in);
}

wire_Object* createVSModelPSystemObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_VSModelPSystem>(cursor, end, fromSave);
}

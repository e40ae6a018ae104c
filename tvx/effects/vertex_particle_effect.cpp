#include "tvx/effects/vertex_particle_effect.h"

#include <cmath>

#include "tvx/effects/effect_bytes.h"
#include "tvx/effects/model_particle_keys.h"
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

bool isClientGame() { return qx_Game::getGame() && qx_Game::getGame()->isClient(); }
bool isServerGame() { return qx_Game::getGame() && qx_Game::getGame()->isServer(); }

// The context of one step: the effect, the model root's inverse world
// transform and the mesh's points as the step found them.
struct qx_VSModeFuncParms : qx_PSysFuncParms {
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
    : qx_ModelEffectType(NoVersion{}, name, scene, templateType) {
    finishConstruction(makeVersion);
}

qx_VSModelPSystemType::qx_VSModelPSystemType(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelEffectType(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
}

qx_VSModelPSystemType::~qx_VSModelPSystemType() { particleType_.reset(); }

int qx_VSModelPSystemType::getTypeId() { return kClassVSModelPSystemType; }

void qx_VSModelPSystemType::destroy() {
    if (!isBound() || wire_Object_isDestroyed_const(object())) return;
    particleType_.reset();
    qx_ModelEffectType::destroy();
}

qx_Effect* qx_VSModelPSystemType::newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) {
    return new qx_VSModelPSystem(this, transform, parent, joint, true);
}

void qx_VSModelPSystemType::setProperty(const char* name, const v_GODValue* value, std::int32_t kind) {
    if (!setModelParticleKey(*this, particleType_, name, value, kind)) qx_ModelEffectType::setProperty(name, value, kind);
}

bool qx_VSModelPSystemType::readRules(const char** cursor, const char* end) {
    wire_Object* rules = nullptr;
    if (!readObjectRef(cursor, end, rules)) return false;
    particleType_ = u_RefPtr<qx_ParticleSystemType>(dynamic_cast<qx_ParticleSystemType*>(rules));
    return true;
}

int qx_VSModelPSystemType::creationLength() { return qx_ModelEffectType::creationLength() + kObjectRefBytes; }
int qx_VSModelPSystemType::creationFixups() { return qx_ModelEffectType::creationFixups() + 1; }
void qx_VSModelPSystemType::writeCreation(char** cursor, char*** fixups) {
    qx_ModelEffectType::writeCreation(cursor, fixups);
    writeObjectRef(cursor, fixups, particleType_.get());
}
bool qx_VSModelPSystemType::readCreation(const char** cursor, const char* end) {
    return qx_ModelEffectType::readCreation(cursor, end) && readRules(cursor, end);
}
int qx_VSModelPSystemType::saveLength() { return qx_ModelEffectType::saveLength() + kObjectRefBytes; }
int qx_VSModelPSystemType::saveFixups() { return qx_ModelEffectType::saveFixups() + 1; }
void qx_VSModelPSystemType::writeSave(char** cursor, char*** fixups) {
    qx_ModelEffectType::writeSave(cursor, fixups);
    writeObjectRef(cursor, fixups, particleType_.get());
}
bool qx_VSModelPSystemType::readSave(const char** cursor, const char* end) {
    return qx_ModelEffectType::readSave(cursor, end) && readRules(cursor, end);
}

wire_Object* createVSModelPSystemTypeObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_VSModelPSystemType>(cursor, end, fromSave);
}

// ---- the effect

qx_VSModelPSystem::qx_VSModelPSystem(qx_VSModelPSystemType* type, const JointPose& frame, qx_Model* parent,
                                     std::int32_t joint, bool makeVersion)
    : qx_ModelEffect(NoVersion{}, type, frame, parent, joint) {
    finishConstruction(makeVersion);
    resetBlink();
}

qx_VSModelPSystem::qx_VSModelPSystem(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelEffect(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
    if (!fromSave) resetBlink();
}

qx_VSModelPSystem::~qx_VSModelPSystem() { system_.reset(); }

int qx_VSModelPSystem::getTypeId() { return kClassVSModelPSystem; }

qx_VSModelPSystemType* qx_VSModelPSystem::pointType() { return dynamic_cast<qx_VSModelPSystemType*>(type()); }

bool qx_VSModelPSystem::start() {
    if (!qx_ModelEffect::start() || !isClientGame()) return false;
    createPointParticles();
    return true;
}

void qx_VSModelPSystem::createPointParticles() {
    void* mesh = modelMesh();
    float* points = nullptr;
    std::int32_t count = 0;
    if (mesh && v_Mesh_isolatePointList(mesh)) {
        v_Mesh_enable(mesh, 1, false);
        count = pointsOf(mesh, points);
    }
    qx_VSModelPSystemType* t = pointType();
    qx_ParticleSystemType* rules = t ? t->particleSystemType() : nullptr;
    if (!rules) return;
    count = boundedModelParticles(count, *t, "points");
    const bool startAtPoints = t->hasFlag(qx_EffectType::kStartModelPos);
    system_ = rules->createSystem(count, startAtPoints ? qx_ParticleSystem::kEmissionPoses : 0);
    if (!model() || !system_) return;
    system_->setOrigin(frame());
    system_->emitterVelocity = velocity();
    for (std::int32_t i = 0; i < count; ++i) {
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
    if (d2 > c->effect->reach_) c->effect->reach_ = d2;
}

void qx_VSModelPSystem::ageTo(const u_Time& time) {
    const double dt = double(u_Time_diff(time, lastTime())) * gameClock().secondsPerTick;
    const bool agedBefore = hasAged();
    qx_ModelEffect::ageTo(time);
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
    const std::int32_t count = pointsOf(m->mesh(), points);
    reach_ = 0.0f;
    qx_VSModeFuncParms context(this, &toModel, points, count);
    system_->advance(float(dt), pointCallback, &context);
    const float r = std::sqrt(reach_);
    const float cube[6] = {-r, -r, -r, r, r, r};
    m->setViewBounds(cube);
    if (isStopping() && system_->deadCount() == system_->capacity()) destroy();
}

void qx_VSModelPSystem::stop() {
    setStopping();
    if (system_) system_->restart = false;
}

void qx_VSModelPSystem::destroy() {
    if (isDestroyed()) return;
    system_.reset();
    qx_ModelEffect::destroy();
}

// ---- saved state

int qx_VSModelPSystem::_saveSerializeLength() { return qx_ModelEffect::_saveSerializeLength() + 4; }

bool qx_VSModelPSystem::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_ModelEffect::_saveSerialize(cursor, fixups)) return false;
    putF32(cursor, reach_);
    return true;
}

bool qx_VSModelPSystem::readSave(const char** cursor, const char* end) {
    return qx_ModelEffect::readSave(cursor, end) && getF32(cursor, end, reach_);
}

void qx_VSModelPSystem::saveState(SaveChunkWriter& out) {
    writeChunkVarInt(out, system_ ? system_->serial() : -1);
    savePointList(out);
}

bool qx_VSModelPSystem::restoreState(SaveChunkReader& in) {
    const std::int32_t serial = readChunkVarInt(in);
    qx_VSModelPSystemType* t = pointType();
    if (serial != -1 && t && t->particleSystemType()) t->particleSystemType()->claimSystem(serial, system_);
    if (void* mesh = modelMesh()) {
        v_Mesh_enable(mesh, 1, false);
        v_Mesh_isolatePointList(mesh);
    }
    return loadPointList(in);
}

void qx_VSModelPSystem::postSave(wire_SavedGame* saver) {
    qx_ModelEffect::postSave(saver);
    if (!saver) return;
    SavedGameChunks out(saver);
    saveState(out);
}

bool qx_VSModelPSystem::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_ModelEffect::postLoad(loader, phase)) return false;
    if (phase != 1 || !loader) return true;
    SavedGameChunks in(loader);
    return restoreState(in);
}

wire_Object* createVSModelPSystemObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_VSModelPSystem>(cursor, end, fromSave);
}

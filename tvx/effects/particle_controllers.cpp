#include "tvx/effects/particle_controllers.h"

#include <cmath>

#include "tvx/effects/particle_system_type.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/joint_pose_ops.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/wire_object.h"

// ---- the controller

qx_ParticleEffectController::qx_ParticleEffectController(qx_Model* model, bool makeVersion) : qx_Controller(false) {
    setModel(model);
    if (makeVersion && isBound()) finishConstruction(new qx_ParticleEffectControllerVersion(this), false);
}

qx_ParticleEffectController::qx_ParticleEffectController(const char** cursor, const char* end, bool fromSave,
                                                         bool makeVersion)
    : qx_Controller(cursor, end, fromSave, false) {
    if (!makeVersion || !streamRead()) return;
    finishConstruction(fromSave ? new qx_ParticleEffectControllerVersion(this, cursor, end)
                                : new qx_ParticleEffectControllerVersion(this, 0.0f, cursor, end),
                       fromSave);
}

int qx_ParticleEffectController::getTypeId() { return kClassParticleEffectController; }

void qx_ParticleEffectController::destroy() {
    if (destroyed_ || isDead()) return;
    destroyed_ = true;
    setModel(nullptr);
    wire_Object::destroy();
}

void qx_ParticleEffectController::ageTo(const u_Time& time) {
    wire_Object::ageTo(time);
    // Its model gone, the controller has nothing left to move.
    if (!getModel()) destroy();
}

qx_JointControl* qx_ParticleEffectController::createJointControl(qx_Joint* joint) {
    return new qx_ParticleJointController(this, joint, nullptr, false);
}

void qx_ParticleEffectController::attachParticle(qx_Joint* joint, Particle* particle, bool faceCamera) {
    if (!joint || !getModel()) return;
    joint->addJointControl(new qx_ParticleJointController(this, joint, particle, faceCamera));
}

wire_Object* createParticleEffectControllerObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_ParticleEffectController>(cursor, end, fromSave);
}

// ---- the joint control

qx_ParticleJointController::qx_ParticleJointController(wire_Object* controller, qx_Joint* joint, Particle* particle,
                                                       bool faceCamera)
    : qx_JointControl(controller, joint), faceCamera_(faceCamera) {
    setPriority(kPriority);
    setPrecedence(kPrecedence);
    hold(particle);
}

qx_ParticleJointController::~qx_ParticleJointController() { hold(nullptr); }

void qx_ParticleJointController::hold(Particle* particle) {
    if (particle) particle->hold();
    if (Particle* old = particle_) old->releaseHold();
    particle_ = particle;
}

void qx_ParticleJointController::dropDeadParticle() {
    if (particle_ && !particle_->alive) hold(nullptr);
}

void qx_ParticleJointController::apply(qx_Joint* joint, qx_ModelVersion*, const u_Time&, ScaledJointPose& out) {
    const Transform& local = joint->local().forward;
    dropDeadParticle();
    CSystem* parent = joint->parent();
    const Transform* toParent = parent ? &parent->world().reverse : nullptr;
    vec3 world;
    if (particle_) {
        // The particle's world pose in the frame of the joint's parent.
        world = particle_->position;
        out.position = world;
        const Quaternion& q = particle_->orientation();
        if (toParent) {
            toParent->apply(out.position, world);
            mat3 turn, relative;
            q.toMatrix(turn);
            mat3Multiply(relative, toParent->rotation, turn);
            out.q.fromMatrix(relative);
        } else {
            out.q = q;
        }
    } else {
        out.position = local.position;
        out.q.fromMatrix(local.rotation);
        world = local.position;
        if (parent) parent->world().forward.apply(world, local.position);
        joint->setHidden(true);
    }
    if (faceCamera_) {
        qx_Game* game = qx_Game::getGame();
        qx_Camera* camera = game ? game->getCamera() : nullptr;
        Projection* node = camera && camera->view() ? camera->view()->projection() : nullptr;
        if (node) faceCameraOrientation(node->world().forward, world, toParent ? &toParent->rotation : nullptr, out.q);
    }
    out.weight = 1.0f;
    out.event = 0;
}

bool faceCameraOrientation(const Transform& camera, const vec3& at, const mat3* toParent, Quaternion& q) {
    vec3 c0 = camera.rotation.column(0);
    vec3 u = camera.rotation.column(1).neg();
    u.normalize();
    vec3 d = at.sub(camera.position);
    if (d.lengthSquared() <= 0.001f) return false;
    d.normalize();
    vec3 a, b;
    if (std::fabs(d.dot(u)) < 0.999f) {
        a = d.cross(u);
        b = a.cross(d);
    } else {
        c0.normalize();
        b = c0.cross(d);
        a = d.cross(b);
    }
    if (toParent) {
        for (vec3* v : {&a, &d, &b}) {
            vec3 turned;
            toParent->transform(turned, *v);
            *v = turned;
        }
    }
    a.normalize();
    d.normalize();
    b.normalize();
    mat3 m;
    m.setColumns(a, d, b);
    q.fromMatrix(m);
    return true;
}

void qx_ParticleJointController::saveParticle(SaveChunkWriter& out) {
    dropDeadParticle();
    const uint8_t has = particle_ ? 1 : 0;
    out.write(&has, 1);
    if (particle_) {
        qx_ParticleSystem* system = particle_->owner;
        out.writePointer(system ? system->getType() : nullptr);
        qx_ParticleSystemType::saveParticleRef(particle_, out);
    }
    const uint8_t face = faceCamera_ ? 1 : 0;
    out.write(&face, 1);
}

bool qx_ParticleJointController::loadParticle(SaveChunkReader& in) {
    uint8_t has = 0;
    if (!in.read(&has, 1)) return false;
    if (has) {
        u_RefPtr<wire_Object> object = in.readObjectPointer();
        auto* type = dynamic_cast<qx_ParticleSystemType*>(object.get());
        Particle* particle = nullptr;
        if (type) {
            particle = type->loadParticleRef(in);
        } else if (readChunkVarInt(in) >= 0) {
            // Without its type the reference still takes its bytes.
            readChunkVarInt(in);
        }
        if (particle) hold(particle);
    }
    uint8_t face = 0;
    if (!in.read(&face, 1)) return false;
    faceCamera_ = face != 0;
    return true;
}

void qx_ParticleJointController::save(wire_SavedGame* saver) {
    qx_JointControl::save(saver);
    if (!saver) return;
    SavedGameChunks out(saver);
    saveParticle(out);
}

bool qx_ParticleJointController::load(wire_SavedGame* loader, int phase) {
    if (!qx_JointControl::load(loader, phase)) return false;
    if (phase != 1) return true;
    if (!loader) return false;
    SavedGameChunks in(loader);
    return loadParticle(in);
}

#pragma once
// Particles that move a model's joints: the particle effect controller puts
// one joint control on each chosen joint, and each control places its joint
// at its particle (and, where the system keeps them, in its particle's
// orientation, or facing the game's camera) every time the joint is posed.
// The controller ends itself once its model is gone; a control whose
// particle died gives its joint back its own pose.
#include "tvx/effects/particle_system.h"
#include "tvx/framework/transform.h"
#include "tvx/models/controller.h"
#include "tvx/models/joint_control.h"

class SaveChunkReader;
class SaveChunkWriter;

class qx_ParticleEffectControllerVersion : public qx_ControllerVersion {
public:
    using qx_ControllerVersion::qx_ControllerVersion;
    qx_ParticleEffectControllerVersion(const qx_ParticleEffectControllerVersion& other) = default;
    wire_Version* clone() override { return new qx_ParticleEffectControllerVersion(*this); }
};

class qx_ParticleEffectController : public qx_Controller {
public:
    qx_ParticleEffectController(qx_Model* model, bool makeVersion);
    qx_ParticleEffectController(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    void destroy() override;
    void ageTo(const u_Time& time) override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_ParticleEffectController"; }
    qx_JointControl* createJointControl(qx_Joint* joint) override;

    // A control on the joint that follows the particle; nothing without a
    // live model.
    void attachParticle(qx_Joint* joint, Particle* particle, bool faceCamera);

private:
    bool destroyed_ = false;
};

class qx_ParticleJointController : public qx_JointControl {
public:
    static constexpr int32_t kPriority = 5;
    static constexpr int32_t kPrecedence = 2;

    // Holds the particle (when given) until it lets it go.
    qx_ParticleJointController(wire_Object* controller, qx_Joint* joint, Particle* particle, bool faceCamera);
    ~qx_ParticleJointController() override;

    void apply(qx_Joint* joint, qx_ModelVersion* version, const u_Time& time, ScaledJointPose& out) override;
    void save(wire_SavedGame* saver) override;
    bool load(wire_SavedGame* loader, int phase) override;

    // What this control adds to the saved form: whether it holds a
    // particle, that particle's type and reference, the face-camera flag.
    void saveParticle(SaveChunkWriter& out);
    bool loadParticle(SaveChunkReader& in);

    Particle* particle() const { return particle_; }
    bool faceCamera() const { return faceCamera_; }

private:
    void hold(Particle* particle);
    void dropDeadParticle();

    Particle* particle_ = nullptr;
    bool faceCamera_;
};

// The orientation that turns a joint's Y axis along the line from the
// camera (its world transform) to the joint's world position `at`, with
// the camera's up for Z, in the frame whose inverse world rotation is
// `toParent` (null: the world). False, `q` unchanged, when the camera stands
// at the joint.
bool faceCameraOrientation(const Transform& camera, const vec3& at, const mat3* toParent, Quaternion& q);

wire_Object* createParticleEffectControllerObject(const char** cursor, const char* end, bool fromSave);

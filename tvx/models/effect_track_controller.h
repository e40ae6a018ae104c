#pragma once
// Makes a model follow a live effect: a joint control on the model's root
// joint puts it at the effect's frame each frame, until the effect ends.
#include "tvx/models/controller.h"
#include "tvx/models/joint_control.h"

class qx_Effect;

class qx_EffectTrackControllerVersion : public qx_ControllerVersion {
public:
    using qx_ControllerVersion::qx_ControllerVersion;
    qx_EffectTrackControllerVersion(const qx_EffectTrackControllerVersion& other) = default;
    wire_Version* clone() override { return new qx_EffectTrackControllerVersion(*this); }
};

// Holds its effect strongly; gives no pose once the effect is dead.
class qx_EffectTrackJointController : public qx_JointControl {
public:
    static constexpr int32_t kPriority = 2;

    qx_EffectTrackJointController(wire_Object* owner, qx_Joint* joint, qx_Effect* effect);
    ~qx_EffectTrackJointController() override;

    void apply(qx_Joint* joint, qx_ModelVersion* version, const u_Time& time, ScaledJointPose& out) override;
    void save(wire_SavedGame* saver) override;
    bool load(wire_SavedGame* loader, int phase) override;

    qx_Effect* effect() const { return effect_; }

private:
    void setEffect(qx_Effect* effect);
    qx_Effect* effect_ = nullptr;  // one strong reference
};

class qx_EffectTrackController : public qx_Controller {
public:
    qx_EffectTrackController(qx_Model* model, qx_Effect* effect, bool makeVersion);
    qx_EffectTrackController(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    int getTypeId() override;
    const char* getTypeName() override { return "qx_EffectTrackController"; }
    qx_JointControl* createJointControl(qx_Joint* joint) override;
};

#pragma once
// Turns one number into joint rotations: each joint control of a puppet
// controller maps the controller's input value through a piecewise-linear
// curve to an angle and turns its joint by it about the model's x axis, so
// that several joints of a body follow one aiming value.
#include <cstdint>
#include <utility>
#include <vector>

#include "tvx/models/controller.h"
#include "tvx/models/joint_control.h"

class qx_PuppetController;

class qx_PuppetControllerVersion : public qx_ControllerVersion {
public:
    using qx_ControllerVersion::qx_ControllerVersion;
    qx_PuppetControllerVersion(const qx_PuppetControllerVersion& other) = default;
    wire_Version* clone() override { return new qx_PuppetControllerVersion(*this); }
};

// Points of input key and output value, both in hundredths.
using PuppetCurve = std::vector<std::pair<int32_t, int32_t>>;

class qx_PuppetJointController : public qx_JointControl {
public:
    static constexpr int32_t kPriority = 3;

    // The curve is copied and sorted by key, then by value; the owner is
    // held strongly and the joint marked driven.
    qx_PuppetJointController(qx_PuppetController* owner, qx_Joint* joint, const PuppetCurve& curve);
    ~qx_PuppetJointController() override;

    void apply(qx_Joint* joint, qx_ModelVersion* version, const u_Time& time, ScaledJointPose& out) override;
    void save(wire_SavedGame* saver) override;
    bool load(wire_SavedGame* loader, int phase) override;

    // The angle (radians) of the owner's input value.
    float evaluate() const;
    const PuppetCurve& curve() const { return curve_; }

private:
    PuppetCurve curve_;
    qx_PuppetController* owner_;  // one strong reference
};

class qx_PuppetController : public qx_Controller {
public:
    explicit qx_PuppetController(qx_Model* model, bool makeVersion = true);
    qx_PuppetController(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    void ageTo(const u_Time& time) override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_PuppetController"; }
    qx_JointControl* createJointControl(qx_Joint* joint) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    // A control on the model's joint of that name; nothing when it has none.
    void addPuppetJoint(const char* jointName, const PuppetCurve& curve);
    float input = 0;
};

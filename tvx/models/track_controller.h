#pragma once
// Attaches one model to another: a track controller makes one joint of its
// model follow a joint of a target model (a weapon in a hand), a
// multi-track controller pairs several joints; each also copies the
// target's hidden state, lighting level and velocity to its model as its
// track options ask, and gives its model back what it had when it ends.
#include <cstdint>

#include "tvx/framework/mat3.h"
#include "tvx/models/controller.h"
#include "tvx/models/joint_control.h"

class ModelJoint;

// Track options ("track_options": names separated by "|", without case).
enum TrackOption : uint32_t {
    kTrackLightingLevel = 1,
    kTrackHidden = 2,
    kTrackFirstPerson = 4,
    kTrackForwardVelocity = 8,
    kTrackRightVelocity = 16,
    kTrackUpVelocity = 32,
    kTrackVelocity = 56,
};
uint32_t parseTrackOptions(const char* text);

class qx_TrackControllerVersion : public qx_ControllerVersion {
public:
    using qx_ControllerVersion::qx_ControllerVersion;
    qx_TrackControllerVersion(const qx_TrackControllerVersion& other) = default;
    wire_Version* clone() override { return new qx_TrackControllerVersion(*this); }
};

// Puts its joint at the target joint's world frame (mode 0), or places the
// model's "Root" joint so that the tracked joint below it lands there
// (mode 1); offsets turn and shift the frame.
class qx_TrackJointController : public qx_JointControl {
public:
    static constexpr int32_t kPriority = 2;

    qx_TrackJointController(wire_Object* owner, qx_Joint* driven, ModelJoint* tracked, qx_Model* targetModel,
                            ModelJoint* target, int mode, const mat3* rotationOffset, const vec3* positionOffset);
    ~qx_TrackJointController() override;

    void apply(qx_Joint* joint, qx_ModelVersion* version, const u_Time& time, ScaledJointPose& out) override;
    void save(wire_SavedGame* saver) override;
    bool load(wire_SavedGame* loader, int phase) override;

    int mode() const { return mode_; }
    ModelJoint* tracked() const { return tracked_; }
    bool hasRotationOffset() const { return hasRotationOffset_; }
    bool hasPositionOffset() const { return hasPositionOffset_; }

private:
    qx_Model* targetModel_ = nullptr;  // weakly held
    ModelJoint* target_ = nullptr;
    ModelJoint* tracked_ = nullptr;
    int mode_ = 1;
    bool hasRotationOffset_ = false;
    bool hasPositionOffset_ = false;
    mat3 rotationOffset_ = mat3::kIdentity;
    vec3 positionOffset_{0, 0, 0};
    int32_t savedTargetId_ = -1;
    int32_t savedTrackedId_ = -1;
};

// What the track and multi-track controllers share: the target, the options
// and the state given back at the end.
class qx_TrackingController : public qx_Controller {
public:
    void ageTo(const u_Time& time) override;
    void destroy() override;
    void finalize() override;
    qx_JointControl* createJointControl(qx_Joint* joint) override;

    qx_Model* getTarget();
    uint32_t options() const { return options_; }

protected:
    qx_TrackingController(qx_Model* model, qx_Model* target, uint32_t options);
    qx_TrackingController(const char** cursor, const char* end, bool fromSave);
    ~qx_TrackingController() override;
    // Takes the start state the options ask to give back.
    void noteStartState();
    // The model's velocity from the target's; only the track controller.
    virtual void copyVelocity(qx_Model* model, qx_Model* target) { (void)model, (void)target; }
    int savedLength() const;
    void saveTail(char** cursor) const;
    bool readTail(const char** cursor, const char* end);
    void setTarget(qx_Model* target);

    qx_Model* target_ = nullptr;  // weakly held
    uint32_t options_ = 0;
    bool hiddenAtStart_ = false;
    int32_t lightingAtStart_ = 0;
    uint8_t spare_ = 0;
};

class qx_TrackController : public qx_TrackingController {
public:
    // An empty target joint name attaches nothing; a name the model (or the
    // target) lacks falls back to its root joint.
    qx_TrackController(qx_Model* model, const char* jointName, qx_Model* target, const char* targetJointName,
                       const mat3* rotationOffset, const vec3* positionOffset, uint32_t options, bool makeVersion);
    qx_TrackController(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    int getTypeId() override;
    const char* getTypeName() override { return "qx_TrackController"; }
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

protected:
    void copyVelocity(qx_Model* model, qx_Model* target) override;

private:
    mat3 rotationOffset_ = mat3::kIdentity;
    vec3 positionOffset_{0, 0, 0};
};

class qx_MultiTrackController : public qx_TrackingController {
public:
    qx_MultiTrackController(qx_Model* model, qx_Model* target, uint32_t options, bool makeVersion);
    qx_MultiTrackController(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    int getTypeId() override;
    const char* getTypeName() override { return "qx_MultiTrackController"; }
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    // The model's joint follows the target's joint of the other name;
    // nothing when either lacks its joint.
    void addTrackPair(const char* jointName, const char* targetJointName);
};

#pragma once
// The per-joint work of a controller: a control is attached to one typed
// joint, which keeps its controls by priority and, within a priority, by
// precedence. Each frame the model asks the controls it collected for their
// weighted poses and blends them onto their joints.
#include <cstdint>

#include "vorn2/clock.h"

class qx_Joint;
class qx_JointControl;
class qx_ModelVersion;
class wire_Object;
class wire_SavedGame;
struct ScaledJointPose;

class qx_JointControl {
public:
    static constexpr int32_t kGamePrecedence = 5;
    static constexpr int32_t kDefaultPriority = 1;

    // The controller is held weakly; the joint is not owned.
    qx_JointControl(wire_Object* controller, qx_Joint* joint);
    virtual ~qx_JointControl();
    qx_JointControl(const qx_JointControl&) = delete;
    qx_JointControl& operator=(const qx_JointControl&) = delete;

    // Writes the joint's weighted pose for the time into `out`; a weight
    // below 0.0001 counts as no pose.
    virtual void apply(qx_Joint* joint, qx_ModelVersion* version, const u_Time& time, ScaledJointPose& out) = 0;
    // Precedence, then priority, each a signed varint.
    virtual void save(wire_SavedGame* saver);
    // Phase 1 reads them back; other phases read nothing.
    virtual bool load(wire_SavedGame* loader, int phase);

    // The live controller, null once it is gone or dead.
    wire_Object* controller() const;
    bool isControllerDead() const { return controller() == nullptr; }
    int32_t precedence() const { return precedence_; }
    int32_t priority() const { return priority_; }
    qx_Joint* joint() const { return joint_; }

protected:
    void setPriority(int32_t priority) { priority_ = priority; }
    void setPrecedence(int32_t precedence) { precedence_ = precedence; }

private:
    wire_Object* controller_;  // weakly held
    int32_t precedence_ = kGamePrecedence;
    int32_t priority_ = kDefaultPriority;
    qx_Joint* joint_;
};

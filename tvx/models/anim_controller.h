#pragma once
// Plays one animation of a model: the play clock, speed and blend weight
// of the animation, and a small state machine that fades it in, holds it,
// fades it out and ends the controller. Each animated joint gets a joint
// control that samples the animation's track for that joint at the play
// time and hands the joint a weighted pose. Made on each peer for itself:
// only the model reference travels, and an animation controller has no
// script interface.
#include <cmath>
#include <cstdint>
#include <string>

#include "tvx/models/controller.h"
#include "tvx/models/joint_control.h"
#include "vorn2/clock.h"

class Animation;
class AnimTrack;
class qx_AnimController;

class qx_AnimControllerVersion : public qx_ControllerVersion {
public:
    using qx_ControllerVersion::qx_ControllerVersion;
    qx_AnimControllerVersion(const qx_AnimControllerVersion& other) = default;
    wire_Version* clone() override { return new qx_AnimControllerVersion(*this); }
};

// Samples one track for its joint; holds its controller strongly.
class qx_AnimJointController : public qx_JointControl {
public:
    qx_AnimJointController(qx_AnimController* owner, qx_Joint* joint, AnimTrack* track, int32_t trackIndex);
    ~qx_AnimJointController() override;

    void apply(qx_Joint* joint, qx_ModelVersion* version, const u_Time& time, ScaledJointPose& out) override;
    void save(wire_SavedGame* saver) override;
    bool load(wire_SavedGame* loader, int phase) override;

    AnimTrack* track() const { return track_; }

private:
    AnimTrack* track_;
    int32_t trackIndex_;
    qx_AnimController* owner_;  // one strong reference
};

class qx_AnimController : public qx_Controller {
public:
    enum State : int32_t { kSwitchIn = 0, kRunning = 1, kSwitchOut = 2, kWaitForFinalFrame = 3, kDone = 4 };
    static constexpr float kNoFadeOut = -10000.0f;

    // Plays the model type's animation of that name from the phase (a
    // fraction of its length).
    qx_AnimController(qx_Model* model, const char* animation, float speed, float startPhase, bool makeVersion);
    qx_AnimController(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_AnimController() override;

    void ageTo(const u_Time& time) override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_AnimController"; }
    void constructObject() override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    void finalize() override;
    qx_JointControl* createJointControl(qx_Joint* joint) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    void setSpeed(float speed);
    void restart();
    // Fades out from the weight it has now.
    void finish();
    // Jumps to a fraction of the length, the fade-in going on from the
    // weight it has now.
    void setPhase(float fraction);
    float getPhase() const;
    const char* getStateName() const;
    static const char* stateName(int32_t state);

    // The state after the timing's last change.
    void updateState();
    float computeWeight();

    const Animation* animation() const { return animation_; }
    int32_t state() const { return state_; }
    float weight() const { return weight_; }
    float playTime() const { return playTime_; }
    // The play time within a loop of that length; the last answer is kept,
    // as an animation's tracks mostly share one length.
    double timeInLoop(double length) {
        if (length != loopLength_ || playTime_ != loopPlayTime_) {
            loopLength_ = length;
            loopPlayTime_ = playTime_;
            loopTime_ = std::fmod(double(playTime_), length);
        }
        return loopTime_;
    }
    bool interpolates() const { return interpolate_; }
    float switchOutStart() const { return switchOutStart_; }
    void noteFinalFrame() { finalFrameApplied_ = true; }

private:
    // The model type's animation of the name, or null.
    Animation* lookUp() const;
    double length() const;
    double switchInDuration() const;
    double switchOutDuration() const;
    bool loops() const;

    std::string name_;
    u_Time baseTime_ = 0;
    u_Time lastAgedTime_ = 0;
    float playBase_ = 0;
    float switchInStart_ = 0;
    float switchOutStart_ = kNoFadeOut;
    float speed_ = 1.0f;
    bool interpolate_ = true;
    bool waitForFinalFrame_ = false;
    bool finalFrameApplied_ = false;
    int32_t state_ = kSwitchIn;
    float weight_ = 0;
    float playTime_ = 0;
    Animation* animation_ = nullptr;
    double loopLength_ = -1;
    float loopPlayTime_ = 0;
    double loopTime_ = 0;
};

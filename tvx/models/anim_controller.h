#pragma once
// Plays one animation of a model: the play clock, speed and blend weight
// of the animation, and a small state machine that fades it in, holds it,
// fades it out and ends the controller. Each animated joint gets a joint
// control that samples the animation's track for that joint at the play
// time and hands the joint a weighted pose. Made on each peer for itself:
// only the model reference travels, and an animation controller has no
// script interface.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "tvx/models/anim_track.h"
#include "tvx/models/controller.h"
#include "tvx/models/joint_control.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/clock.h"

class Animation;
class qx_AnimController;

class qx_AnimControllerVersion : public qx_ControllerVersion {
public:
    using qx_ControllerVersion::qx_ControllerVersion;
    qx_AnimControllerVersion(const qx_AnimControllerVersion& other) = default;
    wire_Version* clone() override { return new qx_AnimControllerVersion(*this); }
};

// Samples one track for its joint; holds its controller strongly.
class qx_AnimJointController final : public qx_JointControl {
public:
    qx_AnimJointController(qx_AnimController* owner, qx_Joint* joint, AnimTrack* track, int32_t trackIndex);
    ~qx_AnimJointController() override;

    void apply(qx_Joint* joint, qx_ModelVersion* version, const u_Time& time, ScaledJointPose& out) override;
    void save(wire_SavedGame* saver) override;
    bool load(wire_SavedGame* loader, int phase) override;

    AnimTrack* track() const { return track_; }
    qx_AnimController* owner() const { return owner_; }
    // What apply does, inline: a model's frame calls it for every animated
    // joint.
    void sample(qx_Joint* joint, ScaledJointPose& out) { sampleTrack(owner_, track_, joint, lastKey_, out); }
    // The same for any control of the owner and track; `lastKey` is where
    // the last search for the track ended, where the next one starts.
    static inline void sampleTrack(qx_AnimController* owner, AnimTrack* track, qx_Joint* joint, uint32_t& lastKey,
                                   ScaledJointPose& out);

private:
    AnimTrack* track_;
    uint32_t lastKey_ = 0;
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
    // Never fades out: past its end it stays at its last keys.
    void holdLastFrame();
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

    // The tracks of one animation mostly share their key times: what the
    // last sample found, for the next track sampled at the same time. The
    // key is only where a search starts; the fraction is taken again unless
    // its inputs are the same bits.
    struct KeySpan {
        uint64_t keyAt = ~uint64_t(0);  // the time's bits; a time never met
        uint32_t key = 0;
        uint64_t fractionAt = ~uint64_t(0);
        uint64_t from = 0, to = 0;  // the key's time and the next one's
        float fraction = 0;
    };
    KeySpan& keySpan() { return keySpan_; }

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
    KeySpan keySpan_;
};

[[gnu::always_inline]] inline void qx_AnimJointController::sampleTrack(qx_AnimController* owner, AnimTrack* track,
                                                                      qx_Joint* joint, uint32_t& lastKey,
                                                                      ScaledJointPose& out) {
    const float w = owner ? owner->weight() : 0.0f;
    if (w == 0 || !joint) {
        out.weight = 0;
        return;
    }
    if (owner->state() >= qx_AnimController::kSwitchOut) owner->noteFinalFrame();
    if (!track || track->keys.empty()) {
        jointpose::fromMatrix(out, joint->base().forward.data());
        out.scale = vec3{1, 1, 1};
        out.updateScaledFlag();
        out.weight = w;
        return;
    }
    const std::vector<AnimKey>& keys = track->keys;
    const size_t n = keys.size();
    const double length = track->duration;
    double t;
    if (track->loops()) {
        t = owner->timeInLoop(length);
        // Whole lengths at once: a very short track would take forever.
        if (t < keys.front().time) t += std::ceil((keys.front().time - t) / length) * length;
    } else {
        t = std::fmax(keys.front().time, std::fmin(double(owner->playTime()), keys.back().time));
    }
    if (!track->poseCacheValid()) track->buildPoseCache(joint->rotationCode());
    // The last key at or before t. Over keys in order the walks below find
    // it from anywhere, so they start where the last track sampled at this
    // time ended, else where this track's last search did; keys out of
    // order (or a t that is not a number) start from where t lies along
    // the length.
    qx_AnimController::KeySpan& span = owner->keySpan();
    const uint64_t at = std::bit_cast<uint64_t>(t);
    size_t k = n - 1;
    if (track->keysInOrder && t == t) {
        const size_t start = at == span.keyAt ? span.key : lastKey;
        if (start < n) k = start;
    } else if (length > 0 && t < length) {
        k = std::min(n - 1, size_t(std::fmax(0.0, t / length * double(n))));
    }
    while (k + 1 < n && keys[k + 1].time <= t) ++k;
    while (k > 0 && keys[k].time > t) --k;
    lastKey = uint32_t(k);
    span.keyAt = at;
    span.key = uint32_t(k);
    if (owner->interpolates() && (k + 1 < n || track->loops())) {
        const size_t next = k + 1 < n ? k + 1 : 0;
        const double from = keys[k].time;
        const double to = k + 1 < n ? keys[next].time : length + keys.front().time;
        const uint64_t fromBits = std::bit_cast<uint64_t>(from), toBits = std::bit_cast<uint64_t>(to);
        if (at != span.fractionAt || fromBits != span.from || toBits != span.to) {
            const double gap = to - from;
            span.fraction = gap > 0 ? float((t - from) / gap) : 0.0f;
            span.fractionAt = at;
            span.from = fromBits;
            span.to = toBits;
        }
        track->interpolate(out, k, span.fraction, next);
    } else {
        out = track->poseCache[k];
    }
    out.weight *= w;
}

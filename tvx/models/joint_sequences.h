#pragma once
// Sequences that drive one joint: the abstract control, the fade-in and
// fade-out envelope around another sequence, and the player of one
// animation track.
#include <cstdint>
#include <memory>

#include "tvx/framework/quaternion.h"
#include "tvx/models/animation.h"

class ModelJoint;

class JointControl {
public:
    virtual ~JointControl() = default;
    // Advances by dt seconds; with want, writes the pose at the new time.
    virtual void apply(double dt, JointPose& pose, bool want) = 0;
    // True when the sequence ends by itself.
    virtual bool isFinite() const = 0;
    virtual double getLength() const = 0;
    virtual bool isDone() const = 0;
    virtual void resume() {}
    virtual void finish() {}
    virtual int32_t getPriority() const { return 0; }
};

// Scales the weight of an inner sequence's poses by a fade-in from its
// start and a fade-out before its end (over a looping sequence, from when
// it is told to finish).
class EnvelopeSequence final : public JointControl {
public:
    EnvelopeSequence(std::unique_ptr<JointControl> inner, double fadeIn, double fadeOut, float weight);

    void apply(double dt, JointPose& pose, bool want) override {
        inner_->apply(dt, pose, want);
        shape(dt, pose, want);
    }
    // The envelope's part of apply, over a pose the inner sequence has just
    // given for the same step: a caller that holds the inner sequence by its
    // own type calls it directly and then this.
    void shape(double dt, JointPose& pose, bool want);
    bool isFinite() const override { return finite_; }
    double getLength() const override { return inner_->getLength(); }
    bool isDone() const override { return inner_->isDone(); }
    // Undoes a finish: the envelope climbs back from its current weight.
    void resume() override;
    // Starts the fade-out now, from the weight reached.
    void finish() override;
    int32_t getPriority() const override { return inner_->getPriority(); }

    JointControl* inner() const { return inner_.get(); }
    double elapsed() const { return elapsed_; }
    double fadeOutStart() const { return fadeOutStart_; }
    bool fadeOutScheduled() const { return fadeOutScheduled_; }

private:
    double elapsed_ = 0;
    std::unique_ptr<JointControl> inner_;
    double fadeIn_, fadeOut_;
    double fadeOutStart_ = 0;
    float weight_;
    bool finite_;
    bool fadeOutScheduled_ = false;
};

// Plays one track of an animation on the joint of the track's name.
class JointPosSequence final : public JointControl {
public:
    // Done at once when the animation or root is missing, the animation has
    // no such track, the track no keys, or no joint under the root has its
    // name.
    JointPosSequence(Animation* animation, ModelJoint* root, const char* trackName, float weight);

    void apply(double dt, JointPose& pose, bool want) override;
    bool isFinite() const override { return !track_ || !track_->loops(); }
    double getLength() const override { return track_ ? track_->duration : 0; }
    bool isDone() const override { return done_; }
    void finish() override { done_ = true; }
    int32_t getPriority() const override { return priority_; }

    double time() const { return time_; }
    void setTime(double t) { time_ = t; }

private:
    double time_ = 0;
    AnimTrack* track_ = nullptr;
    float weight_ = 1.0f;
    bool done_ = true;
    uint32_t rotationCode_ = 0;
    int32_t key_ = 0;
    int32_t lastEventKey_ = -1;
    int32_t priority_ = 0;
};

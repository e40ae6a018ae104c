#pragma once
// Sequences that drive one joint: the abstract control, the fade-in and
// fade-out envelope around another sequence, and the player of one
// animation track.
#include <cmath>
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

// The per-step work inline: the sequencer runs it for every track of every
// model.
inline void EnvelopeSequence::shape(double dt, JointPose& pose, bool want) {
    const double e = elapsed_ + dt;
    elapsed_ = e;
    if (fadeOutScheduled_ && e >= fadeOutStart_) {
        // A fade-out of no length ends at once.
        double f = fadeOut_ > 0 ? 1 - (e - fadeOutStart_) / fadeOut_ : 0;
        if (f < 0 || fadeOut_ <= 0) {
            inner_->finish();
            f = 0;
        }
        if (want) pose.weight = float(weight_ * pose.weight * f);
    } else if (e < fadeIn_) {
        if (want) pose.weight = float(weight_ * pose.weight * (elapsed_ / fadeIn_));
    } else if (want) {
        pose.weight = weight_ * pose.weight;
    }
}

[[gnu::always_inline]] inline void JointPosSequence::apply(double dt, JointPose& pose, bool want) {
    if (!track_) return;
    const std::vector<AnimKey>& keys = track_->keys;
    const int32_t n = int32_t(keys.size());
    const bool looping = track_->loops();
    const double duration = track_->duration;
    time_ += dt;
    if (key_ >= n) key_ = 0;
    // Whole loops beyond the current key are skipped at once, so a long
    // step over a short track takes no longer than a short one.
    if (looping && time_ - keys[size_t(key_)].time > duration)
        time_ -= std::floor((time_ - keys[size_t(key_)].time) / duration) * duration;
    enum { kBefore, kBetween, kEnded } state = kEnded;
    int32_t largestEvent = 0;
    bool eventTaken = false;
    int32_t next = 0;
    double nextTime = 0;
    // A walk over keys out of order still ends: at most two rounds.
    for (int32_t steps = 0; steps <= 2 * n + 1; ++steps) {
        const AnimKey& k = keys[size_t(key_)];
        if (k.event != 0 && key_ != lastEventKey_) {
            lastEventKey_ = key_;
            if (!eventTaken || k.event > largestEvent) largestEvent = k.event;
            eventTaken = true;
        }
        next = key_ + 1;
        if (next >= n) {
            if (!looping) {
                state = kEnded;
                break;
            }
            next = 0;
            nextTime = duration + keys[0].time;
        } else {
            nextTime = keys[size_t(next)].time;
        }
        if (time_ < k.time) {
            state = kBefore;
            break;
        }
        if (time_ < nextTime) {
            state = kBetween;
            break;
        }
        key_ = next;
        if (key_ == 0) {
            time_ -= duration;
            lastEventKey_ = -1;
        }
        state = kBefore;
    }
    if (!want) {
        if (state == kEnded && duration < time_) done_ = true;
        return;
    }
    if (!track_->poseCacheValid()) track_->buildPoseCache(rotationCode_);
    const AnimKey& k = keys[size_t(key_)];
    if (state == kBetween) {
        const double span = nextTime - k.time;
        double f = span > 0 ? (time_ - k.time) / span : 0;
        f = f < 0 ? 0 : f > 1 ? 1 : f;
        track_->interpolate(pose, size_t(key_), float(f), size_t(next));
    } else {
        pose = track_->poseCache[size_t(key_)];
        if (state == kEnded && duration < time_) done_ = true;
    }
    pose.event = largestEvent;
    pose.weight = weight_ * pose.weight;
}

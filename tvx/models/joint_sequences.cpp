#include "tvx/models/joint_sequences.h"

#include <cmath>

#include "tvx/models/joint_pose_ops.h"
#include "tvx/models/model_joint.h"

EnvelopeSequence::EnvelopeSequence(std::unique_ptr<JointControl> inner, double fadeIn, double fadeOut, float weight)
    : inner_(std::move(inner)), fadeIn_(fadeIn), fadeOut_(fadeOut), weight_(weight), finite_(inner_->isFinite()) {
    if (finite_) {
        fadeOutStart_ = inner_->getLength() - fadeOut_;
        fadeOutScheduled_ = true;
    }
}

void EnvelopeSequence::shape(double dt, JointPose& pose, bool want) {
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

void EnvelopeSequence::finish() {
    if (fadeOutScheduled_) return;
    if (elapsed_ < fadeIn_)
        fadeOutStart_ = elapsed_ - (fadeOut_ / fadeIn_) * (fadeIn_ - elapsed_);
    else
        fadeOutStart_ = elapsed_ < 0 ? 0 : elapsed_;
    fadeOutScheduled_ = true;
}

void EnvelopeSequence::resume() {
    if (!fadeOutScheduled_) return;
    const double back = fadeOut_ - (elapsed_ - fadeOutStart_);
    elapsed_ = back < 0 ? 0 : back;
    fadeOutStart_ = 0;
    fadeOutScheduled_ = false;
}

JointPosSequence::JointPosSequence(Animation* animation, ModelJoint* root, const char* trackName, float weight) {
    if (animation) priority_ = int32_t(animation->animClass);
    if (!animation || !root) return;
    AnimTrack* track = animation->findTrack(trackName);
    if (!track || track->keys.empty()) return;
    ModelJoint* joint = root->findByName(trackName);
    if (!joint) return;
    track_ = track;
    rotationCode_ = joint->rotationCode();
    weight_ = weight;
    done_ = false;
}

void JointPosSequence::apply(double dt, JointPose& pose, bool want) {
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

/*
 * Sets up the two sequences and moves the envelope's fade-out; the per-step work that reads these
 * fields is inline in the header.
 */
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

void EnvelopeSequence::finish() {
    if (fadeOutScheduled_) return;
    // Starts the fade-out at the weight the fade-in has reached. With fadeIn_ 2, fadeOut_ 4 and
    // elapsed_ 0.5 the start is -2.5, and shape() gets 1 - 3 / 4 = 0.25, the same as 0.5 / 2.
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
    // Each early return leaves done_ true and track_ null, so the sequence counts as finished.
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

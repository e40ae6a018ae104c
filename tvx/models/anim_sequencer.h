#pragma once
// Plays animations on a joint tree: one enveloped sequence per track and
// joint, the poses of a joint's sequences blended by weight each step.
#include <cstdint>
#include <vector>

#include "tvx/models/animation.h"
#include "tvx/models/joint_sequences.h"

class ModelJoint;

class AnimSequencer {
public:
    explicit AnimSequencer(ModelJoint* root) : root_(root) {}
    ~AnimSequencer() { clear(); }
    AnimSequencer(const AnimSequencer&) = delete;
    AnimSequencer& operator=(const AnimSequencer&) = delete;

    struct Entry {
        Animation* animation;
        ModelJoint* joint;
        EnvelopeSequence* sequence;  // owned
        JointPosSequence* track;     // the sequence's inner, held by its type
    };

    // Starts the animation's tracks on the joints not playing it yet (the
    // others are resumed); an animation of a class takes the phase of one
    // of the same class, and finishes those whose groups meet its own.
    void play(Animation* animation);
    // Finishes what plays the animation and starts all its tracks anew.
    void restart(Animation* animation);
    // Steps by the engine timer's time since the last update.
    void update(bool want);
    void step(double dt, bool want);

    void finish(Animation* animation);
    void remove(Animation* animation);
    void clear();
    // Each driven joint once, in entry order.
    std::vector<ModelJoint*> drivenJoints() const;
    double longestLength() const;
    // The largest duration among the tracks whose joints are in the tree.
    double lengthOnTree(const Animation* animation) const;

    const std::vector<Entry>& entries() const { return entries_; }

private:
    void add(Animation* animation, AnimTrack& track, double phase);
    void sortEntries();
    template <bool plainJoints>
    void stepEntries(double dt, bool want);

    std::vector<Entry> entries_;
    ModelJoint* root_;
    double lastUpdate_ = 0;
    // Some entry drives a joint of a subclass of ModelJoint (until clear).
    bool typedJoints_ = false;
};

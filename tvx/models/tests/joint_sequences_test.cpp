// Joint sequences and the animation sequencer on a small joint tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "tvx/models/anim_sequencer.h"
#include "tvx/models/joint_pose_ops.h"
#include "tvx/models/joint_sequences.h"
#include "tvx/models/model_joint.h"

namespace {

// A looping control that gives weight-1 identity poses.
class SteadyControl : public JointControl {
public:
    // The step length is ignored and the weight is fixed at 1, so the weight read after an
    // envelope around this control is the envelope's own factor.
    void apply(double, JointPose& pose, bool want) override {
        if (want) pose = JointPose(Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}, 1, 0, 0);
    }
    bool isFinite() const override { return false; }
    double getLength() const override { return 1; }
    bool isDone() const override { return finished; }
    void finish() override { finished = true; }
    bool finished = false;
};

// Steps the envelope by dt and returns the weight it gives. Calls add up, as each one moves the
// envelope on; a dt of 0 reads the current weight without moving it.
float weightAfter(EnvelopeSequence& e, double dt) {
    JointPose pose;
    e.apply(dt, pose, true);
    return pose.weight;
}

TEST(EnvelopeSequence, FinishedDuringTheFadeInFadesOutFromItsWeight) {
    auto inner = std::make_unique<SteadyControl>();
    // The envelope takes ownership in the next line, so this plain pointer is kept to look at the
    // control afterwards. It is valid while e lives.
    SteadyControl* steady = inner.get();
    EnvelopeSequence e(std::move(inner), 0.25, 0.5, 1.0f);
    EXPECT_FALSE(e.fadeOutScheduled());
    EXPECT_NEAR(weightAfter(e, 0.1), 0.4, 1e-6);
    e.finish();
    // A full fade-out of 0.5 s gets down to 0.4 after 0.6 × 0.5 = 0.3 s, so its start is set back
    // to 0.1 - 0.3 = -0.2, before the sequence began. The weight then goes on from 0.4 without a
    // jump.
    EXPECT_NEAR(e.fadeOutStart(), 0.1 - 2 * 0.15, 1e-12);
    EXPECT_NEAR(weightAfter(e, 0.0), 0.4, 1e-6);
    EXPECT_NEAR(weightAfter(e, 0.1), 0.2, 1e-6);  // 0.1 × 0.5 / 0.25 = 0.2 s in all
    EXPECT_FALSE(steady->finished);
    EXPECT_NEAR(weightAfter(e, 0.1), 0.0, 1e-6);
    // The last step landed right on the fade-out's end, where rounding could decide either way.
    // This one goes clearly past it, and the envelope then finishes its inner control.
    weightAfter(e, 0.01);
    EXPECT_TRUE(steady->finished);

    // Resumed half way down, it climbs back from the weight reached.
    EnvelopeSequence r(std::make_unique<SteadyControl>(), 0.5, 0.5, 1.0f);
    // One second is well past the 0.5 s fade-in, so the fade-out starts from full weight: 0.25 of
    // its 0.5 s leaves 0.5. After resume, 0.125 s of the 0.5 s fade-in adds 0.25, giving 0.75.
    weightAfter(r, 1.0);
    r.finish();
    EXPECT_NEAR(weightAfter(r, 0.25), 0.5, 1e-6);
    r.resume();
    EXPECT_NEAR(weightAfter(r, 0.0), 0.5, 1e-6);
    EXPECT_NEAR(weightAfter(r, 0.125), 0.75, 1e-6);
}

// A joint of a subclass with its own pose write: counts the poses it takes.
class NotingJoint : public ModelJoint {
public:
    // Counts before handing the pose to the base class, so the joint ends up with the same
    // transform as a plain one.
    void setRigidPose(const JointPose& pose) override {
        ++poses;
        ModelJoint::setRigidPose(pose);
    }
    int poses = 0;
};

// root ─ hip ─ knee
struct Rig {
    ModelJoint* root = new ModelJoint;
    ModelJoint* hip = new ModelJoint;
    ModelJoint* knee;
    explicit Rig(bool notingKnee = false) : knee(notingKnee ? new NotingJoint : new ModelJoint) {
        root->setName("root");
        hip->setName("hip");
        knee->setName("knee");
        hip->setParent(root);
        knee->setParent(hip);
    }
    // The joints are unlinked from the leaf upwards before any is deleted, so none is destroyed
    // while it still has a parent or a child. This also runs when an ASSERT leaves the test early.
    ~Rig() {
        knee->setParent(nullptr, nullptr);
        hip->setParent(nullptr, nullptr);
        delete knee;
        delete hip;
        delete root;
    }
};

// Moves along x and turns about z (radians) and nothing else, so that interpolated values can be
// worked out by hand.
AnimKey key(double time, float x, float angleZ = 0, int32_t event = 0) {
    AnimKey k;
    k.time = time;
    k.position = vec3{x, 0, 0};
    k.angles = vec3{0, 0, angleZ};
    k.event = event;
    return k;
}

// The track is filled in before finishTracks, which runs again for each track added, so the
// animation can be played after any call.
void addTrack(Animation& a, const char* joint, double duration, bool loop, std::initializer_list<AnimKey> keys) {
    AnimTrack* t = a.addTrack(joint);
    t->duration = duration;
    t->loop = loop ? 1 : 0;
    t->keys = keys;
    a.finishTracks();
}

TEST(JointPosSequence, PlaysATrackWithItsEventsOnce) {
    Rig rig;
    Animation walk;
    addTrack(walk, "hip", 1.0, true, {key(0, 0), key(0.5, 2, 0, 7)});
    JointPosSequence s(&walk, rig.root, "hip", 1.0f);
    ASSERT_FALSE(s.isDone());
    EXPECT_FALSE(s.isFinite());
    JointPose pose;
    s.apply(0.25, pose, true);
    EXPECT_FLOAT_EQ(pose.position.x, 1);
    EXPECT_EQ(pose.event, 0);
    // Time goes from 0.25 to 0.75 and crosses the key at 0.5, so this step reports event 7. The
    // next step, to 0.85, crosses no key and reports 0.
    s.apply(0.5, pose, true);  // past the event key
    EXPECT_FLOAT_EQ(pose.position.x, 1);  // half way back to the first key
    EXPECT_EQ(pose.event, 7);
    s.apply(0.1, pose, true);
    EXPECT_EQ(pose.event, 0);
    s.apply(1000.0, pose, true);  // a long step over a short loop
    EXPECT_GE(s.time(), 0);
    EXPECT_LE(s.time(), 1.0);

    // A sequence with nothing to drive is done from the start: here the joint and track are both
    // absent, then the animation is null, then a track exists but the tree has no such joint.
    EXPECT_TRUE(JointPosSequence(&walk, rig.root, "elbow", 1.0f).isDone());
    EXPECT_TRUE(JointPosSequence(nullptr, rig.root, "hip", 1.0f).isDone());
    Animation noJoint;
    addTrack(noJoint, "tail", 1.0, false, {key(0, 0)});
    EXPECT_TRUE(JointPosSequence(&noJoint, rig.root, "tail", 1.0f).isDone());
}

TEST(AnimSequencer, FadesInRunsAndFadesOut) {
    Rig rig;
    Animation walk;
    walk.blendIn = walk.blendOut = 0.25;
    addTrack(walk, "hip", 1.0, false, {key(0, 0), key(1.0, 4)});
    addTrack(walk, "tail", 2.0, false, {key(0, 0)});  // no such joint
    AnimSequencer sequencer(rig.root);
    // The 2 s track is left out because its joint isn't on the tree, so the 1 s track decides the
    // length.
    EXPECT_DOUBLE_EQ(sequencer.lengthOnTree(&walk), 1.0);
    sequencer.play(&walk);
    ASSERT_EQ(sequencer.entries().size(), 1u);
    EXPECT_EQ(sequencer.entries()[0].joint, rig.hip);
    sequencer.step(0.5, true);
    EXPECT_FLOAT_EQ(rig.hip->local().forward.position.x, 2);
    sequencer.play(&walk);  // already playing: nothing new
    EXPECT_EQ(sequencer.entries().size(), 1u);
    // 0.5 + 0.6 = 1.1 s is past the 1 s length, so the entry goes within this step and its joint
    // is no longer driven.
    sequencer.step(0.6, true);
    EXPECT_TRUE(sequencer.entries().empty());
    EXPECT_TRUE(sequencer.drivenJoints().empty());

    // Nothing of the animation on the tree: nothing plays.
    Animation tail;
    addTrack(tail, "tail", 1.0, false, {key(0, 0)});
    sequencer.play(&tail);
    EXPECT_TRUE(sequencer.entries().empty());
}

TEST(AnimSequencer, TwoFullWeightAnimationsBlendNormalised) {
    Rig rig;
    Animation a, b;
    // Without a fade-in both animations have full weight from the first step, so the result is the
    // even average: x between 0 and 2 is 1, and 0 and 90 degrees give 45, whose quaternion z is
    // sin(π/8).
    a.blendIn = b.blendIn = 0;
    addTrack(a, "knee", 1.0, true, {key(0, 0, 0)});
    addTrack(b, "knee", 1.0, true, {key(0, 2, float(M_PI / 2))});
    AnimSequencer sequencer(rig.root);
    sequencer.play(&a);
    sequencer.play(&b);
    ASSERT_EQ(sequencer.entries().size(), 2u);
    sequencer.step(0.1, true);
    JointPose pose;
    rig.knee->getPose(pose);
    EXPECT_NEAR(pose.position.x, 1, 1e-5);
    EXPECT_NEAR(std::hypot(pose.q.z, pose.q.w), 1, 1e-5);
    EXPECT_NEAR(std::fabs(pose.q.z), std::sin(M_PI / 8), 1e-5);
    EXPECT_EQ(sequencer.drivenJoints().size(), 1u);

    // A class shares its phase; meeting groups finish each other.
    Animation run;
    run.animClass = 1;
    a.animClass = 1;
    a.group = run.group = 2;
    addTrack(run, "knee", 2.0, true, {key(0, 0)});
    sequencer.step(0.4, true);
    sequencer.play(&run);
    for (const auto& e : sequencer.entries())
        if (e.animation == &run) {
            // After steps of 0.1 and 0.4, a is at 0.5 of its 1 s loop. The newcomer takes over
            // that phase, which in its 2 s loop is time 1.0. The cast relies on the envelope's
            // inner control being a JointPosSequence.
            EXPECT_NEAR(static_cast<JointPosSequence*>(e.sequence->inner())->time(), 1.0, 1e-9);
        } else if (e.animation == &a) {
            EXPECT_TRUE(e.sequence->fadeOutScheduled());
        }
    // Removal drops the entry at once, with no fade. Of three entries two stay, as a is merely
    // fading out and no step has run since.
    sequencer.remove(&b);
    EXPECT_EQ(sequencer.entries().size(), 2u);
    sequencer.clear();
    EXPECT_TRUE(sequencer.entries().empty());
}

// The sequencer's step against its sequences applied one by one through the
// envelope's own apply, summed per joint in the sequencer's order (by
// animation), normalised and set as the joint's pose: every joint's local
// transform must agree to the bit over fades, loops, a track running out,
// a finish and a resume.
TEST(AnimSequencer, StepsGiveTheBitsOfTheirEnvelopesAppliedOneByOne) {
    Animation walk, wave, once;
    walk.blendIn = 0.2;
    walk.blendOut = 0.3;
    wave.blendIn = 0.5;
    wave.blendOut = 0.1;
    once.blendIn = 0.1;
    once.blendOut = 0.4;
    for (const char* joint : {"hip", "knee"}) {
        addTrack(walk, joint, 1.0, true, {key(0, 0, 0), key(0.3, 1, 0.7f, 2), key(0.6, -1, -0.4f), key(0.9, 2, 0.1f)});
        addTrack(wave, joint, 0.7, true, {key(0, 3, 1.2f), key(0.35, -2, -1.0f, 5)});
        addTrack(once, joint, 1.5, false, {key(0, 1, 0.3f), key(1.5, 4, 2.5f)});
    }
    Animation* order[] = {&walk, &wave, &once};
    // Accumulating floats in another order can change the last bits, so the reference has to use
    // the sequencer's order. std::less gives a total order even for pointers to separate objects.
    std::sort(std::begin(order), std::end(order), std::less<Animation*>());

    // Over plain joints and over a joint of a subclass.
    for (bool notingKnee : {false, true}) {
        SCOPED_TRACE(notingKnee ? "subclass knee" : "plain joints");
        Rig played(notingKnee), reference(notingKnee);
        AnimSequencer sequencer(played.root);
        struct Plain {
            Animation* animation;
            std::unique_ptr<EnvelopeSequence> sequence;
        };
        std::vector<Plain> plain[2];  // hip, knee
        const char* names[2] = {"hip", "knee"};
        for (Animation* a : order) {
            sequencer.play(a);
            for (int j = 0; j < 2; ++j)
                plain[j].push_back(Plain{a, std::make_unique<EnvelopeSequence>(
                                                std::make_unique<JointPosSequence>(a, reference.root, names[j], 1.0f),
                                                a->blendIn, a->blendOut, 1.0f)});
        }
        ModelJoint* playedJoints[2] = {played.hip, played.knee};
        ModelJoint* referenceJoints[2] = {reference.hip, reference.knee};

        // A fixed seed repeats the same steps on each run. 400 steps of 0.045 s on average make
        // about 18 s, many loops of walk and wave and far past the 1.5 s of once.
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> dt(0, 0.09);
        for (int stepNo = 0; stepNo < 400; ++stepNo) {
            if (stepNo == 150) {
                sequencer.finish(&walk);
                for (auto& list : plain)
                    for (auto& p : list)
                        if (p.animation == &walk) p.sequence->finish();
            }
            // Two steps have passed since the finish, less than 2 × 0.09 = 0.18 s of the 0.3 s
            // fade-out. The walk is therefore still an entry, and play has to resume it rather
            // than start it afresh.
            if (stepNo == 152) {  // back before the fade-out ends
                sequencer.play(&walk);
                for (auto& list : plain)
                    for (auto& p : list)
                        if (p.animation == &walk) p.sequence->resume();
            }
            const double d = dt(rng);
            sequencer.step(d, true);
            for (int j = 0; j < 2; ++j) {
                JointPose sum;
                int poses = 0;
                for (auto& p : plain[j]) {
                    // Tested before apply, so a sequence that ends during this step still adds its
                    // last pose. Skipped ones don't count towards poses.
                    if (p.sequence->isDone()) continue;
                    JointPose pose;
                    p.sequence->apply(d, pose, true);
                    if (poses++ == 0)
                        sum = pose;
                    else
                        jointpose::accumulate(sum, pose);
                }
                const Quaternion& q = sum.q;
                // With no pose, a summed weight under 0.01 or an all-zero rotation, the joint
                // keeps the transform of the step before.
                if (poses > 0 && sum.weight >= 0.01f && (q.x != 0 || q.y != 0 || q.z != 0 || q.w != 0)) {
                    // A lone pose is not normalised, since dividing could change its bits. The
                    // division is done in double and rounded once to float. q refers to sum.q, but
                    // the new quaternion is complete before it is assigned.
                    const double length = std::sqrt(q.dot(q));
                    if (poses >= 2 && length > 0)
                        sum.q = Quaternion{float(q.x / length), float(q.y / length), float(q.z / length),
                                           float(q.w / length)};
                    referenceJoints[j]->setRigidPose(sum);
                }
                const TransformPair& got = playedJoints[j]->local();
                const TransformPair& want = referenceJoints[j]->local();
                // Compares bytes, so even 0 and -0 would count as different. ASSERT stops at the
                // first mismatch, as later steps would only repeat it.
                ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "step " << stepNo << ", joint " << names[j];
            }
        }
        // The track that runs out has gone from the sequencer's entries.
        for (const auto& e : sequencer.entries()) EXPECT_NE(e.animation, &once);
        // A subclass's own pose write is still called, once per pose.
        if (notingKnee) {
            // Without this check the equality below would also hold if neither knee had taken a
            // pose.
            EXPECT_GT(static_cast<NotingJoint*>(reference.knee)->poses, 0);
            EXPECT_EQ(static_cast<NotingJoint*>(played.knee)->poses, static_cast<NotingJoint*>(reference.knee)->poses);
        }
    }
}

}  // namespace

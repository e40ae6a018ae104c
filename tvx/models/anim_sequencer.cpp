#include "tvx/models/anim_sequencer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <typeinfo>

#include "tvx/framework/api_clock.h"
#include "tvx/models/joint_pose_ops.h"
#include "tvx/models/model_joint.h"

namespace {

constexpr float kLeastWeight = 0.01f;

}  // namespace

double AnimSequencer::lengthOnTree(const Animation* animation) const {
    if (!animation || !root_) return 0;
    double longest = 0;
    for (const auto& track : animation->tracks)
        if (track->duration > longest && root_->findByName(track->name)) longest = track->duration;
    return longest;
}

void AnimSequencer::sortEntries() {
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        std::less<const void*> before;
        if (a.joint != b.joint) return before(a.joint, b.joint);
        if (a.animation != b.animation) return before(a.animation, b.animation);
        return before(a.sequence, b.sequence);
    });
}

void AnimSequencer::add(Animation* animation, AnimTrack& track, double phase) {
    auto inner = std::make_unique<JointPosSequence>(animation, root_, track.name.c_str(), 1.0f);
    if (inner->isDone()) return;
    inner->setTime(inner->getLength() * phase);
    ModelJoint* joint = root_->findByName(track.name);
    JointPosSequence* typed = inner.get();
    auto* envelope = new EnvelopeSequence(std::move(inner), animation->blendIn, animation->blendOut, 1.0f);
    if (typeid(*joint) != typeid(ModelJoint)) typedJoints_ = true;
    entries_.push_back(Entry{animation, joint, envelope, typed});
}

void AnimSequencer::play(Animation* animation) {
    if (!animation || lengthOnTree(animation) == 0) return;
    std::vector<ModelJoint*> playing;
    for (const Entry& e : entries_)
        if (e.animation == animation) {
            playing.push_back(e.joint);
            e.sequence->resume();
        }
    std::sort(playing.begin(), playing.end(), std::less<ModelJoint*>());
    double phase = 0;
    if (animation->animClass > 0) {
        for (const Entry& e : entries_) {
            if (e.animation == animation) continue;
            if (e.animation->animClass == animation->animClass) {
                const JointPosSequence* inner = e.track;
                const double length = inner->getLength();
                if (length > 0) {
                    phase = std::fmod(inner->time() / length, 1.0);
                    if (phase < 0) phase += 1;
                }
            }
            if (e.animation->group & animation->group) e.sequence->finish();
        }
    }
    const size_t before = entries_.size();
    for (const auto& track : animation->tracks) {
        ModelJoint* joint = root_->findByName(track->name);
        if (!joint || std::binary_search(playing.begin(), playing.end(), joint, std::less<ModelJoint*>())) continue;
        add(animation, *track, phase);
    }
    if (entries_.size() != before) sortEntries();
}

void AnimSequencer::restart(Animation* animation) {
    if (!animation || lengthOnTree(animation) == 0) return;
    finish(animation);
    const size_t before = entries_.size();
    for (const auto& track : animation->tracks) add(animation, *track, 0);
    if (entries_.size() != before) sortEntries();
}

void AnimSequencer::update(bool want) {
    u_APIClock<kClockTimer>& clock = timerClock();
    const double now = double(clock.sample()) * clock.secondsPerTick;
    const double dt = lastUpdate_ == 0 ? 0 : now - lastUpdate_;
    lastUpdate_ = now;
    step(dt, want);
}

void AnimSequencer::step(double dt, bool want) {
    if (typedJoints_)
        stepEntries<false>(dt, want);
    else
        stepEntries<true>(dt, want);
}

template <bool plainJoints>
void AnimSequencer::stepEntries(double dt, bool want) {
    JointPose sum;
    int32_t poses = 0;
    ModelJoint* current = nullptr;
    auto give = [&]() {
        if (!current || poses == 0) return;
        const Quaternion& q = sum.q;
        if (sum.weight >= kLeastWeight && (q.x != 0 || q.y != 0 || q.z != 0 || q.w != 0)) {
            if (poses >= 2) {
                const double length = std::sqrt(q.dot(q));
                if (length > 0)
                    sum.q = Quaternion{float(q.x / length), float(q.y / length), float(q.z / length), float(q.w / length)};
            }
            // Joints of no subclass take the pose as their own setRigidPose
            // would, written out here: that call, out of line, cost about a
            // tenth of the step, and its mere presence in the loop as much
            // again.
            if (plainJoints) {
                mat3 rotation;
                sum.q.toMatrix(rotation);
                current->setLocalRigid(rotation, sum.position);
            } else {
                current->setRigidPose(sum);
            }
        }
    };
    const size_t n = entries_.size();
    bool anyDone = false;
    // Every sequence steps first, its pose kept, then each joint's poses are
    // blended and given: a sequence reads no joint, so the two passes give
    // what one would, each a loop short enough for one entry's arithmetic
    // to overlap the next one's. One buffer for every sequencer: steps run
    // one at a time and give the joints nothing that steps another.
    static std::vector<JointPose> stepped;
    static std::vector<char> applied;
    if (stepped.size() < n) {
        stepped.resize(n);
        applied.resize(n);
    }
    for (size_t i = 0; i < n; ++i) {
        // The sequences of a thousand skeletons do not stay in the cache:
        // those of the next entries are fetched while this one steps.
        if (i + 4 < n) {
            const Entry& ahead = entries_[i + 4];
            __builtin_prefetch(ahead.sequence);
            __builtin_prefetch(ahead.track);
        }
        const Entry& e = entries_[i];
        // The inner sequence called by its own type, then the envelope's
        // weight: the same as the envelope's apply, without two dispatches.
        applied[i] = !e.track->isDone();
        if (applied[i]) {
            e.track->apply(dt, stepped[i], want);
            e.sequence->shape(dt, stepped[i], want);
        }
        anyDone |= e.track->isDone();
    }
    for (size_t i = 0; want && i < n; ++i) {
        // Nor do the joints: each is fetched once, a few joints ahead.
        if (i + 4 < n && entries_[i + 4].joint != entries_[i + 3].joint) entries_[i + 4].joint->prefetchLocal();
        const Entry& e = entries_[i];
        if (e.joint != current) {
            give();
            current = e.joint;
            poses = 0;
        }
        if (!applied[i]) continue;
        if (poses == 0)
            sum = stepped[i];
        else
            jointpose::accumulate(sum, stepped[i]);
        ++poses;
    }
    give();
    // Tracks that ran out leave once the step is over, in one pass.
    if (anyDone)
        std::erase_if(entries_, [](const Entry& e) {
            if (!e.track->isDone()) return false;
            delete e.sequence;
            return true;
        });
}

void AnimSequencer::finish(Animation* animation) {
    for (Entry& e : entries_)
        if (e.animation == animation) e.sequence->finish();
}

void AnimSequencer::remove(Animation* animation) {
    std::erase_if(entries_, [&](const Entry& e) {
        if (e.animation != animation) return false;
        delete e.sequence;
        return true;
    });
}

void AnimSequencer::clear() {
    for (Entry& e : entries_) delete e.sequence;
    entries_.clear();
    typedJoints_ = false;
}

std::vector<ModelJoint*> AnimSequencer::drivenJoints() const {
    std::vector<ModelJoint*> joints;
    for (const Entry& e : entries_)
        if (joints.empty() || joints.back() != e.joint) joints.push_back(e.joint);
    return joints;
}

double AnimSequencer::longestLength() const {
    double longest = 0;
    for (const Entry& e : entries_) longest = std::max(longest, e.sequence->getLength());
    return longest;
}

#pragma once
// The keys of one joint over time, with the poses made from them.
#include <cstdint>
#include <vector>

#include "engine/runtime/shared/ref_string.h"
#include "tvx/models/anim_key.h"
#include "tvx/models/joint_pose_ops.h"
#include "vorn2/streams.h"

class Animation;
class AnimFileReader;

class AnimTrack {
public:
    static constexpr uint32_t kVersionOld = 0x1000000;
    static constexpr uint32_t kVersionNoWeight = 0x1000001;
    static constexpr uint32_t kVersionCurrent = 0x1000002;

    RefString name;                // the joint it drives
    std::vector<AnimKey> keys;     // sorted by time
    double duration = 0;           // seconds
    float weight = 1.0f;
    uint32_t loop = 1;             // non-zero: the track repeats
    std::vector<ScaledJointPose> poseCache;
    // Built with the cache: entry i the arc from pose i to the next (the
    // last to the first), so that stepping between keys takes no arc anew.
    std::vector<PoseArc> poseArcs;
    int32_t validPoses = 0;        // cache entries matching the keys; 0 rebuild
    // Built with the cache: no key's time is below the one before it.
    bool keysInOrder = false;

    bool loops() const { return loop != 0 && duration > 0; }

    // Reads one track; an old-form track's trims may set the blend-in of the
    // animation being read. False, with a log line, when the track is cut
    // short, its counts exceed the bytes left or its trims leave a negative
    // duration.
    bool read(AnimFileReader& in, Animation* current);
    void write(GenericIORef* stream) const;

    // The track's value at t (key time t), and the index of the key at or
    // before it (-1 without keys).
    int32_t evaluate(double t, AnimKey& out) const;
    // One pose per key for the joint's rotation-sequence code.
    void buildPoseCache(uint32_t rotationCode);
    bool poseCacheValid() const { return validPoses != 0 && validPoses == int32_t(keys.size()); }
    // The pose between cached poses k and next at f: `jointpose::slerp` of
    // the two (a scaled pose's scale too), over the kept arc when next
    // follows k.
    template <class Pose>
    [[gnu::always_inline]] void interpolate(Pose& out, size_t k, float f, size_t next) const {
        const PoseArc arc = arcFollowing(k, next);
        jointpose::slerp(out, poseCache[k], f, poseCache[next], arc);
    }
    PoseArc arcFollowing(size_t k, size_t next) const {
        if (poseArcs.size() == poseCache.size() && next == (k + 1 == poseCache.size() ? 0 : k + 1)) return poseArcs[k];
        return jointpose::arcBetween(poseCache[k].q, poseCache[next].q);
    }

private:
    // The index of the key at t (or the last before it); -1 when none.
    int32_t keyAtOrBefore(double t) const;
    // The first key at or after t; -1 without keys.
    int32_t keyAtOrAfter(double t, AnimKey& out) const;
};

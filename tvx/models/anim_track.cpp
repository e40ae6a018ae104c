#include "tvx/models/anim_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tvx/models/anim_file_reader.h"
#include "tvx/models/animation.h"
#include "vorn2/runtime.h"

namespace {

constexpr int64_t kOldKeyBytes = 48;

bool readVec3(AnimFileReader& in, vec3& v) { return in.f32(v.x) && in.f32(v.y) && in.f32(v.z); }

bool readKey(AnimFileReader& in, AnimKey& key) {
    uint32_t version;
    int32_t ms;
    if (!in.u32(version) || !in.i32(ms) || !readVec3(in, key.position) || !readVec3(in, key.angles) ||
        !readVec3(in, key.scale) || !in.u32(key.tag))
        return false;
    key.time = ms * 0.001;
    key.event = 0;
    return version < AnimTrack::kVersionNoWeight || in.i32(key.event);
}

void putU32(GenericIORef* stream, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    GenericOI_write(stream, b, 4);
}
void putF32(GenericIORef* stream, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putU32(stream, bits);
}
void putVec3(GenericIORef* stream, const vec3& v) {
    putF32(stream, v.x);
    putF32(stream, v.y);
    putF32(stream, v.z);
}

}  // namespace

bool AnimTrack::read(AnimFileReader& in, Animation* current) {
    keys.clear();
    validPoses = 0;
    uint32_t version;
    int32_t durationMs = 0, startTrimMs = 0, endTrimMs = 0;
    uint32_t ignored, count;
    if (!in.u32(version) || !in.i32(durationMs)) return false;
    const bool old = version == kVersionOld;
    if (old) {
        if (!in.i32(startTrimMs) || !in.i32(endTrimMs) || !in.u32(loop) || !in.u32(ignored)) return false;
        weight = 1.0f;
    } else {
        if (!in.u32(loop)) return false;
        if (version >= kVersionCurrent) {
            int32_t milli;
            if (!in.i32(milli)) return false;
            weight = float(milli * 0.001);
        }
    }
    if (!in.u32(count)) return false;
    // Every key takes at least 48 bytes: a count beyond the bytes left is
    // damage, and nothing is reserved for it.
    if (int64_t(count) > in.left() / kOldKeyBytes) {
        slog("^1%s: track with %u keys is cut short", in.path(), count);
        return false;
    }
    keys.reserve(count);
    const double duration0 = durationMs * 0.001;
    const double startTrim = startTrimMs * 0.001, endTrim = endTrimMs * 0.001;
    for (uint32_t i = 0; i < count; ++i) {
        AnimKey key;
        if (!readKey(in, key)) {
            slog("^1%s: key %u of %u is cut short", in.path(), i, count);
            return false;
        }
        if (old) {
            if (startTrimMs != 0 && key.time < startTrim) continue;
            if (endTrimMs != 0 && key.time > duration0 - endTrim) continue;
            key.time -= startTrim;
        }
        keys.push_back(key);
    }
    if (!in.string(name)) {
        slog("^1%s: track name is cut short", in.path());
        return false;
    }
    duration = duration0;
    if (old) {
        if (loop && keys.size() > 1 && keys.back().time >= duration0 - 0.0011 && keys.back().equals(keys.front()))
            keys.pop_back();
        if (current && current->blendIn == 0 && startTrimMs != 0) current->blendIn = startTrim;
        duration = double(int64_t(durationMs) - (int64_t(startTrimMs) + endTrimMs)) * 0.001;
    }
    if (duration < 0) {
        slog("^1%s: track %s has a negative duration", in.path(), name.c_str());
        return false;
    }
    // Every key search is a binary search over times in order.
    const auto earlier = [](const AnimKey& a, const AnimKey& b) { return a.time < b.time; };
    if (!std::is_sorted(keys.begin(), keys.end(), earlier)) {
        slog("^3%s: track %s has keys out of time order; they are sorted", in.path(), name.c_str());
        std::stable_sort(keys.begin(), keys.end(), earlier);
    }
    return true;
}

void AnimTrack::write(GenericIORef* stream) const {
    putU32(stream, kVersionCurrent);
    putU32(stream, uint32_t(toThousandths(duration)));
    putU32(stream, loop);
    putU32(stream, uint32_t(toThousandths(weight)));
    putU32(stream, uint32_t(keys.size()));
    for (const AnimKey& key : keys) {
        putU32(stream, kVersionNoWeight);
        putU32(stream, uint32_t(toThousandths(key.time)));
        putVec3(stream, key.position);
        putVec3(stream, key.angles);
        putVec3(stream, key.scale);
        putU32(stream, key.tag);
        putU32(stream, uint32_t(key.event));
    }
    putU32(stream, uint32_t(name.length() + 1));
    GenericOI_write(stream, name.c_str(), name.length() + 1);
}

int32_t AnimTrack::keyAtOrBefore(double t) const {
    size_t lo = 0, hi = keys.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (sameKeyTime(keys[mid].time, t)) return int32_t(mid);
        if (laterKeyTime(t, keys[mid].time))
            lo = mid + 1;
        else
            hi = mid;
    }
    return int32_t(lo) - 1;
}

int32_t AnimTrack::keyAtOrAfter(double t, AnimKey& out) const {
    if (keys.empty()) return -1;
    double local = t;
    if (loops()) {
        local = std::fmod(t, duration);
        if (sameKeyTime(local, duration)) local = 0;
    }
    // A key at the same time gives the one after it, else the insertion
    // point: either way one past the key at or before.
    int32_t index = keyAtOrBefore(local) + 1;
    if (index >= int32_t(keys.size())) {
        if (loops()) {
            index = 0;
            local -= duration;
        } else {
            index = int32_t(keys.size()) - 1;
        }
    }
    out = keys[size_t(index)];
    out.time = keys[size_t(index)].time + (t - local);
    return index;
}

int32_t AnimTrack::evaluate(double t, AnimKey& out) const {
    if (keys.empty()) return -1;
    const bool looping = loops();
    double local = looping ? std::fmod(t, duration) : t;
    int32_t index = keyAtOrBefore(local);
    if (index < 0 && looping) {
        index = int32_t(keys.size()) - 1;
        local += duration;
    }
    if (index < 0) return keyAtOrAfter(t, out);
    const AnimKey& k1 = keys[size_t(index)];
    const AnimKey* k2 = nullptr;
    double nextTime = 0;
    if (size_t(index) + 1 < keys.size()) {
        k2 = &keys[size_t(index) + 1];
        nextTime = k2->time;
    } else if (looping) {
        k2 = &keys[0];
        nextTime = keys[0].time + duration;
    }
    if (!k2 || !laterKeyTime(nextTime, k1.time)) {
        out = k1;
    } else {
        out = AnimKey::blend(k1, *k2, (local - k1.time) / (nextTime - k1.time));
    }
    out.time = t;
    return index;
}

void AnimTrack::buildPoseCache(uint32_t rotationCode) {
    poseCache.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        ScaledJointPose& pose = poseCache[i];
        jointpose::fromKey(pose, rotationCode, keys[i]);
        pose.weight = weight;
        pose.flags = 0;
        pose.updateScaledFlag();
    }
    poseArcs.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        poseArcs[i] = jointpose::arcBetween(poseCache[i].q, poseCache[i + 1 == keys.size() ? 0 : i + 1].q);
    keysInOrder = true;
    for (size_t i = 1; i < keys.size(); ++i)
        if (!(keys[i - 1].time <= keys[i].time)) keysInOrder = false;
    validPoses = int32_t(keys.size());
}

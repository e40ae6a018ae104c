// Spawning: a replica type makes a local effect at once; the authoritative
// type sends a creation batch, makes a replicated effect (direct), or
// queues the request for the frame's flush, which groups the requests per
// parent model into batches of at most 63.
#include <algorithm>
#include <cmath>

#include "tvx/effects/effect.h"
#include "tvx/effects/effect_creation.h"
#include "tvx/effects/effect_quantisers.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/world_binding.h"
#include "tvx/models/model.h"
#include "vorn2/wire_object.h"

namespace {

// The flush's tables: one group's positions and its entries sorted.
vec3 gGroupPositions[EffectSpawnBatch::kMaxEntries];

bool compareSpawnEntries(const EffectSpawnEntry* a, const EffectSpawnEntry* b) {
    const std::uint32_t ja = std::uint32_t(a->joint), jb = std::uint32_t(b->joint);
    if (ja != jb) return ja < jb;
    if (sameQuaternion(a->orientation, b->orientation)) return false;
    return a->orientation.x < b->orientation.x;
}

float snapUnit(float x) { return std::floor(x + 0.5f); }
float snapEighth(float x) { return std::floor(x * 8.0f + 0.5f) * 0.125f; }

}  // namespace

const VectorQuantiser& qx_EffectType::getQuantiser(int index) const {
    return effectQuantiser(highResPositions(), index);
}

qx_Effect* qx_EffectType::spawnAtJoint(qx_Model* parent, std::int32_t joint, bool batch, wire_Observer* observer,
                                       bool direct) {
    if (!scene()) return nullptr;
    const JointPose onJoint(Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}, 0, 0, 0);
    return spawn(parent, joint, onJoint, batch, observer, direct);
}

qx_Effect* qx_EffectType::spawnAt(const JointPose& transform, bool batch, wire_Observer* observer, bool direct) {
    if (!scene()) return nullptr;
    return spawn(nullptr, -1, transform, batch, observer, direct);
}

qx_Effect* qx_EffectType::spawn(qx_Model* parent, std::int32_t joint, const JointPose& transform, bool batch,
                                wire_Observer* observer, bool direct) {
    if (!scene() || !getWorld()) return nullptr;
    if (wire_Object_isRemote(object())) {
        auto effect = u_RefPtr<qx_Effect>::adopt(newEffect(transform, parent, joint));
        if (!effect || effect->isDead()) return nullptr;
        wire_Object_setNonSynchronized(effect->object());
        getWorld()->giveObject(u_RefPtr<wire_Object>(effect.get()));
        return effect.get();
    }
    if (lifeSpan_ < 0) {
        batch = false;
        direct = true;
    }
    vec3 p = transform.position;
    if (highResPositions())
        p = vec3{snapEighth(p.x), snapEighth(p.y), snapEighth(p.z)};
    else
        p = vec3{snapUnit(p.x), snapUnit(p.y), snapUnit(p.z)};
    EffectSpawnEntry entry;
    entry.setParent(parent);
    entry.setJoint(joint < 0 ? 0 : joint);
    entry.setPosition(p);
    entry.setOrientation(transform.q);
    if (batch) {
        if (pending_.size() >= kMaxPendingRequests) return nullptr;
        pending_.push_back(new EffectSpawnEntry(entry));
        return nullptr;
    }
    if (direct) {
        auto effect = u_RefPtr<qx_Effect>::adopt(newEffect(transform, parent, joint));
        if (!effect || effect->isDead()) return nullptr;
        if (observer) effect->setInvalidObserver(observer);
        effect->placement() = entry;
        getWorld()->giveObject(u_RefPtr<wire_Object>(effect.get()));
        return effect.get();
    }
    auto creation = u_RefPtr<qx_EffectCreation>::adopt(new qx_EffectCreation(this, true));
    if (!creation || !creation->isBound()) return nullptr;
    creation->batch().add(entry);
    if (observer) creation->setInvalidObserver(observer);
    getWorld()->giveObject(u_RefPtr<wire_Object>(creation.get()));
    return nullptr;
}

void qx_EffectType::flushSpawnRequests() {
    std::vector<EffectSpawnEntry*> group;
    group.reserve(EffectSpawnBatch::kMaxEntries);
    while (!pending_.empty()) {
        EffectSpawnEntry* first = pending_.front();
        if ((first->mask & EffectSpawnEntry::kParent) && !first->liveParent()) {
            delete first;
            pending_.erase(pending_.begin());
            continue;
        }
        qx_Model* key = first->liveParent();
        std::vector<EffectSpawnEntry*> rest;
        group.clear();
        for (EffectSpawnEntry* e : pending_) {
            const bool same = e->parent.get() == key || (!key && !e->parent);
            if (!same) {
                rest.push_back(e);
                continue;
            }
            gGroupPositions[group.size()] = e->position;
            group.push_back(e);
            if (int(group.size()) == EffectSpawnBatch::kMaxEntries) {
                key ? emitAttachedGroup(group) : emitFreeGroup(group, gGroupPositions);
                group.clear();
            }
        }
        if (!group.empty()) key ? emitAttachedGroup(group) : emitFreeGroup(group, gGroupPositions);
        pending_ = std::move(rest);
    }
}

void qx_EffectType::emitAttachedGroup(std::vector<EffectSpawnEntry*>& group) {
    std::sort(group.begin(), group.end(), compareSpawnEntries);
    auto creation = u_RefPtr<qx_EffectCreation>::adopt(new qx_EffectCreation(this, true));
    for (EffectSpawnEntry* e : group) {
        if (creation && creation->isBound()) creation->batch().add(*e);
        delete e;
    }
    if (creation && creation->isBound()) giveToWorld(creation.get());
}

void qx_EffectType::emitFreeGroup(std::vector<EffectSpawnEntry*>& group, const vec3* positions) {
    auto creation = u_RefPtr<qx_EffectCreation>::adopt(new qx_EffectCreation(this, true));
    const bool made = creation && creation->isBound();
    if (group.size() > 1 && made) {
        vec3 low = positions[0], high = positions[0];
        for (size_t i = 1; i < group.size(); ++i) {
            const vec3& p = positions[i];
            low = vec3{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = vec3{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        const vec3 centre{(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
        size_t nearest = 0;
        float best = 0;
        for (size_t i = 0; i < group.size(); ++i) {
            const vec3& p = positions[i];
            const float d = (p.x - centre.x) * (p.x - centre.x) + (p.y - centre.y) * (p.y - centre.y) +
                            (p.z - centre.z) * (p.z - centre.z);
            if (i == 0 || d < best) {
                best = d;
                nearest = i;
            }
        }
        std::vector<EffectSpawnEntry*> remaining;
        for (size_t i = 0; i < group.size(); ++i)
            if (i != nearest) remaining.push_back(group[i]);
        creation->batch().add(*group[nearest]);
        Quaternion current = group[nearest]->orientation;
        while (!remaining.empty()) {
            std::vector<EffectSpawnEntry*> left;
            for (EffectSpawnEntry* e : remaining)
                if (sameQuaternion(e->orientation, current))
                    creation->batch().add(*e);
                else
                    left.push_back(e);
            remaining = std::move(left);
            if (!remaining.empty()) current = remaining.front()->orientation;
        }
    } else if (made) {
        creation->batch().add(*group.front());
    }
    for (EffectSpawnEntry* e : group) delete e;
    if (made) giveToWorld(creation.get());
}

#pragma once
// One spawn request of an effect: where (relative to the parent joint when
// attached, else in world space), which way, which joint of which parent
// model. The presence mask follows the fields through the setters. Effect
// types queue and save these, creation batches carry them, and every effect
// keeps one as its placement.
#include <cstdint>

#include "tvx/framework/quaternion.h"
#include "tvx/framework/refcount_api.h"
#include "tvx/models/model.h"

class qx_Model;
class wire_SavedGame;

struct EffectSpawnEntry {
    enum Mask : std::uint8_t { kParent = 1, kJoint = 2, kOrientation = 4, kPosition = 8 };
    // Byte form: mask, position, orientation, then the joint's varint and the
    // parent reference.
    static constexpr int kFixedBytes = 33;

    std::uint8_t mask = 0;
    vec3 position{0, 0, 0};
    Quaternion orientation{0, 0, 0, 1};
    std::int32_t joint = 0;
    u_WeakPtr<qx_Model> parent;

    void setPosition(const vec3& p);
    void setOrientation(const Quaternion& q);
    void setJoint(std::int32_t index);
    void setParent(qx_Model* model);
    // The mask of what the fields hold now (the parent's bit by whether one
    // is set).
    void rebuildMask();
    // Mask 0, zero position, the identity, joint 0, no parent.
    void clear();
    // The live parent, null when none is set or it has died.
    qx_Model* liveParent() const;

    int byteLength() const;
    void writeBytes(char** cursor, char*** fixups) const;
    // False when a field would pass the end; the entry keeps what was read.
    bool readBytes(const char** cursor, const char* end);

    // The saved form: a chunk of mask, position, orientation and joint, then
    // the parent as a saved-game pointer (a dead parent saved as none).
    void save(wire_SavedGame* saver);
    bool load(wire_SavedGame* loader);
};

bool isIdentity(const Quaternion& q);
bool sameQuaternion(const Quaternion& a, const Quaternion& b);

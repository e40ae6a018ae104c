#pragma once
// A model's replicated motion: a base state (time, position, velocity,
// acceleration, orientation, spin) from which every peer integrates the
// current state with the same formulas, and a state byte of discrete facts.
// Base values travel on the wire and are held to what the wire carries
// (packed vectors on the 1/8 grid, 14-bit orientation components), so that
// sender and receivers integrate the same numbers.
#include <cstdint>

#include "tvx/framework/object_binding.h"
#include "tvx/framework/packed_quaternion.h"
#include "tvx/framework/vec3.h"
#include "tvx/models/eighth_grid.h"
#include "tvx/models/transform_record.h"

class qx_Model;

class qx_ModelVersion : public wire_Version {
public:
    // Change groups.
    enum : unsigned { kGroupPosition = 1, kGroupVelocity = 2, kGroupOrientation = 4, kGroupSpin = 8, kGroupState = 16 };
    // State bits; bits 5-7 count collisions.
    enum : std::uint8_t {
        kGravity = 1,
        kMoving = 2,
        kHidden = 4,
        kPickupDisplay = 8,
        kPickedUp = 16,
        kCollisionMask = 0xE0,
    };

    qx_ModelVersion(qx_Model* model, const TransformRecord* creation);
    // From creation data; readOk tells whether the groups read.
    qx_ModelVersion(qx_Model* model, float time, const char** cursor, const char* end);
    // From a saved record; a short record keeps what it read.
    qx_ModelVersion(qx_Model* model, const char** cursor, const char* end);
    qx_ModelVersion(const qx_ModelVersion& other) = default;

    wire_Version* clone() override { return new qx_ModelVersion(*this); }
    double diff(wire_Version* other) override;
    bool _serializeVersion(wire_Version* source, char** cursor, char*** fixups, wire_Version* second,
                           unsigned forcedGroups) override;
    int fixupCount(wire_Version* source, unsigned forcedGroups) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
    void ageTo(const u_Time& time) override;
    bool unserialize(int first, const char** cursor, const char* end, unsigned groups) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    virtual void setBasePosition(const vec3& p);
    virtual void setBaseVelocity(const vec3& v);
    virtual void setBaseAcceleration(const vec3& a);
    virtual void integrateMotion(const u_Time& time);
    virtual void applyAutoface();
    virtual void setHidden(bool hidden);

    // The current state becomes the base state at the age time (or at
    // `time`); a synchronized model's base position and velocity go to the
    // 1/8 grid.
    void resetMotion();
    void resetMotionAt(const u_Time& time);
    void setPickupMode(bool on);
    void applyStateByte(std::uint8_t state);
    // The groups present in `groups` read in bit order; those not in
    // `accept` are read and dropped. False when a group passes the end.
    bool readGroups(const char** cursor, const char* end, unsigned groups, unsigned accept);

    qx_Model* model() const;

    u_Time baseTime = 0;
    u_Time ageTime = 0;
    vec3 position{0, 0, 0};
    vec3 basePosition{0, 0, 0};
    vec3 velocity{0, 0, 0};
    vec3 previousVelocity{0, 0, 0};
    vec3 baseVelocity{0, 0, 0};
    vec3 acceleration{0, 0, 0};
    PackedQuaternion orientation;
    PackedQuaternion baseOrientation;
    vec3 spin{0, 0, 0};
    std::uint8_t state = kMoving;
    bool effectsSuppressed = false;
    bool readOk = true;

private:
    void startTimes();
    void setEncodings();
    void initialMotion();
    void integrateRotation(const u_Time& time);
    double secondsSince(const u_Time& time) const;
    int groupsLength(unsigned groups) const;
    void writeGroups(char** cursor, unsigned groups) const;
    bool readSaved(const char** cursor, const char* end);
};

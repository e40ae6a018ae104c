#pragma once
// A batch of spawn requests on its way from the server to the clients. The
// server keeps it for its type's start delay and life span and offers it to
// every client while it is relevant; a client spawns one local effect per
// entry through the batch's type and drops its copy at once. No effect
// object exists on the server for a batch.
#include <cstdint>

#include "tvx/effects/effect_spawn_batch.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/quaternion.h"
#include "vorn2/clock.h"

class qx_EffectType;

class qx_EffectCreation : public wire_Object {
public:
    qx_EffectCreation(qx_EffectType* type, bool makeVersion);
    qx_EffectCreation(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    void destroy() override;
    void ageTo(const u_Time& time) override;
    double diffNew() override { return 2.0; }
    double diffDelete() override { return 1.0; }
    int getTypeId() override;
    const char* getTypeName() override { return "qx_EffectCreation"; }
    wire_Version* cloneMainVersion() override;
    void constructObject() override;
    void createdFrom(wire_Observer* observer) override;
    float getRelevance(wire_Observer* observer, int mode) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    void addedToWorld() {}
    // The frame the relevance rule measures from: the parent's, else the
    // first entry's.
    const JointPose& updateFrame();
    // The relevance for a client at `viewpoint` (Part of the client's rule):
    // −1 once too little of the life is left or beyond the type's creation
    // distance, else 40 / max(d, 40) × the type's importance.
    float relevanceFrom(const vec3& viewpoint);

    EffectSpawnBatch& batch() { return batch_; }
    qx_EffectType* type() const;
    double remaining() const { return remaining_; }
    std::int32_t reserved() const { return reserved_; }
    const JointPose& frame() const { return frame_; }

private:
    bool readSave(const char** cursor, const char* end);
    void initialiseRemaining();

    u_WeakPtr<qx_EffectType> type_;
    std::int32_t reserved_ = -1;
    EffectSpawnBatch batch_;
    u_Time lastTime_ = 0;
    double remaining_ = 0;
    JointPose frame_;
};

class qx_EffectCreationVersion : public wire_Version {
public:
    explicit qx_EffectCreationVersion(wire_Object* object) : wire_Version(object) {}
    qx_EffectCreationVersion(wire_Object* object, float time, const char** cursor, const char* end)
        : wire_Version(object, time, cursor, end) {}
    qx_EffectCreationVersion(wire_Object* object, const char** cursor, const char* end)
        : wire_Version(object, cursor, end) {}
    qx_EffectCreationVersion(const qx_EffectCreationVersion& other) = default;

    wire_Version* clone() override { return new qx_EffectCreationVersion(*this); }
    int fixupCount(wire_Version* source, unsigned forcedGroups) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;

private:
    qx_EffectCreation* creation() const;
};

wire_Object* createEffectCreationObject(const char** cursor, const char* end, bool fromSave);

#pragma once
// Particle-system types: the motion rules of one kind of particle cloud
// (start velocities, accelerations, spin, life, bounce and collision), read
// from an "ExpParticleSystem" description block, kept by the level scene
// under their names and replicated once as creation data, so that every
// machine simulates its particles under the same rules. A type makes the
// particle systems that effects drive, saves them with the game, and hands
// them back to their owners after a load.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tvx/effects/particle_system.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/random.h"
#include "tvx/framework/sound_services.h"
#include "vorn2/god.h"

class qx_Scene;
class SaveChunkReader;
class SaveChunkWriter;
class qx_ScenePS;

// A type never changes after creation: its versions carry no fields, the
// whole definition travels as the primary version's creation data.
class qx_ParticleSystemTypeVersion : public wire_Version {
public:
    explicit qx_ParticleSystemTypeVersion(wire_Object* object) : wire_Version(object) {}
    qx_ParticleSystemTypeVersion(wire_Object* object, float time, const char** cursor, const char* end)
        : wire_Version(object, time, cursor, end) {}
    qx_ParticleSystemTypeVersion(wire_Object* object, const char** cursor, const char* end)
        : wire_Version(object, cursor, end) {}
    qx_ParticleSystemTypeVersion(const qx_ParticleSystemTypeVersion& other) = default;

    wire_Version* clone() override { return new qx_ParticleSystemTypeVersion(*this); }
    int fixupCount(wire_Version* source, unsigned forcedGroups) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
};

class qx_ExpParticleSystemTypeVersion : public qx_ParticleSystemTypeVersion {
public:
    using qx_ParticleSystemTypeVersion::qx_ParticleSystemTypeVersion;
    qx_ExpParticleSystemTypeVersion(const qx_ExpParticleSystemTypeVersion& other) = default;

    wire_Version* clone() override { return new qx_ExpParticleSystemTypeVersion(*this); }
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
};

class qx_ParticleSystemType : public wire_Object, public v_GODFileObject {
public:
    // A new type of the scene (a weak reference) under the block's name.
    qx_ParticleSystemType(const char* name, wire_Object* scene);
    // The name and the scene from creation data or a saved record; the
    // concrete class reads on and makes the version.
    qx_ParticleSystemType(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_ParticleSystemType() override;

    void destroy() override;
    // Lets go of the scene: a type that names itself as its scene (a handle
    // in use again) would otherwise keep its own memory for ever.
    void finalize() override;
    int getTypeId() override { return 0; }
    const char* getTypeName() override { return "qx_ParticleSystemType"; }
    const char* getObjectDescription() override { return name_.c_str(); }
    // The scene's registry keys the type by it.
    const char* getName() override { return name_.c_str(); }
    // Registers the type with its scene.
    void constructObject() override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    // The base accepts no key.
    void setProperty(const char*, const v_GODValue*, int32_t) override {}
    // A new system of the concrete kind; null when the type is dead.
    virtual qx_ParticleSystem* newSystem(int32_t capacity, uint32_t creationFlags) = 0;

    // A new system, listed for the saved game; empty when the type is dead.
    ParticleSystemRef createSystem(int32_t capacity, uint32_t creationFlags);
    // A system restored from a saved game or made since, by serial.
    qx_ParticleSystem* findSystem(int32_t serial) const;
    // When a restored system has the serial, `system` takes it over (the one
    // it held is released) and it is no longer waiting for its owner.
    void claimSystem(int32_t serial, ParticleSystemRef& system);
    size_t unclaimedCount() const { return restored_.size(); }
    // The restored systems waiting for their owners, by serial.
    const std::map<int32_t, ParticleSystemRef>& unclaimedSystems() const { return restored_; }

    // The systems' saved form (after the objects), and back.
    void saveSystems(SaveChunkWriter& out);
    bool loadSystems(SaveChunkReader& in);
    // A reference to one particle: the serial of its system and its slot.
    static void saveParticleRef(const Particle* particle, SaveChunkWriter& out);
    Particle* loadParticleRef(SaveChunkReader& in) const;

    const std::string& name() const { return name_; }
    // The scene, or null once it is dead (the reference is then dropped).
    wire_Object* scene();
    qx_Scene* levelScene();
    // The owner's collision system, or null.
    qx_ScenePS* collisionSystem();
    // Systems listed now, dead ones included until the next prune.
    size_t systemCount() const { return systems_.size(); }

protected:
    // Reads the base part of creation data or a saved record.
    bool readBase(const char** cursor, const char* end);
    int baseLength() const;
    void writeBase(char** cursor, char*** fixups) const;
    void pruneSystems();
    void registerWithScene();

    bool baseRead_ = false;
    bool destroyed_ = false;

private:
    friend class qx_ParticleSystemTypeVersion;

    std::string name_;
    u_WeakPtr<wire_Object> scene_;
    // Weak: a system lives as long as its owners hold it; the list only
    // finds the living ones for the saved game.
    std::vector<qx_ParticleSystem*> systems_;  // each with a weak reference
    std::map<int32_t, ParticleSystemRef> restored_;
};

class qx_ExpParticleSystemType : public qx_ParticleSystemType {
public:
    // Flag bits.
    static constexpr uint8_t kRestart = 1;
    static constexpr uint8_t kClipParticle = 2;
    static constexpr uint8_t kClipAll = 4;
    static constexpr uint8_t kLockToOrigin = 8;
    // Vary bits: which start values are drawn.
    static constexpr uint32_t kVaryWorldX = 1, kVaryWorldY = 2, kVaryWorldZ = 4;
    static constexpr uint32_t kVaryRelativeX = 8, kVaryRelativeY = 16, kVaryRelativeZ = 32;
    static constexpr uint32_t kVaryLife = 64, kVaryOriginSpeed = 128;
    static constexpr int kDerivedCount = 9;

    qx_ExpParticleSystemType(const char* name, wire_Object* scene, bool makeVersion);
    qx_ExpParticleSystemType(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_ExpParticleSystemType() override;

    int getTypeId() override;
    const char* getTypeName() override { return "qx_ExpParticleSystemType"; }
    void constructObject() override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    qx_ParticleSystem* newSystem(int32_t capacity, uint32_t creationFlags) override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    // The block is read: its ranges are derived from what it set.
    void end() override { derive(); }

    // The random start values, each one draw of the type's generator in
    // (min, max], except where the vary bits say the range is one value.
    float drawRotH();
    float drawRotV();
    float drawDuration();
    float drawOriginSpeed();
    void drawWorldVelocity(vec3& out);
    void drawRelativeVelocity(vec3& out);

    // The stored whole numbers give the floats the systems use.
    void derive();

    // Stored values.
    vec3 relVelMin{0, 0, 0}, relVelMax{0, 0, 0};
    vec3 worldVelMin{0, 0, 0}, worldVelMax{0, 0, 0};
    vec3 worldAcceleration{0, 0, 0};
    vec3 relativeAcceleration{0, 0, 0};
    vec3 relativeOffset{0, 0, 0};
    float bounciness = 0.0f;
    SoundRef collideSound;
    uint8_t flags = 0;
    int32_t spinXMin = 0, spinXMax = 0;  // hundredths of a radian per second
    int32_t spinZMin = 0, spinZMax = 0;
    int32_t lifeMin = -1, lifeMax = -1;  // milliseconds
    int32_t originAcceleration = 0;      // hundredths
    int32_t originSpeedMin = 0, originSpeedMax = 0;

    // Derived: spin X min, max, spin Z min, max (radians per second), life
    // min, max (seconds), origin acceleration, origin speed min, max.
    float derived[kDerivedCount] = {};
    float lastDraw = 0.0f;
    uint32_t varyBits = 0;
    qx_Random random;

    float derivedOriginAcceleration() const { return derived[6]; }

    // The concrete part of creation data (and of the saved record).
    int concreteLength() const;
    void writeConcrete(char** cursor) const;
    bool readConcrete(const char** cursor, const char* end);

private:
    float draw(float min, float max);
    void varyVector(vec3& out, const vec3& min, const vec3& max, uint32_t firstBit);
};

// The game's particle-system-type factory: a type for the block keyword
// "ExpParticleSystem", with a version; null for any other keyword.
qx_ParticleSystemType* createParticleSystemType(const char* kind, const char* name, wire_Object* scene);

wire_Object* createExpParticleSystemTypeObject(const char** cursor, const char* end, bool fromSave);

#pragma once
// The definition of one kind of effect as an effect description block gives
// it, and the spawning interface of the whole effect system. The server
// reads the blocks and replicates each type once with its whole definition;
// a spawn on the server becomes a replicated creation batch (grouped per
// parent model and frame when asked for), on a client a local effect at
// once. Every effect kind derives from it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tvx/effects/dyn_light_descriptor.h"
#include "tvx/effects/effect_spawn_entry.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/sound_services.h"
#include "tvx/framework/vector_quantiser.h"
#include "vorn2/god.h"

class qx_Effect;
class qx_EffectScene;
class qx_Model;
class qx_Random;

class qx_EffectType : public wire_Object, public v_GODFileObject {
public:
    enum Flag : std::uint32_t {
        kLoopSequenced = 0x01,
        kTrackSubEffect = 0x02,
        kDestroySubEffects = 0x04,
        kHighResPos = 0x08,
        kOrientToCamera = 0x10,
        kStartHidden = 0x20,
        kStartModelPos = 0x40,
        kInlineChild = 0x80,
        kDestroySound = 0x100,
    };
    static constexpr int kTrackOptionsShift = 9;
    static constexpr std::uint32_t kTrackOptionsMask = 0x3f << kTrackOptionsShift;
    static constexpr std::int32_t kDefaultLifeSpan = 500;
    // The one life span of an effect that lives until it is destroyed.
    static constexpr std::int32_t kUnlimitedLifeSpan = -1000;
    // Most light records one "addLight" entry makes.
    static constexpr std::int32_t kMaxLightCount = 16;
    // Most lights, list entries and spawn requests a type takes from a
    // description, the network or a saved game.
    static constexpr std::uint32_t kMaxListEntries = 256;
    static constexpr std::uint32_t kMaxPendingRequests = 4096;
    enum Orient : std::uint8_t { kOrientNone = 0, kOrientX, kOrientY, kOrientZ, kOrientAll };

    struct Periodic {
        u_WeakPtr<qx_EffectType> type;
        float period = 1.0f;
    };
    struct PeriodicName {
        std::string name;
        float period = 1.0f;
    };

    // The scene owns the type, which holds it weakly: a record may name a
    // type (or the type itself) as the scene, and a cycle of counts would
    // keep both for good. A template gives its life span as read so far.
    qx_EffectType(const char* name, wire_Object* scene, qx_EffectType* templateType, bool makeVersion);
    // From creation data or a saved record.
    qx_EffectType(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_EffectType() override;

    // ---- replicated object
    void destroy() override;
    void finalize() override;
    double diffNew() override { return 460.0; }
    int getTypeId() override;
    const char* getTypeName() override { return "qx_EffectType"; }
    const char* getObjectDescription() override { return name_.c_str(); }
    // The key under which the scene keeps the type.
    const char* getName() override { return name_.c_str(); }
    wire_Version* cloneMainVersion() override;
    void constructObject() override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    void createdFrom(wire_Observer* observer) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    // The saved record read again, every reference now resolved; a link
    // that leads back to the type is left out, as a description's is.
    void relinkFromSave(const char** cursor, const char* end) override;

    // Turns the names read into references, once all types of the scene are
    // read; a name that would lead back to this type is left out.
    virtual void resolveReferences();
    // This kind's instance, placed at the transform (relative to the parent's
    // joint when a parent is given).
    virtual qx_Effect* newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint);
    // Every type this one spawns (lists, and a kind's own links).
    virtual void forEachLinkedType(const std::function<void(qx_EffectType*)>& visit);

    // The creation data after the base's and the save data after the
    // object's base data: the definition (saved, with the importance), then
    // the kind's own fields.
    int creationLength();
    int creationFixups();
    void writeCreation(char** cursor, char*** fixups);
    bool readCreation(const char** cursor, const char* end);
    int saveLength();
    int saveFixups();
    void writeSave(char** cursor, char*** fixups);
    bool readSave(const char** cursor, const char* end);

    // ---- description
    void setProperty(const char* name, const v_GODValue* value, std::int32_t kind) override;
    void call(const char* name, std::int32_t count, const v_GODValue* values, const std::int32_t* kinds) override;
    v_GODFileObject* createChild(const char* typeName, const char* label) override;

    // ---- spawning
    // Returns the effect when one was made at once; null when it was queued
    // or sent as a creation batch, or nothing could be made.
    qx_Effect* spawn(qx_Model* parent, std::int32_t joint, const JointPose& transform, bool batch,
                     wire_Observer* observer, bool direct);
    qx_Effect* spawnAtJoint(qx_Model* parent, std::int32_t joint, bool batch, wire_Observer* observer, bool direct);
    qx_Effect* spawnAt(const JointPose& transform, bool batch, wire_Observer* observer, bool direct);
    // The queued requests become creations: one per parent model (and one
    // for the free-standing ones), at most 63 entries each.
    void flushSpawnRequests();
    const VectorQuantiser& getQuantiser(int index) const;

    // ---- fields
    const std::string& name() const { return name_; }
    // The live scene object, null when there is none (a dead one is dropped).
    wire_Object* scene();
    qx_EffectScene* effectScene();
    std::uint32_t flags() const { return flags_; }
    bool hasFlag(std::uint32_t flag) const { return (flags_ & flag) != 0; }
    void setFlags(std::uint32_t flags) { flags_ = flags; }
    std::uint32_t trackOptions() const { return (flags_ & kTrackOptionsMask) >> kTrackOptionsShift; }
    bool highResPositions() const { return hasFlag(kHighResPos); }
    std::uint8_t orientOption() const { return orientOption_; }
    std::int32_t lifeSpan() const { return lifeSpan_; }
    std::int32_t startDelay() const { return startDelay_; }
    float importance() const { return importance_; }
    std::int32_t maxCreationDistance() const { return maxCreationDistance_; }
    qx_SoundRef* creationSound() const { return creationSound_.get(); }
    const std::vector<qx_DynLightDescriptor>& lights() const { return lights_; }
    std::vector<u_WeakPtr<qx_EffectType>>& subEffects() { return subEffects_; }
    std::vector<u_WeakPtr<qx_EffectType>>& sequencedEffects() { return sequenced_; }
    std::vector<Periodic>& periodicEffects() { return periodic_; }
    const std::vector<std::string>& subEffectNames() const { return subNames_; }
    const std::vector<std::string>& sequencedNames() const { return sequencedNames_; }
    const std::vector<PeriodicName>& periodicNames() const { return periodicNames_; }
    const std::vector<EffectSpawnEntry*>& pendingRequests() const { return pending_; }

    // True when `target` spawns this type, directly or through others.
    bool leadsBackTo(qx_EffectType* target);
    // The type of a name in the scene, left out (logged) when it would lead
    // back to this one.
    qx_EffectType* resolveName(const std::string& name, const char* list);

protected:
    // For kinds: the base part without its version; the kind adds its
    // fields and then calls finishConstruction.
    struct NoVersion {};
    qx_EffectType(NoVersion, const char* name, wire_Object* scene, qx_EffectType* templateType);
    qx_EffectType(NoVersion, const char** cursor, const char* end, bool fromSave);
    void finishConstruction(bool makeVersion);
    void finishStreamConstruction(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    // True, logged, when the linked type leads back to this one.
    bool leadsBack(qx_EffectType* linked, const char* list);
    // A kind's own fields, the same in its creation data and its saved
    // record; each kind's come after its base kind's.
    virtual int kindFieldsLength() { return 0; }
    virtual int kindFieldsFixups() { return 0; }
    virtual void writeKindFields(char**, char***) {}
    virtual bool readKindFields(const char**, const char*) { return true; }
    // Leaves out every link that leads back (a saved game's cycle); kinds
    // with links of their own check theirs too.
    virtual void leaveOutLinksLeadingBack();
    // The game-data digest of a key the type read.
    static void digest(const char* name, const v_GODValue* value, std::int32_t kind);
    bool destroying() const { return destroying_; }

private:
    void emitAttachedGroup(std::vector<EffectSpawnEntry*>& group);
    void emitFreeGroup(std::vector<EffectSpawnEntry*>& group, const vec3* positions);
    void giveToWorld(wire_Object* object);
    int definitionLength();
    int definitionFixups();
    void writeDefinition(char** cursor, char*** fixups);
    bool readDefinition(const char** cursor, const char* end);
    // False, with a log line, once a list holds its most entries.
    bool roomFor(size_t entries, const char* key) const;
    void addLightEntry(std::int32_t count, const v_GODValue* values, const std::int32_t* kinds);

    std::string name_;
    u_WeakPtr<wire_Object> scene_;
    std::uint8_t orientOption_ = kOrientNone;
    SoundRef creationSound_;
    std::vector<std::string> sequencedNames_;
    std::vector<PeriodicName> periodicNames_;
    std::vector<u_WeakPtr<qx_EffectType>> subEffects_;
    std::vector<u_WeakPtr<qx_EffectType>> sequenced_;
    std::vector<Periodic> periodic_;
    std::uint32_t flags_ = 0;
    std::int32_t maxCreationDistance_ = 0;
    std::vector<qx_DynLightDescriptor> lights_;
    std::int32_t startDelay_ = 0;
    std::int32_t lifeSpan_ = kDefaultLifeSpan;
    float importance_ = 0.6f;
    std::vector<std::string> subNames_;
    std::vector<EffectSpawnEntry*> pending_;
    bool destroying_ = false;
};

// The version of every effect type: no fields; the whole definition is the
// creation data, which the type writes.
class qx_EffectTypeVersion : public wire_Version {
public:
    explicit qx_EffectTypeVersion(wire_Object* object) : wire_Version(object) {}
    qx_EffectTypeVersion(wire_Object* object, float time, const char** cursor, const char* end)
        : wire_Version(object, time, cursor, end) {}
    qx_EffectTypeVersion(wire_Object* object, const char** cursor, const char* end)
        : wire_Version(object, cursor, end) {}
    qx_EffectTypeVersion(const qx_EffectTypeVersion& other) = default;

    wire_Version* clone() override { return new qx_EffectTypeVersion(*this); }
    int fixupCount(wire_Version* source, unsigned forcedGroups) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;

private:
    qx_EffectType* type() const;
};

// The one random generator of the effect system; its state is 0 when the
// library loads.
qx_Random& effectRandom();

// The track-options mask of words separated by "|", ignoring case:
// "lighting_level" 1, "hidden" 2, "first_person" 4, "fwd_vel" 8,
// "right_vel" 16, "up_vel" 32, "velocity" 56; other words add nothing.
std::uint32_t parseEffectTrackOptions(const char* text);

wire_Object* createEffectTypeObject(const char** cursor, const char* end, bool fromSave);

#pragma once
// The shared description of one kind of model (a pickup, a door, a prop, a
// character): description values from an object-description block, its
// model folder (joints, animations, strings, hit mesh, lights, collision
// materials), the six event sounds, and the building of a model's mesh and
// joints. A type is replicated: the server makes it from the descriptions
// and sends its description in its creation data, so a client builds the
// same models without reading descriptions. Game types derive from it and
// say how their models and meshes are made.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tvx/framework/object_binding.h"
#include "tvx/framework/string_table.h"
#include "tvx/models/anim_table.h"
#include "tvx/models/joint_records.h"
#include "tvx/models/model_type_record.h"
#include "tvx/models/transform_record.h"
#include "vorn2/god.h"

class Light;
class ModelScene;
class ModelJoint;
class qx_CollisionMat;
class qx_Joint;
class qx_Model;

class qx_ModelTypeVersion : public wire_Version {
public:
    explicit qx_ModelTypeVersion(wire_Object* object) : wire_Version(object) {}
    qx_ModelTypeVersion(wire_Object* object, float time, const char** cursor, const char* end)
        : wire_Version(object, time, cursor, end) {}
    qx_ModelTypeVersion(wire_Object* object, const char** cursor, const char* end)
        : wire_Version(object, cursor, end) {}
    qx_ModelTypeVersion(const qx_ModelTypeVersion& other) = default;

    wire_Version* clone() override { return new qx_ModelTypeVersion(*this); }
    // The creation data, after the base's: the owner, the record, gravity.
    int fixupCount(wire_Version* source, unsigned forcedGroups) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
};

class qx_ModelType : public wire_Object, public v_GODFileObject {
public:
    static constexpr int kMaxMaterialMaps = 31;
    enum MovementClass { kDynamic, kNearlyStationary, kNearlyMotionless, kTotallyMotionless };

    // A local type, registered with its owner scene; with makeVersion it
    // gets its first version and the defaults of a described type.
    qx_ModelType(const char* name, wire_Object* owner, bool makeVersion);
    // From creation data (the owner, the record, gravity) or a saved record.
    qx_ModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_ModelType() override;

    // ---- replicated object
    int getTypeId() override { return 0; }
    const char* getTypeName() override { return "qx_ModelType"; }
    // The scene registers the type under this.
    const char* getName() override { return record_.name.c_str(); }
    wire_Version* cloneMainVersion() override;
    void constructObject() override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    void createdFrom(wire_Observer* observer) override;
    void finalize() override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    // ---- the type's own operations
    virtual void load();
    // Takes the source's description values (not its name, blocking,
    // default material map or random bounce); true.
    virtual bool copyFrom(qx_ModelType* source);
    // The parent is held and copied from.
    virtual bool inheritFrom(qx_ModelType* parent);
    // A new model of this type at `at` (or the origin), with the scene's
    // gravity; null when the type makes none.
    virtual u_RefPtr<qx_Model> spawnModel(const TransformRecord* at);
    virtual void releaseModelMesh(qx_Model* model);
    // Builds the model at the origin, plays its create sound (not on a
    // server), starts its "auto_play" animation and sets its random bounce
    // (on a client). False for a dead type.
    virtual bool initModel(qx_Model* model, const char* materialMap);
    // Called once for every type after all types of a scene are loaded.
    virtual void resolveReferences() {}
    // The model's mesh, then its joints at the model's place.
    virtual bool buildModel(qx_Model* model, const char* materialMap);
    // The model of the type's class; the framework's own type makes none,
    // and no mesh.
    virtual u_RefPtr<qx_Model> allocateModel(const TransformRecord* at);
    // As buildModel, the joints made with the model at the origin; the
    // model's state then becomes its base state.
    virtual bool buildModelAtOrigin(qx_Model* model, const char* materialMap);
    virtual void* createMesh(const char* /*materialMap*/) { return nullptr; }
    virtual void releaseMesh(void* /*mesh*/) {}
    // The joint tree of the model under construction, below `parent` (as
    // its root when null), from the folder's checked joint records.
    virtual void createJoints(ModelJoint* parent);
    // The joint of one record; null when its kind cannot be built.
    virtual ModelJoint* createJoint(const JointRecord& record);

    // ---- description
    void end() override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) override;
    v_GODFileObject* createChild(const char* typeName, const char* label) override;

    // ---- model folder
    // Reads the folder that filename names. Every binary entry is checked
    // before any is kept: a damaged folder is refused whole, with a log
    // line, and the type keeps no folder data. False when it was refused or
    // could not be opened.
    bool loadModelFolder();
    // A filename a peer or a saved game gave that names something other
    // than a regular file inside the game folder (a pipe's open would wait
    // for good) is cleared, with a log line, and false.
    bool checkFolderNameFromOutside();
    // "LIGHTS2.BIN" of the archive at the path into the light records;
    // false, the records unchanged, when it is missing or damaged.
    bool loadLights(const char* path);
    void clearLights();

    // ---- queries
    // 1-based index of the material map of that name (any case); 0 for none.
    int32_t findMaterialMap(const char* name) const;
    // The name at a 1-based index; null outside the list.
    const char* getMaterialMap(int32_t index) const;
    const char* getJointName(int32_t id) const;
    // "Root" (any case) is 0; else the joint-name table, case-sensitive;
    // -1 when absent.
    int32_t findJointId(const char* name) const;
    const char* getBaseTypeName();
    bool inheritsFrom(const char* name);
    bool givesItems() const;

    // The game's animation list, which every type's table refers into: every
    // "*.dan" under the working folder, made once at start and deleted at
    // the end.
    static void openAnimationList();
    static void closeAnimationList();
    static AnimTable* animationList();

    // ---- fields
    const std::string& name() const { return record_.name; }
    const std::string& filename() const { return record_.filename; }
    // The live owner (the scene), null once it is dead.
    wire_Object* owner();
    // The owner as a level scene.
    ModelScene* scene();
    ModelTypeRecord& record() { return record_; }
    const ModelTypeRecord& record() const { return record_; }
    uint32_t flags() const { return record_.flags; }
    bool isAutoface() const { return (record_.flags & ModelTypeRecord::kAutoface) != 0; }
    int32_t lightingLevel() const { return int32_t((record_.flags & ModelTypeRecord::kLightingMask) >> 4); }
    int32_t movementClass() const { return int32_t((record_.flags & ModelTypeRecord::kMovementMask) >> 7); }
    bool castsShadows() const { return (record_.flags & ModelTypeRecord::kCastShadows) != 0; }
    qx_SoundRef* sound(ModelTypeRecord::Sound which) const { return record_.sounds[which].get(); }
    const AnimTable& animations() const { return animations_; }
    const StringTable& strings() const { return strings_; }
    const std::vector<Light*>& lights() const { return lights_; }
    const std::vector<qx_CollisionMat*>& collisionMaterials() const { return collisionMaterials_; }
    const std::vector<std::string>& materialMaps() const { return materialMaps_; }
    const std::vector<std::string>& effects() const { return effects_; }
    const JointRecords& jointRecords() const { return jointRecords_; }
    // The folder's "HITMESH.CM" (kept on a server only), empty without one.
    const std::vector<uint8_t>& hitMesh() const { return hitMesh_; }
    bool hasJoints() const { return !jointBytes_.empty(); }
    bool isFolderLoading() const { return folderLoading_; }
    qx_Model* modelUnderConstruction() const { return building_; }

    std::string giveWeapon;
    std::vector<std::string> giveArmour;
    int32_t giveAmmoType = -1;
    int32_t giveAmmoCount = 0;
    int32_t giveAmmoType2 = -1;
    int32_t giveAmmoCount2 = 0;
    std::string giveMod;
    int32_t healthCount = 0;
    int32_t healthMax = 100;
    int32_t staminaCount = 0;
    int32_t staminaMax = 100;
    float bounciness = 0;
    float encumbrance = 0;
    float mass = 100.0f;
    float respawnTime = 10.0f;
    bool blocking = false;
    float gravity = 1.0f;

protected:
    // A class that adds creation data or saved fields of its own reads the
    // type's part here, then its own, then makes its version.
    enum StreamPart { kFieldsOnly };
    qx_ModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion, StreamPart);
    // Whether the stream constructor read the type's part.
    bool streamRead_ = false;
    // The effects the description added, which a class may take over.
    std::vector<std::string>& effectList() { return effects_; }
    // A reference to a just-made model, whether or not another was taken.
    static u_RefPtr<qx_Model> holdNew(qx_Model* model);
    // The numeric values a described type starts from.
    void setDescribedDefaults();
    // Saved record parts, for the classes that add theirs after.
    bool readCreationData(const char** cursor, const char* end);
    bool readSaved(const char** cursor, const char* end);
    // Set while a client reads a type's description file again: the block's
    // end then loads nothing.
    void setFolderLoading(bool on) { folderLoading_ = on; }
    // Forgets the folder's streams and the joint list (a saved type reloads
    // its folder).
    void clearFolder();
    void deleteCollisionMaterials();
    bool isLocalType();

private:
    void readJoint(int32_t& next, int32_t& number, ModelJoint* parent, bool build, std::vector<qx_Joint*>& list);
    void buildJoints(qx_Model* model, const char* materialMap, bool atOrigin);
    void setFlag(uint32_t bit, bool on);

    u_WeakPtr<wire_Object> owner_;
    ModelTypeRecord record_;
    bool folderLoading_ = false;
    std::vector<std::string> effects_;
    std::vector<std::string> materialMaps_;
    AnimTable animations_{false};
    StringTable strings_;
    std::vector<uint8_t> jointBytes_;
    JointRecords jointRecords_;
    std::vector<std::pair<std::string, int32_t>> jointNames_;
    std::vector<uint8_t> hitMesh_;
    std::vector<Light*> lights_;
    std::vector<qx_CollisionMat*> collisionMaterials_;
    qx_Model* building_ = nullptr;
};

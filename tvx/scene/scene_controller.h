#pragma once
// The controller of a level's scene model. It makes a map section for every
// map-entity joint with a hull, reads the level's map objects, keeps one
// state bit per map object (set: standing) which clients get in its
// creation data and in one message per change, and ages and moves the
// movable sections. The game's own scene controller derives from it.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "tvx/framework/command.h"
#include "tvx/framework/refcount_api.h"
#include "tvx/models/model_controller.h"
#include "tvx/scene/bit_vector.h"
#include "tvx/scene/map_objects_file.h"
#include "tvx/scene/map_section.h"
#include "vorn2/sound.h"

class ModelJoint;
class qx_Scene;
class qx_StartJoint;

class qx_SceneControllerVersion : public qx_ModelControllerVersion {
public:
    using qx_ModelControllerVersion::qx_ModelControllerVersion;
    qx_SceneControllerVersion(const qx_SceneControllerVersion& other) = default;
    wire_Version* clone() override { return new qx_SceneControllerVersion(*this); }
    // The creation data: the scene, the state bits, the required groups and
    // the number of map sections.
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    int fixupCount(wire_Version* source, unsigned forcedGroups) override;
};

class qx_SceneController : public qx_ModelController {
public:
    struct MapObjectEntry {
        qx_StartJoint* joint = nullptr;  // the scene model's
        u_WeakPtr<wire_Object> type;     // its qx_MapObjectModelType
        float health = 0.0f;
        // The sections that carry its collision, one per collision group.
        std::vector<u_WeakPtr<wire_Object>> sections;
        // Its mesh in the engine scene: the placement's place in the file,
        // skipped placements counted.
        int32_t mesh = -1;
        // The start joint of its placement, also without collision: its
        // sounds are tied to it.
        const ModelJoint* start = nullptr;
    };

    qx_SceneController(qx_Scene* scene, uint32_t requiredGroups, bool makeVersion);
    qx_SceneController(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_SceneController() override;

    void destroy() override;
    int getTypeId() override { return 0; }
    const char* getTypeName() override { return "qx_SceneController"; }
    void ageTo(const u_Time& time) override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    void createdFrom(wire_Observer* observer) override;
    void finalize() override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    bool setModel(qx_Model* model) override;
    qx_ModelBound* getSubBound(int32_t) override { return nullptr; }
    void updateMotion() override;
    void onInteraction(qx_ModelInteraction* interaction) override;

    // The game's scene controller fills the list; nothing here.
    virtual void findStartJoints(std::vector<qx_StartJoint*>& list, bool flag, uint32_t groupMask, uint32_t flagMask,
                                 const char* name);
    // Takes the damage off the object's health (types without health are
    // never destroyed); a hit that does not destroy it shows the hit
    // effect of the section's material at the object's joint.
    virtual void damageMapObject(int32_t index, const DamageRecord* damage, qx_MapEntityController* section);
    virtual void destroyMapObject(int32_t index, const DamageRecord* damage);
    // Applies the state to the object's joints and sections; a server tells
    // its peers of a change.
    virtual void setMapObjectState(int32_t index, bool state);
    // A client's section that attached to the scene model; the map objects
    // are read once every announced section is here.
    virtual void addMapSection(qx_MapEntityController* section);
    virtual void readMapObjects();
    // A looping sound of the map object made at the start joint (null for a
    // model made elsewhere), playing; its reference becomes the
    // controller's. It stops when that object is destroyed, and with the
    // level.
    void keepObjectSound(const ModelJoint* joint, qx_SoundInstanceRef* playing);
    const std::vector<std::pair<const ModelJoint*, qx_SoundInstanceRef*>>& objectSounds() const {
        return objectSounds_;
    }

    // The creation data's and the saved record's four items.
    int fieldsLength() const;
    void writeFields(char** cursor, char*** fixups) const;
    bool readFields(const char** cursor, const char* end);

    qx_Scene* scene();
    const BitVector& stateBits() const { return stateBits_; }
    uint32_t requiredGroups() const { return requiredGroups_; }
    uint32_t expectedSectionCount() const { return expectedSectionCount_; }
    const std::vector<MapObjectEntry>& mapObjects() const { return mapObjects_; }
    size_t mapSectionCount() const { return mapSections_.size(); }

protected:
    // A controller made from bytes read them whole.
    bool fieldsRead() const { return fieldsRead_; }

private:
    void releaseMapSections();
    void createMapSections();
    // The object's collision group placed at its joint and given to the
    // section that the group's map record belongs to.
    void registerGroup(int32_t index, const MapObjectGroup& group);
    // Releases the sounds of the joint's object, or all of them.
    void stopObjectSounds(const ModelJoint* joint, bool all);

    u_WeakPtr<wire_Object> scene_;
    BitVector stateBits_;
    uint32_t requiredGroups_ = 0;
    uint32_t expectedSectionCount_ = 0;
    // By object key; each holds one reference.
    std::map<unsigned, u_RefPtr<qx_MapEntityController>> mapSections_;
    std::vector<MapObjectEntry> mapObjects_;
    std::vector<std::pair<const ModelJoint*, qx_SoundInstanceRef*>> objectSounds_;
    bool fieldsRead_ = false;
};

// A one-shot command that carries one map object's new state to the peers.
class qx_SceneControllerMessage : public wire_Command {
public:
    static constexpr double kNewWeight = 400.0;

    qx_SceneControllerMessage(const std::vector<wire_Observer*>& recipients, qx_SceneController* controller,
                              int32_t state, int32_t index, bool makeVersion);
    qx_SceneControllerMessage(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    int getTypeId() override;
    const char* getTypeName() override { return "qx_SceneControllerMessage"; }
    double diffNew() override { return kNewWeight; }
    void createdFrom(wire_Observer* observer) override;
    void finalize() override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    int fieldsLength() const;
    void writeFields(char** cursor, char*** fixups) const;
    int32_t state() const { return state_; }
    int32_t index() const { return index_; }

private:
    int32_t state_ = 0;
    int32_t index_ = 0;
    u_WeakPtr<wire_Object> controller_;
};

class qx_SceneControllerMessageVersion : public wire_CommandVersion {
public:
    using wire_CommandVersion::wire_CommandVersion;
    qx_SceneControllerMessageVersion(const qx_SceneControllerMessageVersion& other) = default;
    wire_Version* clone() override { return new qx_SceneControllerMessageVersion(*this); }
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    int fixupCount(wire_Version* source, unsigned forcedGroups) override;
};

#pragma once
// A piece of the level's static geometry with a controller of its own: the
// map-entity joint of the scene model whose mesh index names a sub-mesh,
// whose collision map the level's collision system holds. The section's
// bound is a box around that map, with the map as its hit mesh; the map
// objects standing in the section register their collision here, each
// under a run of part ids after the section's own bounds. Script class
// "MapSection". Movable sections (doors, lifts) derive from it.
#include <cstdint>
#include <map>

#include "tvx/framework/refcount_api.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/scene/model_bound.h"

class qx_CollisionMap;
class qx_MapEntityJoint;

class qx_MapEntityControllerVersion : public qx_BoundedControllerVersion {
public:
    using qx_BoundedControllerVersion::qx_BoundedControllerVersion;
    qx_MapEntityControllerVersion(const qx_MapEntityControllerVersion& other) = default;
    wire_Version* clone() override { return new qx_MapEntityControllerVersion(*this); }
    // The creation data: the scene controller and the hull index.
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    int fixupCount(wire_Version* source, unsigned forcedGroups) override;
};

class qx_MapEntityController : public qx_BoundedController {
public:
    static constexpr double kNewWeight = 410.0;
    // The construction flag of the section's bound (two vertex copies) and
    // the flag that lets it set triggers off.
    static constexpr uint32_t kSectionBoundFlags = 0x4000;

    // One map object whose collision the section carries.
    struct MapObjectPart {
        int32_t index = -1;  // the map object's index in the scene controller
        int32_t boundNo = -1;  // the section map's bound that stands for it
        u_WeakPtr<wire_Object> type;
        qx_CollisionMap* collisionMap = nullptr;  // one strong reference
    };

    qx_MapEntityController(int32_t hullIndex, bool makeVersion);
    qx_MapEntityController(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_MapEntityController() override;

    void destroy() override;
    double diffNew() override { return kNewWeight; }
    int getTypeId() override;
    const char* getTypeName() override { return "qx_MapEntityController"; }
    const char* getName() override;
    void constructObject() override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    void finalize() override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    bool setModel(qx_Model* model) override;
    bool callMethod(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) override;
    bool isKindOf(const char* className) override;
    qx_ModelBound* getSubBound(int32_t part) override;
    void removeBound() override;
    void updateJoints(qx_CollisionMap* map) override;
    void onInteraction(qx_ModelInteraction* interaction) override;
    ModelJoint* findJointByNameIndex(const qx_ModelBound*) override;
    // A hit on a map object's bound goes to the scene controller; any other
    // shows the hit effect of the bound's material.
    void takeDamage(const DamageRecord* damage) override;
    // The controller's own material, else the map-object type's material of
    // that number for a map object's bound.
    qx_CollisionMat* getBoundMaterial(const qx_ModelBound* bound, int32_t part) override;

    virtual bool isDynamic() { return false; }
    virtual void setJoint(qx_MapEntityJoint* joint);

    // The collision of a map object placed in this section: bound boundNo
    // of the section's map takes the object's own map as its hit mesh.
    void addMapObject(int32_t index, wire_Object* type, qx_CollisionMap* collisionMap, int32_t boundNo,
                      const std::vector<int32_t>& hulls);
    // Switches the map object's bound on (standing) or off (destroyed).
    void setMapObjectState(int32_t index, bool state);
    // The registration whose part ids hold the id, and the local bound
    // number; null when none does.
    const MapObjectPart* mapObjectOfPart(int32_t part, int32_t& local) const;
    const MapObjectPart* mapObjectOfBound(const qx_ModelBound* bound) const;

    // The native methods of "MapSection", once at game start.
    static void registerScriptMethods();

    int32_t hullIndex() const { return hullIndex_; }
    qx_MapEntityJoint* joint() const { return joint_; }
    // The section map, the bound's hit mesh; null without a bound.
    qx_CollisionMap* sectionMap();
    wire_Object* sceneControllerObject() const { return sceneController_.isDead() ? nullptr : sceneController_.get(); }
    const std::map<int32_t, MapObjectPart>& mapObjectParts() const { return parts_; }

protected:
    // Builds the section bound from the collision system's map of the
    // hull index; false (no bound) when anything it needs is missing.
    bool buildSectionBound();
    // The section bound after the joint moved: its map's bounds placed
    // anew, the bound updated in the broad phase.
    void refreshSectionBound();
    // The joint's world transform copied into the bound's block.
    void placeFromJoint();

    BoundTransform placement_;  // the bound's transform, from the joint
    // The stream constructor read the section's fields.
    bool sectionRead_ = false;

private:
    void releaseParts();

    u_WeakPtr<wire_Object> sceneController_;
    int32_t hullIndex_ = -1;
    qx_MapEntityJoint* joint_ = nullptr;
    std::map<int32_t, MapObjectPart> parts_;
};

inline void registerMapSectionScriptMethods() { qx_MapEntityController::registerScriptMethods(); }

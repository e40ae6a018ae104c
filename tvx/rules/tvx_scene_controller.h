#pragma once
// The game's controller of the level model: the framework's scene
// controller with a box-shaped body in the level's broad phase at every
// player start, so that the spawn code sees which starts are free and a
// start can be named by a negative body id (-2 for the first, -3 for the
// next...). The bodies are built on the local side only.
#include <cstdint>
#include <vector>

#include "tvx/rules/class_ids.h"
#include "tvx/scene/scene_controller.h"

class qx_ModelBound;
class tvx_ExplosionType;

class tvx_SceneControllerVersion : public qx_SceneControllerVersion {
public:
    using qx_SceneControllerVersion::qx_SceneControllerVersion;
    tvx_SceneControllerVersion(const tvx_SceneControllerVersion& other) = default;
    wire_Version* clone() override { return new tvx_SceneControllerVersion(*this); }
};

class tvx_SceneController : public qx_SceneController {
public:
    // Half the box round a start: 230 x 230 x 180 units.
    static constexpr float kHalfWidth = 115.0f;
    static constexpr float kHalfHeight = 90.0f;
    // The kinds of body a start's box meets: players and opponents.
    static constexpr uint32_t kStartTouchMask = 6;

    tvx_SceneController(qx_Scene* scene, uint32_t requiredGroups, bool makeVersion);
    tvx_SceneController(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~tvx_SceneController() override;

    void destroy() override;
    int getTypeId() override { return kSceneControllerClassId; }
    const char* getTypeName() override { return "tvx_SceneController"; }
    bool postLoad(wire_SavedGame* loader, int phase) override;
    bool setModel(qx_Model* model) override;
    // Ids below -1 name the start bodies.
    qx_ModelBound* getSubBound(int32_t id) override;
    void findStartJoints(std::vector<qx_StartJoint*>& list, bool onlyFree, uint32_t kindMask, uint32_t flagMask,
                         const char* name) override {
        collectStartJoints(list, onlyFree, kindMask, flagMask, name);
    }

    // The starts, in the level model's order, that have all the kind bits
    // and flag bits asked for (none: any), the name (none or empty: any,
    // else without regard to case) and, when `onlyFree`, nothing in their
    // boxes.
    void collectStartJoints(std::vector<qx_StartJoint*>& out, bool onlyFree, uint32_t kindMask, uint32_t flagMask,
                            const char* name);
    // A standing map object that a player's hit brings down sets off the
    // explosion its type names, when the level knows it, at the object's
    // joint for that player; then it falls as the framework's do.
    void destroyMapObject(int32_t index, const DamageRecord* damage) override;

    const std::vector<qx_StartJoint*>& startJoints() const { return startJoints_; }
    const std::vector<qx_ModelBound*>& startBodies() const { return startBodies_; }

private:
    void buildStartBodies(qx_Model* model);
    void releaseStartBodies();
    // The level's explosion the object's type names, or null.
    tvx_ExplosionType* expireExplosionOf(const MapObjectEntry& object);

    std::vector<qx_StartJoint*> startJoints_;
    // Owned; each a member of the level's broad phase.
    std::vector<qx_ModelBound*> startBodies_;
};

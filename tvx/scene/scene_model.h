#pragma once
// The level's geometry as one model that never moves. On a client the
// engine reads the whole pack into one engine scene, which the level scene
// takes over; on a server the pack's sub-mesh placements ("S_MESHES.BIN")
// and their BSP trees ("%03d.BSP") become plain geometry objects, so that
// the room graph and the collision system can be built without drawing.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "vorn2/geometry.h"
#include "vorn2/scene.h"

class qx_SceneModel;

// The scene model's version: the model's, with the motion bit cleared, so
// ageing never integrates it.
class qx_SceneModelVersion : public qx_ModelVersion {
public:
    explicit qx_SceneModelVersion(qx_SceneModel* model);
    qx_SceneModelVersion(qx_SceneModel* model, float time, const char** cursor, const char* end);
    qx_SceneModelVersion(qx_SceneModel* model, const char** cursor, const char* end);
    qx_SceneModelVersion(const qx_SceneModelVersion& other) = default;

    wire_Version* clone() override { return new qx_SceneModelVersion(*this); }
};

class qx_SceneModel : public qx_Model {
public:
    static constexpr double kCreationWeight = 420.0;
    // Bytes of one "S_MESHES.BIN" record: the forward and the reverse 3x4
    // transform.
    static constexpr int kPlacementBytes = 96;

    // `type` is held weakly, as every model holds its type.
    qx_SceneModel(wire_Object* type, bool makeVersion);
    qx_SceneModel(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_SceneModel() override;

    void destroy() override;
    double diffNew() override { return kCreationWeight; }
    int getTypeId() override;
    const char* getTypeName() override { return "qx_SceneModel"; }
    float getRelevance(wire_Observer* observer, int mode) override;
    // The level has no motion to apply to its root.
    void updateRootJoint() override {}
    // The model's; in phase 1 the pack's name comes from the type again, a
    // server reads the pack's geometry again (false when it cannot), and the
    // level scene builds its structures from it.
    bool postLoad(wire_SavedGame* loader, int phase) override;

    // The server's geometry of the pack: one geometry per placement of
    // "S_MESHES.BIN", each with the tree of its "%03d.BSP" when the pack has
    // one. False, with a log line, when the pack or its placements are
    // missing or damaged; then the model keeps no geometry.
    bool loadSubMeshes(const char* packPath);
    // A client's engine scene, the model's mesh; it goes to the level scene,
    // which deletes it.
    SceneRef* engineScene() const { return static_cast<SceneRef*>(mesh()); }
    const std::string& packPath() const { return packPath_; }
    void setPackPath(const char* path) { packPath_ = path ? path : ""; }

    int32_t numSubMeshes() const;
    // Null for an index out of range.
    GeometryRef* getSubMesh(int32_t index) const;
    size_t subMeshCapacity() const { return geometry_.capacity(); }

private:
    void releaseSubMeshes();
    // A new or received scene model: its type builds it and it attaches
    // itself to its type's scene, under its creation lock.
    void attach();

    std::vector<GeometryRef*> geometry_;
    std::vector<BSP_TreeRef*> trees_;
    std::string packPath_;
};

wire_Object* createSceneModelObject(const char** cursor, const char* end, bool fromSave);

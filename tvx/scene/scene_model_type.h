#pragma once
// The type of a level's scene model, named by the level pack and owned by
// the level scene. Its models are the one scene model of the level: on a
// server built from the pack's placements and trees, on a client with the
// engine scene read from the whole pack as their mesh. It adds nothing to
// the model type's replicated form.
#include "tvx/models/model_type.h"

class qx_SceneModelTypeVersion : public qx_ModelTypeVersion {
public:
    using qx_ModelTypeVersion::qx_ModelTypeVersion;
    qx_SceneModelTypeVersion(const qx_SceneModelTypeVersion& other) = default;

    wire_Version* clone() override { return new qx_SceneModelTypeVersion(*this); }
};

class qx_SceneModelType : public qx_ModelType {
public:
    qx_SceneModelType(const char* name, wire_Object* owner, bool makeVersion);
    qx_SceneModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    int getTypeId() override;
    const char* getTypeName() override { return "qx_SceneModelType"; }
    wire_Version* cloneMainVersion() override;
    // The scene model, at the origin whatever frame is asked for.
    u_RefPtr<qx_Model> allocateModel(const TransformRecord* at) override;
    // A server's geometry from the pack first; false, with a log line, when
    // the pack or its placements are missing or damaged.
    bool buildModelAtOrigin(qx_Model* model, const char* materialMap) override;
    // A client's engine scene of the whole pack; null on a server or when
    // the engine cannot read the pack.
    void* createMesh(const char* materialMap) override;
    void releaseMesh(void* mesh) override;
};

wire_Object* createSceneModelTypeObject(const char** cursor, const char* end, bool fromSave);

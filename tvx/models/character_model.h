#pragma once
// A model of a character model type: complete when made, on every peer,
// its mesh and joints built as its version is installed.
#include "tvx/models/model.h"

class qx_CharacterModelType;

class qx_CharacterModelVersion : public qx_ModelVersion {
public:
    using qx_ModelVersion::qx_ModelVersion;
    qx_CharacterModelVersion(const qx_CharacterModelVersion& other) = default;
    wire_Version* clone() override { return new qx_CharacterModelVersion(*this); }
};

class qx_CharacterModel : public qx_Model {
public:
    qx_CharacterModel(qx_CharacterModelType* type, const TransformRecord* at, bool makeVersion);
    qx_CharacterModel(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    int getTypeId() override;
    const char* getTypeName() override { return "qx_CharacterModel"; }

    // The main version goes to the engine; the current state starts from
    // the base state, and the type builds the mesh and joints.
    void installMainVersion(qx_CharacterModelVersion* version);
    // On a client: each of the type's attached effects spawned on the model
    // at its joint, in the type's order.
    void spawnAttachedEffects();
};

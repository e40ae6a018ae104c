#pragma once
// The model type of the level's destructible map objects, one per
// "MapObject" block of the level's "mapobjects.god", kept by each peer. Its
// models have no mesh of their own (the level's engine scene draws the map
// objects); it keeps its folder's hit mesh, which the scene controller
// places at every object of the type; each new model gets the type's
// "add_effect" effects at its joints and, on a client, its "sound_create"
// sound (a looping one kept by the scene controller while its object
// stands).
#include <string>
#include <vector>

#include "tvx/models/model_type.h"

class qx_MapObjectModelTypeVersion : public qx_ModelTypeVersion {
public:
    using qx_ModelTypeVersion::qx_ModelTypeVersion;
    qx_MapObjectModelTypeVersion(const qx_MapObjectModelTypeVersion& other) = default;
    wire_Version* clone() override { return new qx_MapObjectModelTypeVersion(*this); }
};

class qx_MapObjectModelType : public qx_ModelType {
public:
    qx_MapObjectModelType(const char* name, wire_Object* owner, bool makeVersion);
    qx_MapObjectModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    int getTypeId() override;
    const char* getTypeName() override { return "qx_MapObjectModelType"; }
    wire_Version* cloneMainVersion() override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    void createdFrom(wire_Observer* observer) override;
    void load() override;
    void end() override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    u_RefPtr<qx_Model> allocateModel(const TransformRecord* at) override;
    // The joints at the origin, then the create sound.
    bool initModel(qx_Model* model, const char* materialMap) override;
    // A model of the type at the frame for the object at the start joint,
    // whose looping sound then belongs to that object.
    u_RefPtr<qx_Model> spawnModelAtJoint(const TransformRecord& at, const ModelJoint* joint);
    void* createMesh(const char*) override { return nullptr; }

    // The folder's "HITMESH.CM", read once; a missing folder or entry leaves
    // it empty.
    void loadHitMesh();
    // The "add_effect" effects at their joints of the model ("Root" when an
    // entry names none; the model's frame for a joint it lacks), each local
    // to this peer.
    void attachEffects(qx_Model* model);

    // Bytes of the hit mesh; empty without one.
    const std::vector<uint8_t>& hitMeshBytes() const { return hitMeshBytes_; }
    const std::string& expireExplosion() const { return expireExplosion_; }

private:
    void startCreateSound(qx_Model* model);

    std::vector<uint8_t> hitMeshBytes_;
    const ModelJoint* placing_ = nullptr;
    std::string expireExplosion_;
};

wire_Object* createMapObjectModelTypeObject(const char** cursor, const char* end, bool fromSave);

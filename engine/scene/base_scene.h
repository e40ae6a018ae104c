#pragma once
// The scene the game module renders its world through: a level's static
// scene with its map objects, and per frame the mesh instances and lights
// the game inserts. The BaseScene_* exports call these operations.
#include <cstdint>

#include "engine/scene/mesh.h"
#include "vorn2/engine.h"

class GenericIO;
class Light;
class MeshInstance;
class SSScene;
class SceneParams;
class v_RoomGraph;

// What a level tool hands the light-editing operations: the light's record
// id and room, the status its record is read with, and a stream holding or
// receiving one light record.
struct LightEditRecord {
    int32_t id = 0;
    int32_t room = 0;
    int32_t status = 0;
    GenericIO* stream = nullptr;
};

class BaseScene : public v_Mesh {
public:
    using v_Mesh::read;

    virtual bool resetFixedScene() = 0;
    virtual SSScene* createEmptyScene() = 0;
    // Reads the level archive at that path.
    virtual bool read(const char* fileName) = 0;
    virtual bool startConstruct() = 0;
    virtual void finishConstruct() = 0;
    virtual bool resetDynamicScene() = 0;
    virtual bool insertMesh(v_Mesh* mesh) = 0;
    virtual void resetLights() = 0;
    virtual int32_t addLight(Light* light) = 0;
    virtual int32_t numFixedLights() const = 0;
    virtual Light* getFixedLight(int32_t index) = 0;
    virtual int32_t numMapObjects() const = 0;
    virtual MeshInstance* getMapObject(int32_t index) = 0;
    virtual bool beginRender(const EngineCamera& camera) = 0;
    // `transform` is a forward 3x4.
    virtual bool isPotentiallyVisible(v_Mesh* mesh, const float* transform) = 0;
    virtual void render() = 0;
    virtual SceneParams* params() = 0;
    virtual v_RoomGraph* getRoomGraph() = 0;
    // Editing the fixed lights of the level (no exports; for level tools).
    // The index of the first light after `after` that is not a map object's,
    // its id and room filled in and, with a stream, its record written; -1
    // when there is none.
    virtual int32_t nextEditableLight(LightEditRecord* record, int32_t after) = 0;
    // The light of that id read again from the stream; false when unknown.
    virtual bool updateLight(LightEditRecord* record) = 0;
    // A new fixed light read from the stream; its id, -1 when none is made.
    virtual int32_t insertLight(LightEditRecord* record) = 0;
    virtual bool removeLight(int32_t id) = 0;

    SceneRef* sceneHandle() { return reinterpret_cast<SceneRef*>(static_cast<vornOBJ*>(this)); }
    // Null unless the handle is a scene's.
    static BaseScene* fromSceneHandle(SceneRef* handle);
};

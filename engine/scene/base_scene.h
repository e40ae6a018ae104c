#pragma once
// The scene the game module renders its world through: a level's static
// scene with its map objects, and per frame the mesh instances and lights
// the game inserts. The BaseScene_* exports call these operations.
#include <cstdint>

#include "engine/scene/mesh.h"
#include "vorn2/engine.h"

class Light;
class MeshInstance;
class SSScene;
class SceneParams;
class v_RoomGraph;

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

    SceneRef* sceneHandle() { return reinterpret_cast<SceneRef*>(static_cast<vornOBJ*>(this)); }
    // Null unless the handle is a scene's.
    static BaseScene* fromSceneHandle(SceneRef* handle);
};

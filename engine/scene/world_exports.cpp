// The BaseScene_* exports. A handle that is not a scene's answers as a
// scene without a level would.
#include "engine/scene/base_scene.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/room_graph.h"
#include "engine/scene/shared/light.h"
#include "vorn2/scene.h"

namespace {
// Null for a null handle and for a mesh that is not a scene, so each export below tests the result
// before using it.
BaseScene* S(SceneRef* handle) { return BaseScene::fromSceneHandle(handle); }
MeshInstanceRef* handleOf(MeshInstance* m) { return m ? static_cast<MeshInstanceRef*>(m->handle()) : nullptr; }
}  // namespace

// Resets and startConstruct answer true without a scene, as there is nothing to undo or open,
// whereas reading and inserting answer false.
bool BaseScene_resetFixedScene(SceneRef* s) { return S(s) ? S(s)->resetFixedScene() : true; }
StaticSceneRef* BaseScene_createEmptyScene(SceneRef* s) {
    return S(s) ? reinterpret_cast<StaticSceneRef*>(S(s)->createEmptyScene()) : nullptr;
}
bool BaseScene_read(SceneRef* s, const char* fileName) { return S(s) && S(s)->read(fileName); }
bool BaseScene_startConstruct(SceneRef* s) { return S(s) ? S(s)->startConstruct() : true; }
void BaseScene_finishConstruct(SceneRef* s) {
    if (S(s)) S(s)->finishConstruct();
}
bool BaseScene_resetDynamicScene(SceneRef* s) { return S(s) ? S(s)->resetDynamicScene() : true; }
bool BaseScene_insertMesh(SceneRef* s, MeshInstanceRef* mesh) {
    // A true result also needs an open construct block and a mesh that is a MeshInstance, both
    // checked by insertMesh.
    return S(s) && mesh && S(s)->insertMesh(v_Mesh::fromHandle(mesh));
}
void BaseScene_resetLights(SceneRef* s) {
    if (S(s)) S(s)->resetLights();
}
int32_t BaseScene_addLight(SceneRef* s, LightRef* light) {
    // A LightRef is the Light itself under an opaque type, unlike meshes, which are converted
    // through fromHandle and handle. A null light passes through and comes back as -1.
    return S(s) ? S(s)->addLight(reinterpret_cast<Light*>(light)) : -1;
}
int32_t BaseScene_numFixedLights(SceneRef* s) { return S(s) ? S(s)->numFixedLights() : 0; }
LightRef* BaseScene_getFixedLight(SceneRef* s, int32_t index) {
    return S(s) ? reinterpret_cast<LightRef*>(S(s)->getFixedLight(index)) : nullptr;
}
int32_t BaseScene_numMapObjects(SceneRef* s) { return S(s) ? S(s)->numMapObjects() : 0; }
MeshInstanceRef* BaseScene_getMapObject(SceneRef* s, int32_t index) {
    return S(s) ? handleOf(S(s)->getMapObject(index)) : nullptr;
}
bool BaseScene_beginRender(SceneRef* s, const EngineCamera* camera) {
    // The camera is tested before it is dereferenced; a null one answers true, just as a missing
    // scene does, without starting a frame.
    return S(s) && camera ? S(s)->beginRender(*camera) : true;
}
bool BaseScene_isPotentiallyVisible(SceneRef* s, MeshInstanceRef* mesh, const float* transform) {
    return S(s) && mesh && S(s)->isPotentiallyVisible(v_Mesh::fromHandle(mesh), transform);
}
void BaseScene_render(SceneRef* s) {
    if (S(s)) S(s)->render();
}
SceneParamsRef* BaseScene_params(SceneRef* s) { return S(s) ? reinterpret_cast<SceneParamsRef*>(S(s)->params()) : nullptr; }
v_RoomGraphRef* BaseScene_getRoomGraph(SceneRef* s) {
    // A scene without a level has no graph, so the result is tested before its handle is taken.
    v_RoomGraph* graph = S(s) ? S(s)->getRoomGraph() : nullptr;
    return graph ? graph->handle() : nullptr;
}

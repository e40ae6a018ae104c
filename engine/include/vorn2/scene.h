#pragma once
// The scene of Engine_NewScene: a level read into it, the mesh instances
// and lights the game inserts each frame between startConstruct and
// finishConstruct, and the frame drawn with beginRender and render inside
// Engine_beginFrame ... Engine_endFrame. Every function takes the scene
// handle first.
#include <stdbool.h>
#include <stdint.h>

#include "vorn2/api.h"
#include "vorn2/engine.h"
#include "vorn2/geometry.h"

typedef struct LightRef LightRef;              // a light record of the game
typedef struct StaticSceneRef StaticSceneRef;  // the level's static scene
typedef struct SceneParamsRef SceneParamsRef;  // the render switches

VORN2_API bool BaseScene_resetFixedScene(SceneRef* scene);
VORN2_API StaticSceneRef* BaseScene_createEmptyScene(SceneRef* scene);
VORN2_API bool BaseScene_read(SceneRef* scene, const char* fileName);
VORN2_API bool BaseScene_startConstruct(SceneRef* scene);
VORN2_API void BaseScene_finishConstruct(SceneRef* scene);
VORN2_API bool BaseScene_resetDynamicScene(SceneRef* scene);
VORN2_API bool BaseScene_insertMesh(SceneRef* scene, MeshInstanceRef* mesh);
VORN2_API void BaseScene_resetLights(SceneRef* scene);
// The light's index among this frame's lights; -1 for none.
VORN2_API int32_t BaseScene_addLight(SceneRef* scene, LightRef* light);
VORN2_API int32_t BaseScene_numFixedLights(SceneRef* scene);
VORN2_API LightRef* BaseScene_getFixedLight(SceneRef* scene, int32_t index);
VORN2_API int32_t BaseScene_numMapObjects(SceneRef* scene);
VORN2_API MeshInstanceRef* BaseScene_getMapObject(SceneRef* scene, int32_t index);
VORN2_API bool BaseScene_beginRender(SceneRef* scene, const EngineCamera* camera);
// `transform` is the forward 3x4 the mesh would be drawn with.
VORN2_API bool BaseScene_isPotentiallyVisible(SceneRef* scene, MeshInstanceRef* mesh, const float* transform);
VORN2_API void BaseScene_render(SceneRef* scene);
VORN2_API SceneParamsRef* BaseScene_params(SceneRef* scene);
VORN2_API v_RoomGraphRef* BaseScene_getRoomGraph(SceneRef* scene);

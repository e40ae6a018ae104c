#pragma once
// The engine object for the game module: rendering, displays, frames, the
// immediate-mode primitive stream, materials, scenes and meshes. Every
// function takes the handle of Engine_GetEngine first.
#include <stdbool.h>
#include <stdint.h>

#include "vorn2/api.h"

typedef struct EngineRef EngineRef;
typedef struct DisplayRef DisplayRef;
typedef struct WindowRef WindowRef;  // a window of the platform layer
typedef struct MaterialRef MaterialRef;
typedef struct SceneRef SceneRef;
typedef struct MeshRef MeshRef;
typedef struct MeshInstanceRef MeshInstanceRef;

// The camera the game fills for Engine_selectCamera and the scene.
typedef struct EngineCamera {
    int32_t kind;  // 0 perspective, anything else parallel
    float left, right, bottom, top;  // window edges at the view distance
    float nearClip, farClip;
    float viewDistance;  // distance of the projection plane
    const float* transforms;  // forward 3x4 (camera to world), then reverse 3x4
    float cullPlanes[6][4];  // world-space {nx, ny, nz, d}
} EngineCamera;

// One image of a stock texture; the pixel block holds every mip level when
// buildMipmaps is set. The engine copies the block: it stays the caller's,
// to free or reuse once the call returns, whatever the answer. A null block
// gives an image of cleared texels.
typedef struct StockImageDesc {
    const void* pixels;
    int32_t format;  // pixel format code of the image class
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t buildMipmaps;
} StockImageDesc;

// A console value: a number when kind is 0.
typedef struct Engine_ConsoleValue {
    float number;
    uint32_t kind;
} Engine_ConsoleValue;

// One render switch for the game's console; the handler sets from `input`
// when given and reports into `output` when given, and answers true.
typedef struct Engine_ConsoleNode {
    struct Engine_ConsoleNode* next;
    const char* name;
    bool (*handler)(void* context, const Engine_ConsoleValue* input, Engine_ConsoleValue* output);
} Engine_ConsoleNode;

// Called for each display on a restart of the renderer, with the address of
// its window so that the game may put a new one there.
typedef void (*Engine_DisplayCallback)(DisplayRef* display, WindowRef** window);
typedef void (*Engine_LoaderCallback)(void);

VORN2_API EngineRef* Engine_GetEngine(void);

VORN2_API SceneRef* Engine_NewScene(EngineRef* engine);
VORN2_API void Engine_DeleteScene(EngineRef* engine, SceneRef* scene);
VORN2_API bool Engine_LoadMesh(EngineRef* engine, const char* name);
VORN2_API void Engine_UnloadMesh(EngineRef* engine, const char* name);
VORN2_API MeshRef* Engine_getMesh(EngineRef* engine, const char* name);
VORN2_API MeshInstanceRef* Engine_NewMeshInstance(EngineRef* engine, const char* meshName,
                                                     int32_t movementClass, const char* materialMapName);
VORN2_API void Engine_DeleteMeshInstance(EngineRef* engine, MeshInstanceRef* instance);

VORN2_API bool Engine_initialize(EngineRef* engine, const char* glLibraryName);
VORN2_API void Engine_shutdown(EngineRef* engine);
VORN2_API bool Engine_reinitialize_renderer(EngineRef* engine, Engine_DisplayCallback displayCallback,
                                            Engine_LoaderCallback loaderCallback);
VORN2_API Engine_ConsoleNode** Engine_getConsoleHandlers(EngineRef* engine);
VORN2_API const char* Engine_getError(EngineRef* engine);
VORN2_API void Engine_clearError(EngineRef* engine);

VORN2_API void Engine_enable(EngineRef* engine, int32_t capability);
VORN2_API void Engine_disable(EngineRef* engine, int32_t capability);
VORN2_API double Engine_get(EngineRef* engine, int32_t parameter);
VORN2_API void Engine_set(EngineRef* engine, int32_t parameter, double value);
VORN2_API void Engine_setv(EngineRef* engine, int32_t parameter, const uint8_t* values);

VORN2_API int32_t Engine_loadMATFile(EngineRef* engine, MaterialRef** out, int32_t maxOut,
                                     const char* fileName, int32_t flags);
VORN2_API int32_t Engine_loadMATMem(EngineRef* engine, MaterialRef** out, int32_t maxOut,
                                    const char* text, int32_t flags);
VORN2_API int32_t Engine_instantiateMATLibrary(EngineRef* engine, MaterialRef** out, int32_t maxOut,
                                               const char* libraryName);
VORN2_API int32_t Engine_getAllMaterials(EngineRef* engine, MaterialRef** out, int32_t maxOut);
VORN2_API int32_t Engine_numMaterials(EngineRef* engine);
VORN2_API bool Engine_isMaterialValid(EngineRef* engine, MaterialRef* material);
VORN2_API MaterialRef* Engine_getDefaultMaterial(EngineRef* engine);
VORN2_API const char* Engine_getMaterialName(EngineRef* engine, MaterialRef* material);
VORN2_API uint32_t Engine_getMaterialFlags(EngineRef* engine, MaterialRef* material);
VORN2_API bool Engine_getMaterialDimensions(EngineRef* engine, int32_t size[2], MaterialRef* material);
VORN2_API void Engine_refMaterial(EngineRef* engine, MaterialRef* material);
VORN2_API void Engine_derefMaterial(EngineRef* engine, MaterialRef* material);
VORN2_API MaterialRef* Engine_findMaterial(EngineRef* engine, const char* name, bool create);
VORN2_API bool Engine_createStockTexture(EngineRef* engine, const StockImageDesc* desc, const char* name);
VORN2_API bool Engine_createStockTexture_int(EngineRef* engine, const StockImageDesc* descs, int32_t count,
                                             const char* name);

VORN2_API DisplayRef* Engine_createDisplay(EngineRef* engine, int32_t type, WindowRef* window);
VORN2_API void Engine_destroyDisplay(EngineRef* engine, DisplayRef* display);
VORN2_API bool Engine_selectDisplay(EngineRef* engine, DisplayRef* display);
VORN2_API void Engine_resizeDisplay(EngineRef* engine, DisplayRef* display, int32_t width, int32_t height);
VORN2_API void Engine_getDisplaySize(EngineRef* engine, int32_t* width, int32_t* height,
                                     DisplayRef* display);

VORN2_API bool Engine_beginFrame(EngineRef* engine, double time, bool clearColour);
VORN2_API bool Engine_endFrame(EngineRef* engine);
VORN2_API bool Engine_saveFrame(EngineRef* engine, const char* fileName);
VORN2_API void Engine_selectCamera(EngineRef* engine, const EngineCamera* camera);

// Vertices are packed as x, y, z floats, then u, v floats when the vertex
// format has bit 0x8, then r, g, b, a bytes when it has bit 0x80.
VORN2_API bool Engine_selectPrimitive(EngineRef* engine, int32_t type);  // 0 points, 1 lines, 2 triangles
VORN2_API bool Engine_selectMaterial(EngineRef* engine, MaterialRef* material, bool resetVertices);
VORN2_API int32_t Engine_setVertexFormat(EngineRef* engine, int32_t format);
VORN2_API int32_t Engine_getVertexFormat(EngineRef* engine);
VORN2_API int32_t Engine_allocVertex(EngineRef* engine, const void* vertex);
VORN2_API bool Engine_freeAllVertices(EngineRef* engine);
VORN2_API void Engine_drawPrimitives(EngineRef* engine, const int32_t* indices, int32_t count);
VORN2_API void Engine_flushPrimitives(EngineRef* engine);

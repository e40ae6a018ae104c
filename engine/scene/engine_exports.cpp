// The Engine_* exports: each turns the handle back into the engine object
// and calls one of its operations.
#include "engine/scene/engine_x.h"
#include "vorn2/engine.h"

namespace {

EngineX& E(EngineRef* engine) { return *EngineX::fromHandle(engine); }
s_Material* M(MaterialRef* m) { return reinterpret_cast<s_Material*>(m); }
s_Material** ML(MaterialRef** m) { return reinterpret_cast<s_Material**>(m); }
MaterialRef* toHandle(s_Material* m) { return reinterpret_cast<MaterialRef*>(m); }
EngineDisplay* D(DisplayRef* d) { return reinterpret_cast<EngineDisplay*>(d); }
vornOBJ* O(void* handle) { return static_cast<vornOBJ*>(handle); }

}  // namespace

VORN2_API EngineRef* Engine_GetEngine(void) { return EngineX::instance().handle(); }

VORN2_API SceneRef* Engine_NewScene(EngineRef* engine) {
    return reinterpret_cast<SceneRef*>(E(engine).NewScene());
}
VORN2_API void Engine_DeleteScene(EngineRef* engine, SceneRef* scene) { E(engine).DeleteScene(O(scene)); }
VORN2_API bool Engine_LoadMesh(EngineRef* engine, const char* name) { return E(engine).LoadMesh(name, true); }
VORN2_API void Engine_UnloadMesh(EngineRef* engine, const char* name) { E(engine).UnloadMesh(name); }
VORN2_API MeshRef* Engine_getMesh(EngineRef* engine, const char* name) {
    return reinterpret_cast<MeshRef*>(E(engine).getMesh(name));
}
VORN2_API MeshInstanceRef* Engine_NewMeshInstance(EngineRef* engine, const char* meshName,
                                                     int32_t movementClass, const char* materialMapName) {
    return reinterpret_cast<MeshInstanceRef*>(E(engine).NewMeshInstance(meshName, movementClass, materialMapName));
}
VORN2_API void Engine_DeleteMeshInstance(EngineRef* engine, MeshInstanceRef* instance) {
    E(engine).DeleteMeshInstance(O(instance));
}

VORN2_API bool Engine_initialize(EngineRef* engine, const char* glLibraryName) {
    return E(engine).initialize(glLibraryName);
}
VORN2_API void Engine_shutdown(EngineRef* engine) { E(engine).shutdown(); }
VORN2_API bool Engine_reinitialize_renderer(EngineRef* engine, Engine_DisplayCallback displayCallback,
                                            Engine_LoaderCallback loaderCallback) {
    return E(engine).reinitialize_renderer(displayCallback, loaderCallback);
}
VORN2_API Engine_ConsoleNode** Engine_getConsoleHandlers(EngineRef* engine) {
    return E(engine).getConsoleHandlers();
}
VORN2_API const char* Engine_getError(EngineRef* engine) { return E(engine).getError(); }
VORN2_API void Engine_clearError(EngineRef* engine) { E(engine).clearError(); }

VORN2_API void Engine_enable(EngineRef* engine, int32_t capability) { E(engine).enable(capability); }
VORN2_API void Engine_disable(EngineRef* engine, int32_t capability) { E(engine).disable(capability); }
VORN2_API double Engine_get(EngineRef* engine, int32_t parameter) { return E(engine).get(parameter); }
VORN2_API void Engine_set(EngineRef* engine, int32_t parameter, double value) {
    E(engine).set(parameter, value);
}
VORN2_API void Engine_setv(EngineRef* engine, int32_t parameter, const uint8_t* values) {
    E(engine).setv(parameter, values);
}

VORN2_API int32_t Engine_loadMATFile(EngineRef* engine, MaterialRef** out, int32_t maxOut,
                                     const char* fileName, int32_t flags) {
    return E(engine).loadMATFile(ML(out), maxOut, fileName, flags);
}
VORN2_API int32_t Engine_loadMATMem(EngineRef* engine, MaterialRef** out, int32_t maxOut,
                                    const char* text, int32_t flags) {
    return E(engine).loadMATMem(ML(out), maxOut, text, flags);
}
VORN2_API int32_t Engine_instantiateMATLibrary(EngineRef* engine, MaterialRef** out, int32_t maxOut,
                                               const char* libraryName) {
    return E(engine).instantiateMATLibrary(ML(out), maxOut, libraryName) ? 0 : -1;
}
VORN2_API int32_t Engine_getAllMaterials(EngineRef* engine, MaterialRef** out, int32_t maxOut) {
    return E(engine).getAllMaterials(ML(out), maxOut);
}
VORN2_API int32_t Engine_numMaterials(EngineRef* engine) { return E(engine).numMaterials(); }
VORN2_API bool Engine_isMaterialValid(EngineRef* engine, MaterialRef* material) {
    return E(engine).isMaterialValid(M(material));
}
VORN2_API MaterialRef* Engine_getDefaultMaterial(EngineRef* engine) {
    return toHandle(E(engine).getDefaultMaterial());
}
VORN2_API const char* Engine_getMaterialName(EngineRef* engine, MaterialRef* material) {
    return E(engine).getMaterialName(M(material));
}
VORN2_API uint32_t Engine_getMaterialFlags(EngineRef* engine, MaterialRef* material) {
    return E(engine).getMaterialFlags(M(material));
}
VORN2_API bool Engine_getMaterialDimensions(EngineRef* engine, int32_t size[2], MaterialRef* material) {
    return E(engine).getMaterialDimensions(size, M(material));
}
VORN2_API void Engine_refMaterial(EngineRef* engine, MaterialRef* material) {
    E(engine).refMaterial(M(material));
}
VORN2_API void Engine_derefMaterial(EngineRef* engine, MaterialRef* material) {
    E(engine).derefMaterial(M(material));
}
VORN2_API MaterialRef* Engine_findMaterial(EngineRef* engine, const char* name, bool create) {
    return toHandle(E(engine).findMaterial(name, create));
}
VORN2_API bool Engine_createStockTexture(EngineRef* engine, const StockImageDesc* desc, const char* name) {
    return E(engine).createStockTexture(desc, name);
}
VORN2_API bool Engine_createStockTexture_int(EngineRef* engine, const StockImageDesc* descs, int32_t count,
                                             const char* name) {
    return E(engine).createStockTexture_int(descs, count, name);
}

VORN2_API DisplayRef* Engine_createDisplay(EngineRef* engine, int32_t type, WindowRef* window) {
    return reinterpret_cast<DisplayRef*>(
        E(engine).createDisplay(type, reinterpret_cast<plat::Window*>(window)));
}
VORN2_API void Engine_destroyDisplay(EngineRef* engine, DisplayRef* display) {
    E(engine).destroyDisplay(D(display));
}
VORN2_API bool Engine_selectDisplay(EngineRef* engine, DisplayRef* display) {
    return E(engine).selectDisplay(D(display));
}
VORN2_API void Engine_resizeDisplay(EngineRef* engine, DisplayRef* display, int32_t width, int32_t height) {
    E(engine).resizeDisplay(D(display), width, height);
}
VORN2_API void Engine_getDisplaySize(EngineRef* engine, int32_t* width, int32_t* height,
                                     DisplayRef* display) {
    E(engine).getDisplaySize(width, height, D(display));
}

VORN2_API bool Engine_beginFrame(EngineRef* engine, double time, bool clearColour) {
    return E(engine).beginFrame(time, clearColour);
}
VORN2_API bool Engine_endFrame(EngineRef* engine) { return E(engine).endFrame(); }
VORN2_API bool Engine_saveFrame(EngineRef* engine, const char* fileName) {
    return E(engine).saveFrame(fileName);
}
VORN2_API void Engine_selectCamera(EngineRef* engine, const EngineCamera* camera) {
    E(engine).selectCamera(camera);
}

VORN2_API bool Engine_selectPrimitive(EngineRef* engine, int32_t type) { return E(engine).selectPrimitive(type); }
VORN2_API bool Engine_selectMaterial(EngineRef* engine, MaterialRef* material, bool resetVertices) {
    return E(engine).selectMaterial(M(material), resetVertices);
}
VORN2_API int32_t Engine_setVertexFormat(EngineRef* engine, int32_t format) {
    return E(engine).setVertexFormat(format);
}
VORN2_API int32_t Engine_getVertexFormat(EngineRef* engine) { return E(engine).getVertexFormat(); }
VORN2_API int32_t Engine_allocVertex(EngineRef* engine, const void* vertex) {
    return E(engine).allocVertex(vertex);
}
VORN2_API bool Engine_freeAllVertices(EngineRef* engine) { return E(engine).freeAllVertices(); }
VORN2_API void Engine_drawPrimitives(EngineRef* engine, const int32_t* indices, int32_t count) {
    E(engine).drawPrimitives(indices, count);
}
VORN2_API void Engine_flushPrimitives(EngineRef* engine) { E(engine).flushPrimitives(); }

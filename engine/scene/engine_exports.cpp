// The Engine_* exports: each turns the handle back into the engine object
// and calls one of its operations. A null handle, or a null pointer the
// operation would read or fill, is refused with false, 0, -1 (the counts'
// failure) or null.
#include "engine/scene/engine_x.h"
#include "vorn2/engine.h"

namespace {

// A handle is the address of the object's vornOBJ part, so getting back to the engine goes through
// fromHandle instead of a plain cast. The wrappers test the result of this call, not the raw
// handle, and most then call it a second time to reach the operation.
EngineX* E(EngineRef* engine) { return EngineX::fromHandle(engine); }
// Material handles are the s_Material address under another type, so the conversion changes no
// bits and null stays null. Nothing is checked here, so a stale handle passes straight through.
s_Material* M(MaterialRef* m) { return reinterpret_cast<s_Material*>(m); }
// Reinterprets the caller's array in place. The engine stores its pointers directly into the
// caller's memory, with no temporary array or copy back, which works only while a material handle
// is the bare pointer.
s_Material** ML(MaterialRef** m) { return reinterpret_cast<s_Material**>(m); }
MaterialRef* toHandle(s_Material* m) { return reinterpret_cast<MaterialRef*>(m); }
EngineDisplay* D(DisplayRef* d) { return reinterpret_cast<EngineDisplay*>(d); }
// Coming from void*, the cast cannot adjust the address, so the handle must be exactly the vornOBJ
// address. Scene, mesh and instance handles satisfy this because they are made from vornOBJ
// pointers by reinterpret_cast.
vornOBJ* O(void* handle) { return static_cast<vornOBJ*>(handle); }

}  // namespace

// The one export that takes no handle: it supplies the handle that the others expect as their
// first argument.
VORN2_API EngineRef* Engine_GetEngine(void) { return EngineX::instance().handle(); }

// A null result can mean either a null engine handle or a null from NewScene; the caller cannot
// tell which.
VORN2_API SceneRef* Engine_NewScene(EngineRef* engine) {
    return E(engine) ? reinterpret_cast<SceneRef*>(E(engine)->NewScene()) : nullptr;
}
VORN2_API void Engine_DeleteScene(EngineRef* engine, SceneRef* scene) {
    if (E(engine) && scene) E(engine)->DeleteScene(O(scene));
}
// The tests short-circuit from left to right, so the engine is reached only with a handle and a
// name. The search argument is fixed to true and is not offered to the caller.
VORN2_API bool Engine_LoadMesh(EngineRef* engine, const char* name) {
    return E(engine) && name && E(engine)->LoadMesh(name, true);
}
VORN2_API void Engine_UnloadMesh(EngineRef* engine, const char* name) {
    if (E(engine) && name) E(engine)->UnloadMesh(name);
}
VORN2_API MeshRef* Engine_getMesh(EngineRef* engine, const char* name) {
    return E(engine) && name ? reinterpret_cast<MeshRef*>(E(engine)->getMesh(name)) : nullptr;
}
// Only the mesh name is required. A null materialMapName is forwarded, leaving its meaning to the
// engine object.
VORN2_API MeshInstanceRef* Engine_NewMeshInstance(EngineRef* engine, const char* meshName,
                                                     int32_t movementClass, const char* materialMapName) {
    if (!E(engine) || !meshName) return nullptr;
    return reinterpret_cast<MeshInstanceRef*>(E(engine)->NewMeshInstance(meshName, movementClass, materialMapName));
}
// Unlike the scene deletion above, a null instance is passed on to the engine object.
VORN2_API void Engine_DeleteMeshInstance(EngineRef* engine, MeshInstanceRef* instance) {
    if (E(engine)) E(engine)->DeleteMeshInstance(O(instance));
}

// The library name is forwarded even when null. False covers both a null handle and an
// initialization that failed.
VORN2_API bool Engine_initialize(EngineRef* engine, const char* glLibraryName) {
    return E(engine) && E(engine)->initialize(glLibraryName);
}
VORN2_API void Engine_shutdown(EngineRef* engine) {
    if (E(engine)) E(engine)->shutdown();
}
// Neither callback is tested, so null ones reach the engine object as given.
VORN2_API bool Engine_reinitialize_renderer(EngineRef* engine, Engine_DisplayCallback displayCallback,
                                            Engine_LoaderCallback loaderCallback) {
    return E(engine) && E(engine)->reinitialize_renderer(displayCallback, loaderCallback);
}
// The result is the address of a node pointer, not the node itself, so the caller can read and
// also replace the pointer stored there.
VORN2_API Engine_ConsoleNode** Engine_getConsoleHandlers(EngineRef* engine) {
    return E(engine) ? E(engine)->getConsoleHandlers() : nullptr;
}
VORN2_API const char* Engine_getError(EngineRef* engine) {
    return E(engine) ? E(engine)->getError() : nullptr;
}
VORN2_API void Engine_clearError(EngineRef* engine) {
    if (E(engine)) E(engine)->clearError();
}

VORN2_API void Engine_enable(EngineRef* engine, int32_t capability) {
    if (E(engine)) E(engine)->enable(capability);
}
VORN2_API void Engine_disable(EngineRef* engine, int32_t capability) {
    if (E(engine)) E(engine)->disable(capability);
}
// A null handle yields 0.0, which looks the same as a parameter whose value is zero.
VORN2_API double Engine_get(EngineRef* engine, int32_t parameter) {
    return E(engine) ? E(engine)->get(parameter) : 0.0;
}
VORN2_API void Engine_set(EngineRef* engine, int32_t parameter, double value) {
    if (E(engine)) E(engine)->set(parameter, value);
}
// No length accompanies values, so the caller must supply as many bytes as the engine reads for
// that parameter.
VORN2_API void Engine_setv(EngineRef* engine, int32_t parameter, const uint8_t* values) {
    if (E(engine) && values) E(engine)->setv(parameter, values);
}

// Refusal gives -1, which keeps it distinct from a result of 0. Only the handle and file name are
// tested; out and maxOut go through as given, even a null out.
VORN2_API int32_t Engine_loadMATFile(EngineRef* engine, MaterialRef** out, int32_t maxOut,
                                     const char* fileName, int32_t flags) {
    return E(engine) && fileName ? E(engine)->loadMATFile(ML(out), maxOut, fileName, flags) : -1;
}
VORN2_API int32_t Engine_loadMATMem(EngineRef* engine, MaterialRef** out, int32_t maxOut,
                                    const char* text, int32_t flags) {
    return E(engine) && text ? E(engine)->loadMATMem(ML(out), maxOut, text, flags) : -1;
}
// Converts the engine's bool into a status code: true becomes 0 and false becomes -1, as does a
// null handle or name. Success is therefore 0, so the result must not be tested as a truth value
// or read as a count.
VORN2_API int32_t Engine_instantiateMATLibrary(EngineRef* engine, MaterialRef** out, int32_t maxOut,
                                               const char* libraryName) {
    return E(engine) && libraryName && E(engine)->instantiateMATLibrary(ML(out), maxOut, libraryName) ? 0 : -1;
}
// A null handle gives 0 here, not the -1 of the loaders, so it reads as having no materials. A
// null out is forwarded.
VORN2_API int32_t Engine_getAllMaterials(EngineRef* engine, MaterialRef** out, int32_t maxOut) {
    return E(engine) ? E(engine)->getAllMaterials(ML(out), maxOut) : 0;
}
VORN2_API int32_t Engine_numMaterials(EngineRef* engine) {
    return E(engine) ? E(engine)->numMaterials() : 0;
}
// The material is not tested for null first; the engine object gives the verdict on whatever
// pointer arrives.
VORN2_API bool Engine_isMaterialValid(EngineRef* engine, MaterialRef* material) {
    return E(engine) && E(engine)->isMaterialValid(M(material));
}
VORN2_API MaterialRef* Engine_getDefaultMaterial(EngineRef* engine) {
    return E(engine) ? toHandle(E(engine)->getDefaultMaterial()) : nullptr;
}
VORN2_API const char* Engine_getMaterialName(EngineRef* engine, MaterialRef* material) {
    return E(engine) ? E(engine)->getMaterialName(M(material)) : nullptr;
}
VORN2_API uint32_t Engine_getMaterialFlags(EngineRef* engine, MaterialRef* material) {
    return E(engine) ? E(engine)->getMaterialFlags(M(material)) : 0;
}
// An array parameter is really a pointer, so size can be null and is tested. The 2 in its
// declaration is not enforced: the caller must provide room for two integers.
VORN2_API bool Engine_getMaterialDimensions(EngineRef* engine, int32_t size[2], MaterialRef* material) {
    return E(engine) && size && E(engine)->getMaterialDimensions(size, M(material));
}
VORN2_API void Engine_refMaterial(EngineRef* engine, MaterialRef* material) {
    if (E(engine)) E(engine)->refMaterial(M(material));
}
VORN2_API void Engine_derefMaterial(EngineRef* engine, MaterialRef* material) {
    if (E(engine)) E(engine)->derefMaterial(M(material));
}
// A null name returns null even when create is true, so nothing is created without a name.
VORN2_API MaterialRef* Engine_findMaterial(EngineRef* engine, const char* name, bool create) {
    return E(engine) && name ? toHandle(E(engine)->findMaterial(name, create)) : nullptr;
}
VORN2_API bool Engine_createStockTexture(EngineRef* engine, const StockImageDesc* desc, const char* name) {
    return E(engine) && E(engine)->createStockTexture(desc, name);
}
// Here descs points to count consecutive descriptions, where the function above takes one. The
// pointers and the count are forwarded unchecked.
VORN2_API bool Engine_createStockTexture_int(EngineRef* engine, const StockImageDesc* descs, int32_t count,
                                             const char* name) {
    return E(engine) && E(engine)->createStockTexture_int(descs, count, name);
}

// WindowRef is plat::Window under its exported name, so only the pointer type changes. A null
// window is forwarded.
VORN2_API DisplayRef* Engine_createDisplay(EngineRef* engine, int32_t type, WindowRef* window) {
    if (!E(engine)) return nullptr;
    return reinterpret_cast<DisplayRef*>(E(engine)->createDisplay(type, reinterpret_cast<plat::Window*>(window)));
}
VORN2_API void Engine_destroyDisplay(EngineRef* engine, DisplayRef* display) {
    if (E(engine)) E(engine)->destroyDisplay(D(display));
}
VORN2_API bool Engine_selectDisplay(EngineRef* engine, DisplayRef* display) {
    return E(engine) && E(engine)->selectDisplay(D(display));
}
VORN2_API void Engine_resizeDisplay(EngineRef* engine, DisplayRef* display, int32_t width, int32_t height) {
    if (E(engine)) E(engine)->resizeDisplay(D(display), width, height);
}
// Both outputs are required: if either is null, neither is written. When the call is refused the
// caller's variables keep their old values, so initialize them beforehand.
VORN2_API void Engine_getDisplaySize(EngineRef* engine, int32_t* width, int32_t* height,
                                     DisplayRef* display) {
    if (E(engine) && width && height) E(engine)->getDisplaySize(width, height, D(display));
}

VORN2_API bool Engine_beginFrame(EngineRef* engine, double time, bool clearColour) {
    return E(engine) && E(engine)->beginFrame(time, clearColour);
}
VORN2_API bool Engine_endFrame(EngineRef* engine) {
    return E(engine) && E(engine)->endFrame();
}
VORN2_API bool Engine_saveFrame(EngineRef* engine, const char* fileName) {
    return E(engine) && fileName && E(engine)->saveFrame(fileName);
}
// A null camera is passed through to the engine object.
VORN2_API void Engine_selectCamera(EngineRef* engine, const EngineCamera* camera) {
    if (E(engine)) E(engine)->selectCamera(camera);
}

VORN2_API bool Engine_selectPrimitive(EngineRef* engine, int32_t type) {
    return E(engine) && E(engine)->selectPrimitive(type);
}
VORN2_API bool Engine_selectMaterial(EngineRef* engine, MaterialRef* material, bool resetVertices) {
    return E(engine) && E(engine)->selectMaterial(M(material), resetVertices);
}
VORN2_API int32_t Engine_setVertexFormat(EngineRef* engine, int32_t format) {
    return E(engine) ? E(engine)->setVertexFormat(format) : 0;
}
VORN2_API int32_t Engine_getVertexFormat(EngineRef* engine) {
    return E(engine) ? E(engine)->getVertexFormat() : 0;
}
// Refusal returns -1, leaving 0 free to be an ordinary result.
VORN2_API int32_t Engine_allocVertex(EngineRef* engine, const void* vertex) {
    return E(engine) && vertex ? E(engine)->allocVertex(vertex) : -1;
}
VORN2_API bool Engine_freeAllVertices(EngineRef* engine) {
    return E(engine) && E(engine)->freeAllVertices();
}
// Null indices skip the call whatever the count; the count itself is not examined here.
VORN2_API void Engine_drawPrimitives(EngineRef* engine, const int32_t* indices, int32_t count) {
    if (E(engine) && indices) E(engine)->drawPrimitives(indices, count);
}
VORN2_API void Engine_flushPrimitives(EngineRef* engine) {
    if (E(engine)) E(engine)->flushPrimitives();
}

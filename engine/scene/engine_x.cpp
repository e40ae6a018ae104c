/*
 * Carries the engine's virtual interface over to the rcore functions, the mesh table and the scene
 * classes, turning handles into objects on the way. The instance's own state is initialised_,
 * raised by initialize and cleared by shutdown; the entry table is handed out only in between.
 * Material lists come back through copyList, and stock textures are built as Pixmaps before they
 * are registered. The render kit depends on a current display, so it is installed after one is
 * selected and removed before the renderer stops or the last, current display is destroyed.
 */
#include "engine/scene/engine_x.h"

#include <algorithm>
#include <cstring>

#include "engine/render/display.h"
#include "engine/render/entry_table.h"
#include "engine/render/renderer.h"
#include "engine/render/shared/pixmap.h"
#include "engine/render/texture_slots.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/world.h"
#include "engine/scene/mesh_records.h"
#include "engine/render/scene_params.h"
#include "vorn2/runtime.h"

namespace {

// The game hands materials back as pointers; one that is not a live
// material (released, or left over from a stopped renderer) is refused.
bool liveMaterial(const s_Material* material, const char* entry) {
    // Null is turned down without a log line; a non-null pointer that fails the check is logged
    // with the entry's name.
    if (!material) return false;
    if (rcore::isMaterialValid(material)) return true;
    slog("^1Engine_%s: %p is no live material; refused", entry, static_cast<const void*>(material));
    return false;
}

// Writes as many entries as fit and answers how many that was. A negative maxOut counts as zero,
// and a null out gives 0, so the call cannot be used to ask how much room is needed. With 5
// materials and a maxOut of 3, n is min(3, 5) = 3 and the last two are left out without a sign.
int32_t copyList(const std::vector<s_Material*>& list, s_Material** out, int32_t maxOut) {
    int32_t n = std::min<int32_t>(std::max(maxOut, 0), int32_t(list.size()));
    if (!out) return 0;
    std::copy_n(list.begin(), n, out);
    return n;
}

}  // namespace

// Built on the first call and kept until the program ends.
EngineX& EngineX::instance() {
    static EngineX engine;
    return engine;
}

r_EntryTable* EngineX::getSurfaceEngine() { return initialised_ > 0 ? &entryTable() : nullptr; }

// Nothing here keeps a pointer to the new World: it lives until its handle is given to
// DeleteScene. The handle comes from sceneHandle(), so it has to be turned back by fromSceneHandle
// and not by a plain cast.
vornOBJ* EngineX::NewScene() { return reinterpret_cast<vornOBJ*>((new World)->sceneHandle()); }
void EngineX::DeleteScene(vornOBJ* scene) {
    if (BaseScene* s = BaseScene::fromSceneHandle(reinterpret_cast<SceneRef*>(scene))) delete s;
}
bool EngineX::LoadMesh(const char* name, bool) { return meshTable().load(name); }
void EngineX::UnloadMesh(const char* name) { meshTable().unload(name); }
vornOBJ* EngineX::getMesh(const char* name) {
    TriMesh* mesh = meshTable().getMesh(name);
    return mesh ? static_cast<vornOBJ*>(mesh) : nullptr;
}
vornOBJ* EngineX::NewMeshInstance(const char* meshName, int32_t movementClass, const char* materialMapName) {
    MeshInstance* instance = meshTable().newInstance(meshName, movementClass, materialMapName);
    return instance ? static_cast<vornOBJ*>(instance) : nullptr;
}
// Deletes only what answers to "MeshInstance"; another kind of mesh passed in is left as it is.
// The handle must still point at a live mesh, because isA is called on it.
void EngineX::DeleteMeshInstance(vornOBJ* instance) {
    if (!instance) return;
    v_Mesh* mesh = v_Mesh::fromHandle(instance);
    if (mesh->isA("MeshInstance")) delete mesh;
}

// A failed call leaves initialised_ as it was, so a failure after an earlier success does not mark
// the engine as stopped.
bool EngineX::initialize(const char* glLibraryName) {
    bool ok = rcore::initializeRenderer(glLibraryName);
    if (ok) initialised_ = 1;
    return ok;
}

// Has no effect unless initialize has succeeded, nor when called a second time. The kit goes
// first, while the renderer is still running.
void EngineX::shutdown() {
    if (initialised_ <= 0) return;
    removeRenderKit();
    rcore::shutdownRenderer();
    initialised_ = 0;
}

namespace {

// The game's display callback speaks in handles; the core's in records.
Engine_DisplayCallback gDisplayCallback = nullptr;

// Lends the callback a local handle that it may replace; whatever it leaves there is written back
// to *window. gDisplayCallback is called without a null check, so this may run only while
// reinitialize_renderer has it set.
void forwardDisplay(EngineDisplay* display, plat::Window** window) {
    WindowRef* handle = reinterpret_cast<WindowRef*>(*window);
    gDisplayCallback(reinterpret_cast<DisplayRef*>(display), &handle);
    *window = reinterpret_cast<plat::Window*>(handle);
}

}  // namespace

// The core's callback has no parameter for user data, so the game's function waits in
// gDisplayCallback for the length of the core's call and is cleared after it. A null callback is
// passed on as null, never as a forwarder with nothing to call.
bool EngineX::reinitialize_renderer(Engine_DisplayCallback displayCallback, Engine_LoaderCallback loaderCallback) {
    removeRenderKit();
    gDisplayCallback = displayCallback;
    bool ok = rcore::reinitializeRenderer(displayCallback ? forwardDisplay : nullptr, loaderCallback);
    gDisplayCallback = nullptr;
    // The kit is made again with the display that is current once more, so
    // the next frame draws as before; without one, the next selectDisplay
    // makes it.
    if (ok && rcore::currentDisplay()) installRenderKit();
    return ok;
}

Engine_ConsoleNode** EngineX::getConsoleHandlers() { return sceneConsoleHandlers(); }
const char* EngineX::getError() { return rcore::getError(); }
void EngineX::clearError() { rcore::clearError(); }
void EngineX::enable(int32_t capability) { rcore::shader_enable(capability); }
void EngineX::disable(int32_t capability) { rcore::shader_disable(capability); }
double EngineX::get(int32_t parameter) { return rcore::shader_get(parameter); }
void EngineX::set(int32_t parameter, double value) { rcore::shader_set(parameter, value); }
void EngineX::setv(int32_t parameter, const uint8_t* values) { rcore::shader_setv(parameter, values); }

// Answers -1 when the load fails, which keeps failure apart from a file that yields no materials
// (0). The core fills a local list and is not told maxOut, so the limit cuts what is reported, not
// what is loaded.
int32_t EngineX::loadMATFile(s_Material** out, int32_t maxOut, const char* fileName, int32_t flags) {
    std::vector<s_Material*> list;
    if (!rcore::loadMATFile(list, fileName, flags != 0)) return -1;
    return copyList(list, out, maxOut);
}

int32_t EngineX::loadMATMem(s_Material** out, int32_t maxOut, const char* text, int32_t flags) {
    std::vector<s_Material*> list;
    if (!rcore::loadMATMem(list, text, flags != 0)) return -1;
    return copyList(list, out, maxOut);
}

// Every block of the library named by its file name, in name order, up to
// maxOut of them.
bool EngineX::instantiateMATLibrary(s_Material** out, int32_t maxOut, const char* libraryName) {
    std::vector<s_Material*> list;
    if (!rcore::instantiateMATLibrary(list, libraryName)) return false;
    // The number copied is not reported; entries of out beyond it keep what they held before.
    copyList(list, out, maxOut);
    return true;
}
int32_t EngineX::numMaterials() { return rcore::numMaterials(); }

int32_t EngineX::getAllMaterials(s_Material** out, int32_t maxOut) {
    std::vector<s_Material*> list;
    rcore::getAllMaterials(list);
    return copyList(list, out, maxOut);
}

bool EngineX::isMaterialValid(s_Material* material) { return rcore::isMaterialValid(material); }
s_Material* EngineX::getDefaultMaterial() { return rcore::getDefaultMaterial(); }
// In this query and the two after it a refused pointer never reaches the core; the caller gets
// null, 0 or false instead.
const char* EngineX::getMaterialName(s_Material* material) {
    return liveMaterial(material, "getMaterialName") ? rcore::getMaterialName(material) : nullptr;
}
uint32_t EngineX::getMaterialFlags(s_Material* material) {
    return liveMaterial(material, "getMaterialFlags") ? rcore::getMaterialFlags(material) : 0;
}
bool EngineX::getMaterialDimensions(int32_t size[2], s_Material* material) {
    return liveMaterial(material, "getMaterialDimensions") && rcore::getMaterialDimensions(size, material);
}
// A holder may release a material the stopped renderer left to it.
void EngineX::refMaterial(s_Material* material) { rcore::refMaterial(material); }
void EngineX::derefMaterial(s_Material* material) { rcore::derefMaterial(material); }
s_Material* EngineX::findMaterial(const char* name, bool create) { return rcore::findMaterial(name, create); }

namespace {

// Images with copies of the caller's pixel blocks, so a block stays the
// caller's whatever happens (a static buffer, memory of another
// allocator); a null block gives a texture of cleared texels.
std::vector<Pixmap*> stockImages(const StockImageDesc* descs, int32_t count) {
    std::vector<Pixmap*> images;
    for (int32_t i = 0; i < count; ++i) {
        auto* image = new Pixmap;
        const StockImageDesc& d = descs[i];
        if (!image->create(d.format, d.width, d.height, d.depth, d.buildMipmaps != 0)) {
            delete image;
            // One bad description fails the whole set: the images made before it are freed, and
            // the empty list makes registerStock answer false.
            for (Pixmap* made : images) delete made;
            return {};
        }
        image->selectLevel(0);
        // The size is worked out for levelCount() levels, not just the first. When mipmaps are
        // asked for, the caller's block must hold that many bytes, since they are copied in one
        // run starting at level 0.
        const int64_t bytes = Pixmap::pixelBytes(d.format, d.width, d.height, d.depth, image->levelCount());
        if (d.pixels)
            std::memcpy(image->levelData(), d.pixels, size_t(bytes));
        else
            std::memset(image->levelData(), 0, size_t(bytes));
        images.push_back(image);
    }
    return images;
}

// Takes charge of the images. They are deleted here only when the core refuses them; after a
// success they must not be touched, as the core has them.
bool registerStock(std::vector<Pixmap*> images, const char* name) {
    if (images.empty()) return false;
    bool ok = images.size() == 1 ? rcore::createStockTexture(images[0], name)
                                 : rcore::createStockTexture2(images.data(), int32_t(images.size()), name);
    if (!ok)
        for (Pixmap* image : images) delete image;
    return ok;
}

}  // namespace

// The tests run from left to right, so stockImages is not reached with a null array or a count
// below 1.
bool EngineX::createStockTexture_int(const StockImageDesc* descs, int32_t count, const char* name) {
    return descs && count > 0 && registerStock(stockImages(descs, count), name);
}

bool EngineX::createStockTexture(const StockImageDesc* desc, const char* name) {
    return desc && registerStock(stockImages(desc, 1), name);
}

EngineDisplay* EngineX::createDisplay(int32_t type, plat::Window* window) {
    return rcore::createDisplay(type, window);
}

void EngineX::destroyDisplay(EngineDisplay* display) {
    // The kit has to go before its display does, but only when no other display remains. With two
    // displays open, destroying either one leaves the kit installed.
    if (rcore::displayCount() == 1 && display && rcore::currentDisplay() == display) removeRenderKit();
    rcore::destroyDisplay(display);
}

bool EngineX::selectDisplay(EngineDisplay* display) {
    // The kit is made with the display's context current, and only for a
    // display that can be selected.
    if (!rcore::selectDisplay(display)) return false;
    // Selecting null needs no kit and succeeds once the core has agreed. For a real display, false
    // can also mean that it was selected but no kit could be made.
    return !display || installRenderKit();
}

void EngineX::resizeDisplay(EngineDisplay* display, int32_t width, int32_t height) {
    rcore::resizeDisplay(display, width, height);
}
void EngineX::getDisplaySize(int32_t* width, int32_t* height, EngineDisplay* display) {
    rcore::getDisplaySize(width, height, display);
}
bool EngineX::beginFrame(double time, bool clearColour) { return rcore::beginFrame(time, clearColour); }
bool EngineX::endFrame() { return rcore::endFrame(); }
bool EngineX::saveFrame(const char* fileName) { return rcore::saveFrame(fileName); }
void EngineX::selectCamera(const EngineCamera* camera) { rcore::selectCamera(camera); }
bool EngineX::selectPrimitive(int32_t type) { return rcore::selectPrimitive(type); }
bool EngineX::selectMaterial(s_Material* material, bool resetVertices) {
    return liveMaterial(material, "selectMaterial") && rcore::selectMaterial(material, resetVertices);
}
// The argument is not read: the answer is the format the core uses, the same as from
// getVertexFormat.
int32_t EngineX::setVertexFormat(int32_t) { return int32_t(rcore::getVertexFormat()); }
int32_t EngineX::getVertexFormat() { return int32_t(rcore::getVertexFormat()); }
int32_t EngineX::allocVertex(const void* vertex) { return rcore::allocVertex(vertex); }
bool EngineX::freeAllVertices() { return rcore::freeAllVertices(); }
void EngineX::drawPrimitives(const int32_t* indices, int32_t count) { rcore::drawPrimitives(indices, count); }
void EngineX::flushPrimitives() { rcore::flushPrimitives(); }

/*
 * Declares a class that is both the Engine interface and a vornOBJ, so that one object can be
 * called through virtual methods and also be passed around as an opaque EngineRef. Code reaches it
 * through instance(), gives it out with handle() and gets it back with fromHandle(). In normal use
 * initialize comes first, then a display is created and selected, then frames are drawn between
 * beginFrame and endFrame, and shutdown comes last.
 */
#pragma once
// The one engine object. It forwards rendering to the renderer core and
// installs the render kit and buffer manager when a display is selected.
#include <vector>

#include "engine/scene/engine.h"

// With two bases, the vornOBJ part need not start at the object's own address. Converting between
// this class and a handle by a bare reinterpret_cast could therefore miss the object; handle() and
// fromHandle() make the adjustment.
class EngineX final : public Engine, public vornOBJ {
public:
    static EngineX& instance();
    // Undoes handle(): the address is first read as the vornOBJ it belongs to, and static_cast
    // then steps back to the whole object. The type is not checked, so the handle must have come
    // from handle(). Null stays null.
    static EngineX* fromHandle(EngineRef* handle) {
        return handle ? static_cast<EngineX*>(reinterpret_cast<vornOBJ*>(handle)) : nullptr;
    }
    EngineRef* handle() { return reinterpret_cast<EngineRef*>(static_cast<vornOBJ*>(this)); }
    bool isInitialised() const { return initialised_ > 0; }

    r_EntryTable* getSurfaceEngine() override;
    vornOBJ* NewScene() override;
    void DeleteScene(vornOBJ* scene) override;
    bool LoadMesh(const char* name, bool search) override;
    void UnloadMesh(const char* name) override;
    vornOBJ* getMesh(const char* name) override;
    vornOBJ* NewMeshInstance(const char* meshName, int32_t movementClass, const char* materialMapName) override;
    void DeleteMeshInstance(vornOBJ* instance) override;
    bool initialize(const char* glLibraryName) override;
    void shutdown() override;
    bool reinitialize_renderer(Engine_DisplayCallback displayCallback, Engine_LoaderCallback loaderCallback) override;
    Engine_ConsoleNode** getConsoleHandlers() override;
    const char* getError() override;
    void clearError() override;
    void enable(int32_t capability) override;
    void disable(int32_t capability) override;
    double get(int32_t parameter) override;
    void set(int32_t parameter, double value) override;
    void setv(int32_t parameter, const uint8_t* values) override;
    int32_t loadMATFile(s_Material** out, int32_t maxOut, const char* fileName, int32_t flags) override;
    int32_t loadMATMem(s_Material** out, int32_t maxOut, const char* text, int32_t flags) override;
    bool instantiateMATLibrary(s_Material** out, int32_t maxOut, const char* libraryName) override;
    int32_t numMaterials() override;
    int32_t getAllMaterials(s_Material** out, int32_t maxOut) override;
    bool isMaterialValid(s_Material* material) override;
    s_Material* getDefaultMaterial() override;
    const char* getMaterialName(s_Material* material) override;
    uint32_t getMaterialFlags(s_Material* material) override;
    bool getMaterialDimensions(int32_t size[2], s_Material* material) override;
    void refMaterial(s_Material* material) override;
    void derefMaterial(s_Material* material) override;
    s_Material* findMaterial(const char* name, bool create) override;
    void unnamed32(void*, void*) override {}
    bool createStockTexture_int(const StockImageDesc* descs, int32_t count, const char* name) override;
    bool createStockTexture(const StockImageDesc* desc, const char* name) override;
    EngineDisplay* createDisplay(int32_t type, plat::Window* window) override;
    void destroyDisplay(EngineDisplay* display) override;
    bool selectDisplay(EngineDisplay* display) override;
    void resizeDisplay(EngineDisplay* display, int32_t width, int32_t height) override;
    void getDisplaySize(int32_t* width, int32_t* height, EngineDisplay* display) override;
    bool beginFrame(double time, bool clearColour) override;
    bool endFrame() override;
    bool saveFrame(const char* fileName) override;
    void selectCamera(const EngineCamera* camera) override;
    bool selectPrimitive(int32_t type) override;
    bool selectMaterial(s_Material* material, bool resetVertices) override;
    int32_t setVertexFormat(int32_t format) override;
    int32_t getVertexFormat() override;
    int32_t allocVertex(const void* vertex) override;
    bool freeAllVertices() override;
    void drawPrimitives(const int32_t* indices, int32_t count) override;
    void flushPrimitives() override;

private:
    // Private along with the destructor, so that outside code can neither make a second engine nor
    // delete this one through an EngineX pointer.
    EngineX() = default;
    ~EngineX() = default;

    // 1 from a successful initialize until shutdown, otherwise 0.
    int32_t initialised_ = 0;
};

// Chooses and installs the render kit and buffer manager when none is
// installed; false with "ERR_NORENDERKIT" when no kit can be made.
bool installRenderKit();
// The engine calls this without asking whether a kit is installed, for example in a shutdown
// before a display was ever selected, so it must accept having nothing to remove.
void removeRenderKit();

/*
 * Declares the abstract set of operations that the flat Engine_* functions reach through a virtual
 * call. Those functions turn a handle into the implementing object, reject a null handle and some
 * null pointers, and then call the member with nearly the same name and arguments. Failure travels
 * back in the return value. Objects come back as raw pointers, and the operations that work on one
 * take that pointer as an argument.
 */
#pragma once
// The engine object behind the Engine_* exports: an abstract interface whose
// one implementation is EngineX. A handle given to the game is the address
// of the object's vornOBJ part.
#include <cstdint>

#include "engine/runtime/vorn_obj.h"
#include "vorn2/engine.h"

// Forward declarations are enough because the interface passes these types only by pointer, which
// spares includers their definitions.
class s_Material;
struct EngineDisplay;
struct r_EntryTable;
namespace plat {
class Window;
}

// Every operation is pure virtual, so an implementation must define them all before it can be
// instantiated. Declaration order fixes the virtual table layout on the usual ABIs, so inserting,
// removing or reordering members requires rebuilding everything that calls through this class.
class Engine {
public:
    virtual r_EntryTable* getSurfaceEngine() = 0;
    virtual vornOBJ* NewScene() = 0;
    virtual void DeleteScene(vornOBJ* scene) = 0;
    // The exported loader passes true for search every time; a caller holding this interface can
    // choose either value.
    virtual bool LoadMesh(const char* name, bool search) = 0;
    virtual void UnloadMesh(const char* name) = 0;
    virtual vornOBJ* getMesh(const char* name) = 0;
    virtual vornOBJ* NewMeshInstance(const char* meshName, int32_t movementClass, const char* materialMapName) = 0;
    virtual void DeleteMeshInstance(vornOBJ* instance) = 0;
    virtual bool initialize(const char* glLibraryName) = 0;
    virtual void shutdown() = 0;
    virtual bool reinitialize_renderer(Engine_DisplayCallback displayCallback,
                                       Engine_LoaderCallback loaderCallback) = 0;
    virtual Engine_ConsoleNode** getConsoleHandlers() = 0;
    virtual const char* getError() = 0;
    virtual void clearError() = 0;
    virtual void enable(int32_t capability) = 0;
    virtual void disable(int32_t capability) = 0;
    virtual double get(int32_t parameter) = 0;
    virtual void set(int32_t parameter, double value) = 0;
    virtual void setv(int32_t parameter, const uint8_t* values) = 0;
    virtual int32_t loadMATFile(s_Material** out, int32_t maxOut, const char* fileName, int32_t flags) = 0;
    virtual int32_t loadMATMem(s_Material** out, int32_t maxOut, const char* text, int32_t flags) = 0;
    // Reports plain success, unlike the two loaders above, which return an int32_t; the export
    // converts the result to 0 or -1.
    virtual bool instantiateMATLibrary(s_Material** out, int32_t maxOut, const char* libraryName) = 0;
    virtual int32_t numMaterials() = 0;
    virtual int32_t getAllMaterials(s_Material** out, int32_t maxOut) = 0;
    virtual bool isMaterialValid(s_Material* material) = 0;
    virtual s_Material* getDefaultMaterial() = 0;
    virtual const char* getMaterialName(s_Material* material) = 0;
    virtual uint32_t getMaterialFlags(s_Material* material) = 0;
    virtual bool getMaterialDimensions(int32_t size[2], s_Material* material) = 0;
    virtual void refMaterial(s_Material* material) = 0;
    virtual void derefMaterial(s_Material* material) = 0;
    virtual s_Material* findMaterial(const char* name, bool create) = 0;
    // Thirty-two virtuals come before this one, so counting from zero it is entry 32. It keeps
    // that position occupied, and removing it would move every operation below up by one.
    virtual void unnamed32(void*, void*) = 0;
    virtual bool createStockTexture_int(const StockImageDesc* descs, int32_t count, const char* name) = 0;
    virtual bool createStockTexture(const StockImageDesc* desc, const char* name) = 0;
    virtual EngineDisplay* createDisplay(int32_t type, plat::Window* window) = 0;
    virtual void destroyDisplay(EngineDisplay* display) = 0;
    virtual bool selectDisplay(EngineDisplay* display) = 0;
    virtual void resizeDisplay(EngineDisplay* display, int32_t width, int32_t height) = 0;
    virtual void getDisplaySize(int32_t* width, int32_t* height, EngineDisplay* display) = 0;
    virtual bool beginFrame(double time, bool clearColour) = 0;
    virtual bool endFrame() = 0;
    virtual bool saveFrame(const char* fileName) = 0;
    virtual void selectCamera(const EngineCamera* camera) = 0;
    virtual bool selectPrimitive(int32_t type) = 0;
    virtual bool selectMaterial(s_Material* material, bool resetVertices) = 0;
    virtual int32_t setVertexFormat(int32_t format) = 0;
    virtual int32_t getVertexFormat() = 0;
    virtual int32_t allocVertex(const void* vertex) = 0;
    virtual bool freeAllVertices() = 0;
    virtual void drawPrimitives(const int32_t* indices, int32_t count) = 0;
    virtual void flushPrimitives() = 0;

protected:
    // Protected and non-virtual: code outside the hierarchy cannot delete through an Engine
    // pointer, where the derived destructor would be skipped. The implementation's own type
    // controls its lifetime.
    ~Engine() = default;
};

#pragma once
// The renderer core: start and stop, switches, displays, frames, the camera
// and the immediate-mode primitive stream. The engine object forwards the
// game's Engine_* calls here; the rest of the renderer reaches the same
// operations through the entry table.
#include <cstdint>
#include <vector>

#include "engine/render/renderer_errors.h"

class GenericIO;
class s_Material;
struct EngineCamera;
struct EngineDisplay;
namespace plat {
class Window;
}

namespace rcore {

// Start, stop and restart.
bool initializeRenderer(const char* libraryName);
void shutdownRenderer();
bool isRunning();
using DisplayCallback = void (*)(EngineDisplay* display, plat::Window** window);
using LoaderCallback = void (*)();
bool reinitializeRenderer(DisplayCallback displayCallback, LoaderCallback loaderCallback);

// Switches and parameters.
// The parameters the engine itself sets, by their numbers (which the game
// uses through Engine_set).
enum ShaderParameter : int32_t {
    kParamFogStart = 9,
    kParamFogEnd = 10,
    kParamFogColour = 11,
    kParamObjectTime = 15,
    kParamTexcoordScale = 16,
};
void shader_enable(int32_t capability);
void shader_disable(int32_t capability);
double shader_get(int32_t parameter);
void shader_set(int32_t parameter, double value);
void shader_setv(int32_t parameter, const uint8_t* values);
int32_t getDetailAdjust();
void setDetailAdjust(int32_t adjust);

// Displays.
EngineDisplay* createDisplay(int32_t type, plat::Window* window);
void destroyDisplay(EngineDisplay* display);
bool selectDisplay(EngineDisplay* display);
void resizeDisplay(EngineDisplay* display, int32_t width, int32_t height);
void getDisplaySize(int32_t* width, int32_t* height, const EngineDisplay* display);
int32_t displayCount();
EngineDisplay* currentDisplay();
// Set while a display is selected with its context current.
bool displayReady();

// Frames and camera.
bool beginFrame(double time, bool clearColour);
bool endFrame();
bool saveFrame(const char* fileName);
void selectCamera(const EngineCamera* camera);

// Immediate-mode primitives.
bool selectPrimitive(int32_t type);
bool selectMaterial(s_Material* material, bool resetVertices);
uint32_t getVertexFormat();
int32_t allocVertex(const void* vertex);
void drawPrimitives(const int32_t* indices, int32_t count);
void flushPrimitives();
bool freeAllVertices();

// Materials, forwarded to the material library.
bool loadMATFile(std::vector<s_Material*>& out, const char* fileName, bool reload);
bool loadMATMem(std::vector<s_Material*>& out, const char* text, bool reload);
bool instantiateMATLibrary(std::vector<s_Material*>& out, const char* libraryName);
int32_t numMaterials();
void getAllMaterials(std::vector<s_Material*>& out);
bool isMaterialValid(const s_Material* material);
s_Material* getDefaultMaterial();
const char* getMaterialName(const s_Material* material);
uint32_t getMaterialFlags(const s_Material* material);
bool getMaterialDimensions(int32_t size[2], const s_Material* material);
void refMaterial(s_Material* material);
void derefMaterial(s_Material* material);
s_Material* findMaterial(const char* name, bool create);
// Writes the library text of the name, else its texture-only definition.
void getMaterialDefinition(GenericIO* out, const char* name);
const char* getMaterialDescription(const s_Material* material);
bool setMaterialDescription(s_Material* material, const char* text);
// The pixel coordinate in the material's texture units when its size is known.
void getMaterialCoordinate(float out[2], s_Material* material, const float pixel[2]);

}  // namespace rcore

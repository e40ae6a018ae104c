#pragma once
// The renderer core's process-wide state, shared by its files.
#include <cstdint>
#include <vector>

#include "engine/render/dyn_array.h"
#include "engine/render/stream_state.h"
#include "platform/gl_driver.h"

class s_Material;
class s_MaterialPasses;
struct EngineDisplay;

namespace rcore {

struct ImmediateStreams {
    DynArray<float> positions;  // x, y, z, 0 per vertex
    DynArray<float> texCoords;  // u, v per vertex
    DynArray<uint8_t> colours;  // r, g, b, a per vertex
    DynArray<uint32_t> indices;
    uint32_t vertexCount = 0;
    // Below `roomUntil` vertices, every stream that vertices of
    // `roomFormat` fill has room and holds exactly the vertices before.
    uint32_t roomFormat = 0;
    uint32_t roomUntil = 0;
    // The index list's first word has the top bits of a run's header, so
    // that only runs may join it.
    bool runHeaderFirst = false;
    void clearIndices() {
        indices.clear();
        runHeaderFirst = false;
    }
    void clear() {
        positions.clear();
        texCoords.clear();
        colours.clear();
        clearIndices();
        vertexCount = 0;
    }
};

// Frame statistics of RendererState::statistics that the engine counts
// into, by the numbers shader_get reads them under.
enum FrameStatistic : int { kFramePrimitives = 3, kFrameLayeredDraws = 7 };

struct RendererState {
    bool running = false;
    std::vector<EngineDisplay*> displays;
    EngineDisplay* current = nullptr;
    plat::GLContext sharedContext = nullptr;
    bool texturesLive = false;
    bool textureCompression = false;
    uint8_t textureQuality = 1;
    float scaleFactor = 1.0f;
    int32_t detailLevel = 0;
    bool bakeSwitch = false;

    int32_t primitiveType = 2;
    s_Material* material = nullptr;
    const void* surface = nullptr;
    // The selected surface's own pass plan, drawn instead of the material's.
    s_MaterialPasses* surfacePlan = nullptr;
    uint32_t vertexFormat = 0;
    bool pending = false;
    bool insideFrame = false;
    ImmediateStreams streams;
    r_StreamState block;
    uint32_t statistics[11] = {};
};

// Constant-initialised, so usable from any static initialiser.
extern RendererState gRendererState;
inline RendererState& state() { return gRendererState; }

// Internal steps shared between the core's files.
void computeVertexFormat();
void resetImmediateState();
void applyDisplayFog(EngineDisplay& display);
// Binds the window for GL, makes the shared context on the first display;
// false with the display released on failure.
bool setUpDisplayContext(EngineDisplay& display);

}  // namespace rcore

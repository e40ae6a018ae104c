#pragma once
// The render switches: one process-wide flag word that the scene, the render
// queue, the render view and the kits test, set from the game's console
// through the variables of Engine_getConsoleHandlers.
#include <cstdint>

#include "vorn2/engine.h"

class SceneParams {
public:
    enum : uint32_t {
        kNoStaticScene = 0x01,
        kNoSky = 0x02,
        kNoMeshes = 0x04,
        kNoMapObjects = 0x08,
        kNoFog = 0x10,
        kNoShadows = 0x40,
        kShowOverdraw = 0x80,
        kVisLock = 0x200,
        kNoScissor = 0x400,
        kShowShadows = 0x800,
    };

    virtual ~SceneParams() = default;

    uint32_t flags = 0;
    // Bytes of their own rather than flag bits.
    uint8_t useArbBuffering = 0;
    uint8_t renderTriEdges = 0;

    static SceneParams& instance();
};

// The head of the console-variable list; the last registered comes first.
Engine_ConsoleNode** sceneConsoleHandlers();

#include "engine/render/scene_params.h"

SceneParams& SceneParams::instance() {
    static SceneParams params;
    return params;
}

namespace {

Engine_ConsoleNode* gHead = nullptr;

// An "off" variable sets its bit when given 0; an "on" variable when given
// anything else. Both report 1 while the switch lets the thing happen (off
// kind: bit clear) or is on (on kind: bit set).
template <uint32_t Bit, bool OffKind>
bool flagHandler(void*, const Engine_ConsoleValue* input, Engine_ConsoleValue* output) {
    uint32_t& flags = SceneParams::instance().flags;
    if (input && input->kind == 0) {
        bool set = OffKind ? input->number == 0.0f : input->number != 0.0f;
        flags = set ? flags | Bit : flags & ~Bit;
    }
    if (output) {
        bool bitSet = (flags & Bit) != 0;
        output->kind = 0;
        output->number = (OffKind ? !bitSet : bitSet) ? 1.0f : 0.0f;
    }
    return true;
}

template <uint8_t SceneParams::*Byte>
bool byteHandler(void*, const Engine_ConsoleValue* input, Engine_ConsoleValue* output) {
    uint8_t& byte = SceneParams::instance().*Byte;
    if (input && input->kind == 0) byte = input->number != 0.0f ? 1 : 0;
    if (output) {
        output->kind = 0;
        output->number = byte ? 1.0f : 0.0f;
    }
    return true;
}

struct Registration {
    Engine_ConsoleNode node;
    Registration(const char* name, bool (*handler)(void*, const Engine_ConsoleValue*, Engine_ConsoleValue*))
        : node{gHead, name, handler} {
        gHead = &node;
    }
};

// Registered in this order, so the list runs backwards from the last.
Registration gVariables[] = {
    {"r_render_chr", flagHandler<SceneParams::kNoMeshes, true>},
    {"r_render_ss", flagHandler<SceneParams::kNoStaticScene, true>},
    {"r_render_sky", flagHandler<SceneParams::kNoSky, true>},
    {"r_render_mapobjects", flagHandler<SceneParams::kNoMapObjects, true>},
    {"r_render_fog", flagHandler<SceneParams::kNoFog, true>},
    {"r_render_shadows", flagHandler<SceneParams::kNoShadows, true>},
    {"r_scissor", flagHandler<SceneParams::kNoScissor, true>},
    {"r_show_shadows", flagHandler<SceneParams::kShowShadows, false>},
    {"r_show_overdraw", flagHandler<SceneParams::kShowOverdraw, false>},
    {"r_vislock", flagHandler<SceneParams::kVisLock, false>},
    {"r_use_arb_buffering", byteHandler<&SceneParams::useArbBuffering>},
    {"r_render_triedges", byteHandler<&SceneParams::renderTriEdges>},
};

}  // namespace

Engine_ConsoleNode** sceneConsoleHandlers() { return &gHead; }

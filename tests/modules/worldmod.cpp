// A game module that shows a level through the scene exports: it opens a
// window with a display, reads "demo.lvl" from its folder into a scene,
// walks a camera from the hall through the portal into the side room with
// a crate carried along, lit by the level's lights, and plays the looping
// sound "hum" of its "sounds.god".
//   --frames N   frames before it stops (default 600)
//   --save FILE  the last frame is saved as a BMP
//   --log FILE   the log goes to FILE in the module's folder
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window.h"
#include "tests/support/scene_camera.h"
#include "vorn2/engine.h"
#include "vorn2/geometry.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/scene.h"
#include "vorn2/sound.h"

#define MODULE_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kWidth = 320, kHeight = 240;

struct Demo {
    int frames = 600;
    int frame = 0;
    std::string save;
    plat::Window* window = nullptr;
    EngineRef* engine = nullptr;
    DisplayRef* display = nullptr;
    SceneRef* scene = nullptr;
    MeshInstanceRef* crate = nullptr;
    qx_SoundSystemRef* sound = nullptr;
    qx_SoundInstanceRef* hum = nullptr;
};
Demo* gDemo = nullptr;

std::string optionWord(const char* params, const char* name, const char* fallback) {
    const char* at = std::strstr(params, name);
    if (!at) return fallback;
    at += std::strlen(name);
    return std::string(at, std::strcspn(at, " "));
}

void startSound(Demo& d) {
    qx_SoundSystem_init(true, false);
    d.sound = *qx_SoundSystem_getSystem();
    qx_SoundSystem_start(d.sound, d.window, false, true, true);
    qx_SoundSystem_activate(d.sound);
    qx_SoundRef** hum = qx_SoundSystem_getSound_pchar(d.sound, "hum");
    qx_SoundInstanceRef** playing = hum ? qx_SoundSystem_play_qxsnd(d.sound, *hum) : nullptr;
    d.hum = playing ? *playing : nullptr;
    slog(d.hum ? "worldmod: playing hum" : "^1worldmod: the sound hum does not play");
}

bool startScene(Demo& d) {
    d.engine = Engine_GetEngine();
    if (!Engine_initialize(d.engine, nullptr)) {
        slog("^1worldmod: no renderer: %s", Engine_getError(d.engine) ? Engine_getError(d.engine) : "");
        return false;
    }
    d.display = Engine_createDisplay(d.engine, 2, reinterpret_cast<WindowRef*>(d.window));
    if (!d.display || !Engine_selectDisplay(d.engine, d.display)) {
        slog("^1worldmod: no display");
        return false;
    }
    d.scene = Engine_NewScene(d.engine);
    if (!d.scene || !BaseScene_read(d.scene, "demo.lvl")) {
        slog("^1worldmod: demo.lvl does not read");
        return false;
    }
    d.crate = Engine_NewMeshInstance(d.engine, "#crate.pak", 0, nullptr);
    if (d.crate) v_Mesh_setLightingLevel(d.crate, 2);
    slog("worldmod: %d map objects, %d fixed lights", BaseScene_numMapObjects(d.scene),
         BaseScene_numFixedLights(d.scene));
    return true;
}

// The camera's place along the walk: from x = 2 to x = 18 through the
// portal at x = 10, swaying a little from side to side.
void place(Demo& d, float* eye, float* ahead) {
    const float t = d.frames > 1 ? float(d.frame) / float(d.frames - 1) : 1.0f;
    eye[0] = 2.0f + 16.0f * t;
    eye[1] = 2.0f;
    eye[2] = 5.0f + 0.5f * std::sin(6.28318f * t);
    ahead[0] = 1.0f;
    ahead[1] = 0.0f;
    ahead[2] = 0.3f * std::cos(6.28318f * t);
}

// The last frame is saved before it ends: the swap leaves the buffer
// undefined.
void drawFrame(Demo& d, bool last) {
    float eye[3], ahead[3];
    place(d, eye, ahead);
    if (d.crate) {
        const float at[3] = {eye[0] + 3.0f, 0.0f, eye[2] - 0.5f};
        const float f[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, at[0], at[1], at[2]};
        const float r[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -at[0], -at[1], -at[2]};
        Geometry_SetTransform(v_Mesh_getSubMesh(d.crate, 0), f, r);
    }
    BaseScene_startConstruct(d.scene);
    BaseScene_resetDynamicScene(d.scene);
    if (d.crate) BaseScene_insertMesh(d.scene, d.crate);
    BaseScene_finishConstruct(d.scene);
    SceneCamera camera(eye, ahead, kWidth / 2.0f, kHeight / 2.0f, kWidth / 2.0f);
    if (!Engine_beginFrame(d.engine, 0.0, true)) {
        slog("^1worldmod: frame %d refused", d.frame);
        return;
    }
    BaseScene_beginRender(d.scene, &camera.camera);
    BaseScene_render(d.scene);
    if (last && !d.save.empty())
        slog(Engine_saveFrame(d.engine, d.save.c_str()) ? "worldmod: saved %s" : "^1worldmod: %s not saved",
             d.save.c_str());
    Engine_endFrame(d.engine);
}

// Shuts down what the start made, in the reverse order; also when the
// start fails part way.
void shutDown(Demo& d) {
    if (d.engine) {
        if (d.crate) Engine_DeleteMeshInstance(d.engine, d.crate);
        if (d.scene) Engine_DeleteScene(d.engine, d.scene);
        if (d.display) Engine_destroyDisplay(d.engine, d.display);
        Engine_shutdown(d.engine);
    }
    if (d.hum) u_Refcount_deref(d.hum);
    if (d.sound) qx_SoundSystem_uninit();
    if (d.window) plat::windowSystem().destroyWindow(d.window);
}

// A failed start leaves nothing behind: the launcher calls no rules_uninit
// for a module whose start failed.
const char* failStart() {
    shutDown(*gDemo);
    delete gDemo;
    gDemo = nullptr;
    return nullptr;
}

}  // namespace

MODULE_API const char* rules_init(const char* parameters) {
    gDemo = new Demo;
    Demo& d = *gDemo;
    d.frames = std::max(1, std::atoi(optionWord(parameters, "--frames ", "600").c_str()));
    d.save = optionWord(parameters, "--save ", "");
    const std::string log = optionWord(parameters, "--log ", "");
    if (!log.empty()) vorn_set_log_file(log.c_str());
    plat::WindowSpec spec;
    spec.title = "vorn2 demo";
    spec.width = kWidth;
    spec.height = kHeight;
    d.window = plat::windowSystem().createWindow(spec);
    if (!d.window) {
        slog("^1worldmod: no window");
        return failStart();
    }
    startSound(d);
    if (!startScene(d)) return failStart();
    return "World demo";
}

MODULE_API int rules_run() {
    Demo& d = *gDemo;
    for (plat::WindowEvent e; plat::windowSystem().pollEvent(e);)
        if (e.kind == plat::WindowEventKind::quit || e.kind == plat::WindowEventKind::close) return 2;
    const bool last = d.frame + 1 >= d.frames;
    drawFrame(d, last);
    qx_SoundSystem_update(d.sound);
    qx_SoundSystem_poll(d.sound);
    ++d.frame;
    return last ? 2 : 0;
}

MODULE_API void rules_uninit() {
    if (!gDemo) return;
    shutDown(*gDemo);
    delete gDemo;
    gDemo = nullptr;
}

MODULE_API void rules_log(const char*) {}

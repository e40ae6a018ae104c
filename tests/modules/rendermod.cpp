// A game module that starts the renderer through the Engine_* exports and
// logs what came of it into "render.log" in its folder: with the null
// devices the renderer refuses with its error key and the module runs on
// without drawing.
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

#define MODULE_API extern "C" __attribute__((visibility("default")))

MODULE_API const char* rules_init(const char*) {
    vorn_set_log_file("render.log");
    EngineRef* engine = Engine_GetEngine();
    if (Engine_initialize(engine, nullptr))
        slog("rendermod: renderer up");
    else
        slog("rendermod: no renderer: %s", Engine_getError(engine) ? Engine_getError(engine) : "(no key)");
    return "Render module";
}

MODULE_API int rules_run() {
    EngineRef* engine = Engine_GetEngine();
    // Without a display no frame opens; the module goes on all the same.
    bool frame = Engine_beginFrame(engine, 0.0, true);
    slog("rendermod: frame %s", frame ? "opened" : "refused");
    if (frame) Engine_endFrame(engine);
    return 2;
}

MODULE_API void rules_uninit() { Engine_shutdown(Engine_GetEngine()); }

MODULE_API void rules_log(const char*) {}

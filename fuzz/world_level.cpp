// A whole World read of the two-room test level in which one entry is
// replaced by the input: the first byte picks the entry (the map-object
// list, the submesh transforms, the scene description, the embedded mesh
// pack, the rooms, the lights), the rest is its body. What was read is then
// walked, and drawn for two frames (one from each room, with a crate and a
// light added) through a kit that does nothing and a recording GL table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/render_kit.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/render/vertex_buffer_local.h"
#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/entry_bytes.h"
#include "engine/scene/geometry.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/r_room.h"
#include "engine/scene/shared/light.h"
#include "engine/scene/tests/quiet_render_kit.h"
#include "fuzz/level_entries.h"
#include "engine/scene/tests/world_level.h"
#include "engine/scene/mesh_records.h"
#include "tests/support/scene_camera.h"
#include "engine/scene/world.h"

namespace {

const char* const kEntries[] = {"MAPOBJECTS.BIN", "S_MESHES.BIN", "VORN_LOAD.GOD", "crate.pak",
                                "ROOMS.BIN",      "LIGHTS2.BIN"};

// The drawing stand-ins, installed once for the process.
void installDrawing() {
    static RecordingGL gl;
    static QuietRenderKit kit;
    static r_LocalBufferManager manager;
    renderKit = &kit;
    bufferManager = &manager;
}

void drawFrames(World& world) {
    MeshInstance* crate = meshTable().newInstance("#crate.pak", 0, nullptr);
    Light lamp;
    const float eyes[2][3] = {{2, 2, 5}, {18, 2, 5}}, aheads[2][3] = {{1, 0, 0}, {-1, 0, 0}};
    for (int f = 0; f < 2; ++f) {
        for (int k = 0; k < 3; ++k) lamp.forward[9 + k] = eyes[f][k] + (k == 1 ? 1.0f : 0.0f);
        world.startConstruct();
        world.resetDynamicScene();
        if (crate) world.insertMesh(crate);
        world.addLight(&lamp);
        world.finishConstruct();
        SceneCamera camera(eyes[f], aheads[f]);
        RecordingGL::calls().clear();
        world.beginRender(camera.camera);
        world.render();
    }
    world.resetDynamicScene();
    lamp.releaseCallback();
    delete crate;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const LevelEntries entries = buildLevelEntries(worldlevel::level(), nullptr, 0);
    static const bool drawing = (installDrawing(), true);
    (void)drawing;
    ArrayIO bytes;
    MultiFile archive;
    if (!openLevelWithInput(entries, kEntries, data, size, bytes, archive)) return 0;
    World world;
    if (!world.read(archive)) return 0;
    uint64_t sum = uint64_t(world.numFixedLights()) + world.fixedLights.size();
    for (int32_t i = 0; i < world.numMapObjects(); ++i) {
        MeshInstance* m = world.getMapObject(i);
        for (int32_t s = 0; s < m->numSubMeshes(); ++s) sum += m->getSubMesh(s) ? 1 : 0;
    }
    if (v_RoomGraph* graph = world.getRoomGraph())
        for (v_Room* v : graph->rooms) {
            auto* room = static_cast<r_Room*>(v);
            for (Light* l : room->lights) sum += uint64_t(l->radius > 0);
            sum += room->mapObjects.size();
        }
    drawFrames(world);
    return sum == UINT64_MAX ? 1 : 0;
}

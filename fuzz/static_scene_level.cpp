// A whole static-scene load in which one entry of a small two-room level
// is replaced by the input: the first byte picks the entry, the rest is
// its body. The loaded scene is then walked as the draw passes walk it,
// and drawn for one frame and one light through a kit that draws every
// queued call's runs into a driver that reads every index it is given.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/entry_bytes.h"
#include "engine/scene/light_data.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/room.h"
#include "engine/scene/ss_geometry.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/tests/quiet_render_kit.h"
#include "fuzz/level_entries.h"
#include "engine/scene/triangle_mesh.h"

namespace {

const char* const kEntries[] = {"000.SCS",   "000.SSC",   "000.CASTERS",  "001.SCS", "GROUPS.BIN",
                                "LIGHTS2.BIN", "ROOMS.BIN", "S_MESHES.BIN", "001.BSP"};

const char* kLevel =
    "room hall submesh 0 box 0 0 0 10 4 10\nportal 1 : 10 0 4  10 4 4  10 4 6  10 0 6\n"
    "room side submesh 1 box 10 0 0 20 4 10\nportal 0 : 10 0 4  10 0 6  10 4 6  10 4 4\n"
    "calls 0 scs\ncall\nv 0 0 0\nv 10 0 0\nv 10 0 10\nv 0 0 10\nrun 0 1 2\nrun 0 2 3\nend\n"
    "calls 0 ssc\ncall\nv 0 0 0\nv 10 0 0\nv 10 0 10\nv 0 0 10\nrun 0 1 2\nrun 0 2 3\nend\n"
    "casters 0\ncaster box 0 0 0 10 0 10 vertices 4\nface 0 1 0 0 first 0 runs 2\nedge 0 2 0 -1\nend\n"
    "calls 1 scs\ncall\nv 10 0 0\nv 20 0 0\nv 20 0 10\nrun 0 1 2\nend\n"
    "groups 0\nface 0 1 0 0 first 0 runs 1\nface 0 1 0 0 first 1 runs 1\n"
    "group 1 box 0 0 0 10 4 10\nentry 0 0 2\nend\n"
    "light lamp at 5 2 5\n"
    "submesh 0 0 0\nsubmesh 10 0 0\n"
    "bsp 1\nplane 1 0 0 0\nnode 0 plane 0 front hull 0\nend\n";

uint64_t gIndexSum = 0;

void readIndices(GLenum, GLsizei count, GLenum, const void* indices) {
    const auto* p = static_cast<const uint32_t*>(indices);
    for (GLsizei i = 0; i < count; ++i) gIndexSum += p[i];
}

// Draws each call's runs as it is queued for depth and as a light's lit
// calls are handed over.
class RunKit final : public QuietRenderKit {
public:
    bool drawDepth(ShaderCallInstance* call) override { return call->drawRuns() > 0; }
    void drawLit(s_Material** materials) override {
        for (s_Material** m = materials; *m; ++m)
            for (ShaderCallRecord* r = renderqueue::pendingRecords(*m); r; r = r->nextOfMaterial)
                for (auto* c = static_cast<ShaderCallInstance*>(r->pendingCalls); c; c = c->nextOfRecord)
                    c->drawRuns();
    }
};

// One frame: every room seen whole, the light reaching every visible room.
void drawFrame(SSScene& scene) {
    static RunKit kit;
    static RecordingGL gl;
    static const bool installed = [] {
        renderKit = &kit;
        vgl->glDrawElements = readIndices;
        return true;
    }();
    (void)installed;
    RecordingGL::calls().clear();
    scene.updateView();
    scene.roomGraph->visibleRooms.clear();
    float box[6];
    for (v_Room* room : scene.roomGraph->rooms) {
        room->viewCones = {{0, 0, 0, -1}};
        scene.roomGraph->visibleRooms.push_back(room);
        scene.collectVisibleGroups(*room, box);
    }
    renderqueue::clearQueue();
    scene.ambientPass();
    // Lit calls are grouped by material; the level's calls have none.
    s_Material* lit = reinterpret_cast<s_Material*>(&kit);
    for (const auto& rec : scene.submeshes)
        if (rec)
            for (int32_t i = 0; i < rec->drawCalls.callCount; ++i) rec->drawCalls.records[i].material = lit;
    const float none[4] = {0, 0, 0, -1};
    for (auto& data : scene.lightData) {
        data->scissorRect = {0, 0, 1, 1};
        for (v_Room* room : scene.roomGraph->visibleRooms) scene.collectLightGroups(*data, *room, none, 0, box);
        scene.queueLightCalls(*data);
    }
    renderqueue::flushQueue(nullptr);
    for (const auto& rec : scene.submeshes)
        if (rec)
            for (int32_t i = 0; i < rec->drawCalls.callCount; ++i) rec->drawCalls.records[i].material = nullptr;
    scene.endFrame();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const LevelEntries entries = buildLevelEntries(kLevel, kEntries, std::size(kEntries));
    ArrayIO bytes;
    MultiFile archive;
    if (!openLevelWithInput(entries, kEntries, data, size, bytes, archive)) return 0;
    MeshInstanceData owner;
    if (!readStaticGeometry(archive, owner)) return 0;
    SSScene scene(owner);
    if (!scene.read(archive)) return 0;

    uint64_t sum = scene.lights.size();
    for (const v_Room* room : scene.roomGraph->rooms) {
        const auto& rec = scene.submeshes[size_t(room->submesh)];
        if (!rec) continue;
        for (const auto& group : rec->groups)
            for (const SSGroupEntry& e : group->entries) {
                const ShaderCallRecord& call = rec->drawCalls.records[e.callIndex];
                const uint32_t start = rec->faces[e.firstFace].firstRun;
                const uint32_t end = rec->faces[e.endFace - 1].endRun;
                sum += uint64_t(call.runStarts[end - 1] + call.runLengths[end - 1] - call.runStarts[start]);
            }
        for (const SSCaster& c : rec->casters.casters) {
            const ShaderCallRecord& call = rec->shadowCalls.records[c.shadowCall];
            sum += call.runs + c.vertexEnd;
            for (int32_t f = 0; f < c.faceCount; ++f) sum += call.runLengths[c.faces[f].endRun - 1];
        }
    }
    drawFrame(scene);
    return sum + gIndexSum == UINT64_MAX ? 1 : 0;
}

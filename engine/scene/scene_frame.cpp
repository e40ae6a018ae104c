// One frame of the World: what the camera sees through the portals, the
// lights that reach it, and the passes queued and flushed in order.
#include <algorithm>
#include <cstring>

#include "engine/render/frame_arena.h"
#include "engine/render/render_kit.h"
#include "engine/render/renderer.h"
#include "engine/runtime/clock.h"
#include "engine/scene/flare.h"
#include "engine/scene/fog_params.h"
#include "engine/scene/geometry.h"
#include "engine/scene/light_data.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/oriented_box.h"
#include "engine/scene/r_room.h"
#include "engine/scene/render_queue.h"
#include "engine/render/scene_params.h"
#include "engine/scene/sky_box.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/world.h"

namespace {

constexpr int32_t kShaderFog = 8;
constexpr float kLeastMargin = 512.0f;
constexpr uint32_t kNegativeTicks = 0xC0000000u;

// These flags switch things off, so callers negate the result to ask whether to draw.
bool off(uint32_t flag) { return (SceneParams::instance().flags & flag) != 0; }

// The box of a mesh: its view bounds under its first submesh's transform.
bool meshBox(MeshInstance& mesh, OrientedBox& out) {
    const float* bounds = mesh.getViewBounds();
    Geometry* first = mesh.getSubMesh(0);
    // Without bounds or a first submesh there is no box, and the callers pass the mesh over.
    if (!bounds || !first) return false;
    out = OrientedBox::fromTransformedBounds(bounds, first->forward);
    return true;
}

void lightCube(const Light& light, float* box) {
    const float* p = light.position();
    for (int k = 0; k < 3; ++k) {
        box[k] = p[k] - light.radius;
        box[k + 3] = p[k] + light.radius;
    }
}

// A room-space box of a room's contents in world space.
void roomBoxToWorld(const v_Room& room, const float* local, float* world) {
    if (room.untransformed) std::memcpy(world, local, 6 * sizeof(float));
    else boundsOfTransformedBox(world, local, room.forward());
}

}  // namespace

MeshViewDepth frameViewDepth() {
    MeshViewDepth d;
    d.axis[0] = renderView.reverse[6];
    d.axis[1] = renderView.reverse[7];
    d.axis[2] = renderView.reverse[8];
    d.z = renderView.reverse[11];
    d.viewDistance = renderView.viewDistance;
    return d;
}

namespace {

bool skyCallback(void*, v_Room* room, const float*, int32_t, const float* polygon, int32_t polygonCount) {
    // Only a call without a room marks an opening for the sky.
    if (!room && skyBox) skyBox->markOpening(polygon, polygonCount);
    return true;
}

}  // namespace

// Collects what render draws: the camera's rooms, then their static groups and map objects, then
// their lights. It has to come before render, which uses these lists, visibleRegion and the saved
// arena position.
bool World::beginRender(const EngineCamera& camera) {
    visibleMeshes.clear();
    shadowOnlyMeshes.clear();
    if (renderKit) renderKit->beginScene();
    renderqueue::beginQueueFrame();
    const uint32_t sample = uint32_t(u_Clock_sample(kClockGame));
    // Unsigned subtraction survives a wrap of the counter. A difference of 0xC0000000 or more is
    // read as a step backwards: sample 100 after stamp 105 gives 0xFFFFFFFB, which becomes -5.
    const uint32_t ticks = sample - frameStamp;
    const int64_t signedTicks = ticks >= kNegativeTicks ? int64_t(ticks) - (int64_t(1) << 32) : int64_t(ticks);
    const u_Clock* clock = gClockSlots[kClockGame];
    frameSeconds = clock ? float(u_Clock_seconds(*clock, signedTicks)) : 0.0f;
    frameStamp = sample;
    // render winds the arena back to this point, so memory taken from it in between lasts for the
    // frame.
    savedArenaTop = frameArena.cursor();
    renderView.setCamera(camera);
    if (skyBox) skyBox->clearMarks();
    emptyBox(visibleRegion);
    if (!staticScene) {
        rendering = true;
        return true;
    }
    staticScene->updateView();

    v_RoomGraph& graph = *staticScene->roomGraph;
    // Moving rooms are linked first so that the camera traversal meets their portals. clearVisits
    // then drops the rooms that linking left in visibleRooms.
    graph.updateDynamicRooms();
    graph.clearVisits();
    graph.visitFromCamera(renderView.cullForward + 9, &renderView.cullPlanes[0][0], skyCallback, this);
    for (v_Room* v : graph.visibleRooms) {
        auto* room = static_cast<r_Room*>(v);
        float box[6];
        if (!off(SceneParams::kNoStaticScene) && staticScene->collectVisibleGroups(*room, box)) {
            float world[6];
            // The groups' box is in room space, but both boxes it is merged into are in world
            // space.
            roomBoxToWorld(*room, box, world);
            mergeBox(room->visibleBox, world);
            mergeBox(visibleRegion, world);
        }
        if (!off(SceneParams::kNoMeshes) && !off(SceneParams::kNoMapObjects))
            findVisibleMeshes(*room, room->mapObjects, true);
    }

    visibleLights.clear();
    // Several visible rooms can list the same light. Its visibleIndex, set at the first meeting,
    // keeps it from being added twice, and the loop after this one puts it back to -1 for the next
    // frame.
    for (v_Room* v : graph.visibleRooms)
        for (Light* light : static_cast<r_Room*>(v)->lights)
            if (light->visibleIndex < 0 && !(light->flags & Light::kNeverDrawn)) {
                light->visibleIndex = int32_t(visibleLights.size());
                visibleLights.push_back(light);
            }
    for (Light* light : visibleLights) {
        light->visibleIndex = -1;
        float cube[6];
        lightCube(*light, cube);
        mergeBox(visibleRegion, cube);
    }
    // A reach of 300 gives a margin of 512, one of 800 gives 800. render tests only the centres of
    // dynamic lights against the region, so the margin keeps those just outside whose light still
    // reaches in.
    const float margin = std::max(kLeastMargin, dynamicLightReach);
    for (int k = 0; k < 3; ++k) {
        visibleRegion[k] -= margin;
        visibleRegion[k + 3] += margin;
    }
    rendering = true;
    return true;
}

void World::findVisibleMeshes(r_Room& room, const std::vector<MeshInstance*>& list, bool updateTransforms) {
    for (MeshInstance* mesh : list) {
        if (mesh->flags[1]) continue;
        // Map objects take on the transform pair of their room, forward first and reverse after
        // it. Inserted meshes come with updateTransforms false and keep their own.
        if (updateTransforms && room.geometry) {
            float pair[24];
            std::memcpy(pair, room.geometry->forward, sizeof room.geometry->forward);
            std::memcpy(pair + 12, room.geometry->reverse, sizeof room.geometry->reverse);
            mesh->updateTransforms(pair);
        }
        OrientedBox box;
        if (!meshBox(*mesh, box)) continue;
        // The view cones are tested in room space, so a copy is transformed and box stays in world
        // space for the merge below.
        OrientedBox local = box;
        if (!room.untransformed) local.transform(room.reverse());
        if (room.isOutsideViewCones(local)) continue;
        float world[6];
        box.getBounds(world);
        mergeBox(room.visibleBox, world);
        // The rectangle is widened rather than set, because a mesh may be seen through several
        // rooms, each with its own rectangle.
        mesh->screenRect.x0 = std::min(mesh->screenRect.x0, room.screenRect.x0);
        mesh->screenRect.y0 = std::min(mesh->screenRect.y0, room.screenRect.y0);
        mesh->screenRect.x1 = std::max(mesh->screenRect.x1, room.screenRect.x1);
        mesh->screenRect.y1 = std::max(mesh->screenRect.y1, room.screenRect.y1);
        // Each room that shows the mesh adds to the boxes above, but the mesh is listed only the
        // first time.
        if (!mesh->frameFlags[1]) {
            mesh->frameFlags[1] = 1;
            visibleMeshes.push_back(mesh);
        }
    }
}

// Puts each inserted mesh into the rooms its box touches, then culls the lists of the visible
// rooms. It needs a static scene, which render checks before the call.
void World::distributeInsertedMeshes() {
    // meshRooms still names the rooms filled by the last call, so only those need emptying.
    for (r_Room* room : meshRooms) room->meshes.clear();
    meshRooms.clear();
    v_RoomGraph& graph = *staticScene->roomGraph;
    for (MeshInstance* mesh : insertedMeshes) {
        OrientedBox box;
        if (!meshBox(*mesh, box)) continue;
        graph.collectRoomsTouchingBox(roomQuery, box);
        for (v_Room* v : roomQuery) {
            auto* room = static_cast<r_Room*>(v);
            room->meshes.push_back(mesh);
            // The mark stops a room with several meshes from entering meshRooms twice; it is reset
            // once all meshes are placed.
            if (room->mark == r_Room::kUnmarked) {
                meshRooms.push_back(room);
                room->mark = 1;
            }
        }
    }
    for (r_Room* room : meshRooms) room->mark = r_Room::kUnmarked;
    for (v_Room* v : graph.visibleRooms) {
        auto* room = static_cast<r_Room*>(v);
        findVisibleMeshes(*room, room->meshes, false);
    }
}

void World::render() {
    const bool fogOn = fog && !off(SceneParams::kNoFog);
    if (fogOn) rcore::shader_enable(kShaderFog);
    // Dynamic lights join the list that beginRender filled from the rooms, if their centre lies in
    // the widened region, faces included.
    for (Light* light : dynamicLights) {
        const float* p = light->position();
        bool inside = true;
        for (int k = 0; k < 3; ++k) inside = inside && p[k] >= visibleRegion[k] && p[k] <= visibleRegion[k + 3];
        if (inside) visibleLights.push_back(light);
    }
    // Has to run before the mesh passes, because it adds to visibleMeshes, and after beginRender,
    // because it reads visibleRooms.
    if (staticScene && !off(SceneParams::kNoMeshes)) distributeInsertedMeshes();
    if (renderKit) renderKit->beginDepthPass();
    if (staticScene && !off(SceneParams::kNoStaticScene)) {
        staticScene->ambientPass();
        // The level's flares, with the rooms the camera sees.
        for (v_Room* room : staticScene->roomGraph->visibleRooms)
            if (size_t(room->index) < staticScene->roomFlares.size())
                for (r_PolyFlare* flare : staticScene->roomFlares[size_t(room->index)]) flare->ambientPass();
    }
    const MeshViewDepth depth = frameViewDepth();
    // Only meshes whose prepareFrame succeeds get an ambient pass, but endFrame below is called
    // for the whole list.
    for (MeshInstance* mesh : visibleMeshes)
        if (mesh->prepareFrame(depth)) mesh->ambientPass();
    if (renderKit) renderKit->endDepthPass();
    // A light for which lightRecord gives null is left without a pass.
    if (staticScene)
        for (Light* light : visibleLights)
            if (r_LightData* data = lightRecord(light)) lightPass(*light, *data);
    // The queue is flushed before the meshes end their frame and the arena is wound back, so
    // queued work can still use this frame's data.
    renderqueue::flushQueue(drawSkyBox);
    for (MeshInstance* mesh : visibleMeshes) mesh->endFrame();
    for (MeshInstance* mesh : shadowOnlyMeshes) mesh->endFrame();
    if (staticScene) staticScene->endFrame();
    rcore::flushPrimitives();
    if (fogOn) rcore::shader_disable(kShaderFog);
    // Gives up everything taken from the arena since beginRender at once, so no pointer into it
    // may be kept past this line.
    frameArena.restore(savedArenaTop);
    rendering = false;
}

// One light's pass of a World frame: the rooms the light reaches from
// where it stands, what of them the camera sees, and the scissor that
// keeps its drawing to them.
#include <algorithm>
#include <cstring>

#include "engine/scene/geometry.h"
#include "engine/scene/light_data.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/oriented_box.h"
#include "engine/scene/r_room.h"
#include "engine/render/scene_params.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/world.h"

namespace {

bool off(uint32_t flag) { return (SceneParams::instance().flags & flag) != 0; }

void widenRect(ScreenRect& rect, const ScreenRect& add) {
    rect.x0 = std::min(rect.x0, add.x0);
    rect.y0 = std::min(rect.y0, add.y0);
    rect.x1 = std::max(rect.x1, add.x1);
    rect.y1 = std::max(rect.y1, add.y1);
}

}  // namespace

// The callbacks read the light through World members, so currentLightPlanes, currentLightBox and
// currentLightData are set before the graph walk starts. Once the pass ends the two pointers are
// null and litRooms is empty again.
void World::lightPass(Light& light, r_LightData& data) {
    light.update();
    emptyBox(data.regionBox);
    light.getBoundingPlanes(currentLightPlanes, nullptr);
    v_Room* start = roomAt(data.roomIndex);
    currentLight = &light;
    currentLightData = &data;
    const float* p = light.position();
    for (int k = 0; k < 3; ++k) {
        // Minimum corner first, then maximum: a light at (10, 0, 0) with radius 5 gives (5, -5,
        // -5) to (15, 5, 5).
        currentLightBox[k] = p[k] - light.radius;
        currentLightBox[k + 3] = p[k] + light.radius;
    }
    litRooms.clear();
    found = false;
    staticScene->roomGraph->queryFromLight(p, currentLightPlanes, lightCallback, this, start);
    // found is tested before shadowStage runs, since shadowDecision resets the same flag for its
    // own graph walk.
    if (found && !litRooms.empty()) {
        // Ordered by pointer so that shadowStage can look rooms up with binary_search.
        std::sort(litRooms.begin(), litRooms.end());
        clipBox(data.regionBox, currentLightBox);
        ScreenRect rect = kEmptyRect;
        for (r_Room* room : litRooms) {
            widenRect(rect, room->screenRect);
            if (!boxIsEmpty(room->litBox)) clipBox(room->litBox, currentLightBox);
        }
        data.computeScissor(&rect);
        const ScreenRect& r = data.scissorRect;
        if ((light.flags & Light::kCastsShadows) && !off(SceneParams::kNoShadows) && r.x0 < r.x1 && r.y0 < r.y1)
            shadowStage(light, data);
        // The lit boxes grow by merging and stay with the rooms, so they are emptied for the next
        // light, but only after shadowStage has read them.
        for (r_Room* room : litRooms) emptyBox(room->litBox);
    }
    litRooms.clear();
    staticScene->queueLightCalls(data);
    currentLight = nullptr;
    currentLightData = nullptr;
}

// Lists each room the walk reaches, even one the camera does not see, because its meshes can still
// throw shadows into visible rooms. Only visible rooms go on to collect lit groups and meshes.
bool World::lightCallback(void* user, v_Room* v, const float* planes, int32_t planeCount, const float*, int32_t) {
    auto& world = *static_cast<World*>(user);
    auto* room = static_cast<r_Room*>(v);
    world.litRooms.push_back(room);
    if (!room->visible) return true;
    r_LightData& data = *world.currentLightData;
    float box[6];
    if (!off(SceneParams::kNoStaticScene) &&
        world.staticScene->collectLightGroups(data, *room, planes, planeCount, box)) {
        world.found = true;
        float w[6];
        // collectLightGroups answers in room space, while litBox and regionBox are in world space.
        if (room->untransformed) std::memcpy(w, box, sizeof w);
        else boundsOfTransformedBox(w, box, room->forward());
        mergeBox(room->litBox, w);
        mergeBox(data.regionBox, w);
    }
    if (off(SceneParams::kNoMeshes)) return true;
    if (!off(SceneParams::kNoMapObjects))
        for (MeshInstance* mesh : room->mapObjects) world.lightMesh(*mesh, *room, planes, planeCount);
    for (MeshInstance* mesh : room->meshes) world.lightMesh(*mesh, *room, planes, planeCount);
    return true;
}

// Tests the mesh's world box against the light's six planes, then a room-space copy against the
// planes the walk passed for this room. The world box is kept for merging into litBox and
// regionBox.
void World::lightMesh(MeshInstance& mesh, r_Room& room, const float* planes, int32_t planeCount) {
    const int32_t level = mesh.getLightingLevel();
    if (mesh.flags[1] || level == 0 || level == 4 || !mesh.frameFlags[1] || mesh.attachedLight == currentLightData)
        return;
    const float* bounds = mesh.getViewBounds();
    Geometry* first = mesh.getSubMesh(0);
    if (!bounds || !first) return;
    const OrientedBox box = OrientedBox::fromTransformedBounds(bounds, first->forward);
    if (box.outsideAnyPlane(currentLightPlanes, 6)) return;
    OrientedBox local = box;
    if (!room.untransformed) local.transform(room.reverse());
    if (local.outsideAnyPlane(planes, planeCount)) return;
    found = true;
    float world[6];
    box.getBounds(world);
    mergeBox(room.litBox, world);
    mergeBox(currentLightData->regionBox, world);
    mesh.attachLight(currentLightData);
}

// Added records win over fixed ones for the same attachment; null means no light, no attachment or
// no record.
r_LightData* World::lightRecord(const Light* light) const {
    if (!light || !light->attachment) return nullptr;
    if (r_LightData* added = addedLightRecord(light->attachment)) return added;
    const auto at = fixedRecords_.find(light->attachment);
    return at == fixedRecords_.end() ? nullptr : at->second;
}

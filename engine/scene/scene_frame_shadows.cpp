// The shadow stage of a World light pass: which rooms can throw a shadow
// into what the light lights, the static casters' volumes there, and for
// each mesh in them whether and how its shadow volume is drawn: over the
// light's whole region, or cut to the rooms its shadow reaches and closed
// at a plane beyond them.
#include <algorithm>
#include <cstring>

#include "engine/render/shadow_region.h"
#include "engine/scene/geometry.h"
#include "engine/scene/light_data.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/mesh_shadow_volume.h"
#include "engine/scene/oriented_box.h"
#include "engine/scene/plane_transforms.h"
#include "engine/scene/r_room.h"
#include "engine/render/scene_params.h"
#include "engine/scene/ss_shadow_volume.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/transform.h"
#include "engine/scene/world.h"

namespace {

constexpr int kMaxShadowPlanes = 18;
constexpr int kMaxShadowPoints = 13;

bool off(uint32_t flag) { return (SceneParams::instance().flags & flag) != 0; }

// What the light lights in a room, in world space: the room's lit box,
// which holds the static groups and the meshes the light reached.
bool roomLitBox(void*, const SSScene&, const r_LightData&, const v_Room& room, float* box) {
    const auto& r = static_cast<const r_Room&>(room);
    if (boxIsEmpty(r.litBox)) return false;
    std::memcpy(box, r.litBox, sizeof r.litBox);
    return true;
}

// Entirely outside one of D's four scissor planes or the view's near plane.
bool cutOff(const OrientedBox& box, const float* fourPlanes) {
    return box.outsideAnyPlane(fourPlanes, 4) || box.outsideAnyPlane(renderView.cullPlanes[4], 1);
}

}  // namespace

void World::shadowStage(Light& light, r_LightData& data) {
    for (MeshInstance* mesh : visibleMeshes) mesh->attachedLight = nullptr;
    const float* p = light.position();
    for (r_Room* room : litRooms) {
        shadowsOfRoom(*room, data);
        for (RoomPortal& portal : room->portals) {
            if (portal.kind != RoomPortal::kOpen || !portal.target) continue;
            auto* target = static_cast<r_Room*>(portal.target);
            if (std::binary_search(litRooms.begin(), litRooms.end(), target) || target->mark == 1) continue;
            float local[3];
            if (room->untransformed) std::memcpy(local, p, sizeof local);
            else transformPoint(room->reverse(), p, local);
            const float* n = portal.plane;
            if (n[0] * local[0] + n[1] * local[1] + n[2] * local[2] + n[3] > 0) {
                target->mark = 1;
                shadowRooms.push_back(target);
            }
        }
    }
    for (r_Room* room : shadowRooms) {
        room->mark = r_Room::kUnmarked;
        shadowsOfRoom(*room, data);
    }
    shadowRooms.clear();
}

void World::shadowsOfRoom(r_Room& room, r_LightData& data) {
    if (!off(SceneParams::kNoStaticScene)) queueStaticShadowVolumes(*staticScene, data, room, roomLitBox, this);
    if (off(SceneParams::kNoMeshes)) return;
    if (!off(SceneParams::kNoMapObjects))
        for (MeshInstance* mesh : room.mapObjects)
            if (!mesh->flags[1] && mesh->flags[0] && mesh->attachedLight != &data) {
                mesh->attachedLight = &data;
                shadowDecision(*mesh, room, data);
            }
    for (MeshInstance* mesh : room.meshes)
        if (mesh->flags[0] && mesh->attachedLight != &data) shadowDecision(*mesh, room, data);
}

bool World::listForShadow(MeshInstance& mesh, r_LightData& data) {
    mesh.attachedLight = &data;
    if (mesh.frameFlags[0] || mesh.frameFlags[1]) return true;
    if (!mesh.prepareFrame(frameViewDepth())) return false;
    shadowOnlyMeshes.push_back(&mesh);
    mesh.frameFlags[0] = 1;
    return true;
}

void World::shadowDecision(MeshInstance& mesh, r_Room& room, r_LightData& data) {
    const Light& light = *data.light;
    const float* bounds = mesh.getViewBounds();
    Geometry* first = mesh.getSubMesh(0);
    if (!bounds || !first) return;
    if (!mesh.frameFlags[0] && !mesh.frameFlags[1] && room.geometry) {
        float pair[24];
        std::memcpy(pair, room.geometry->forward, sizeof room.geometry->forward);
        std::memcpy(pair + 12, room.geometry->reverse, sizeof room.geometry->reverse);
        mesh.updateTransforms(pair);
    }
    const OrientedBox box = OrientedBox::fromTransformedBounds(bounds, first->forward);
    float worldBox[6];
    box.getBounds(worldBox);
    if (!boxesOverlap(worldBox, currentLightBox)) return;

    const float* p = light.position();
    float local[3];
    transformPoint(first->reverse, p, local);
    bool inside = true;
    for (int k = 0; k < 3; ++k) inside = inside && local[k] >= bounds[k] && local[k] <= bounds[k + 3];
    // The light inside the mesh's bounds, or a shadow that cannot be
    // bounded: the volume over the light's whole region, closed at both
    // ends (the far cap always defined).
    auto plain = [&] {
        if (!listForShadow(mesh, data)) return;
        meshShadowPass(mesh, &data, nullptr, nullptr, !cutOff(box, data.scissorPlanes), true);
    };
    if (inside) {
        plain();
        return;
    }
    lightShadowBox(shadowBox, p, light.radius, worldBox);
    if (!boxesOverlap(shadowBox, data.regionBox)) return;

    float planes[4 * kMaxShadowPlanes];
    float points[3 * 2 * kMaxShadowPoints];
    int32_t planeCount = 0, silhouetteCount = 0, pointCount = 0;
    computeBoxShadowPlanes(planes, &planeCount, points, &silhouetteCount, &pointCount, bounds, local);
    if (planeCount <= 0) {
        plain();
        return;
    }
    transformPlaneList(first->forward, first->reverse, planes, planes, planeCount);
    emptyBox(shadowReach);
    shadowRect = kEmptyRect;
    found = false;
    staticScene->roomGraph->visitLightVolume(p, light.radius, planes, planeCount, shadowRegionCallback, this, &room);
    if (!found) return;
    clipBox(shadowReach, shadowBox);
    mergeBox(shadowReach, worldBox);
    shadowRect.x0 = std::max(shadowRect.x0, data.scissorRect.x0);
    shadowRect.y0 = std::max(shadowRect.y0, data.scissorRect.y0);
    shadowRect.x1 = std::min(shadowRect.x1, data.scissorRect.x1);
    shadowRect.y1 = std::min(shadowRect.y1, data.scissorRect.y1);

    float rectPlanes[16];
    renderView.rectPlanes(float(shadowRect.x0), float(shadowRect.x1), float(shadowRect.y1), float(shadowRect.y0),
                          rectPlanes);
    float clip[4];
    const int32_t choice = chooseLightClipPlane(clip, shadowReach, p, worldBox, rectPlanes);
    if (choice == 0) {
        plain();
        return;
    }
    // Every point to world space (the nearest corner, when it follows the
    // silhouette, too), then a copy of each silhouette point pushed away
    // from the light onto the clip plane.
    for (int32_t i = 0; i < pointCount; ++i) transformPoint(first->forward, points + 3 * i, points + 3 * i);
    const float dL = clip[0] * p[0] + clip[1] * p[1] + clip[2] * p[2] + clip[3];
    float* pushed = points + 3 * pointCount;
    for (int32_t i = 0; i < silhouetteCount; ++i) {
        const float* q = points + 3 * i;
        const float dP = clip[0] * q[0] + clip[1] * q[1] + clip[2] * q[2] + clip[3];
        const float s = dL != dP ? dL / (dL - dP) : 1.0f;
        for (int k = 0; k < 3; ++k) pushed[3 * i + k] = p[k] + (q[k] - p[k]) * s;
    }
    const int32_t all = pointCount + silhouetteCount;
    if (renderView.pointsOutside(points, all, rectPlanes) || renderView.pointsOutside(points, all, nullptr)) return;
    if (!listForShadow(mesh, data)) return;
    const bool farCap = choice == 1 && !renderView.pointsOutside(pushed, silhouetteCount, rectPlanes) &&
                        !renderView.pointsOutside(pushed, silhouetteCount, nullptr);
    meshShadowPass(mesh, &data, clip, &shadowRect, !cutOff(box, rectPlanes), farCap);
}

bool World::shadowRegionCallback(void* user, v_Room* v, const float*, int32_t, const float*, int32_t) {
    auto& world = *static_cast<World*>(user);
    auto* room = static_cast<r_Room*>(v);
    if (room->activeCount != 0 || boxIsEmpty(room->litBox) || !boxesOverlap(room->litBox, world.shadowBox))
        return true;
    OrientedBox local = OrientedBox::fromBounds(world.shadowBox);
    if (!room->untransformed) local.transform(room->reverse());
    if (room->isOutsideViewCones(local)) return true;
    world.found = true;
    mergeBox(world.shadowReach, room->litBox);
    if (room->screenRect.empty()) {
        world.shadowRect = kUnboundedRect;
    } else {
        world.shadowRect.x0 = std::min(world.shadowRect.x0, room->screenRect.x0);
        world.shadowRect.y0 = std::min(world.shadowRect.y0, room->screenRect.y0);
        world.shadowRect.x1 = std::max(world.shadowRect.x1, room->screenRect.x1);
        world.shadowRect.y1 = std::max(world.shadowRect.y1, room->screenRect.y1);
    }
    return true;
}

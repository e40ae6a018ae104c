/*
 * Decides for each caster of a room whether a light needs a shadow volume from it, and how tightly
 * that volume can be cut. queueStaticShadowVolumes rejects casters by box tests, then sends the
 * caster's shadow planes through the room graph, where receiverCallback gathers the lit boxes and
 * screen rectangles the shadow can reach. From these it picks a clip plane and the caps, and
 * queues an SSShadowVolume. When that volume is drawn, fill turns it into the record the render
 * kit takes. Caster boxes are in room space, while light, receivers and clip plane are in world
 * space.
 */
#include "engine/scene/ss_shadow_volume.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/render/render_kit.h"
#include "engine/render/shadow_region.h"
#include "engine/render/silhouette.h"
#include "engine/scene/geometry.h"
#include "engine/scene/light_data.h"
#include "engine/scene/oriented_box.h"
#include "engine/scene/plane_transforms.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/render_view.h"
#include "engine/scene/room.h"
#include "engine/scene/room_graph.h"
#include "engine/render/scene_params.h"
#include "engine/scene/shadow_volume_memory.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/transform.h"
#include "vorn2/runtime.h"

// The kit reads the caster's edges and faces as they are stored.
static_assert(sizeof(SSEdge) == sizeof(SilhouetteEdge));
// fill() casts the stored arrays to the kit's types, so equal sizes are not enough: the fields
// must also sit at the same offsets.
static_assert(offsetof(SSEdge, vertexB) == offsetof(SilhouetteEdge, b));
static_assert(offsetof(SSEdge, faceA) == offsetof(SilhouetteEdge, triangle0));
static_assert(offsetof(SSEdge, faceB) == offsetof(SilhouetteEdge, triangle1));
static_assert(sizeof(SSFace) == sizeof(ShadowPlaneGroup));
static_assert(offsetof(SSFace, firstRun) == offsetof(ShadowPlaneGroup, firstList));
static_assert(offsetof(SSFace, endRun) == offsetof(ShadowPlaneGroup, endList));

SSShadowVolume::SSShadowVolume(SSSubmesh* submesh, const SSCaster* caster, const float* transform,
                               const float* plane, const ScreenRect* rect, bool nearCap, bool farCap)
    : submesh_(submesh), caster_(caster), transform_(transform), rect_(rect ? *rect : kEmptyRect),
      nearCap_(nearCap), farCap_(farCap) {
    if (plane)
        std::memcpy(plane_, plane, sizeof plane_);
    else
        plane_[0] = kNoPlane, plane_[1] = plane_[2] = plane_[3] = 0.0f;
    // screenRect() looks at x0 alone to tell that there is no rectangle, so the marker is written
    // whatever kEmptyRect holds.
    if (!rect) rect_.x0 = 32767;
}

bool SSShadowVolume::fill(RenderShadowParams& p, r_LightData* light) const {
    const ShaderCallList& calls = submesh_->shadowCalls;
    // The index test comes first: with an empty list it already fails, so records[0] is not read.
    if (caster_->shadowCall >= uint32_t(calls.callCount) || calls.records[0].positionOffset < 0) return false;
    const ShaderCallRecord& record = calls.records[caster_->shadowCall];
    p = RenderShadowParams();
    p.nearCap = nearCap_;
    p.farCap = farCap_;
    p.extruded = 1;
    p.light = light ? light->light : nullptr;
    p.transform = transform_;
    // The plane and the rectangle below are passed as pointers into this volume, so it has to
    // outlive the use of the record.
    p.clipPlane = clipPlane();
    p.screenRect = screenRect() ? &rect_.x0 : nullptr;
    // This field receives the record's vertex count, not a length in world units.
    p.extrusionDistance = int32_t(record.vertexCount);
    p.vertexBuffer = calls.buffer;
    p.positionOffset = uint32_t(calls.records[0].positionOffset);
    p.firstVertex = int32_t(caster_->firstVertex);
    p.endVertex = int32_t(caster_->vertexEnd);
    p.indexListCount = record.runs;
    p.indexLists = record.runStarts;
    p.indexCounts = reinterpret_cast<const int32_t*>(record.runLengths);
    p.primitiveKind = int32_t(record.primitiveMode & 0xF);
    p.edgeCount = caster_->edgeCount;
    p.edges = reinterpret_cast<const SilhouetteEdge*>(caster_->edges);
    p.triangleCount = caster_->faceCount;
    p.planeGroups = reinterpret_cast<const ShadowPlaneGroup*>(caster_->faces);
    return true;
}

void SSShadowVolume::draw(r_LightData* light) {
    RenderShadowParams p;
    if (renderKit && fill(p, light)) renderKit->drawShadowVolume(&p);
}

// An axis on which the box lies wholly to one side of the light is cut at the box's face nearest
// the light, so the result still covers the caster. With the light at 0 and radius 10, a box from
// 3 to 5 gives 3 to 10, one from -5 to -3 gives -10 to -3, and one from -1 to 5 leaves -10 to 10.
// The box must overlap the light's cube, or a range can come out inverted.
void lightShadowBox(float* out, const float* light, float radius, const float* box) {
    for (int k = 0; k < 3; ++k) {
        out[k] = light[k] - radius;
        out[k + 3] = light[k] + radius;
        if (box[k] > light[k])
            out[k] = box[k];
        else if (box[k + 3] < light[k])
            out[k + 3] = box[k + 3];
    }
}

namespace {

// These size the stack arrays in queueStaticShadowVolumes. computeBoxShadowPlanes is told no
// capacity, so they must not be smaller than what it can write.
constexpr int kMaxShadowPlanes = 18;
constexpr int kMaxShadowPoints = 13;

// The comparison is strict: boxes that merely touch do not overlap, and neither does a box made by
// setEmpty.
bool overlaps(const float* a, const float* b) {
    for (int k = 0; k < 3; ++k)
        if (!(a[k] < b[k + 3] && b[k] < a[k + 3])) return false;
    return true;
}

void widen(float* box, const float* by) {
    for (int k = 0; k < 3; ++k) {
        box[k] = std::min(box[k], by[k]);
        box[k + 3] = std::max(box[k + 3], by[k + 3]);
    }
}

bool emptyBox(const float* box) { return box[0] > box[3] || box[1] > box[4] || box[2] > box[5]; }

// The inverted extremes make emptyBox true and let the first widen take over the other box
// unchanged.
void setEmpty(float* box) {
    for (int k = 0; k < 3; ++k) box[k] = 3.37e38f, box[k + 3] = -3.37e38f;
}

// The world box of a submesh-space box.
void worldBounds(const v_Room& room, const float* local, float* out) {
    if (room.untransformed || !room.geometry) {
        std::memcpy(out, local, 6 * sizeof(float));
        return;
    }
    // For a turned room these are the axis-aligned bounds of the turned box, which can be larger
    // than the box itself.
    OrientedBox::fromTransformedBounds(local, room.geometry->forward).getBounds(out);
}

// One caster's receiver query: what the traversal found so far.
struct ReceiverQuery {
    // queueStaticShadowVolumes initialises this struct by position, so the field order matters
    // there. The receiver box and rectangle start out empty and grow with each room that counts.
    const SSScene* scene;
    const r_LightData* light;
    RoomLitBox litBox;
    void* user;
    float shadowBox[6];
    float receiverBox[6];
    ScreenRect receiverRect;
    bool found;
};

bool receiverCallback(void* user, v_Room* room, const float*, int32_t, const float*, int32_t) {
    auto& q = *static_cast<ReceiverQuery*>(user);
    if (!room || room->activeCount != 0) return true;
    float lit[6];
    if (!q.litBox(q.user, *q.scene, *q.light, *room, lit) || emptyBox(lit) || !overlaps(lit, q.shadowBox))
        return true;
    // The view cone test works in the room's space, so the world shadow box is brought back
    // through the room's reverse transform.
    const OrientedBox local = room->untransformed || !room->geometry
                                  ? OrientedBox::fromBounds(q.shadowBox)
                                  : OrientedBox::fromTransformedBounds(q.shadowBox, room->geometry->reverse);
    if (room->isOutsideViewCones(local)) return true;
    q.found = true;
    widen(q.receiverBox, lit);
    const SSSubmesh* rec = room->submesh >= 0 && size_t(room->submesh) < q.scene->submeshes.size()
                               ? q.scene->submeshes[size_t(room->submesh)].get()
                               : nullptr;
    const ScreenRect r = rec ? rec->screenRect : kEmptyRect;
    ScreenRect& out = q.receiverRect;
    // A room without a usable rectangle gives no bound on the screen, so the union becomes
    // unbounded; the light's scissor rectangle still limits it afterwards.
    if (r.empty()) {
        out = kUnboundedRect;
    } else {
        out.x0 = std::min(out.x0, r.x0), out.y0 = std::min(out.y0, r.y0);
        out.x1 = std::max(out.x1, r.x1), out.y1 = std::max(out.y1, r.y1);
    }
    return true;
}

// Whether the box lies wholly outside one of the four planes or outside
// the view's near plane.
bool boxCulled(const float* box, const float* fourPlanes) {
    const OrientedBox b = OrientedBox::fromBounds(box);
    return b.outsideAnyPlane(fourPlanes, 4) || b.outsideAnyPlane(renderView.cullPlanes[4], 1);
}

bool queueVolume(r_LightData& light, SSSubmesh* rec, const SSCaster& c, const float* transform, const float* plane,
                 const ScreenRect* rect, bool nearCap, bool farCap) {
    // The volume keeps the caster and the transform as pointers, so the caster list and the room's
    // geometry must stay in place until the queue has been drawn.
    auto* volume = newFrameVolume<SSShadowVolume>(rec, &c, transform, plane, rect, nearCap, farCap);
    if (!volume) {
        slog("^1Static shadow volume left out: the frame's memory is used up");
        return false;
    }
    renderqueue::queueShadowVolume(volume, &light);
    return true;
}

}  // namespace

bool staticLitBox(void*, const SSScene& scene, const r_LightData& light, const v_Room& room, float* box) {
    if (!scene.roomGraph) return false;
    // The light's groups are keyed by the room's position in visibleRooms, so they match only the
    // list they were collected with. A room outside that list counts as unlit, and box is left
    // untouched on a false return.
    const auto& visible = scene.roomGraph->visibleRooms;
    const auto at = std::find(visible.begin(), visible.end(), &room);
    if (at == visible.end()) return false;
    const auto groups = light.roomGroups.find(int32_t(at - visible.begin()));
    if (groups == light.roomGroups.end() || groups->second.empty()) return false;
    setEmpty(box);
    for (const SSGroup* g : groups->second) {
        float world[6];
        worldBounds(room, g->box, world);
        widen(box, world);
    }
    return true;
}

int32_t queueStaticShadowVolumes(SSScene& scene, r_LightData& light, v_Room& room, RoomLitBox litBox, void* user) {
    const uint32_t switches = SceneParams::instance().flags;
    if (switches & (SceneParams::kNoShadows | SceneParams::kNoStaticScene)) return 0;
    if (!light.light || !scene.roomGraph || room.submesh < 0 || size_t(room.submesh) >= scene.submeshes.size())
        return 0;
    SSSubmesh* rec = scene.submeshes[size_t(room.submesh)].get();
    if (!rec) return 0;
    const bool moved = !room.untransformed && room.geometry;
    const float* forward = moved ? room.geometry->forward : nullptr;
    const float* reverse = moved ? room.geometry->reverse : nullptr;
    const float* position = light.light->position();
    const float radius = light.light->radius;
    // The light in the room's space, where the caster boxes are stored; the untransformed position
    // serves when the room has not been moved.
    float local[3];
    if (moved)
        transformPoint(reverse, position, local);
    else
        std::memcpy(local, position, sizeof local);
    float lightBox[6];
    for (int k = 0; k < 3; ++k) lightBox[k] = position[k] - radius, lightBox[k + 3] = position[k] + radius;

    int32_t queued = 0;
    for (const SSCaster& c : rec->casters.casters) {
        float W[6];
        worldBounds(room, c.box, W);
        if (!overlaps(W, lightBox)) continue;
        // The fallback volume has no clip plane or rectangle and always a far cap. Its near cap is
        // dropped when the caster's box is outside the light's scissor planes or the near plane.
        auto plain = [&] {
            const bool nearCap = !boxCulled(W, light.scissorPlanes);
            queued += queueVolume(light, rec, c, forward, nullptr, nullptr, nearCap, true);
        };
        // Tested against the room-space box, because the world bounds of a turned box can hold a
        // light that is outside the box. A light exactly on a face counts as inside.
        bool inside = true;
        for (int k = 0; k < 3; ++k) inside = inside && c.box[k] <= local[k] && local[k] <= c.box[k + 3];
        if (inside) {
            plain();
            continue;
        }
        ReceiverQuery q{&scene, &light, litBox, user, {}, {}, kEmptyRect, false};
        lightShadowBox(q.shadowBox, position, radius, W);
        if (!overlaps(q.shadowBox, light.regionBox)) continue;
        float planes[4 * kMaxShadowPlanes];
        // Room for the silhouette points pushed onto the clip plane.
        float points[3 * 2 * kMaxShadowPoints];
        int32_t planeCount = 0, silhouetteCount = 0, pointCount = 0;
        computeBoxShadowPlanes(planes, &planeCount, points, &silhouetteCount, &pointCount, c.box, local);
        if (planeCount <= 0) {
            plain();
            continue;
        }
        // The planes were computed in room space, but the traversal runs in world space. The
        // points stay in room space until a clip plane has been found.
        if (moved) transformPlaneList(forward, reverse, planes, planes, planeCount);
        setEmpty(q.receiverBox);
        scene.roomGraph->visitLightVolume(position, radius, planes, planeCount, receiverCallback, &q, &room);
        if (!q.found) continue;
        // Lit boxes were added whole, so their union is cut to the shadow's reach: receivers from
        // 2 to 30 with a shadow box from 3 to 10 leave 3 to 10.
        for (int k = 0; k < 3; ++k) {
            q.receiverBox[k + 3] = std::min(q.receiverBox[k + 3], q.shadowBox[k + 3]);
            q.receiverBox[k] = std::max(q.receiverBox[k], q.shadowBox[k]);
            if (q.receiverBox[k + 3] < q.receiverBox[k]) q.receiverBox[k + 3] = q.receiverBox[k];
        }
        // Done after the cut, which could have removed a part of the caster beyond the light's
        // radius.
        widen(q.receiverBox, W);
        ScreenRect& r = q.receiverRect;
        const ScreenRect& s = light.scissorRect;
        r.x0 = std::max(r.x0, s.x0), r.y0 = std::max(r.y0, s.y0);
        r.x1 = std::min(r.x1, s.x1), r.y1 = std::min(r.y1, s.y1);
        // Rectangles that do not meet collapse to zero size instead of turning inside out: x0 = 50
        // with x1 = 40 becomes 50 to 50.
        if (r.x1 < r.x0) r.x1 = r.x0;
        if (r.y1 < r.y0) r.y1 = r.y0;
        float P4[16];
        renderView.rectPlanes(float(r.x0), float(r.x1), float(r.y1), float(r.y0), P4);
        float plane[4];
        const int32_t k = chooseLightClipPlane(plane, q.receiverBox, position, W, P4);
        if (k == 0) {
            plain();
            continue;
        }
        // The clamps keep the pushed points inside the array: with 13 points, 6 of them silhouette
        // points, the copies fill slots 13 to 18 of 26.
        const int32_t total = std::min(pointCount, kMaxShadowPoints);
        const int32_t silhouette = std::min(silhouetteCount, total);
        if (moved)
            for (int32_t i = 0; i < total; ++i) transformPoint(forward, points + 3 * i, points + 3 * i);
        // dL and dP are the plane's values at the light and at the point, and s scales the ray
        // between them to where the value is zero. With dL = 10 and dP = 6, s = 10 / 4 = 2.5, and
        // 10 + 2.5 * (6 - 10) = 0. A quotient that overflows leaves the point in place.
        const float dL = plane[0] * position[0] + plane[1] * position[1] + plane[2] * position[2] + plane[3];
        for (int32_t i = 0; i < silhouette; ++i) {
            const float* p = points + 3 * i;
            float* out = points + 3 * (total + i);
            const float dP = plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
            // A point level with the light along the plane stays where it is.
            const float s = dL != dP ? dL / (dL - dP) : 1.0f;
            for (int a = 0; a < 3; ++a) out[a] = position[a] + (p[a] - position[a]) * (std::isfinite(s) ? s : 1.0f);
        }
        // Tests the caster's points and their images on the plane together, since a caster off the
        // screen can still throw its shadow into the rectangle.
        if (renderView.pointsOutside(points, total + silhouette, P4)) continue;
        // The far cap is kept only for result 1, and only if the silhouette's image on the plane
        // may show in the rectangle.
        const bool farCap = k == 1 && !renderView.pointsOutside(points + 3 * total, silhouette, P4);
        const bool nearCap = !boxCulled(W, P4);
        // plane and r are locals of this loop; the volume's constructor copies both, so they may
        // go out of scope before the draw.
        queued += queueVolume(light, rec, c, forward, plane, &r, nearCap, farCap);
    }
    return queued;
}

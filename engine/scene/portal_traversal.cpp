// The portal traversals of a room graph.
#include "engine/scene/portal_traversal.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/geometry.h"
#include "engine/scene/oriented_box.h"
#include "engine/scene/plane_transforms.h"
#include "engine/scene/polygon.h"
#include "engine/scene/room.h"
#include "engine/scene/room_graph.h"
#include "engine/scene/transform.h"
#include "vorn2/runtime.h"

// Cuts the polygon by one plane after another and keeps the side where the plane's value is
// negative or 0. Each cut is built in scratch and swapped into poly. After false, poly may hold a
// partly cut polygon and is not to be used.
bool clipPolygon(std::vector<float>& poly, std::vector<float>& scratch, const float* planes, int32_t count,
                 int32_t maxVertices) {
    for (int32_t k = 0; k < count; ++k) {
        const float* q = planes + 4 * k;
        const size_t n = poly.size() / 3;
        if (n == 0) return false;
        float low = 0.0f, high = 0.0f;
        for (size_t i = 0; i < n; ++i) {
            const float d = q[0] * poly[3 * i] + q[1] * poly[3 * i + 1] + q[2] * poly[3 * i + 2] + q[3];
            low = i == 0 ? d : std::min(low, d);
            high = i == 0 ? d : std::max(high, d);
        }
        // A polygon wholly on or outside the plane is gone, even if it touches it; one strictly
        // inside needs no cut and is not copied.
        if (low >= 0.0f) return false;
        if (high < 0.0f) continue;
        scratch.clear();
        const float* p = &poly[3 * (n - 1)];
        float dp = q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3];
        for (size_t i = 0; i < n; ++i) {
            const float* c = &poly[3 * i];
            const float dc = q[0] * c[0] + q[1] * c[1] + q[2] * c[2] + q[3];
            // Both signs are strict, so a vertex lying on the plane makes no crossing point and is
            // added once, by the test below.
            if ((dp < 0.0f && dc > 0.0f) || (dp > 0.0f && dc < 0.0f)) {
                // With dp = -1 and dc = 3, t is 0.25: the crossing lies a quarter of the way from
                // p to c.
                const float t = dp / (dp - dc);
                for (int a = 0; a < 3; ++a) scratch.push_back((1.0f - t) * p[a] + t * c[a]);
            }
            if (dc <= 0.0f)
                for (int a = 0; a < 3; ++a) scratch.push_back(c[a]);
            p = c;
            dp = dc;
        }
        // A polygon that is not convex can grow with each cut.
        if (int64_t(scratch.size() / 3) > maxVertices) return false;
        poly.swap(scratch);
    }
    return !poly.empty();
}

// Appends a plane through the eye and each polygon edge, negative inside when the polygon's normal
// points away from the eye. From the origin, the edge (-1,-1,1) to (1,-1,1) gives about (0, -0.71,
// -0.71, 0), and the view's middle (0,0,1) lies at -0.71.
void edgePlanes(const float* polygon, int32_t count, const float* eye, std::vector<float>& out) {
    if (count < 1) return;
    const float* last = polygon + 3 * (count - 1);
    float a[3] = {last[0] - eye[0], last[1] - eye[1], last[2] - eye[2]};
    for (int32_t i = 0; i < count; ++i) {
        const float* v = polygon + 3 * i;
        const float b[3] = {v[0] - eye[0], v[1] - eye[1], v[2] - eye[2]};
        float n[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // An edge in line with the eye spans no plane and is left out, which can widen the view
        // but cuts nothing from it.
        if (length > 0.0f) {
            for (float& x : n) x /= length;
            out.insert(out.end(), {n[0], n[1], n[2], -(n[0] * eye[0] + n[1] * eye[1] + n[2] * eye[2])});
        }
        for (int k = 0; k < 3; ++k) a[k] = b[k];
    }
}

namespace {

// Walks the rooms depth first. Planes and eye are held in the space of the room being visited, and
// each depth has its own Level of buffers, so a deeper room does not overwrite what its callers
// still use.
class Traversal {
public:
    Traversal(v_RoomGraph& graph, int mode, const float* eye, const float* globals, int32_t globalCount,
              RoomVisitCallback callback, void* user)
        : work_(graph.traversal), mode_(mode), globals_(globals), globalCount_(globalCount),
          callback_(callback), user_(user) {
        for (int i = 0; i < 3; ++i) eye_[i] = eye[i];
        // The levels are sized before the walk because enter keeps references into the vector
        // across its recursion; growing it midway would leave them dangling.
        if (work_.levels.size() < size_t(TraversalWork::kMaxPathRooms) + 1)
            work_.levels.resize(size_t(TraversalWork::kMaxPathRooms) + 1);
    }

    // The planes must already be in the start room's space; the global planes and the eye are
    // given in world space.
    void start(v_Room* room, const float* planes, int32_t planeCount) {
        RoomVisitFrame f;
        f.room = room;
        f.planes = planes;
        f.planeCount = planeCount;
        localEye(*room, f.localEye);
        enter(f);
    }

private:
    void localEye(const v_Room& room, float* out) const {
        if (room.untransformed)
            for (int i = 0; i < 3; ++i) out[i] = eye_[i];
        else
            transformPoint(room.reverse(), eye_, out);
    }

    // Paths through a dense graph can multiply, so rooms entered and portals tested are both
    // limited over the whole traversal. The message appears once, though the test keeps failing
    // while the recursion unwinds.
    bool budget() {
        if (entries_ < TraversalWork::kMaxEntries && portalTests_ < TraversalWork::kMaxPortalTests) return true;
        if (!warned_)
            slog("^1v_RoomGraph: a traversal reached %d rooms through %d portals; the rest of it is skipped", entries_,
                 portalTests_);
        warned_ = true;
        return false;
    }

    void enter(RoomVisitFrame& f) {
        if (!budget()) return;
        // A callback that returns false shuts out this room and what lies behind it on this path.
        // Nothing has been counted or marked yet, so nothing has to be undone.
        if (callback_ && !callback_(user_, f.room, f.planes, f.planeCount, f.polygon, f.polygonCount)) return;
        ++entries_;
        v_Room& r = *f.room;
        // activeCount is raised while the room is on the current path, and depth keeps the deepest
        // level at which it was reached. A room can be entered several times through different
        // portals.
        ++r.activeCount;
        r.depth = int16_t(std::max<int>(r.depth, depth_));
        TraversalWork::Level& level = work_.levels[size_t(depth_)];
        ++depth_;
        r.visit(f, mode_);
        // Portals are clipped in room space, so the global planes are converted once per entry; an
        // untransformed room can use the world-space array as it is.
        if (r.untransformed || globalCount_ == 0) {
            f.localGlobals = globals_;
        } else {
            level.globals.resize(size_t(4 * globalCount_));
            transformPlanes(r.forward(), r.reverse(), globals_, level.globals.data(), globalCount_);
            f.localGlobals = level.globals.data();
        }
        if (depth_ < TraversalWork::kMaxPathRooms) {
            for (RoomPortal& p : r.portals) {
                if (!budget()) break;
                ++portalTests_;
                // A portal already on the current path is not taken again, which ends cycles in
                // the graph. It still counts as a test.
                if (p.active) continue;
                f.portal = &p;
                switch (p.kind) {
                case RoomPortal::kOpen:
                    // An open portal is crossed when the eye is on or behind its plane, which is
                    // also the side from which edgePlanes yields planes that are negative inside.
                    if (p.target && distanceToPlane(p, f.localEye) <= 0.0f) crossOpen(f, p, level);
                    break;
                case RoomPortal::kReturn:
                    // Return portals need mode 2 exactly. An attached portal switches 2 to 3, so
                    // none is followed beyond it until enterThrough restores the mode.
                    if (p.target && mode_ == 2) carry(f, p, level, mode_);
                    break;
                case RoomPortal::kAttached:
                    if (p.target) carry(f, p, level, mode_ == 2 ? 3 : mode_);
                    break;
                case RoomPortal::kSky:
                    if (mode_ == 0 && callback_) reportSky(f, p, level);
                    break;
                default:
                    break;
                }
            }
        } else if (!deepWarned_) {
            slog("^1v_RoomGraph: a traversal path reached %d rooms; it goes no deeper", TraversalWork::kMaxPathRooms);
            deepWarned_ = true;
        }
        f.portal = nullptr;
        --depth_;
        --r.activeCount;
    }

    static float distanceToPlane(const RoomPortal& p, const float* x) {
        return p.plane[0] * x[0] + p.plane[1] * x[1] + p.plane[2] * x[2] + p.plane[3];
    }

    // The portal's polygon clipped by the frame's global and view planes
    // into level.polygon; false when nothing is left.
    bool clipPortal(const RoomVisitFrame& f, const RoomPortal& p, TraversalWork::Level& level) {
        if (p.vertexCount() > TraversalWork::kMaxPolygon) return false;
        // Clipping changes the vertices, so it works on a copy. The level's buffer is reused from
        // portal to portal, each one finished before the next begins.
        level.polygon.assign(p.vertices.begin(), p.vertices.end());
        const int32_t cap = TraversalWork::kMaxPolygon;
        return clipPolygon(level.polygon, level.scratch, f.localGlobals, globalCount_, cap) &&
               clipPolygon(level.polygon, level.scratch, f.planes, f.planeCount, cap);
    }

    void crossOpen(RoomVisitFrame& f, RoomPortal& p, TraversalWork::Level& level) {
        if (!clipPortal(f, p, level)) return;
        v_Room& t = *p.target;
        // Two untransformed rooms share world coordinates; otherwise the vertices go from this
        // room to world space and on into the target's.
        if (!(f.room->untransformed && t.untransformed)) {
            float m[12];
            composeTransforms(t.reverse(), f.room->forward(), m);
            moveVertices(level.polygon, m);
        }
        RoomVisitFrame child;
        child.room = &t;
        localEye(t, child.localEye);
        const int32_t n = int32_t(level.polygon.size() / 3);
        level.planes.clear();
        edgePlanes(level.polygon.data(), n, child.localEye, level.planes);
        float plane[4];
        if (polygonPlane(plane, level.polygon.data(), n))
            level.planes.insert(level.planes.end(), {-plane[0], -plane[1], -plane[2], -plane[3]});
        enterThrough(child, p, level, n, mode_);
    }

    // Hands the current view on without narrowing it to the portal's shape. An attached room must
    // first have its box, brought into this room's space by m1, pass the view and global planes; a
    // return portal skips that test.
    void carry(RoomVisitFrame& f, RoomPortal& p, TraversalWork::Level& level, int mode) {
        v_Room& t = *p.target;
        float m1[12], m2[12];
        if (p.kind == RoomPortal::kAttached) {
            composeTransforms(f.room->reverse(), t.forward(), m1);
            const OrientedBox box = OrientedBox::fromTransformedBounds(t.box, m1);
            if (box.outsideAnyPlane(f.planes, f.planeCount) || box.outsideAnyPlane(f.localGlobals, globalCount_))
                return;
            invertRigidTransform(m1, m2);
        } else {
            composeTransforms(t.reverse(), f.room->forward(), m2);
        }
        // f.polygon belongs to the level above, so filling this level's buffer does not overwrite
        // its source. In the start room it is empty.
        level.polygon.assign(f.polygon, f.polygon + 3 * f.polygonCount);
        moveVertices(level.polygon, m2);
        RoomVisitFrame child;
        child.room = &t;
        localEye(t, child.localEye);
        level.planes.clear();
        if (p.kind == RoomPortal::kAttached && f.polygonCount == 0 && f.planeCount > 0) {
            // Seen from the start room there is no portal polygon to cut the
            // view down to: the attached room takes the start's own view, so
            // that what moves in the camera's room is seen there.
            level.planes.resize(size_t(4 * f.planeCount));
            transformPlanes(m1, m2, f.planes, level.planes.data(), f.planeCount);
        } else {
            // Without a polygon this adds no planes, and the child is then bounded by the global
            // planes alone.
            edgePlanes(level.polygon.data(), f.polygonCount, child.localEye, level.planes);
        }
        enterThrough(child, p, level, f.polygonCount, mode);
    }

    // Sets the mode and the portal's mark for the length of the child's visit and puts both back
    // afterwards. The child points into this level's buffers, which have to stay unchanged until
    // enter returns.
    void enterThrough(RoomVisitFrame& child, RoomPortal& p, TraversalWork::Level& level, int32_t polygonCount,
                      int mode) {
        child.polygon = polygonCount > 0 ? level.polygon.data() : nullptr;
        child.polygonCount = polygonCount;
        child.planes = level.planes.empty() ? nullptr : level.planes.data();
        child.planeCount = int32_t(level.planes.size() / 4);
        const int outer = mode_;
        mode_ = mode;
        p.active = 1;
        enter(child);
        p.active = 0;
        mode_ = outer;
    }

    // Reports the visible part of a sky portal with a null room and vertices relative to the eye
    // in world axes: eye (10,0,0) and vertex (12,0,5) give (2,0,5). The callback's answer is
    // ignored.
    void reportSky(const RoomVisitFrame& f, const RoomPortal& p, TraversalWork::Level& level) {
        if (!clipPortal(f, p, level)) return;
        const size_t n = level.polygon.size() / 3;
        for (size_t i = 0; i < n; ++i) {
            float* v = &level.polygon[3 * i];
            if (!f.room->untransformed) transformPoint(f.room->forward(), v, v);
            for (int a = 0; a < 3; ++a) v[a] -= eye_[a];
        }
        callback_(user_, nullptr, nullptr, 0, level.polygon.data(), int32_t(n));
    }

    static void moveVertices(std::vector<float>& poly, const float* m) {
        for (size_t i = 0; i + 2 < poly.size(); i += 3) transformPoint(m, &poly[i], &poly[i]);
    }

    TraversalWork& work_;
    int mode_;
    float eye_[3];
    const float* globals_;
    int32_t globalCount_;
    RoomVisitCallback callback_;
    void* user_;
    int depth_ = 0;
    int entries_ = 0;
    int portalTests_ = 0;
    bool warned_ = false;
    bool deepWarned_ = false;
};

// One traversal at a time per graph: a callback that starts another on the
// same graph would share its work memory.
class Running {
public:
    explicit Running(v_RoomGraph& g) : work_(g.traversal), ok_(!g.traversal.running) {
        if (ok_)
            work_.running = true;
        else
            slog("^1v_RoomGraph: a traversal started inside another on the same graph is refused");
    }
    ~Running() {
        // Only the object that took the flag clears it; a refused inner traversal would otherwise
        // release the outer one's work memory.
        if (ok_) work_.running = false;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    bool ok() const { return ok_; }

private:
    TraversalWork& work_;
    bool ok_;
};

// The normals point outwards, so inside is negative: with a minimum x of 2, the first plane gives
// -3 at x = 5 and 1 at x = 1.
void boxPlanes(const float* b, float* out) {
    const float planes[24] = {-1, 0, 0, b[0],  1, 0, 0, -b[3], 0, -1, 0, b[1],
                              0,  1, 0, -b[4], 0, 0, -1, b[2], 0, 0,  1, -b[5]};
    for (int i = 0; i < 24; ++i) out[i] = planes[i];
}

}  // namespace

void v_RoomGraph::visitFromCamera(const float* eye, const float* frustum, RoomVisitCallback callback, void* user) {
    Running running(*this);
    if (!running.ok()) return;
    clearVisits();
    if (rooms.empty()) return;
    v_Room* start = locateRoom(eye);
    // An eye outside all rooms continues from the last camera room, or from the first room when
    // there is none.
    if (!start) start = lastCameraRoom ? lastCameraRoom : rooms[0];
    currentRoom = lastCameraRoom = start;
    traversal.startPlanes.assign(frustum, frustum + 24);
    float* planes = traversal.startPlanes.data();
    // The fifth plane's distance is replaced so that it passes through the eye. This is done on
    // the copy and before the planes move into the start room's space, since the eye is in world
    // space.
    planes[19] = -(planes[16] * eye[0] + planes[17] * eye[1] + planes[18] * eye[2]);
    if (!start->untransformed) transformPlanes(start->forward(), start->reverse(), planes, planes, 6);
    Traversal(*this, 0, eye, nullptr, 0, callback, user).start(start, planes, 6);
}

void v_RoomGraph::visitFromLight(const float* position, const float* bounds, RoomVisitCallback callback,
                                 void* user) {
    Running running(*this);
    if (!running.ok()) return;
    // Earlier visits are cleared before the room is looked up, so a light outside the rooms leaves
    // an empty result, not the previous one.
    clearVisits();
    v_Room* start = locateRoom(position);
    if (!start) return;
    Traversal(*this, 0, position, bounds, 6, callback, user).start(start, nullptr, 0);
}

// Runs in mode 1 and leaves the marks of earlier visits in place, unlike visitFromLight. The room
// is looked up only when the caller gives none.
void v_RoomGraph::queryFromLight(const float* position, const float* bounds, RoomVisitCallback callback, void* user,
                                 v_Room* start) {
    Running running(*this);
    if (!running.ok()) return;
    if (!start) start = locateRoom(position);
    if (!start) return;
    Traversal(*this, 1, position, bounds, 6, callback, user).start(start, nullptr, 0);
}

void v_RoomGraph::visitBox(const float* localBox, const float* forward, const float* reverse,
                           const int32_t* startIndex, const float* centre, RoomVisitCallback callback, void* user) {
    Running running(*this);
    if (!running.ok()) return;
    clearVisits();
    float eye[3];
    if (centre) {
        for (int i = 0; i < 3; ++i) eye[i] = centre[i];
    } else {
        const float middle[3] = {(localBox[0] + localBox[3]) * 0.5f, (localBox[1] + localBox[4]) * 0.5f,
                                 (localBox[2] + localBox[5]) * 0.5f};
        transformPoint(forward, middle, eye);
    }
    v_Room* start = nullptr;
    if (startIndex) {
        // A start index outside the room list ends the call with the visits already cleared.
        if (*startIndex < 0 || *startIndex >= numRooms()) return;
        start = rooms[size_t(*startIndex)];
    } else {
        start = locateRoom(eye);
    }
    if (!start) return;
    float planes[24];
    boxPlanes(localBox, planes);
    // The box's planes are made in its own space and carried to world space in place, because a
    // traversal expects its global planes there.
    transformPlaneList(forward, reverse, planes, planes, 6);
    Traversal(*this, 0, eye, planes, 6, callback, user).start(start, nullptr, 0);
}

// Mode 2 lets this traversal follow return portals. It does not clear earlier visits, and without
// a start room it does nothing.
void v_RoomGraph::visitLightVolume(const float* position, float radius, const float* viewPlanes, int32_t viewCount,
                                   RoomVisitCallback callback, void* user, v_Room* start) {
    Running running(*this);
    if (!running.ok() || !start) return;
    if (viewCount < 0 || (viewCount > 0 && !viewPlanes)) {
        slog("^1v_RoomGraph: a light volume with %d view planes is refused", viewCount);
        return;
    }
    // The cube around the light bounds the walk in world space: radius 5 at x = 10 spans x from 5
    // to 15.
    const float cube[6] = {position[0] - radius, position[1] - radius, position[2] - radius,
                           position[0] + radius, position[1] + radius, position[2] + radius};
    float globals[24];
    boxPlanes(cube, globals);
    traversal.startPlanes.assign(viewPlanes, viewPlanes + 4 * viewCount);
    float* planes = traversal.startPlanes.data();
    // The view planes were copied so that they can be converted in place without changing the
    // caller's array.
    if (!start->untransformed) transformPlanes(start->forward(), start->reverse(), planes, planes, viewCount);
    Traversal(*this, 2, position, globals, 6, callback, user).start(start, viewCount > 0 ? planes : nullptr,
                                                                    viewCount);
}

void v_RoomGraph::collectRoomsTouchingBox(std::vector<v_Room*>& out, const OrientedBox& box) const {
    out.clear();
    for (v_Room* r : visibleRooms) {
        // A fresh copy per room is needed because transform changes the box in place, and the
        // rooms have different spaces.
        OrientedBox local = box;
        local.transform(r->reverse());
        if (local.separatedFromBounds(r->box)) continue;
        const BSP_Tree* t = r->tree();
        // A room without a tree is accepted on the box test alone; with one, the tree has the
        // final say.
        if (!t || t->overlaps(local)) out.push_back(r);
    }
}

/*
 * Loads the level's collision maps and answers ray, contact and point queries against them and
 * against the moving bounds. load fills records_ and index_ together, and the index turns a
 * sub-mesh number into a record whose map may be null. A ray is narrowed in stages: the room graph
 * gives a first hit point, the hit meshes in the crossed hulls may bring it nearer, and then the
 * broad phase's bounds may do so again. Each stage compares with the hit point left by the one
 * before, so their order matters. The bound and material of a level hit are looked up last, once
 * the nearest hit is settled.
 */
#include "tvx/scene/scene_collision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tvx/scene/bound_owner.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_bound.h"
#include "vorn2/runtime.h"

// The room graph may be null, and is not released by this class.
qx_ScenePS::qx_ScenePS(v_RoomGraphRef* roomGraph) : roomGraph_(roomGraph) {}

qx_ScenePS::~qx_ScenePS() {
    while (memberCount() > 0) remove(member(memberCount() - 1));
    releaseRecords();
}

// index_ holds positions in records_, so the two are emptied together.
void qx_ScenePS::releaseRecords() {
    for (MapRecord& r : records_)
        if (r.map) r.map->deref();
    records_.clear();
    index_.clear();
}

// Goes through the sub-mesh numbers until one has no tree, replacing whatever was loaded before.
// owned tells whether the tree must be freed here: a room's tree belongs to the room, one read
// from the archive is ours until a map takes it.
bool qx_ScenePS::load(MultiFileRef* archive) {
    releaseRecords();
    bool ok = true;
    // Every sub-mesh's tree is an entry of its own or a room's: a damaged
    // directory whose entry answers every name would otherwise never end.
    const int32_t limit = MultiFile_NumEntries_const(archive) + (roomGraph_ ? v_RoomGraph_numRooms(roomGraph_) : 0);
    int32_t i = 0;
    for (;; ++i) {
        char name[32];
        BSP_TreeRef* tree = nullptr;
        bool owned = false;
        v_RoomRef* room = roomGraph_ ? v_RoomGraph_getSubMeshRoom(roomGraph_, i) : nullptr;
        if (room) tree = v_Room_getBSP(room);
        if (!tree) {
            std::snprintf(name, sizeof name, "%03d.BSP", i);
            if (GenericIORef* entry = MultiFile_ReadFile(archive, name)) {
                tree = new_BSP_Tree();
                MultiFileRef* nested = new_MultiFile_GenericIO(entry, 0);
                if (!nested || !BSP_Tree_read(tree, nested)) {
                    delete_BSP_Tree(tree);
                    tree = nullptr;
                }
                // The nested archive was opened on entry, so it goes before entry is closed.
                if (nested) delete_MultiFile(nested);
                MultiFile_CloseFile(archive, entry);
                owned = tree != nullptr;
            }
        }
        if (!tree) {
            // Sub-mesh 0 may lack a tree without ending the search; from 1 on, the first gap ends
            // it.
            if (i == 0) continue;
            break;
        }
        if (i >= limit) {
            if (owned) delete_BSP_Tree(tree);
            slog("qx_ScenePS::load - more sub-meshes than the archive's %d entries and rooms; the rest are left out",
                 limit);
            break;
        }
        qx_CollisionMap* map = nullptr;
        std::snprintf(name, sizeof name, "%03d.CM", i);
        if (GenericIORef* entry = MultiFile_ReadFile(archive, name)) {
            map = new qx_CollisionMap;
            // This reference passes to the record on success; on failure the deref below gives it
            // back.
            map->ref();
            if (!map->read(entry, tree, owned, room, 0, nullptr)) {
                slog("qx_ScenePS::load - collision map %s is left out", name);
                map->deref();
                map = nullptr;
                // A damaged map of sub-mesh 0 makes the whole load fail, while any other sub-mesh
                // just keeps a record with a null map.
                if (i == 0) ok = false;
            } else {
                map->requiredGroups = requiredGroups_ & 0xFFFFu;
            }
            owned = false;  // the map owns the tree now, or has freed it
            MultiFile_CloseFile(archive, entry);
        }
        if (owned) delete_BSP_Tree(tree);
        records_.push_back({i, map});
    }
    if (records_.empty() || !ok) {
        releaseRecords();
        return false;
    }
    // Numbers without a record stay at -1. If sub-mesh 0 has no tree and 1 and 2 have one, i ends
    // at 3 and the table is -1, 0, 1.
    index_.assign(size_t(i), -1);
    for (size_t r = 0; r < records_.size(); ++r) index_[size_t(records_[r].subMesh)] = int32_t(r);
    return true;
}

// Works before or after load, since load hands the stored word to each new map. Maps get the low
// 16 bits only: 0x12345 becomes 0x2345.
void qx_ScenePS::setRequiredGroups(uint32_t bits) {
    requiredGroups_ = bits;
    for (MapRecord& r : records_)
        if (r.map) r.map->requiredGroups = bits & 0xFFFFu;
}

// Null covers three cases: a number outside the table, a sub-mesh without a record, and a record
// whose map is missing or was left out.
qx_CollisionMap* qx_ScenePS::mapForSubMesh(int32_t subMesh) const {
    if (subMesh < 0 || size_t(subMesh) >= index_.size() || index_[size_t(subMesh)] < 0) return nullptr;
    return records_[size_t(index_[size_t(subMesh)])].map;
}

bool qx_ScenePS::containsPoint(const float point[3]) const {
    for (const MapRecord& r : records_)
        if (r.map && r.map->room() && v_Room_containsWorld(r.map->room(), point)) return true;
    return false;
}

void qx_ScenePS::collectContacts(std::vector<ContactRecord>& list, qx_ModelBound* bound, const int32_t q[6],
                                 uint32_t flags) {
    if (flags & ~1u) return;
    for (const MapRecord& r : records_) {
        if (!r.map || !r.map->owner()) continue;
        // The map's box must be brought up to date before it is compared. Boxes that merely touch
        // count as meeting here, unlike in castRay.
        r.map->validateBox();
        bool meets = true;
        for (int k = 0; k < 3; ++k) meets = meets && r.map->box[k] <= q[k + 3] && q[k] <= r.map->box[k + 3];
        if (meets) r.map->collectContacts(list, bound, q);
    }
}

namespace {

// Squared, as it serves only to compare distances; worked out in double to keep precision over
// long rays.
double distance2(const float a[3], const float b[3]) {
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (double(b[k]) - double(a[k])) * (double(b[k]) - double(a[k]));
    return s;
}

// Held inside the broad phase's range, as the bounds' boxes are: a long ray
// still reaches every bound on its way.
void segmentBox(const float a[3], const float b[3], int32_t out[6]) {
    constexpr double lo = double(INT32_MIN + 1), hi = double(INT32_MAX - 1);
    for (int k = 0; k < 3; ++k) {
        // Rounded outwards so that the box holds the whole segment: -1.5 to 2.25 becomes -2 to 3.
        // The clamp comes before the conversion, because converting a double outside the int32_t
        // range is undefined.
        out[k] = int32_t(std::clamp(std::floor(double(std::min(a[k], b[k]))), lo, hi));
        out[k + 3] = int32_t(std::clamp(std::ceil(double(std::max(a[k], b[k]))), lo, hi));
    }
}

// The face of an integer box on which a point lies, in the order minimum
// x, maximum x, minimum z, maximum z, minimum y, maximum y.
bool boxFace(const int32_t q[6], const float p[3], float normal[3], float& d) {
    static const int kOrder[6][2] = {{0, 0}, {0, 1}, {2, 0}, {2, 1}, {1, 0}, {1, 1}};
    for (const auto& o : kOrder) {
        const int axis = o[0];
        const float plane = float(q[axis + 3 * o[1]]);
        // Exact equality works because clipSegmentToBox puts the entry point on the plane itself.
        // At an edge or corner the first face in kOrder wins.
        if (p[axis] != plane) continue;
        bool within = true;
        for (int k = 0; k < 3; ++k)
            if (k != axis && (p[k] < float(q[k]) || p[k] > float(q[k + 3]))) within = false;
        if (!within) continue;
        normal[0] = normal[1] = normal[2] = 0;
        normal[axis] = o[1] ? 1.0f : -1.0f;
        d = std::fabs(plane);
        return true;
    }
    // Reached when the point is on no face, as with a ray that starts inside the box; normal and d
    // then keep the caller's values.
    return false;
}

}  // namespace

// Expects result.hit.point to hold the nearest hit so far, or the ray's end, and changes result
// only for something nearer.
bool qx_ScenePS::castCrossedHulls(RayCastResult& result, const float start[3], uint32_t flags, bool wantBound,
                                  BoundFilter filter, void* context) {
    bool clear = true;
    double best = distance2(start, result.hit.point);
    std::vector<const qx_ModelBound*> alreadyHit;  // sorted
    const int32_t count = result.hit.traceCount;
    const TraceSegment* traces = result.hit.traces;
    for (int32_t t = 0; t < count; ++t) {
        const TraceSegment& trace = traces[t];
        v_RoomRef* room = roomGraph_ ? v_RoomGraph_getRoom(roomGraph_, trace.room) : nullptr;
        qx_CollisionMap* map = room ? mapForSubMesh(v_Room_submeshIndex(room)) : nullptr;
        if (!map || trace.hull < 0 || size_t(trace.hull) >= map->groups.size()) continue;
        for (qx_ModelBound* b : map->groups[size_t(trace.hull)]) {
            if (b->isLeaving() || !b->hitMesh || (filter && !filter(b, context))) continue;
            auto at = std::lower_bound(alreadyHit.begin(), alreadyHit.end(), b);
            if (at != alreadyHit.end() && *at == b) continue;
            RayCastResult r;
            if (b->hitMesh->castRay(r, trace.start, trace.end, flags, wantBound)) continue;
            // A bound may be listed in several hulls, and one hit is enough. Misses are not
            // remembered: each trace covers just its own stretch of the ray, so a later one may
            // still hit the bound.
            alreadyHit.insert(at, b);
            // Measured from the start of the whole ray, because r's fraction refers to this trace
            // alone.
            const double d = distance2(start, r.hit.point);
            if (!(d < best)) continue;
            best = d;
            std::memcpy(result.hit.point, r.hit.point, sizeof r.hit.point);
            std::memcpy(result.hit.normal, r.hit.normal, sizeof r.hit.normal);
            result.hit.d = r.hit.d;
            // The hit is no longer on level geometry, so castRay must not look up a bound by the
            // room graph's hull.
            result.hit.hull = result.hit.submesh = -1;
            result.material = r.material;
            result.bound = r.bound ? r.bound : b;
            clear = false;
        }
    }
    return clear;
}

bool qx_ScenePS::castRay(RayCastResult& result, const float start[3], const float end[3], uint32_t flags,
                         bool wantBound, const BoundOwner* ignore, BoundFilter filter, void* context) {
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(start[k]) || !std::isfinite(end[k])) {
            slog("qx_ScenePS::castRay - a ray whose ends are not numbers is clear");
            result.reset();
            std::memcpy(result.hit.point, end, 3 * sizeof(float));
            return true;
        }
    result.bound = nullptr;
    // The end stands as the hit point until something nearer is found, and stays there for a clear
    // ray.
    std::memcpy(result.hit.point, end, 3 * sizeof(float));
    bool clear = true;
    if ((flags & 1u) && roomGraph_) clear = v_RoomGraph_castRay(roomGraph_, &result.hit, start, end, int32_t((flags >> 29) & 3u));
    // Points into result, so each accepted hit also shortens the segment that later bounds are
    // tested against.
    float* const hp = result.hit.point;
    if (result.hit.traceCount > 0 && result.hit.traces && !castCrossedHulls(result, start, flags, wantBound, filter, context))
        clear = false;
    int32_t seg[6];
    segmentBox(start, hp, seg);
    double best = distance2(start, hp);
    if (flags & ~1u) {
        const float d[3] = {hp[0] - start[0], hp[1] - start[1], hp[2] - start[2]};
        const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
        // The axis on which the ray runs furthest: a direction of (3, -7, 2) gives 1. Its span is
        // zero only for a ray without length.
        const int axis = (ax > ay && ax > az) ? 0 : (ay > az ? 1 : 2);
        // The members the segment may reach, in ascending order of their
        // minimum on the axis, as the whole list would give them.
        // Taken out of the member while walked: a filter may cast a ray.
        std::vector<NBodyObject*> candidates;
        candidates.swap(scratch_);
        collectAlongSegment(axis, start, hp, seg, candidates);
        for (NBodyObject* member : candidates) {
            auto* b = static_cast<qx_ModelBound*>(member);
            const int32_t* q = b->integerBox();
            // Candidates ascend by their minimum on this axis, so none after this one can reach
            // the segment. seg shrinks with each hit, which can end the walk sooner.
            if (q[axis] >= seg[axis + 3]) break;
            if (ignore && b->owner() == ignore) continue;
            if (!(flags & b->category)) continue;
            if (b->hitMesh && b->hitMesh->room()) continue;
            // Runs before the overlap test, so the filter also sees bounds that the ray misses.
            if (filter && !filter(b, context)) continue;
            bool overlaps = true;
            // Strict, so boxes that only touch are dropped: a ray lying in the plane y = 5 has 5
            // to 5 there and passes by a box from 5 to 10.
            for (int k = 0; k < 3; ++k) overlaps = overlaps && q[k] < seg[k + 3] && seg[k] < q[k + 3];
            if (!overlaps) continue;
            float entry[3] = {start[0], start[1], start[2]}, exit[3] = {hp[0], hp[1], hp[2]};
            // The boxes overlap, but a slanting ray can still miss, so the segment itself is
            // clipped. It works on copies, and entry becomes the point where the ray enters the
            // box.
            if (!clipSegmentToBox(q, entry, exit)) continue;
            const float to[3] = {hp[0], hp[1], hp[2]};
            RayCastResult r;
            bool hit = false;
            if (b->hitMesh) {
                if (!b->hitMesh->castRay(r, start, to, flags, true) && (!filter || !r.bound || filter(r.bound, context))) {
                    // Distances from the start decide, not fractions, because a fraction here runs
                    // along the segment as shortened by earlier hits.
                    hit = distance2(start, r.hit.point) < best;
                    if (!r.bound) r.bound = b;
                }
            } else if (!b->hasTopology()) {
                // A bound without faces is hit as a plain box. On the main axis, start 10, entry
                // 30 and end 50 give a fraction of 20 / 40 = 0.5.
                const float span = to[axis] - start[axis];
                result.hit.fraction = span != 0 ? (entry[axis] - start[axis]) / span : 0.0f;
                r.hit.fraction = result.hit.fraction;
                std::memcpy(r.hit.normal, result.hit.normal, sizeof r.hit.normal);
                r.hit.d = result.hit.d;
                std::memcpy(r.hit.point, entry, sizeof entry);
                boxFace(q, entry, r.hit.normal, r.hit.d);
                r.bound = b;
                r.material = -1;
                hit = distance2(start, entry) < best;
            } else if (!b->castRay(r, start, to)) {
                r.material = -1;
                hit = distance2(start, r.hit.point) < best;
            }
            if (!hit) continue;
            std::memcpy(hp, r.hit.point, 3 * sizeof(float));
            std::memcpy(result.hit.normal, r.hit.normal, sizeof r.hit.normal);
            result.hit.d = r.hit.d;
            result.hit.fraction = r.hit.fraction;
            result.bound = r.bound;
            result.material = r.material;
            result.hit.hull = result.hit.submesh = -1;
            clear = false;
            // best and seg must follow the new hit point, or farther bounds would still pass the
            // tests above.
            best = distance2(start, hp);
            segmentBox(start, hp, seg);
        }
        // Hands the buffer back so that its memory is used again by the next ray.
        candidates.swap(scratch_);
    }
    if (!clear && wantBound) {
        // Both numbers are still set only if the level geometry remained the nearest hit, as each
        // nearer hit sets them to -1.
        if (result.hit.hull >= 0 && result.hit.submesh >= 0)
            if (qx_CollisionMap* map = mapForSubMesh(result.hit.submesh))
                result.bound = map->boundAtPoint(result.hit.hull, hp);
        if (result.bound && result.material < 0) result.material = result.bound->faceMaterialAt(hp, false);
    }
    return clear;
}

/*
 * Owns the rooms of a level and answers questions that span several of them, such as which room
 * holds a point and what a ray meets. Reading a level fills the room lists, and the queries then
 * search them, with locateRoom giving castRay its starting room. castRay leaves its segments in
 * the traces buffer, while visibleRooms and reachedRooms hold traversal results until clearVisits.
 */
#include "engine/scene/room_graph.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/geometry.h"
#include "engine/scene/room.h"
#include "engine/scene/transform.h"

v_RoomGraph::v_RoomGraph() = default;

v_RoomGraph::~v_RoomGraph() { deleteRooms(); }

// The other lists and the two room pointers only refer to objects owned by rooms, so they are
// emptied together with it and none is left dangling.
void v_RoomGraph::deleteRooms() {
    for (v_Room* r : rooms) delete r;
    rooms.clear();
    locatableRooms.clear();
    dynamicRooms.clear();
    visibleRooms.clear();
    reachedRooms.clear();
    currentRoom = lastCameraRoom = nullptr;
}

v_Room* v_RoomGraph::createRoom() { return new v_Room(this); }

v_Room* v_RoomGraph::locateRoom(const float* point) const {
    // Where rooms overlap, the first in list order wins. The reader keeps movable rooms out of
    // this list, so they are not found here.
    for (v_Room* r : locatableRooms)
        if (r->containsWorld(point)) return r;
    return nullptr;
}

v_Room* v_RoomGraph::findSubMeshRoom(int32_t submesh) const {
    for (v_Room* r : rooms)
        if (r->submesh == submesh) return r;
    return nullptr;
}

void v_RoomGraph::appendTraces(const TraceBuffer& local, const v_Room& room) {
    for (const TraceSegment& s : local) {
        TraceSegment w = s;
        if (!room.untransformed) {
            transformPoint(room.forward(), s.start, w.start);
            transformPoint(room.forward(), s.end, w.end);
        }
        w.room = room.index;
        traces.push_back(w);
    }
}

bool v_RoomGraph::castRay(RayCastHit& hit, const float* from, const float* to, int32_t mask) {
    hit.hull = hit.submesh = hit.room = -1;
    hit.fraction = 0.0f;
    hit.traceCount = 0;
    hit.traces = nullptr;
    v_Room* start = locateRoom(from);
    if (!start) {
        blockRayAtStart(hit, from, to);
        return false;
    }
    traces.clear();
    const bool clear = start->castRay(hit, from, to, mask);
    if (traces.size() > 1) {
        const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
        // Picks the axis on which the ray moves furthest: a ray of (10, -2, 1) sorts by rising x.
        // On a tie the later axis wins, so (3, 3, 1) uses y.
        const int axis = (ax > ay && ax > az) ? 0 : (ay > az ? 1 : 2);
        const bool ascending = d[axis] > 0.0f;
        // Attached rooms add their segments before the room that holds them, so the buffer isn't
        // in ray order yet. The stable sort keeps cast order for equal starts.
        std::stable_sort(traces.begin(), traces.end(), [&](const TraceSegment& a, const TraceSegment& b) {
            return ascending ? a.start[axis] < b.start[axis] : a.start[axis] > b.start[axis];
        });
    }
    hit.traceCount = int32_t(traces.size());
    hit.traces = traces.empty() ? nullptr : traces.data();
    return clear;
}

void v_RoomGraph::updateDynamicRooms() {
    for (v_Room* d : dynamicRooms) {
        if (!(d->flags & v_Room::kMovable) || !d->geometry) continue;
        // Old links go before the box is traversed at its present place. visibleRooms then serves
        // as the list of rooms to join, so a camera traversal has to come later.
        d->unlinkAll();
        visitBox(d->box, d->forward(), d->reverse(), nullptr, nullptr, nullptr, nullptr);
        for (v_Room* r : visibleRooms)
            if (!(r->flags & v_Room::kMovable)) d->link(r);
    }
}

void v_RoomGraph::clearVisits() {
    currentRoom = nullptr;
    // The resets come before the clearing, because reachedRooms is the record of which rooms need
    // them.
    for (v_Room* r : reachedRooms) r->resetVisit();
    visibleRooms.clear();
    reachedRooms.clear();
}

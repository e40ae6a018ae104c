/*
 * Answers point, bounds and view-cone questions for one cell of a room graph and keeps its links
 * to other cells. Points are tested in the room's own space, so world input first goes through the
 * reverse transform unless the room is marked untransformed. A traversal fills the flags and view
 * cones through visit, and they hold until resetVisit. Moving rooms are joined by link with a pair
 * of portals, which unlinkAll takes apart again.
 */
#include "engine/scene/room.h"

#include "engine/scene/geometry.h"
#include "engine/scene/oriented_box.h"
#include "engine/scene/portal_traversal.h"
#include "engine/scene/room_graph.h"
#include "engine/scene/transform.h"

namespace {
// The transforms of a room without geometry.
const float kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
}  // namespace

const float* v_Room::forward() const { return geometry ? geometry->forward : kIdentity; }
const float* v_Room::reverse() const { return geometry ? geometry->reverse : kIdentity; }
BSP_Tree* v_Room::tree() const { return geometry ? geometry->tree : nullptr; }

void v_Room::resetVisit() {
    listed = visible = false;
    depth = -1;
    viewCones.clear();
}

void v_Room::visit(const RoomVisitFrame& frame, int mode) {
    // The flag keeps a room entered through several portals from being listed twice. clearVisits
    // relies on reachedRooms to find the rooms to reset.
    if (!listed) {
        listed = true;
        graph->reachedRooms.push_back(this);
        if (mode == 0) {
            graph->visibleRooms.push_back(this);
            visible = true;
        }
    }
    if (mode == 0 && frame.planeCount > 0)
        viewCones.emplace_back(frame.planes, frame.planes + 4 * frame.planeCount);
}

// A room without geometry contains nothing; one without a tree is its box.
bool v_Room::containsLocal(const float* p) const {
    if (!geometry) return false;
    // The faces of the box count as inside, and the negated test also refuses a NaN coordinate.
    for (int a = 0; a < 3; ++a)
        if (!(p[a] >= box[a] && p[a] <= box[3 + a])) return false;
    const BSP_Tree* t = tree();
    return !t || t->contains(p);
}

bool v_Room::containsWorld(const float* p) const {
    if (untransformed) return containsLocal(p);
    float local[3];
    transformPoint(reverse(), p, local);
    return containsLocal(local);
}

void v_Room::getBoundsWorld(float* out) const {
    if (untransformed) {
        for (int i = 0; i < 6; ++i) out[i] = box[i];
        return;
    }
    boundsOfTransformedBox(out, box, forward());
}

void v_Room::link(v_Room* other) {
    RoomPortal attached;
    attached.target = this;
    attached.kind = RoomPortal::kAttached;
    other->portals.push_front(attached);
    RoomPortal back;
    back.target = other;
    back.kind = RoomPortal::kReturn;
    portals.push_front(back);
}

void v_Room::unlinkAll() {
    for (auto it = portals.begin(); it != portals.end();) {
        if (it->kind != RoomPortal::kReturn) {
            ++it;
            continue;
        }
        // Only kAttached portals are removed from the target, so the iterator stays valid even if
        // the target is this room.
        if (it->target) it->target->removePortalsTo(this, RoomPortal::kAttached);
        it = portals.erase(it);
    }
}

void v_Room::removePortalsTo(const v_Room* room, uint32_t kind) {
    portals.remove_if([&](const RoomPortal& p) { return p.target == room && (kind == 0xFFFFFFFFu || p.kind == kind); });
}

bool v_Room::isOutsideViewCones(const OrientedBox& b) const {
    // Outside means outside each stored cone: one cone that the box may touch is enough for false,
    // and a room without cones gives true.
    for (const std::vector<float>& cone : viewCones)
        if (!b.outsideAnyPlane(cone.data(), int(cone.size() / 4))) return false;
    return true;
}

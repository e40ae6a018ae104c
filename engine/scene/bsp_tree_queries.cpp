// Point tests, ray casts, hull queries and box reach of a BSP tree. The
// tree was checked when read, so every walk ends within kMaxDepth levels.
#include <cmath>

#include "engine/scene/bsp_tree.h"
#include "engine/scene/oriented_box.h"
#include "vorn2/runtime.h"

namespace {

struct Cast {
    RayCastHit& hit;
    uint16_t mask;
    TraceBuffer& traces;
};

bool castNode(Cast& c, const BSP_Node& n, const float* from, const float* to);

// A hull blocks at once when it has a flag of the mask, or when it is solid without a finer
// partition; otherwise its subtree, if there is one, decides. hit.hull is set on entering each
// hull, so it ends as the last one tried, even on a clear ray.
bool castHull(Cast& c, const Hull& h, const float* from, const float* to) {
    c.hit.hull = h.index;
    if ((h.flags & c.mask) || (!h.subtree && (h.flags & kHullSolid))) {
        // Fraction 0 tells castNode that no splitting plane has been recorded for this block yet.
        c.hit.fraction = 0.0f;
        for (int i = 0; i < 3; ++i) c.hit.point[i] = from[i];
        return false;
    }
    const bool clear = h.subtree ? castNode(c, *h.subtree, from, to) : true;
    if (h.flags & kHullTraced) {
        TraceSegment s;
        const float* end = clear ? to : c.hit.point;
        for (int i = 0; i < 3; ++i) {
            s.start[i] = from[i];
            s.end[i] = end[i];
        }
        s.hull = h.index;
        s.room = -1;
        // Added after the subtree was cast, so segments of hulls nested inside come before this
        // one.
        c.traces.push_back(s);
    }
    return clear;
}

void blockAt(Cast& c, const BSP_Node& n, const float* at, float fraction) {
    c.hit.fraction = fraction;
    for (int i = 0; i < 3; ++i) c.hit.normal[i] = n.plane[i];
    c.hit.d = n.plane[3];
    for (int i = 0; i < 3; ++i) c.hit.point[i] = at[i];
}

// One side of a node: a hull, a node, or open space in front and solid
// behind when the slot is empty.
bool castSide(Cast& c, const BSP_Node& n, bool sideA, const float* from, const float* to) {
    const uint32_t bit = sideA ? BSP_Node::kHullA : BSP_Node::kHullB;
    if (n.flags & bit) return castHull(c, *(sideA ? n.hullA : n.hullB), from, to);
    const BSP_Node* child = sideA ? n.nodeA : n.nodeB;
    if (child) return castNode(c, *child, from, to);
    if (sideA) return true;
    blockAt(c, n, from, 0.0f);
    return false;
}

// When both ends lie on one side, only that side is cast. Otherwise the ray is cut at t = df / (df
// - dt), for example 3 / (3 + 1) = 0.75, and the near piece goes first so that the earliest block
// wins.
bool castNode(Cast& c, const BSP_Node& n, const float* from, const float* to) {
    const float df = n.distance(from), dt = n.distance(to);
    const bool backFrom = std::signbit(df), backTo = std::signbit(dt);
    if (backFrom == backTo) return castSide(c, n, !backFrom, from, to);
    const float span = df - dt;
    // signbit puts 0.0 and -0.0 on opposite sides, which makes a span of 0 possible.
    const float t = span != 0.0f ? df / span : 0.0f;
    float mid[3];
    for (int i = 0; i < 3; ++i) mid[i] = from[i] + (to[i] - from[i]) * t;
    if (!castSide(c, n, !backFrom, from, mid)) return false;
    // A far piece blocked at its very start leaves fraction 0, so the crossing at mid becomes the
    // hit. A plane further down that already recorded a t above 0 is kept.
    if (castSide(c, n, !backTo, mid, to)) return true;
    // The first splitting plane on the way back up records where the ray
    // entered the blocking region.
    if (c.hit.fraction == 0.0f) blockAt(c, n, mid, t);
    return false;
}

// On a tie the later axis wins. Dividing along the longest axis avoids a span of 0 unless the ray
// has no length.
int dominantAxis(const float* from, const float* to) {
    const float dx = std::fabs(to[0] - from[0]), dy = std::fabs(to[1] - from[1]), dz = std::fabs(to[2] - from[2]);
    if (dx > dy && dx > dz) return 0;
    return dy > dz ? 1 : 2;
}

// Follows a single path down. Reaching a hull slot means inside, whatever the hull's flags or
// subtree; an empty back slot means outside, and an empty front slot is left to missingAInside.
bool containsBelow(const BSP_Node* n, const float* p, bool missingAInside) {
    while (n) {
        const bool sideA = !(n->distance(p) < 0.0f);
        if (n->flags & (sideA ? BSP_Node::kHullA : BSP_Node::kHullB)) return true;
        const BSP_Node* next = sideA ? n->nodeA : n->nodeB;
        if (!next) return sideA && missingAInside;
        n = next;
    }
    return false;
}

void appendHull(std::vector<HullRef*>& list, Hull* h) { list.push_back(h->handle()); }

// Recurses into the back side and loops on the front, so hulls from behind a plane are listed
// first. It stops at a hull without entering its subtree. At least one point is required, since
// points[0] is read unchecked.
void collectBelow(const BSP_Node* n, const float* sphere, const float (*points)[3], int32_t count,
                  std::vector<HullRef*>& list) {
    while (n) {
        const float d = n->distance(sphere), r = sphere[3];
        bool front, back;
        // The sphere settles the clear cases cheaply: with radius 2, distance 3 is front only and
        // -3 back only, while at 1 the points decide.
        if (d > r) {
            front = true, back = false;
        } else if (d < -r) {
            front = false, back = true;
        } else {
            // The point set decides which sides the volume really reaches.
            const bool firstBack = n->distance(points[0]) < 0.0f;
            bool otherFront = false, otherBack = false;
            for (int32_t i = 1; i < count; ++i) {
                if (n->distance(points[i]) < 0.0f)
                    otherBack = true;
                else
                    otherFront = true;
            }
            back = firstBack || otherBack;
            front = !firstBack || otherFront;
        }
        if (back) {
            if (n->flags & BSP_Node::kHullB)
                appendHull(list, n->hullB);
            else if (n->nodeB)
                collectBelow(n->nodeB, sphere, points, count, list);
        }
        if (!front) return;
        if (n->flags & BSP_Node::kHullA) {
            appendHull(list, n->hullA);
            return;
        }
        n = n->nodeA;
    }
}

// Tries the side holding the box centre first, and the other side only when the box's projection
// carries it across the plane: a centre at -3 with a high projection of 2 gives -1, still behind,
// so the front is skipped.
bool reaches(const BSP_Node& n, const OrientedBox& box) {
    const float d = n.distance(box.c);
    if (d < 0.0f) {
        if (n.flags & BSP_Node::kHullB) return true;
        if (n.nodeB && reaches(*n.nodeB, box)) return true;
        if (std::signbit(d + box.highProjection(n.plane))) return false;
        if (n.flags & BSP_Node::kHullA) return true;
        return n.nodeA && reaches(*n.nodeA, box);
    }
    if (n.flags & BSP_Node::kHullA) return true;
    if (n.nodeA && reaches(*n.nodeA, box)) return true;
    if (!std::signbit(d + box.lowProjection(n.plane))) return false;
    if (n.flags & BSP_Node::kHullB) return true;
    return n.nodeB && reaches(*n.nodeB, box);
}

}  // namespace

bool BSP_Tree::contains(const float* p) const {
    if (root_) return containsBelow(root_, p, false);
    if (hulls_.size() == 1) {
        const Hull& h = *hulls_[0];
        // Inside a lone hull the open front space still belongs to the hull, hence true here and
        // false for a rooted tree.
        if (h.subtree) return containsBelow(h.subtree, p, true);
        return !(h.flags & kHullSolid);
    }
    return true;
}

// hit.point, hit.normal and hit.d are written only when something blocks the ray.
bool BSP_Tree::castRay(RayCastHit& hit, const float* from, const float* to, uint16_t mask,
                       TraceBuffer& traces) const {
    traces.clear();
    hit.hull = hit.submesh = hit.room = -1;
    hit.fraction = 0.0f;
    hit.traceCount = 0;
    hit.traces = nullptr;
    Cast c{hit, mask, traces};
    bool clear = true;
    // A tree without a root and with other than one hull is open space.
    if (root_)
        clear = castNode(c, *root_, from, to);
    else if (hulls_.size() == 1)
        clear = castHull(c, *hulls_[0], from, to);
    // Taken after the cast, because the buffer may move while it grows. The pointer is good until
    // `traces` changes again.
    hit.traceCount = int32_t(traces.size());
    hit.traces = traces.empty() ? nullptr : traces.data();
    if (!clear) {
        // The recorded fraction is a share of one cut piece, so it is worked out again over the
        // whole ray: from 0 to 10 with the hit at 4 gives 0.4.
        const int axis = dominantAxis(from, to);
        const float span = to[axis] - from[axis];
        hit.fraction = span != 0.0f ? (hit.point[axis] - from[axis]) / span : 0.0f;
    }
    return clear;
}

bool BSP_Tree::castRay(RayCastHit& hit, const float* from, const float* to, uint16_t mask) const {
    return castRay(hit, from, to, mask, traces_);
}

const HullList& BSP_Tree::collectHulls(const float* sphere, const float (*points)[3], int32_t count) const {
    hullListStore_.clear();
    if (count < 1 || !points) {
        slog("^1BSP_Tree: hull query with %d points refused", count);
    } else if (root_) {
        collectBelow(root_, sphere, points, count, hullListStore_);
    } else if (hulls_.size() == 1) {
        // A lone hull is listed without testing the sphere or its points.
        hullListStore_.push_back(hulls_[0]->handle());
    }
    hullList_.hulls = hullListStore_.empty() ? nullptr : hullListStore_.data();
    hullList_.capacity = int32_t(hullListStore_.capacity());
    hullList_.count = int32_t(hullListStore_.size());
    return hullList_;
}

// A tree without a root overlaps every box.
bool BSP_Tree::overlaps(const OrientedBox& box) const { return !root_ || reaches(*root_, box); }

// Route queries: a best-first search over the nodes gives a path of links,
// each crossing becomes route points through the steering, and points that
// can be walked past in a straight line are dropped. A crossing that turns
// out impossible blocks its link and the search runs again from there.
#include <algorithm>
#include <cmath>
#include <queue>

#include "tvx/scene/navigation_map.h"

namespace {

// Checked between node expansions, so the links of the last expanded node can take the number of
// records past it.
constexpr size_t kTouchLimit = 200;
constexpr int kPasses = 4;

struct OpenEntry {
    float key;
    float goalDistance;
    uint32_t order;  // insertion order: equal keys keep it
    int32_t node;
};

// Greater-than, for a min-heap: the smallest key, then the node nearest the
// goal, then the entry inserted first.
struct Later {
    bool operator()(const OpenEntry& a, const OpenEntry& b) const {
        if (a.key != b.key) return a.key > b.key;
        if (a.goalDistance != b.goalDistance) return a.goalDistance > b.goalDistance;
        return a.order > b.order;
    }
};

float distance3(const vec3& a, const vec3& b) {
    const double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
    return float(std::sqrt(x * x + y * y + z * z));
}

}  // namespace

// One per node touched in a search, found through recordOf_, where -1 means untouched. link and
// parent lead back to the search's first node; entryX and entryY are where the cheapest known way
// enters the node, and the cost of going on is measured from there.
struct NavMap::SearchRecord {
    bool open = true;
    uint8_t link = 0;
    float entryX = 0, entryY = 0;
    int32_t parent = -1;
    float goalDistance = 0;
    float g = 0, h = 0;
    uint32_t order = 0;  // of the record's live open-list entry
    int32_t node = -1;
};

// The fields set first are shared state that the search, the steering and the smoothing read, so
// they must be in place before any helper runs. goal may be changed: its height becomes the floor
// of its node, and when it cannot be reached it moves to the centre of the nearest node found.
bool NavMap::findRoute(const vec3& start, vec3& goal, int32_t r, int32_t height, float jump, RouteCallback callback,
                       void* context) {
    route_.clear();
    bestPartial_.clear();
    jumpAllowance = jump;
    bodyHeight = height;
    radius = r;
    wideClearance = r + 7;
    callback_ = callback;
    context_ = context;

    const NavNode* goalNode = nullptr;
    if (!findNode(goal, goalNode)) return false;

    // A free spot for the start, spiralling out from it.
    vec3 p = start;
    if (!isSpotFree(p, r)) {
        static const int kSteps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
        bool found = false;
        for (int step = 1; !found;) {
            for (int d = 0; d < 8 && !found; ++d) {
                p = {start.x + float(kSteps[d][0] * step), start.y + float(kSteps[d][1] * step), start.z};
                found = isSpotFree(p, r);
            }
            if (found) break;
            // The rings tried are 1, 3, 5, 7, 11, 15, 19, 29, 39, 49 and 59 units out; the next
            // would be 69, so the query gives up.
            step += step < 7 ? 2 : step < 16 ? 4 : 10;
            if (step > 60) return false;
        }
    }

    // Cleared once per query and not per pass: a later pass must still know the links that earlier
    // ones found impossible, or it would choose them again.
    blocked_.clear();
    const NavNode* searchStart = nullptr;
    std::vector<uint8_t> path;
    int result = 1;
    // path and searchStart carry over between passes. buildRoute cuts path back to the links it
    // could cross, searchLinks goes on from the end of those, and the route points are then built
    // again from the start.
    for (int pass = 0; pass < kPasses && result != 0; ++pass) {
        if (!searchLinks(p, goal, searchStart, path)) return false;
        route_.clear();
        result = buildRoute(p, goal, searchStart, path);
    }
    if (result != 0) {
        // Every pass ended at a blocked link, so the longest route that got across at least one
        // link is used, provided it has somewhere to go.
        if (bestPartial_.size() < 2) return false;
        route_ = bestPartial_;
    }
    if (route_.size() < 2) return false;
    smoothRoute();
    // Without a callback the caller reads the route itself.
    if (callback_)
        for (const vec3& point : route_) callback_(point, context_);
    return true;
}

// Appends to path the links from the end of its kept part to the goal, or to the touched node
// nearest the goal. False means that a point lies in no node, the kept part no longer leads
// anywhere, or the search got no further than the start node.
bool NavMap::searchLinks(const vec3& start, vec3& goal, const NavNode*& searchStart, std::vector<uint8_t>& path) {
    const NavNode *startNode = nullptr, *goalNode = nullptr;
    if (!findNode(start, startNode) || !findNode(goal, goalNode)) return false;
    goal.z = goalNode->floor;

    const NavNode* s = searchStart;
    if (!s) {
        s = searchStart = startNode;
    } else {
        for (uint8_t i : path) {
            if (i >= s->linkCount || !(s = target(*s, i))) return false;
        }
    }

    std::vector<SearchRecord> records;
    records.reserve(kTouchLimit + 128);
    std::priority_queue<OpenEntry, std::vector<OpenEntry>, Later> open;
    uint32_t order = 0;
    // Counts open records, not queue entries, which may include replaced ones. Each open record
    // has its newest entry in the queue, so while live is above zero the queue cannot be empty.
    size_t live = 0;
    auto touch = [&](const NavNode& n) -> SearchRecord& {
        recordOf_[size_t(indexOf(n))] = int32_t(records.size());
        records.emplace_back();
        records.back().node = indexOf(n);
        records.back().goalDistance = distance3(centre(n), goal);
        ++live;
        return records.back();
    };
    {
        SearchRecord& first = touch(*s);
        first.entryX = start.x;
        first.entryY = start.y;
        first.h = std::fabs(start.x - goal.x) + std::fabs(start.y - goal.y);
        first.order = order;
        open.push({first.g + first.h, first.goalDistance, order++, first.node});
    }

    int32_t last = -1;
    const int32_t goalIndex = indexOf(*goalNode);
    while (live > 0 && records.size() <= kTouchLimit) {
        const OpenEntry top = open.top();
        open.pop();
        SearchRecord* rec = &records[size_t(recordOf_[size_t(top.node)])];
        if (!rec->open || rec->order != top.order) continue;  // replaced by a cheaper entry
        rec->open = false;
        --live;
        last = top.node;
        if (last == goalIndex) break;
        const NavNode& n = nodes_[size_t(last)];
        for (int i = 0; i < n.linkCount; ++i) {
            const NavNode* m = target(n, i);
            if (!m) continue;
            const float rise = m->floor - n.floor;
            // A drop of 299 is allowed, one of 300 is not.
            if (rise > jumpAllowance || rise <= -300) continue;
            if (float(bodyHeight) >= m->ceiling - m->floor) continue;
            if (!blocked_.empty() && blocked_.count({last, i})) continue;
            // Fetched again for each link, because touch may have grown the vector and moved the
            // records.
            rec = &records[size_t(recordOf_[size_t(last)])];
            vec3 e{rec->entryX, rec->entryY, 0};
            const float cost = linkCost(e, n, i) + rec->g;
            const int32_t mi = indexOf(*m);
            const int32_t known = recordOf_[size_t(mi)];
            SearchRecord* to;
            if (known < 0) {
                to = &touch(*m);
                to->h = mi == goalIndex ? 0.0f : std::fabs(e.x - goal.x) + std::fabs(e.y - goal.y);
            } else {
                to = &records[size_t(known)];
                // A node already expanded is not opened again, and an open one is replaced only by
                // a strictly cheaper way. Its h stays as it was at the first touch.
                if (!to->open || !(cost < to->g)) continue;
            }
            to->parent = last;
            to->link = uint8_t(i);
            to->g = cost;
            to->entryX = e.x;
            to->entryY = e.y;
            to->order = order;
            open.push({to->g + to->h, to->goalDistance, order++, mi});
        }
    }

    int32_t f = last;
    bool ok = true;
    if (f != goalIndex) {
        const SearchRecord* nearest = &records[0];
        for (const SearchRecord& rec : records) {
            if (rec.goalDistance < nearest->goalDistance) nearest = &rec;
        }
        f = nearest->node;
        goal = centre(nodes_[size_t(f)]);
        ok = f != indexOf(*searchStart);
    }
    if (ok) {
        // Links are gathered from the far end backwards, so only the new part is reversed: with 2
        // kept links and 3 new ones, entries 2 to 4 turn round.
        const size_t before = path.size();
        for (int32_t at = f; at != indexOf(*s);) {
            const SearchRecord& rec = records[size_t(recordOf_[size_t(at)])];
            path.push_back(rec.link);
            at = rec.parent;
        }
        std::reverse(path.begin() + std::ptrdiff_t(before), path.end());
    }
    // Resets just the touched nodes, leaving the whole table at -1 as the next search expects. The
    // earlier returns come before anything is touched.
    for (const SearchRecord& rec : records) recordOf_[size_t(rec.node)] = -1;
    return ok;
}

// Moves e to the nearest point of the rectangle around the link's piece and charges the distance
// along each axis. From (0, 0) to a piece at x 10, y 5 to 20, the cost is 10 + 5 = 15 and e
// becomes (10, 5). A climb of more than 16 costs 256 extra, so a detour shorter than that is
// preferred.
float NavMap::linkCost(vec3& e, const NavNode& n, int i) const {
    const NavPiece& p = piece(n, i);
    const float minX = std::min(p.sx, p.ex), maxX = std::max(p.sx, p.ex);
    const float minY = std::min(p.sy, p.ey), maxY = std::max(p.sy, p.ey);
    float cost = 0;
    if (e.x < minX) cost += minX - e.x, e.x = minX;
    if (e.x > maxX) cost += e.x - maxX, e.x = maxX;
    if (e.y < minY) cost += minY - e.y, e.y = minY;
    if (e.y > maxY) cost += e.y - maxY, e.y = maxY;
    const NavNode* m = target(n, i);
    if (m && m->floor > n.floor + 16) cost += 256;
    return cost;
}

// Returns 1 when a link could not be crossed, after blocking it and cutting path before it, and 0
// otherwise. Trouble inside the goal's own node still gives 0, because every link has been crossed
// by then.
int NavMap::buildRoute(const vec3& start, const vec3& goal, const NavNode* searchStart, std::vector<uint8_t>& path) {
    addRoutePoint(start);
    vec3 c = start;
    const NavNode* n = searchStart;
    for (size_t i = 0; i < path.size(); ++i) {
        const NavNode* next = target(*n, path[i]);
        if (!next || traverseLink(c, *n, path[i], *next) != 0) {
            blocked_.insert({indexOf(*n), path[i]});
            path.resize(i);
            if (i > 0 && route_.size() > bestPartial_.size()) bestPartial_ = route_;
            return 1;
        }
        n = next;
    }
    // Into the goal: first to its point, then the body's square about it.
    NavNode box;
    box.minX = box.maxX = int32_t(goal.x);
    box.minY = box.maxY = int32_t(goal.y);
    box.floor = n->floor;
    box.ceiling = n->ceiling;
    if (traverseLink(c, *n, -1, box) != 0) return 0;
    const float r = float(radius);
    box.minX = int32_t(goal.x + r - 1);
    box.maxX = int32_t(goal.x - r + 1);
    box.minY = int32_t(goal.y - r + 1);
    box.maxY = int32_t(goal.y + r - 1);
    if (traverseLink(c, *n, -1, box) != 0) return 0;
    // With start and goal in one node the steering may have added nothing; the goal is added so
    // that findRoute has the two points it asks for.
    if (path.empty() && route_.size() == 1) route_.push_back(goal);
    return 0;
}

void NavMap::addRoutePoint(const vec3& p) {
    if (!route_.empty()) {
        const vec3 last = route_.back();
        if (last == p) return;
        const float run = 2.0f * float(radius) + 16;
        const double hx = double(last.x) - p.x, hy = double(last.y) - p.y;
        const double across = std::sqrt(hx * hx + hy * hy);
        // The distance must exceed the run-up by more than one unit, which keeps the added point
        // between the two. With radius 16, a step from (0, 0, 0) to (100, 0, 40) gets a point at
        // (53, 0, 0), 47 before the climb.
        if (last.z + 16 < p.z && across > run) {
            // A run-up at the lower height before a climb.
            const float back = 2.0f * float(radius) + 15;
            route_.push_back({float(p.x + hx / across * back), float(p.y + hy / across * back), last.z});
        }
    }
    route_.push_back(p);
}

void NavMap::smoothRoute() {
    if (route_.size() < 3) return;
    auto skippable = [&](const vec3& a, const vec3& b, const vec3& c) {
        if (std::fabs(a.z - b.z) > 16 || std::fabs(a.z - c.z) > 16 || std::fabs(b.z - c.z) > 16) return false;
        return b == c || !isWalkBlocked(a, c, radius);
    };
    // After a point is dropped, a stays where it is and is tested against the next one, so a long
    // straight run shrinks to its two ends. The first and last points are never removed.
    for (size_t a = 0; a + 2 < route_.size(); ++a) {
        while (skippable(route_[a], route_[a + 1], route_[a + 2])) {
            route_.erase(route_.begin() + std::ptrdiff_t(a + 1));
            if (a + 2 >= route_.size()) return;
        }
    }
}

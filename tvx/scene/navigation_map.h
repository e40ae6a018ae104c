#pragma once
// The level's walkable space for the computer opponents: axis-aligned
// rectangles with a floor and a ceiling, their outlines cut into pieces
// that lead into a neighbour or are walls, and a 2-D tree that finds the
// rectangles under a point. Route search, steering and the straight-walk
// tests run on it (route_search.cpp, steering.cpp, walk_tests.cpp).
//
// Coordinates: x and y horizontal, z up. Every query stores its parameters,
// route and search sets in the map, so queries are not reentrant.
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "tvx/framework/vec3.h"
#include "tvx/scene/area_tree.h"
#include "vorn2/streams.h"

class qx_Scene;

struct NavLink {
    int32_t target = -1;  // neighbouring node, -1 for a wall
    int32_t end = 0;      // where the piece ends along its side
    uint8_t side = 0;     // 0 y = min y toward +x, 1 x = max x toward +y,
                          // 2 y = max y toward -x, 3 x = min x toward -y
    bool ledge = false;
};

struct NavNode {
    int32_t minX = 0, maxY = 0, maxX = 0, minY = 0;
    float floor = 0, ceiling = 0;
    int8_t linkCount = 0;
    uint32_t firstLink = 0;  // into the map's links
};

// One outline piece: a horizontal or vertical segment.
struct NavPiece {
    float sx, sy, ex, ey;
};

struct NavBox {
    float minX, minY, maxX, maxY;
};

// A piece that blocks a body; after the nearest-wall reduction, a wall span.
struct NavBlocker {
    float sx, sy, ex, ey;
    bool soft;  // blocks only as a drop
};

struct NavPoint2 {
    float x, y;
};

using RouteCallback = void (*)(const vec3& point, void* context);

class NavMap {
public:
    // Direction codes of moves and walls.
    enum Direction : int { kMinusY = 0, kPlusX = 1, kPlusY = 2, kMinusX = 3, kAny = 4 };
    // Gather flags; a link crossing's step kind (0 drop, 1 level, 2 climb)
    // doubles as them.
    static constexpr int kLevelMove = 1;
    static constexpr int kClimbMove = 2;

    explicit NavMap(qx_Scene* owner);

    // Reads a "000.RAW" entry. A damaged one is refused with a log line and
    // leaves the map without nodes.
    bool read(GenericIORef* stream);

    qx_Scene* owner() const { return owner_; }
    int32_t nodeCount() const { return int32_t(nodes_.size()); }
    const NavNode& node(int32_t i) const { return nodes_[size_t(i)]; }
    const NavLink& link(const NavNode& n, int i) const { return links_[n.firstLink + uint32_t(i)]; }
    const NavPiece& piece(const NavNode& n, int i) const { return pieces_[n.firstLink + uint32_t(i)]; }
    // The neighbour a link leads into, or null for a wall.
    const NavNode* target(const NavNode& n, int i) const;
    const AreaTree& tree() const { return tree_; }

    bool findNode(const vec3& p, const NavNode*& out) const;
    float groundHeight(const vec3& p);

    // Route search.
    bool findRoute(const vec3& start, vec3& goal, int32_t radius, int32_t bodyHeight, float jumpAllowance,
                   RouteCallback callback, void* context);
    bool searchLinks(const vec3& start, vec3& goal, const NavNode*& searchStart, std::vector<uint8_t>& path);
    float linkCost(vec3& entry, const NavNode& n, int i) const;
    int buildRoute(const vec3& start, const vec3& goal, const NavNode* searchStart, std::vector<uint8_t>& path);
    void addRoutePoint(const vec3& p);
    void smoothRoute();

    // Steering and walk tests.
    static NavBox makeBox(const vec3& a, const vec3& b, float margin);
    void gatherBlockers(const NavBox& box, const vec3& p, const NavNode& start, int flags,
                        std::vector<NavBlocker>& out);
    bool blockedToward(const NavBox& box, const NavNode& start, const vec3& p, int direction, int flags,
                       std::vector<NavBlocker>& out);
    bool nearestWall(int direction, float limit, std::vector<NavBlocker>& blockers) const;
    bool isSpotFree(const vec3& p, int32_t radius);
    bool computeMove(const vec3& c, int direction, const NavNode& n, int i, const NavNode& next, float& dx,
                     float& dy) const;
    int traverseLink(vec3& c, const NavNode& n, int i, const NavNode& next);
    int slideWide(const NavNode& n, const NavNode& next, vec3& c, float dx, float dy, int stepKind);
    int slideTight(const NavNode& n, const NavNode& next, vec3& c, float dx, float dy, int stepKind);
    bool chooseCorner(float dx, float dy, const std::vector<NavBlocker>& walls, const NavNode& n,
                      const NavNode& next, float clearance, vec3& target) const;
    static void sweptSquare(std::vector<NavPoint2>& outline, const vec3& a, const vec3& b, float radius);
    static bool pieceTouchesShape(NavPoint2 s, NavPoint2 e, const std::vector<NavPoint2>& outline);
    bool isWalkBlocked(const vec3& a, const vec3& b, int32_t radius);
    bool clearFraction(const vec3& a, const vec3& b, int32_t radius, float& fraction);

    // Query parameters and state, as the last query left them.
    float jumpAllowance = 0;
    int32_t bodyHeight = 0;
    int32_t radius = 0;
    int32_t wideClearance = 7;
    const std::vector<vec3>& route() const { return route_; }
    const std::vector<vec3>& bestPartialRoute() const { return bestPartial_; }
    const std::set<std::pair<int32_t, int>>& blocked() const { return blocked_; }

private:
    struct SearchRecord;

    int32_t indexOf(const NavNode& n) const { return int32_t(&n - nodes_.data()); }
    bool isNode(const NavNode& n) const { return &n >= nodes_.data() && &n < nodes_.data() + nodes_.size(); }
    void clear();
    // The visited set of the floods: emptied by starting a new epoch.
    void clearVisited();
    bool visit(const NavNode& n);  // false when already visited
    vec3 centre(const NavNode& n) const;
    void moveTo(vec3& c, const vec3& t);

    qx_Scene* owner_;
    std::vector<NavNode> nodes_;
    std::vector<NavLink> links_;
    std::vector<NavPiece> pieces_;
    AreaTree tree_;
    RouteCallback callback_ = nullptr;
    void* context_ = nullptr;
    std::vector<vec3> route_, bestPartial_;
    std::set<std::pair<int32_t, int>> blocked_;
    std::vector<uint32_t> visited_;
    uint32_t epoch_ = 0;
    mutable std::vector<uint32_t> candidates_;
    std::vector<int32_t> floodStack_;
    std::vector<uint32_t> groundSeen_;
    uint32_t groundEpoch_ = 0;
    std::vector<int32_t> recordOf_;  // per node, its search record or -1
};

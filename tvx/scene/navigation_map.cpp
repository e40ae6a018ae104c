/*
 * Loads a map of axis-aligned rectangles with floor and ceiling heights, joined by links along
 * their sides, and finds the node and ground height at a point. read collects nodes and links in
 * locals and clears the map on a refusal, so a bad stream leaves it empty. Point lookups take
 * candidates from the tree; groundHeight starts from such a node and floods along the links.
 * Searches mark nodes with an epoch number, which spares clearing the marks each time.
 */
#include "tvx/scene/navigation_map.h"

#include <algorithm>
#include <cmath>

#include "tvx/scene/navigation_bytes.h"
#include "vorn2/runtime.h"

namespace {

constexpr int kHeaderSize = 28;
constexpr int kNodeSize = 32;
constexpr int kLinkSize = 12;

// The side a link's flags give, first match winning; -1 for none.
int sideOf(uint32_t flags) {
    // Sides run round the outline: 0 is min y, 1 max x, 2 max y, 3 min x. Flags 0x09 give side 0,
    // since 0x08 is tested first.
    if (flags & 0x08) return 0;
    if (flags & 0x01) return 1;
    if (flags & 0x02) return 2;
    if (flags & 0x04) return 3;
    return -1;
}

bool meets(const NavNode& n, float minX, float minY, float maxX, float maxY) {
    return float(n.minX) <= maxX && float(n.maxX) >= minX && float(n.minY) <= maxY && float(n.maxY) >= minY;
}

}  // namespace

NavMap::NavMap(qx_Scene* owner) : owner_(owner) {}

void NavMap::clear() {
    nodes_.clear();
    links_.clear();
    pieces_.clear();
    tree_.clear();
    visited_.clear();
    groundSeen_.clear();
    recordOf_.clear();
}

bool NavMap::read(GenericIORef* stream) {
    clear();
    const char* why = nullptr;
    auto refuse = [&](const char* cause) {
        slog("NavMap::read - navigation map refused: %s", cause);
        clear();
        return false;
    };
    if (!stream || GenericOI_Status(stream) != 0) return refuse("the stream is bad");
    NavigationBytes in{stream};
    uint8_t h[kHeaderSize];
    if (!in.read(h, kHeaderSize)) return refuse("header cut short");
    const int32_t count = NavigationBytes::integer(h, 4);
    const int32_t linkTotal = NavigationBytes::integer(h, 8);
    if (count < 0 || linkTotal < 0) return refuse("negative node or link count");
    // Multiplied in 64 bits so that large counts cannot wrap; 2 nodes and 3 links need 2·32 + 3·12
    // = 100 bytes.
    if (int64_t(count) * kNodeSize + int64_t(linkTotal) * kLinkSize > in.remaining()) {
        return refuse("node and link counts larger than the entry");
    }
    std::vector<NavNode> nodes(static_cast<size_t>(count));
    std::vector<NavLink> links;
    links.reserve(size_t(linkTotal));
    for (NavNode& n : nodes) {
        uint8_t r[kNodeSize];
        if (!in.read(r, kNodeSize)) return refuse("node records cut short");
        n.minX = NavigationBytes::integer(r, 0);
        n.maxX = NavigationBytes::integer(r, 4);
        n.minY = NavigationBytes::integer(r, 8);
        n.maxY = NavigationBytes::integer(r, 12);
        n.floor = NavigationBytes::real(r, 16);
        n.ceiling = NavigationBytes::real(r, 20);
        const int32_t linkCount = NavigationBytes::integer(r, 24);
        // The count is stored in an int8_t, whose largest value is 127.
        if (linkCount < 0 || linkCount > 127) return refuse("a node's link count is outside 0..127");
        if (int64_t(links.size()) + linkCount > linkTotal) return refuse("nodes hold more links than the header's total");
        n.linkCount = int8_t(linkCount);
        n.firstLink = uint32_t(links.size());
        for (int32_t i = 0; i < linkCount; ++i) {
            uint8_t l[kLinkSize];
            if (!in.read(l, kLinkSize)) return refuse("link records cut short");
            const uint32_t flags = NavigationBytes::word(l, 0);
            const int side = sideOf(flags);
            if (side < 0) return refuse("a link has no side");
            NavLink link;
            link.side = uint8_t(side);
            link.ledge = (flags & 0x20) != 0;
            link.end = NavigationBytes::integer(l, 4);
            link.target = NavigationBytes::integer(l, 8);
            if (link.target < 0) link.target = -1;
            // Compared with the full count, as a link may lead to a node not read yet; target()
            // relies on this bound when it indexes.
            if (link.target >= count) return refuse("a link leads to a node past the last");
            links.push_back(link);
        }
    }
    if (!tree_.read(stream, count, why)) return refuse(why);

    // Each piece once, by the outline walk from the corner (min x, min y).
    pieces_.resize(links.size());
    for (const NavNode& n : nodes) {
        // A piece starts where the one before ended, so link order matters. For x 0..10, y 0..20,
        // ends 4 and 10 on side 0, then 20 on side 1, give (0,0)-(4,0), (4,0)-(10,0),
        // (10,0)-(10,20).
        float x = float(n.minX), y = float(n.minY);
        for (int i = 0; i < n.linkCount; ++i) {
            const NavLink& link = links[n.firstLink + uint32_t(i)];
            NavPiece& p = pieces_[n.firstLink + uint32_t(i)];
            p.sx = x;
            p.sy = y;
            switch (link.side) {
                case 0: x = float(link.end), y = float(n.minY); break;
                case 1: x = float(n.maxX), y = float(link.end); break;
                case 2: x = float(link.end), y = float(n.maxY); break;
                default: x = float(n.minX), y = float(link.end); break;
            }
            p.ex = x;
            p.ey = y;
        }
    }
    nodes_ = std::move(nodes);
    links_ = std::move(links);
    visited_.assign(nodes_.size(), 0);
    groundSeen_.assign(nodes_.size(), 0);
    recordOf_.assign(nodes_.size(), -1);
    epoch_ = groundEpoch_ = 0;
    return true;
}

const NavNode* NavMap::target(const NavNode& n, int i) const {
    const int32_t t = link(n, i).target;
    return t < 0 ? nullptr : &nodes_[size_t(t)];
}

void NavMap::clearVisited() {
    // Must run before the first visit(): after read, marks and epoch are both 0, so each node
    // would count as visited. When the counter wraps to 0, old marks could match again, hence the
    // refill and the restart at 1.
    if (++epoch_ == 0) {
        std::fill(visited_.begin(), visited_.end(), 0);
        epoch_ = 1;
    }
}

bool NavMap::visit(const NavNode& n) {
    uint32_t& mark = visited_[size_t(indexOf(n))];
    if (mark == epoch_) return false;
    mark = epoch_;
    return true;
}

vec3 NavMap::centre(const NavNode& n) const {
    // The sum is 64-bit to avoid overflow, and the halving drops the fraction: 3 and 6 give 4.
    return vec3{float((int64_t(n.minX) + n.maxX) / 2), float((int64_t(n.minY) + n.maxY) / 2), n.floor};
}

bool NavMap::findNode(const vec3& p, const NavNode*& out) const {
    tree_.query(candidates_, p.x, p.y);
    for (uint32_t i : candidates_) {
        const NavNode& n = nodes_[i];
        // The first candidate that fits wins, not the nearest floor. With a jumpAllowance of 18
        // and z 100, the floor may be up to 134 and the ceiling must be at least 116.
        if (n.floor <= p.z + jumpAllowance + 16 && p.z + 16 <= n.ceiling) {
            out = &n;
            return true;
        }
    }
    return false;
}

float NavMap::groundHeight(const vec3& p) {
    const float r = float(radius);
    const vec3 probes[5] = {p, {p.x + r, p.y + r, p.z}, {p.x - r, p.y + r, p.z}, {p.x - r, p.y - r, p.z},
                            {p.x + r, p.y - r, p.z}};
    const NavNode* kept = nullptr;
    for (const vec3& q : probes) {
        const NavNode* n = nullptr;
        // The highest floor under the centre and the four corners is kept; on a tie the earlier
        // probe stays.
        if (findNode(q, n) && (!kept || n->floor > kept->floor)) kept = n;
    }
    if (!kept) return p.z;

    // A counter apart from epoch_, so a ground query leaves a walk that uses visit() undisturbed.
    if (++groundEpoch_ == 0) {
        std::fill(groundSeen_.begin(), groundSeen_.end(), 0);
        groundEpoch_ = 1;
    }
    bool found = false;
    float best = 0;
    floodStack_.clear();
    floodStack_.push_back(indexOf(*kept));
    groundSeen_[size_t(indexOf(*kept))] = groundEpoch_;
    while (!floodStack_.empty()) {
        const NavNode& n = nodes_[size_t(floodStack_.back())];
        floodStack_.pop_back();
        // A node that fails this height test still passes the flood on through its links. The
        // start node has already met findNode's stricter ceiling test.
        if (n.floor <= p.z + jumpAllowance + 16 && p.z <= n.ceiling && (!found || n.floor > best)) {
            best = n.floor;
            found = true;
        }
        for (int i = 0; i < n.linkCount; ++i) {
            const int32_t t = link(n, i).target;
            if (t < 0 || groundSeen_[size_t(t)] == groundEpoch_) continue;
            // Holds the flood to nodes that meet the square around the point; shared edges count
            // as meeting.
            if (!meets(nodes_[size_t(t)], p.x - r, p.y - r, p.x + r, p.y + r)) continue;
            groundSeen_[size_t(t)] = groundEpoch_;
            floodStack_.push_back(t);
        }
    }
    return found ? best + 0.25f : p.z;
}

void NavMap::moveTo(vec3& c, const vec3& t) {
    c = t;
    // The target's z chooses between floors lying above one another; the point is recorded only
    // after its height is settled.
    c.z = groundHeight(c);
    addRoutePoint(c);
}

// Blockers near a body, free spots and the moves that carry a route point
// across one link while steering around walls.
#include <algorithm>
#include <cmath>

#include "tvx/scene/navigation_map.h"

namespace {

constexpr float kFar = 10000000.0f;

bool pieceMeets(const NavPiece& p, const NavBox& b) {
    return std::min(p.sx, p.ex) <= b.maxX && std::max(p.sx, p.ex) >= b.minX && std::min(p.sy, p.ey) <= b.maxY &&
           std::max(p.sy, p.ey) >= b.minY;
}

bool runsAlongX(const NavPiece& p) { return p.sy == p.ey; }

bool inside(const NavNode& inner, const NavNode& outer) {
    return inner.minX >= outer.minX && inner.maxX <= outer.maxX && inner.minY >= outer.minY && inner.maxY <= outer.maxY;
}

bool squareMeets(float x, float y, float half, const NavNode& n) {
    return x - half <= float(n.maxX) && x + half >= float(n.minX) && y - half <= float(n.maxY) &&
           y + half >= float(n.minY);
}

// The direction code of a move by `delta` along x or y.
int directionOf(bool alongX, float delta) {
    if (alongX) return delta > 0 ? NavMap::kPlusX : NavMap::kMinusX;
    return delta > 0 ? NavMap::kPlusY : NavMap::kMinusY;
}

}  // namespace

NavBox NavMap::makeBox(const vec3& a, const vec3& b, float m) {
    return {std::min(a.x, b.x) - m, std::min(a.y, b.y) - m, std::max(a.x, b.x) + m, std::max(a.y, b.y) + m};
}

// Depth first over the neighbours the body could stand in, in link order,
// on an explicit stack of (node, next link) so that a large map cannot
// exhaust the call stack.
void NavMap::gatherBlockers(const NavBox& box, const vec3& p, const NavNode& start, int flags,
                            std::vector<NavBlocker>& out) {
    const bool wide = box.maxX - box.minX > box.maxY - box.minY;
    std::vector<std::pair<const NavNode*, int>> stack{{&start, 0}};
    while (!stack.empty()) {
        auto& [n, next] = stack.back();
        if (next >= n->linkCount) {
            stack.pop_back();
            continue;
        }
        const NavNode& node = *n;
        const int i = next++;
        const NavPiece& piece = this->piece(node, i);
        if (!pieceMeets(piece, box)) continue;
        const NavLink& l = link(node, i);
        const NavNode* neighbour = target(node, i);
        if (!neighbour) {
            out.push_back({piece.sx, piece.sy, piece.ex, piece.ey, false});
            continue;
        }
        if (l.side < 2 || l.ledge) {
            const float lo = std::min(node.floor, neighbour->floor), hi = std::max(node.floor, neighbour->floor);
            const float rise = neighbour->floor - node.floor;
            float r;
            if (wide == runsAlongX(piece)) {
                r = std::fabs(p.z - neighbour->floor) < std::fabs(p.z - node.floor) ? rise : -rise;
            } else {
                bool within = false;
                switch (l.side) {
                    case 0: within = p.y > piece.sy; break;
                    case 1: within = p.x < piece.sx; break;
                    case 2: within = p.y < piece.sy; break;
                    default: within = p.x > piece.sx; break;
                }
                r = within ? rise : -rise;
            }
            bool hard, drop = false;
            if (l.ledge) {
                hard = false;
                if (flags & kLevelMove) drop = hi < p.z;
            } else {
                hard = r > ((flags & kClimbMove) ? jumpAllowance : 16.0f);
                if (flags & kLevelMove) drop = r < -16;
            }
            if (float(bodyHeight) > neighbour->ceiling - neighbour->floor) hard = true;
            if ((hard || drop) && p.z + float(bodyHeight) > lo && p.z - 16 < hi &&
                !((flags & kClimbMove) && lo <= p.z + jumpAllowance)) {
                out.push_back({piece.sx, piece.sy, piece.ex, piece.ey, !hard});
            }
        }
        if (!l.ledge && visit(*neighbour)) stack.push_back({neighbour, 0});
    }
}

bool NavMap::blockedToward(const NavBox& box, const NavNode& start, const vec3& p, int direction, int flags,
                           std::vector<NavBlocker>& out) {
    out.clear();
    clearVisited();
    visit(start);
    gatherBlockers(box, p, start, flags, out);
    if (out.empty()) return false;
    const float reach = float(radius) + 1;
    switch (direction) {
        case kPlusX: return nearestWall(kPlusX, p.x + reach, out);
        case kMinusX: return nearestWall(kMinusX, p.x - reach, out);
        case kPlusY: return nearestWall(kPlusY, p.y + reach, out);
        case kMinusY: return nearestWall(kMinusY, p.y - reach, out);
        case kAny: return true;
        default: return false;
    }
}

// Worked in the +x form: `along` is the coordinate toward the direction
// (negated for -x and -y), `across` the other one.
bool NavMap::nearestWall(int direction, float limit, std::vector<NavBlocker>& blockers) const {
    const bool onX = direction == kPlusX || direction == kMinusX;
    const float s = direction == kPlusX || direction == kPlusY ? 1.0f : -1.0f;
    auto along = [&](NavBlocker& b, bool start) -> float& { return onX ? (start ? b.sx : b.ex) : (start ? b.sy : b.ey); };
    auto across = [&](NavBlocker& b, bool start) -> float& { return onX ? (start ? b.sy : b.ey) : (start ? b.sx : b.ex); };
    const float L = s * limit;
    float nearest = kFar;
    size_t kept = 0;
    for (NavBlocker& b : blockers) {
        float u0 = s * along(b, true), u1 = s * along(b, false);
        if (std::max(u0, u1) < L) continue;
        u0 = std::max(u0, L);
        u1 = std::max(u1, L);
        along(b, true) = s * u0;
        along(b, false) = s * u1;
        nearest = std::min(nearest, std::min(u0, u1));
        blockers[kept++] = b;
    }
    blockers.resize(kept);
    if (blockers.empty()) return false;

    kept = 0;
    for (NavBlocker& b : blockers) {
        if (std::min(s * along(b, true), s * along(b, false)) != nearest) continue;
        along(b, true) = s * nearest;
        if (across(b, true) > across(b, false)) std::swap(across(b, true), across(b, false));
        blockers[kept++] = b;
    }
    blockers.resize(kept);

    const float reach = 2.0f * float(radius);
    for (size_t i = 0; i < blockers.size(); ++i) {
        for (size_t j = i + 1; j < blockers.size(); ++j) {
            NavBlocker& a = blockers[i];
            NavBlocker& b = blockers[j];
            const float gap = std::max(across(a, true), across(b, true)) - std::min(across(a, false), across(b, false));
            if (a.soft == b.soft ? gap <= reach : gap <= 0) {
                across(a, true) = std::min(across(a, true), across(b, true));
                across(a, false) = std::max(across(a, false), across(b, false));
                blockers.erase(blockers.begin() + std::ptrdiff_t(j));
                i = size_t(-1);
                break;
            }
        }
    }
    return true;
}

bool NavMap::isSpotFree(const vec3& p, int32_t r) {
    radius = r;
    const NavNode* n = nullptr;
    if (!findNode(p, n)) return false;
    std::vector<NavBlocker> blockers;
    return !blockedToward(makeBox(p, p, float(r)), *n, p, kAny, 0, blockers);
}

bool NavMap::computeMove(const vec3& c, int d, const NavNode& n, int i, const NavNode& next, float& dx,
                         float& dy) const {
    const float r = float(radius);
    float minX, maxX, minY, maxY;
    if (i < 0) {
        minX = float(next.minX), maxX = float(next.maxX), minY = float(next.minY), maxY = float(next.maxY);
    } else {
        const NavPiece& p = piece(n, i);
        minX = std::min(p.sx, p.ex), maxX = std::max(p.sx, p.ex);
        minY = std::min(p.sy, p.ey), maxY = std::max(p.sy, p.ey);
    }
    dx = minX - (c.x + r);
    if (!(dx > 0)) {
        dx = maxX - (c.x - r);
        if (!(dx < 0)) dx = 0;
    }
    dy = minY - (c.y + r);
    if (!(dy > 0)) {
        dy = maxY - (c.y - r);
        if (!(dy < 0)) dy = 0;
    }
    switch (d) {
        case kMinusY: dy = maxY - r - 1 - c.y; break;
        case kPlusX: dx = minX + r + 1 - c.x; break;
        case kPlusY: dy = minY + r + 1 - c.y; break;
        case kMinusX: dx = maxX - r - 1 - c.x; break;
        default: break;
    }
    return dx != 0 || dy != 0;
}

int NavMap::traverseLink(vec3& c, const NavNode& n, int i, const NavNode& next) {
    const int step = next.floor < n.floor - 16 ? 0 : next.floor > n.floor + 16 ? 2 : 1;
    const int d = step == 1 ? int(kAny) : int(link(n, i).side);
    const size_t mark = route_.size();
    const vec3 from = c;
    float dx, dy;
    if (!computeMove(c, d, n, i, next, dx, dy)) return 0;
    for (int k = 0; k < 4; ++k) {
        if (step == 1 && !isWalkBlocked(c, {c.x + dx, c.y + dy, c.z}, radius)) {
            moveTo(c, {c.x + dx, c.y + dy, c.z});
            return 0;
        }
        if (slideWide(n, next, c, dx, dy, step) == 1) break;
        if (!computeMove(c, d, n, i, next, dx, dy)) return 0;
    }
    route_.resize(mark);
    c = from;
    if (!computeMove(c, d, n, i, next, dx, dy)) return 0;
    for (int k = 0; k < 4; ++k) {
        if (slideTight(n, next, c, dx, dy, step) == 1) break;
        if (!computeMove(c, d, n, i, next, dx, dy)) return 0;
    }
    route_.resize(mark);
    return 1;
}

int NavMap::slideWide(const NavNode& n, const NavNode& next, vec3& c, float dx, float dy, int k) {
    const float w = float(wideClearance);
    const bool onX = std::fabs(dx) > std::fabs(dy);
    const float move = onX ? dx : dy;
    vec3 t = c;
    (onX ? t.x : t.y) += move;
    const int dir = directionOf(onX, move);
    std::vector<NavBlocker> walls;
    if (!blockedToward(makeBox(c, t, w), n, c, dir, k, walls)) {
        moveTo(c, t);
        return 0;
    }
    const float wall = onX ? walls[0].sx : walls[0].sy;
    const float sign = move > 0 ? 1.0f : -1.0f;
    float& cc = onX ? c.x : c.y;
    if (sign * (wall - cc) > w + 1) cc = wall - sign * (w + 1);
    moveTo(c, c);
    const vec3 aim = t;

    t = c;
    if (chooseCorner(dx, dy, walls, n, next, w, t)) {
        // The corner move runs along the walls.
        const bool cornerOnX = !onX;
        const float delta = cornerOnX ? t.x - c.x : t.y - c.y;
        const int cdir = directionOf(cornerOnX, delta);
        const float csign = delta > 0 ? 1.0f : -1.0f;
        std::vector<NavBlocker> more;
        if (blockedToward(makeBox(c, t, w), n, c, cdir, k, more)) {
            const float cwall = cornerOnX ? more[0].sx : more[0].sy;
            const float from = cornerOnX ? c.x : c.y;
            float& tc = cornerOnX ? t.x : t.y;
            if (csign * (cwall - from) > w + 1) tc = ((cwall - csign * (w + 1)) + tc) / 2;
            if (blockedToward(makeBox(c, t, float(radius)), n, c, cdir, k & ~kLevelMove, more)) {
                tc = (cornerOnX ? more[0].sx : more[0].sy) - csign * (float(radius) + 1);
            }
        }
        moveTo(c, t);
    }

    t = c;
    (onX ? t.x : t.y) = onX ? aim.x : aim.y;
    return slideTight(n, next, c, t.x - c.x, t.y - c.y, k) == 1 ? 1 : 0;
}

int NavMap::slideTight(const NavNode& n, const NavNode& next, vec3& c, float dx, float dy, int k) {
    const float r = float(radius);
    const int flags = k & ~kLevelMove;
    const bool onX = std::fabs(dx) > std::fabs(dy);
    const float move = onX ? dx : dy;
    vec3 t = c;
    (onX ? t.x : t.y) += move;
    const int dir = directionOf(onX, move);
    std::vector<NavBlocker> walls;
    if (!blockedToward(makeBox(c, t, r), n, c, dir, flags, walls)) {
        moveTo(c, t);
        return 0;
    }
    const float sign = move > 0 ? 1.0f : -1.0f;
    (onX ? c.x : c.y) = (onX ? walls[0].sx : walls[0].sy) - sign * (r + 1);
    moveTo(c, c);
    if (walls.size() > 1) return 1;
    t = c;
    if (!chooseCorner(dx, dy, walls, n, next, r, t)) return 1;
    const float delta = onX ? t.y - c.y : t.x - c.x;
    std::vector<NavBlocker> more;
    if (blockedToward(makeBox(c, t, r), n, c, directionOf(!onX, delta), flags, more)) return 1;
    moveTo(c, t);
    return 0;
}

bool NavMap::chooseCorner(float dx, float dy, const std::vector<NavBlocker>& walls, const NavNode& n,
                          const NavNode& next, float cl, vec3& t) const {
    if (walls.empty()) return false;
    const bool moveOnY = std::fabs(dx) <= std::fabs(dy);
    const NavBlocker& first = walls[0];
    if (inside(next, n)) {
        if (moveOnY) {
            if (dy >= 0 ? float(next.minY) < first.sy : first.sy < float(next.maxY)) return false;
        } else {
            if (dx < 0 ? first.sx < float(next.maxX) : float(next.minX) < first.sx) return false;
        }
    }
    // Spans run along x for a move along y, along y for a move along x.
    auto span = [&](const NavBlocker& b) { return moveOnY ? std::make_pair(b.sx, b.ex) : std::make_pair(b.sy, b.ey); };
    float& along = moveOnY ? t.x : t.y;
    if (walls.size() >= 2) {
        const auto a = span(walls[0]), b = span(walls[1]);
        along = a.first <= b.first ? (a.second + b.first) / 2 : (b.second + a.first) / 2;
        return true;
    }
    const auto [w0, w1] = span(first);
    const float low = w0 - cl - 1, high = w1 + cl + 1;
    const float component = moveOnY ? dx : dy;
    bool lowFirst;
    if (component != 0) {
        lowFirst = component < 0;
    } else {
        const float centre = moveOnY ? float(next.minX) + float(next.maxX) : float(next.minY) + float(next.maxY);
        lowFirst = centre < w0 + w1;
    }
    for (float candidate : {lowFirst ? low : high, lowFirst ? high : low}) {
        vec3 at = t;
        (moveOnY ? at.x : at.y) = candidate;
        if (squareMeets(at.x, at.y, cl, n) || squareMeets(at.x, at.y, cl, next)) {
            along = candidate;
            return true;
        }
    }
    return false;
}

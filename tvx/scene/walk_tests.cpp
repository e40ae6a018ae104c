// Straight-walk tests: whether a body's footprint swept from a to b stays
// on ground it can walk, and how far along it gets clear.
#include <algorithm>
#include <cmath>

#include "tvx/scene/navigation_map.h"

namespace {

double cross(NavPoint2 o, NavPoint2 a, NavPoint2 b) {
    return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
}

// Closed test of a point against a convex outline listed counter-clockwise.
bool insideOutline(NavPoint2 p, const std::vector<NavPoint2>& outline) {
    for (size_t i = 0; i < outline.size(); ++i) {
        if (cross(outline[i], outline[(i + 1) % outline.size()], p) < 0) return false;
    }
    return true;
}

}  // namespace

// The convex hull of the two squares' corners (monotone chain): 4 corners
// when a and b share x or y, else 6; counter-clockwise. None for a point
// or radius that is not a finite number.
void NavMap::sweptSquare(std::vector<NavPoint2>& outline, const vec3& a, const vec3& b, float r) {
    outline.clear();
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(r)) {
        return;
    }
    std::vector<NavPoint2> pts;
    for (const vec3* p : {&a, &b}) {
        pts.push_back({p->x - r, p->y - r});
        pts.push_back({p->x + r, p->y - r});
        pts.push_back({p->x + r, p->y + r});
        pts.push_back({p->x - r, p->y + r});
    }
    std::sort(pts.begin(), pts.end(), [](NavPoint2 u, NavPoint2 v) { return u.x < v.x || (u.x == v.x && u.y < v.y); });
    outline.assign(2 * pts.size(), {0, 0});
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(outline[k - 2], outline[k - 1], pts[i]) <= 0) --k;
        outline[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(outline[k - 2], outline[k - 1], pts[i]) <= 0) --k;
        outline[k++] = pts[i];
    }
    outline.resize(k - 1);
}

bool NavMap::pieceTouchesShape(NavPoint2 s, NavPoint2 e, const std::vector<NavPoint2>& outline) {
    if (outline.empty()) return false;
    if (s.x == e.x && s.y == e.y) return insideOutline(s, outline);
    const double nx = double(e.y) - s.y, ny = double(s.x) - e.x;
    auto side = [&](NavPoint2 q) { return nx * (double(q.x) - s.x) + ny * (double(q.y) - s.y); };
    NavPoint2 found[2];
    int count = 0;
    NavPoint2 u = outline.back();
    for (size_t i = 0; i < outline.size() && count < 2; ++i) {
        const NavPoint2 v = outline[i];
        const double du = side(u), dv = side(v);
        if (du == 0) {
            found[count++] = u;
        } else if ((du < 0 && dv > 0) || (du > 0 && dv < 0)) {
            const double t = du / (du - dv);
            found[count++] = {float(u.x + (double(v.x) - u.x) * t), float(u.y + (double(v.y) - u.y) * t)};
        }
        u = v;
    }
    if (count == 0) return false;
    if (count == 1) found[1] = found[0];
    const bool alongX = s.y == e.y;
    const float p0 = alongX ? found[0].x : found[0].y, p1 = alongX ? found[1].x : found[1].y;
    const float q0 = alongX ? s.x : s.y, q1 = alongX ? e.x : e.y;
    return std::min(p0, p1) <= std::max(q0, q1) && std::min(q0, q1) <= std::max(p0, p1);
}

bool NavMap::isWalkBlocked(const vec3& a, const vec3& b, int32_t r) {
    jumpAllowance = 30.0f;
    const NavNode *na = nullptr, *nb = nullptr;
    if (!findNode(a, na) || !findNode(b, nb)) return true;
    std::vector<NavPoint2> outline;
    sweptSquare(outline, a, b, float(r));
    if (outline.empty()) return true;
    clearVisited();
    visit(*na);
    floodStack_.assign(1, indexOf(*na));
    while (!floodStack_.empty()) {
        const NavNode& n = nodes_[size_t(floodStack_.back())];
        floodStack_.pop_back();
        for (int i = 0; i < n.linkCount; ++i) {
            const NavPiece& p = piece(n, i);
            if (!pieceTouchesShape({p.sx, p.sy}, {p.ex, p.ey}, outline)) continue;
            const NavNode* m = target(n, i);
            if (!m || std::fabs(m->floor - n.floor) > 16) return true;
            if (visit(*m)) floodStack_.push_back(indexOf(*m));
        }
    }
    return false;
}

bool NavMap::clearFraction(const vec3& a, const vec3& b, int32_t r, float& fraction) {
    fraction = 0;
    jumpAllowance = 30.0f;
    const NavNode* na = nullptr;
    if (!findNode(a, na)) return true;
    std::vector<NavPoint2> outline;
    sweptSquare(outline, a, b, float(r));
    if (outline.empty()) return true;
    std::vector<NavPiece> collected;
    clearVisited();
    visit(*na);
    floodStack_.assign(1, indexOf(*na));
    while (!floodStack_.empty()) {
        const NavNode& n = nodes_[size_t(floodStack_.back())];
        floodStack_.pop_back();
        for (int i = 0; i < n.linkCount; ++i) {
            const NavPiece& p = piece(n, i);
            if (!pieceTouchesShape({p.sx, p.sy}, {p.ex, p.ey}, outline)) continue;
            const NavLink& l = link(n, i);
            const NavNode* m = target(n, i);
            const bool tested = !(l.side >= 2 && m && !l.ledge);
            if (tested && !(m && std::fabs(m->floor - n.floor) <= 16)) collected.push_back(p);
            if (m && !l.ledge && visit(*m)) floodStack_.push_back(indexOf(*m));
        }
    }
    fraction = 1.0f;
    const double wx = double(b.x) - a.x, wy = double(b.y) - a.y;
    const double length = wx * wx + wy * wy;
    for (const NavPiece& p : collected) {
        for (NavPoint2 q : {NavPoint2{p.sx, p.sy}, NavPoint2{p.ex, p.ey}}) {
            // A walk of no length is stopped by whatever touches the body.
            const double t = length > 0 ? ((double(q.x) - a.x) * wx + (double(q.y) - a.y) * wy) / length : 0.0;
            fraction = std::min(fraction, float(std::clamp(t, 0.0, 1.0)));
        }
    }
    return !collected.empty();
}

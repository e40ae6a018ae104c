#include "tvx/models/projection.h"

#include <cmath>

namespace {

vec3 normalised(vec3 v) {
    v.normalize();
    return v;
}

}  // namespace

Projection::Projection() = default;

void Projection::computeWorld() {
    CSystem::computeWorld();
    recomputePlanes();
}

bool Projection::project(vec3&) const { return true; }

bool Projection::unproject(vec3&) const { return true; }

void Projection::frame(vec3& p, vec3& x, vec3& y, vec3& z) const {
    const Transform& f = world_.forward;
    p = f.position;
    x = f.rotation.column(0);
    y = f.rotation.column(1);
    z = f.rotation.column(2);
}

plane3 Projection::planeThrough(const vec3& n, const vec3& q) { return plane3{n.x, n.y, n.z, -n.dot(q)}; }

void Projection::recomputePlanes() {
    vec3 p, x, y, z;
    frame(p, x, y, z);
    const vec3 zn = normalised(z);
    planes_[kImage] = planeThrough(zn, p.add(z.mulScalar(viewDistance_)));
    leftPlane(planes_[kLeft], left_);
    rightPlane(planes_[kRight], right_);
    bottomPlane(planes_[kBottom], bottom_);
    topPlane(planes_[kTop], top_);
    planes_[kNear] = planeThrough(zn.neg(), p.add(z.mulScalar(near_)));
    planes_[kFar] = planeThrough(zn, p.add(z.mulScalar(far_)));
}

void Projection::copyFrom(Projection& other) {
    CSystem::copyFrom(other);
    left_ = other.left_;
    right_ = other.right_;
    bottom_ = other.bottom_;
    top_ = other.top_;
    near_ = other.near_;
    far_ = other.far_;
    viewDistance_ = other.viewDistance_;
    markOutOfDate();
}

void Projection::getPlanes(plane3* out, int count, float left, float right, float bottom, float top) {
    if (flags_ & kOutOfDate) updateWorld();
    if (count >= 1) leftPlane(out[0], left);
    if (count >= 2) rightPlane(out[1], right);
    if (count >= 3) bottomPlane(out[2], bottom);
    if (count >= 4) topPlane(out[3], top);
    if (count >= 5) out[4] = planes_[kNear];
    if (count >= 6) out[5] = planes_[kFar];
}

void Projection::worldToView(const vec3& in, vec3& out) {
    world().reverse.apply(out, in);
    project(out);
}

void Projection::viewToWorld(const vec3& in, vec3& out) {
    vec3 v = in;
    unproject(v);
    world().forward.apply(out, v);
}

Projection* PerspectiveProjection::clone() const {
    auto* p = new PerspectiveProjection;
    p->copyFrom(const_cast<PerspectiveProjection&>(*this));
    return p;
}

bool PerspectiveProjection::isPlaneFacing(const plane3& plane, const vec3& point) {
    return plane.normal().dot(point) + plane.d > -0.001f;
}

bool PerspectiveProjection::project(vec3& v) const {
    if (v.z == 0) return false;
    const double k = double(viewDistance()) / v.z;
    v.x = float(v.x * k);
    v.y = float(v.y * k);
    return true;
}

bool PerspectiveProjection::unproject(vec3& v) const {
    if (viewDistance() == 0) return false;
    const double k = double(v.z) / viewDistance();
    v.x = float(v.x * k);
    v.y = float(v.y * k);
    return true;
}

void PerspectiveProjection::sidePlane(plane3& out, float bound, int axis, float sign) {
    vec3 p, x, y, z;
    frame(p, x, y, z);
    const double d = viewDistance(), b = bound;
    const double len = std::sqrt(b * b + d * d);
    // A bound and a view distance both 0 leave no plane: a zero normal,
    // which never culls.
    if (!(len > 0)) {
        out = plane3{0, 0, 0, 0};
        return;
    }
    const vec3& a = axis == 0 ? x : y;
    const vec3 n = vec3::make(sign * (d * a.x - b * z.x) / len, sign * (d * a.y - b * z.y) / len,
                              sign * (d * a.z - b * z.z) / len);
    out = planeThrough(n, p);
}

void PerspectiveProjection::leftPlane(plane3& out, float bound) { sidePlane(out, bound, 0, -1); }
void PerspectiveProjection::rightPlane(plane3& out, float bound) { sidePlane(out, bound, 0, 1); }
void PerspectiveProjection::bottomPlane(plane3& out, float bound) { sidePlane(out, bound, 1, 1); }
void PerspectiveProjection::topPlane(plane3& out, float bound) { sidePlane(out, bound, 1, -1); }

Projection* ParallelProjection::clone() const {
    auto* p = new ParallelProjection;
    p->copyFrom(const_cast<ParallelProjection&>(*this));
    return p;
}

bool ParallelProjection::isPlaneFacing(const plane3& plane, const vec3&) {
    return plane.normal().dot(world().forward.rotation.column(2)) < 1e-6f;
}

void ParallelProjection::sidePlane(plane3& out, float bound, int axis, float sign) {
    vec3 p, x, y, z;
    frame(p, x, y, z);
    const vec3& a = axis == 0 ? x : y;
    out = planeThrough(normalised(a).mulScalar(sign), p.add(a.mulScalar(bound)));
}

void ParallelProjection::leftPlane(plane3& out, float bound) { sidePlane(out, bound, 0, -1); }
void ParallelProjection::rightPlane(plane3& out, float bound) { sidePlane(out, bound, 0, 1); }
void ParallelProjection::bottomPlane(plane3& out, float bound) { sidePlane(out, bound, 1, 1); }
void ParallelProjection::topPlane(plane3& out, float bound) { sidePlane(out, bound, 1, -1); }

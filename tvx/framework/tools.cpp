#include "tvx/framework/tools.h"

#include <cmath>

#include "tvx/framework/random.h"
#include "tvx/models/csystem.h"

float Tools::sines_[360];
mat3 Tools::identityMatrix_;
Quaternion Tools::identityQuaternion_;
vec3 Tools::axes_[3];
Quaternion Tools::viewRotation_;

Tools::~Tools() = default;

void Tools::init() {
    // The factor is the float nearest π/180.
    for (int i = 0; i < 360; ++i) sines_[i] = float(std::sin(double(i) * double(0.017453292f)));
    identityMatrix_ = mat3::kIdentity;
    identityQuaternion_.fromMatrix(identityMatrix_);
    axes_[0] = vec3{1, 0, 0};
    axes_[1] = vec3{0, 0, 1};
    axes_[2] = vec3{0, 1, 0};
    mat3 view;
    view.setColumns(vec3{1, 0, 0}, vec3{0, 0, -1}, vec3{0, 1, 0});
    viewRotation_.fromMatrix(view);
}

float Tools::sinDegrees(std::int64_t degrees) {
    std::int64_t d = degrees % 360;
    if (d < 0) d += 360;
    return sines_[d];
}

namespace {

double length(const vec3& v) { return std::sqrt(v.wideDot(v)); }

float clampedAcos(double c) { return float(std::acos(c < -1 ? -1 : c > 1 ? 1 : c)); }

}  // namespace

float Tools::cosAngle(const vec3& a, const vec3& b) {
    const double la = length(a), lb = length(b);
    if (la == 0 || lb == 0) return 1.0f;
    return float(a.wideDot(b) / (la * lb));
}

float Tools::angleBetween(const vec3& a, const vec3& b) { return clampedAcos(cosAngle(a, b)); }

float Tools::angleBetween2D(const vec3& a, const vec3& b) {
    return angleBetween(vec3{a.x, a.y, 0}, vec3{b.x, b.y, 0});
}

float Tools::angleInPlane(vec3 a, vec3 b, int axis) {
    if (axis >= 0 && axis <= 2) a.component(axis) = b.component(axis) = 0;
    return angleBetween(a, b);
}

float Tools::signedAngleAround(vec3 a, vec3 b, vec3 axis) {
    a.normalize();
    b.normalize();
    axis.normalize();
    const vec3 c = a.cross(b);
    const double s = std::fmin(length(c), 1.0);
    double angle = std::asin(s);
    if (a.wideDot(b) < 0) angle = 3.14159265358979323846 - angle;
    if (c.wideDot(axis) < 0) angle = -angle;
    return float(angle);
}

bool Tools::isAngleAcute(const vec3& a, const vec3& b) {
    const vec3 s = a.add(b);
    return s.wideDot(s) > a.wideDot(a) + b.wideDot(b);
}

bool Tools::isFartherAlong(const vec3& a, const vec3& b, const vec3& dir) { return a.wideDot(dir) > b.wideDot(dir); }

void Tools::pointAlong(vec3& out, const vec3& dir, const vec3& origin, float distance) {
    const double l = length(dir);
    if (l == 0) {
        out = origin;
        return;
    }
    const double k = distance / l;
    out = vec3::make(origin.x + dir.x * k, origin.y + dir.y * k, origin.z + dir.z * k);
}

bool Tools::setLength(vec3& v, float len) {
    const double l = length(v);
    if (l == 0) return false;
    const double k = len / l;
    v = vec3::make(v.x * k, v.y * k, v.z * k);
    return true;
}

void Tools::removeComponent(vec3& out, const vec3& v, const vec3& axis) {
    const double aa = axis.wideDot(axis);
    if (aa == 0) {
        out = v;
        return;
    }
    const double k = v.wideDot(axis) / aa;
    out = vec3::make(v.x - axis.x * k, v.y - axis.y * k, v.z - axis.z * k);
}

float Tools::planeDistance(const vec3& p, const plane3& plane) {
    const vec3 n = plane.normal();
    const double value = p.wideDot(n) + plane.d, l = length(n);
    return float(l == 0 ? value : value / l);
}

float Tools::distanceToLine(const segment3& line, const vec3& p) {
    const vec3 dir = line.direction();
    const vec3 rel = p.sub(line.start);
    const double l = length(dir);
    if (l == 0) return float(length(rel));
    return float(length(rel.cross(dir)) / l);
}

float Tools::distanceToLine2D(const vec3& dir, const vec3& p, const vec3& q) {
    const double l = std::sqrt(double(dir.x) * dir.x + double(dir.y) * dir.y);
    const double dx = double(p.x) - q.x, dy = double(p.y) - q.y;
    if (l == 0) return float(std::sqrt(dx * dx + dy * dy));
    return float(std::fabs(dir.x * dy - dir.y * dx) / l);
}

void Tools::perpendicularAxes(const vec3& dir, vec3& out1, vec3& out2) {
    const float ax = std::fabs(dir.x), ay = std::fabs(dir.y), az = std::fabs(dir.z);
    const bool xLargest = ax > ay && ax > az;
    if (!xLargest && ay <= az)
        out1 = vec3{dir.z, 0, -dir.x};
    else
        out1 = vec3{dir.y, -dir.x, 0};
    out2 = out1.cross(dir);
    out1.normalize();
    out2.normalize();
}

bool Tools::circleIntersection2D(const vec3& c0, const vec3& c1, vec3& out1, vec3& out2) {
    const double dx = double(c1.x) - c0.x, dy = double(c1.y) - c0.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    const double r0 = c0.z, r1 = c1.z;
    if (d > r0 + r1 || d == 0) return false;
    const double a = (d * d + r0 * r0 - r1 * r1) / (2 * d);
    const double h2 = r0 * r0 - a * a;
    if (h2 < 0) return false;
    const double h = std::sqrt(h2);
    const double mx = c0.x + dx * a / d, my = c0.y + dy * a / d;
    out1 = vec3::make(mx - dy * h / d, my + dx * h / d, 0);
    out2 = vec3::make(mx + dy * h / d, my - dx * h / d, 0);
    return true;
}

void Tools::localPoseToWorld(CSystem& system, const JointPose& pose, JointPose& out) {
    const Transform& world = system.world().forward;
    vec3 p;
    world.apply(p, pose.position);
    mat3 local, combined;
    pose.q.toMatrix(local);
    mat3Multiply(combined, world.rotation, local);
    out.position = p;
    out.q.fromMatrix(combined);
}

float Tools::remap(float x, float in0, float in1, float out0, float out1, bool clamp) {
    if (in0 == in1) return in0;
    const double t = (double(x) - in1) / (double(in0) - in1);
    double r = out1 + t * (double(out0) - out1);
    if (clamp) {
        const double lo = std::fmin(out0, out1), hi = std::fmax(out0, out1);
        r = r < lo ? lo : r > hi ? hi : r;
    }
    return float(r);
}

bool Tools::quadraticRoots(float a, float b, float c, float& r1, float& r2) {
    if (a == 0) {
        if (b == 0) return false;
        r1 = r2 = float(-double(c) / b);
        return true;
    }
    const double D = double(b) * b - 4.0 * a * c;
    if (D < -0.001) return false;
    if (D <= 0.001) {
        r1 = r2 = float(-double(b) / (2.0 * a));
        return true;
    }
    const double root = std::sqrt(D);
    r1 = float((root - b) / (2.0 * a));
    r2 = float((-double(b) - root) / (2.0 * a));
    return true;
}

float Tools::randomRange(float low, float high) {
    if (low == high) return high;
    return float(low + (double(high) - low) * randomUnitFloat(qx_Random::shared()));
}

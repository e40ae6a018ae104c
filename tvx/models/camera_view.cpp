#include "tvx/models/camera_view.h"

#include <cmath>
#include <cstdio>
#include <cstring>

CameraView::CameraView(Projection* projection) {
    setProjection(projection);
    if (projection_) projection_->setAxesFromDirections(2, vec3{1, 0, 0}, vec3{0, 0, -1});
    setKind();
}

void CameraView::setKind() {
    camera_.kind = projection_ && std::strcmp(projection_->getTypeName(), "Perspective") == 0 ? 0 : 1;
}

Projection* CameraView::setProjection(Projection* projection) {
    // Installing the installed one again changes nothing and hands back
    // nothing to dispose of, so that the caller never frees what the view
    // still holds.
    if (projection && projection == projection_) return nullptr;
    Projection* old = projection_;
    if (projection) {
        projection->reset();
        if (old) projection->copyFrom(*old);
    }
    projection_ = projection;
    recomputeViewDistance();
    setKind();
    return old;
}

bool CameraView::distanceFor(int width, int height, float& out) const {
    const double span = 2.0 * std::tan(double(fov_) / 2.0);
    if (!(span > 0) || !std::isfinite(span)) return false;
    out = float(double(width > height ? width : height) / span);
    return true;
}

void CameraView::recomputeViewDistance() {
    if (!projection_) return;
    const double w = std::trunc(double(projection_->right()) - projection_->left());
    const double h = std::trunc(double(projection_->bottom()) - projection_->top());
    if (!(w > 0 && h > 0 && w < 2147483647.0 && h < 2147483647.0)) return;
    float distance;
    if (!distanceFor(int(w), int(h), distance)) return;
    projection_->setNearDistance(4.0f);
    projection_->setViewDistance(distance);
}

void CameraView::setViewport(int width, int height) {
    if (!projection_) return;
    const int hw = width / 2, hh = height / 2;
    projection_->setNearDistance(4.0f);
    float distance;
    if (distanceFor(width, height, distance)) projection_->setViewDistance(distance);
    projection_->setLeft(float(-hw));
    projection_->setRight(float(hw));
    projection_->setTop(float(-hh));
    projection_->setBottom(float(hh));
}

void CameraView::getViewSize(int& width, int& height) const {
    width = height = 0;
    if (!projection_) return;
    auto span = [](double v) {
        v = std::trunc(v);
        return v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? -2147483647 - 1 : v == v ? int(v) : 0;
    };
    width = span(double(projection_->right()) - projection_->left());
    height = span(double(projection_->bottom()) - projection_->top());
}

const EngineCamera* CameraView::getEngineCamera() {
    if (!projection_) return &camera_;
    Projection& p = *projection_;
    camera_.left = p.left();
    camera_.right = p.right();
    camera_.bottom = p.bottom();
    camera_.top = p.top();
    camera_.nearClip = p.nearDistance();
    camera_.farClip = p.farDistance();
    camera_.viewDistance = p.viewDistance();
    camera_.transforms = p.world().data();
    for (int i = 0; i < 6; ++i) {
        const plane3& s = p.planes()[i];
        camera_.cullPlanes[i][0] = s.a;
        camera_.cullPlanes[i][1] = s.b;
        camera_.cullPlanes[i][2] = s.c;
        camera_.cullPlanes[i][3] = s.d;
    }
    imagePlane_ = p.planes()[Projection::kImage];
    return &camera_;
}

void CameraView::copyFrom(const CameraView& other) {
    fov_ = other.fov_;
    if (!projection_ || !other.projection_) return;
    const Projection& o = *other.projection_;
    projection_->setLocal(o.local().forward, o.flags() & CSystem::kOrthonormal);
    projection_->setViewDistance(o.viewDistance());
    projection_->setNearDistance(o.nearDistance());
    projection_->setFarDistance(o.farDistance());
    projection_->setLeft(o.left());
    projection_->setRight(o.right());
    projection_->setBottom(o.bottom());
    projection_->setTop(o.top());
}

namespace {

struct Direction {
    vec3 axis;
    char letter;
    const char* word;
};

const Direction kDirections[] = {
    {{1, 0, 0}, 'E', "East"},  {{-1, 0, 0}, 'W', "West"}, {{0, 1, 0}, 'N', "North"},
    {{0, -1, 0}, 'S', "South"}, {{0, 0, 1}, 'U', "Up"},    {{0, 0, -1}, 'D', "Down"},
};

const Direction* directionOf(const vec3& v) {
    for (const Direction& d : kDirections)
        if (std::fabs(v.x - d.axis.x) < 0.01f && std::fabs(v.y - d.axis.y) < 0.01f &&
            std::fabs(v.z - d.axis.z) < 0.01f)
            return &d;
    return nullptr;
}

}  // namespace

const char* CameraView::describe() {
    static char line[128];
    if (!projection_) {
        std::snprintf(line, sizeof line, "no projection");
        return line;
    }
    const mat3& r = projection_->world().forward.rotation;
    char letters[4] = {'?', '?', '?', '\0'};
    for (int i = 0; i < 3; ++i)
        if (const Direction* d = directionOf(r.column(i))) letters[i] = d->letter;
    const Direction* view = directionOf(r.column(2));
    std::snprintf(line, sizeof line, "%s %s looking %s", projection_->getTypeName(), letters,
                  view ? view->word : "askew");
    return line;
}

#pragma once
// A camera's coordinate system with the shape of what it sees: the image
// bounds on the image plane at the view distance, near and far distances,
// and world-space culling planes rebuilt with every world update. Camera
// frame: X right, Y down the image, Z forward. A point lies outside a
// culling plane when n·p + d > 0.
#include "tvx/framework/vec3.h"
#include "tvx/models/csystem.h"

class Projection : public CSystem {
public:
    // Order of the planes.
    enum { kLeft, kRight, kBottom, kTop, kNear, kFar, kImage, kPlaneCount };

    Projection();

    void computeWorld() override;
    virtual const char* getTypeName() const = 0;
    virtual Projection* clone() const = 0;
    virtual bool isPlaneFacing(const plane3& plane, const vec3& point) = 0;
    // View coordinates to image coordinates and back; false, with v
    // unchanged, where the division has no value (a point at z = 0, a view
    // distance of 0).
    virtual bool project(vec3& v) const;
    virtual bool unproject(vec3& v) const;
    virtual void leftPlane(plane3& out, float bound) = 0;
    virtual void rightPlane(plane3& out, float bound) = 0;
    virtual void bottomPlane(plane3& out, float bound) = 0;
    virtual void topPlane(plane3& out, float bound) = 0;

    // The node data and the seven parameters.
    void copyFrom(Projection& other);
    void recomputePlanes();
    // Up to `count` planes (at most 6): the four sides through the given
    // bounds, then the stored near and far planes.
    void getPlanes(plane3* out, int count, float left, float right, float bottom, float top);
    void worldToView(const vec3& in, vec3& out);
    void worldToViewInPlace(vec3& v) { worldToView(v, v); }
    void viewToWorld(const vec3& in, vec3& out);
    void viewToWorldInPlace(vec3& v) { viewToWorld(v, v); }

    float left() const { return left_; }
    float right() const { return right_; }
    float bottom() const { return bottom_; }
    float top() const { return top_; }
    float nearDistance() const { return near_; }
    float farDistance() const { return far_; }
    float viewDistance() const { return viewDistance_; }
    void setLeft(float v) { setParameter(left_, v); }
    void setRight(float v) { setParameter(right_, v); }
    void setBottom(float v) { setParameter(bottom_, v); }
    void setTop(float v) { setParameter(top_, v); }
    void setNearDistance(float v) { setParameter(near_, v); }
    void setFarDistance(float v) { setParameter(far_, v); }
    void setViewDistance(float v) { setParameter(viewDistance_, v); }
    // Valid after a world update.
    const plane3* planes() const { return planes_; }

protected:
    // World position and rotation columns of the up-to-date frame.
    void frame(vec3& p, vec3& x, vec3& y, vec3& z) const;
    static plane3 planeThrough(const vec3& n, const vec3& q);

private:
    void setParameter(float& field, float v) {
        field = v;
        markOutOfDate();
    }

    float left_ = -1.0f, right_ = 1.0f, bottom_ = 1.0f, top_ = -1.0f;
    float near_ = 4.0f, far_ = 16384.0f, viewDistance_ = 200.0f;
    plane3 planes_[kPlaneCount] = {};
};

// Sees a pyramid from the camera position.
class PerspectiveProjection : public Projection {
public:
    const char* getTypeName() const override { return "Perspective"; }
    Projection* clone() const override;
    // The point lies on the plane's positive side or within 0.001 of it.
    bool isPlaneFacing(const plane3& plane, const vec3& point) override;
    bool project(vec3& v) const override;
    bool unproject(vec3& v) const override;
    void leftPlane(plane3& out, float bound) override;
    void rightPlane(plane3& out, float bound) override;
    void bottomPlane(plane3& out, float bound) override;
    void topPlane(plane3& out, float bound) override;

private:
    // Through the camera position with normal (sx·D·axis + sz·b·Z) / √(b² + D²).
    void sidePlane(plane3& out, float bound, int axis, float sign);
};

// Sees a box: the interface and two-dimensional views.
class ParallelProjection : public Projection {
public:
    const char* getTypeName() const override { return "Parallel"; }
    Projection* clone() const override;
    // The point is ignored: true when the normal does not point along the
    // view direction.
    bool isPlaneFacing(const plane3& plane, const vec3& point) override;
    void leftPlane(plane3& out, float bound) override;
    void rightPlane(plane3& out, float bound) override;
    void bottomPlane(plane3& out, float bound) override;
    void topPlane(plane3& out, float bound) override;

private:
    void sidePlane(plane3& out, float bound, int axis, float sign);
};

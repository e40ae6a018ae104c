#pragma once
// A camera's projection with its field of view, and the engine camera
// record it fills for drawing. A new view looks along world +Y (north)
// with its X axis along world +X and its Y axis along world −Z.
#include "tvx/models/projection.h"
#include "vorn2/engine.h"

class CameraView {
public:
    static constexpr float kDefaultFov = 1.5707964f;  // π/2

    // The view's owner releases the projection, then the view.
    explicit CameraView(Projection* projection);

    // Installs `projection`, which takes over the node data and parameters
    // of the one installed before; returns that one for the caller to
    // dispose of (null when `projection` is the one installed).
    Projection* setProjection(Projection* projection);
    Projection* projection() const { return projection_; }
    float fov() const { return fov_; }
    void setFov(float fov) { fov_ = fov; }

    // Near 4 and the view distance that shows the larger image dimension
    // across the field of view; nothing while the truncated width or height
    // is not above 0 or the field of view gives no distance.
    void recomputeViewDistance();
    // Bounds of a viewport of pixels centred on the view axis.
    void setViewport(int width, int height);
    void getViewSize(int& width, int& height) const;
    // The record Engine_selectCamera and BaseScene_beginRender take; valid
    // until the projection changes.
    const EngineCamera* getEngineCamera();
    // The image plane, which the engine record has no room for.
    const plane3& imagePlane() const { return imagePlane_; }
    void copyFrom(const CameraView& other);
    // A diagnostic line: the projection's type and the world directions of
    // the view's axes. One static buffer.
    const char* describe();

private:
    void setKind();
    // max(w, h) / (2·tan(fov/2)), or false when that has no positive value.
    bool distanceFor(int width, int height, float& out) const;

    Projection* projection_ = nullptr;
    float fov_ = kDefaultFov;
    EngineCamera camera_{};
    plane3 imagePlane_{};
};

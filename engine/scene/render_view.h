#pragma once
// The render view: the one record through which everything in a frame is
// seen, built from the game's camera at the start of each frame. It holds a
// render copy (followed every frame) and a culling copy (frozen while the
// r_vislock switch is on), the projection with its far plane at infinity,
// and the screen-rectangle routines that keep lighting and shadow work
// small. Camera space looks along +z, x to the right, y down.
#include <cstdint>

#include "vorn2/engine.h"

// A screen rectangle in whole window units; y0 is the top side.
struct ScreenRect {
    int32_t x0, y0, x1, y1;
    bool empty() const { return x1 < x0 || y1 < y0; }
    bool operator==(const ScreenRect&) const = default;
};
inline constexpr ScreenRect kEmptyRect{32767, 32767, -32767, -32767};
inline constexpr ScreenRect kUnboundedRect{-32767, -32767, 32767, 32767};

struct r_View {
    // Culling copy.
    float cullPlanes[6][4];
    uint8_t parallel;
    float cullLeft, cullBottom, cullRight, cullTop, cullNear, cullFar, cullViewDistance;
    float sidePlanes[4][4];  // camera space: left, right, bottom, top
    float nearPlane[4];
    float farPlane[4];
    float cullForward[12];
    float cullReverse[12];
    // Render copy.
    float forward[12];
    float reverse[12];
    float left, bottom, right, top, nearClip, farClip, viewDistance;
    float projection[16];  // column order, as GL loads it

    void setCamera(const EngineCamera& camera);
    // Loads the projection, then the camera's reverse transform (with
    // `withCamera`) and the object's transform (when given), so that the
    // object's positions reach clip space through the projection stack.
    void loadProjection(bool withCamera, const float* object) const;

    // The rectangle the box {min, max} in world space covers; parts behind
    // the near plane are cut off at it; (0, 0, 0, 0) when all of it is.
    ScreenRect boxRect(const float* box) const;
    // The same for a polygon, mapped to camera space by `transform` (null:
    // the view's). With nearTiny the cut is at 0.000001 instead of near.
    ScreenRect polygonRect(const float* points, int count, bool nearTiny, const float* transform) const;
    // World-space planes through the eye and the rectangle's edges, in the
    // order left, right, bottom, top; `planes` holds 16 floats.
    void rectPlanes(float x0, float x1, float y1, float y0, float* planes) const;
    // Against the four planes, or without them against the fifth culling
    // plane alone.
    bool pointsOutside(const float* points, int count, const float* fourPlanes) const;
};

// The process-wide view.
extern r_View renderView;

// Multiplies the current GL matrix by the 3x4 transform.
void multMatrix3x4(const float* transform);
// Widens the float rectangle {minX, minY, maxX, maxY}, which holds a point
// already, by (x, y).
void extendFloatRect(float* rect, float x, float y);
// True when for some plane every point lies on or outside it; false
// without planes. No points with at least one plane counts as outside.
bool pointsOutsidePlanes(const float* points, int count, const float* planes, int planeCount);

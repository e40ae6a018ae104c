#pragma once
// Geometry of the region an axis-aligned box shadows from a point light,
// the plane that separates a light from a region (to clip shadow volumes),
// and indexed drawing with 32-bit indices that counts what it drew. Boxes
// are {min x, y, z, max x, y, z}; planes {a, b, c, d} with the outside
// where a·x + b·y + c·z + d > 0. Faces and corners as in box_corners.h.
#include <cstdint>

#include "engine/render/gl_table.h"

// The lit faces' planes, then the planes through the light and the
// silhouette edges; `planes` has room for 18 planes, `points` for 13
// points. The silhouette corners go to `points`; with a light beyond a
// corner, that corner follows them. Without a lit face the counts are 0
// and `pointCount` is left as it was.
void computeBoxShadowPlanes(float* planes, int32_t* planeCount, float* points, int32_t* silhouetteCount,
                            int32_t* pointCount, const float* box, const float* light);

// The face (0 to 5) through which the segment from start towards end
// first leaves the box's slabs, -1 when it does not move; `t` (may be
// null) gets the segment parameter, 3.37e38 without a face.
int32_t boxExitFace(const float* box, const float* start, const float* end, float* t);

// A plane to clip shadow volumes by: one of the four planes, moved so that
// all of region `b` lies on or inside it, when `b` lies wholly beyond the
// light along it (2); else the axis plane of box `a` where the line from
// the light towards b's centre leaves it, moved out by 1 (1); else none (0).
int32_t chooseLightClipPlane(float* out, const float* a, const float* light, const float* b, const float* fourPlanes);

// glDrawElements with 32-bit indices; the triangles drawn.
int32_t drawElementsU32(GLenum mode, const uint32_t* indices, int32_t count);
// Several index lists, in one multi-draw when the driver has it.
int32_t drawElementsListsU32(GLenum mode, const int32_t* counts, const uint32_t* const* lists, int32_t listCount);

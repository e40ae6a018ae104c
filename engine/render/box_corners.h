#pragma once
// Corners and edges of an axis-aligned box, shared by the screen
// rectangles of the render view and the shadow-region planes. Corner i has
// max x when bit 2 is set, max y with bit 1, max z with bit 0. Faces: 0
// max-x, 1 min-x, 2 max-y, 3 min-y, 4 max-z, 5 min-z.
#include <cstdint>

struct BoxEdge {
    uint8_t a, b;    // corners
    uint8_t f1, f2;  // the faces that meet at the edge
};

inline constexpr BoxEdge kBoxEdges[12] = {
    {0, 1, 1, 3}, {0, 2, 5, 1}, {0, 4, 3, 5}, {1, 3, 1, 4}, {1, 5, 4, 3}, {2, 3, 2, 1},
    {2, 6, 5, 2}, {3, 7, 2, 4}, {4, 5, 3, 0}, {4, 6, 0, 5}, {5, 7, 4, 0}, {6, 7, 0, 2},
};

// The corner's coordinates of a box {min x, y, z, max x, y, z}.
inline void boxCorner(const float* box, int i, float* out) {
    out[0] = box[(i & 4) ? 3 : 0];
    out[1] = box[(i & 2) ? 4 : 1];
    out[2] = box[(i & 1) ? 5 : 2];
}

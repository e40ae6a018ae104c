/*
 * Turns a type's box, and for a collapsed player its joints, into lists of corner points. The
 * order of the standing points is a contract: collapsedCorners takes the first nine by index, so
 * reordering them changes the collapsed box.
 */
#include "tvx/players/movement/player_bounds.h"

#include <algorithm>
#include <cmath>

#include "tvx/framework/tools.h"

namespace {

// Cutting a side w by c at both ends leaves w - 2c, and the slanted edge is c√2; the two are equal
// when c = w / (2 + √2). A square 32 wide is cut by about 9.37, which gives eight edges of about
// 13.25.
const double kOctagon = 2.0 + std::sqrt(2.0);

void ring(std::vector<vec3>& out, const tvx_TypeBox& b, float cx, float cy, float z) {
    const vec3 points[8] = {{b.minX + cx, b.minY, z}, {b.maxX - cx, b.minY, z}, {b.maxX, b.minY + cy, z},
                            {b.maxX, b.maxY - cy, z}, {b.maxX - cx, b.maxY, z}, {b.minX + cx, b.maxY, z},
                            {b.minX, b.maxY - cy, z}, {b.minX, b.minY + cy, z}};
    out.insert(out.end(), points, points + 8);
}

}  // namespace

std::vector<vec3> standingPoints(const tvx_TypeBox& b) {
    std::vector<vec3> out;
    out.reserve(17);
    ring(out, b, float((b.maxX - b.minX) / kOctagon), float((b.maxY - b.minY) / kOctagon), b.maxZ);
    // About 4.65 units. The lower ring still reaches the box's full width; just its corners are
    // cut less or more than the upper ring's.
    const float c = float(kFootCut / kOctagon);
    ring(out, b, c, c, b.minZ + kFootBevelHeight);
    out.push_back(vec3{0, 0, b.minZ});
    return out;
}

std::vector<vec3> boxCorners(const tvx_TypeBox& b) {
    return {{b.minX, b.minY, b.minZ}, {b.minX, b.minY, b.maxZ}, {b.minX, b.maxY, b.minZ}, {b.minX, b.maxY, b.maxZ},
            {b.maxX, b.minY, b.minZ}, {b.maxX, b.minY, b.maxZ}, {b.maxX, b.maxY, b.minZ}, {b.maxX, b.maxY, b.maxZ}};
}

float sideSlopeOf(const vec3& from, const vec3& to) {
    return 1.02f * Tools::angleBetween(vec3{0, 0, 1}, to.sub(from));
}

std::vector<vec3> collapsedCorners(const std::vector<vec3>& joints, const std::vector<vec3>& standing) {
    tvx_TypeBox box;
    bool first = true;
    auto take = [&](const vec3& p) {
        // The first point starts the box; growing it from its zero defaults would always pull the
        // origin in. With no points at all, the eight corners are all at the origin.
        if (first) {
            box = {p.x, p.x, p.y, p.y, p.z, p.z};
            first = false;
            return;
        }
        box.minX = std::min(box.minX, p.x);
        box.maxX = std::max(box.maxX, p.x);
        box.minY = std::min(box.minY, p.y);
        box.maxY = std::max(box.maxY, p.y);
        box.minZ = std::min(box.minZ, p.z);
        box.maxZ = std::max(box.maxZ, p.z);
    };
    for (const vec3& p : joints) take(p);
    for (size_t i = 0; i < standing.size() && i < 9; ++i) take(standing[i]);
    return boxCorners(box);
}

std::vector<float> flatPoints(const std::vector<vec3>& points) {
    std::vector<float> out;
    out.reserve(points.size() * 3);
    for (const vec3& p : points) out.insert(out.end(), {p.x, p.y, p.z});
    return out;
}

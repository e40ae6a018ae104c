#pragma once
// The point sets of a player's collision bound, built from its type's box:
// an upright octagonal prism with a bevelled foot for a standing player, an
// axis-aligned box for other models, and the box around a collapsed
// player's joints and the top of the standing shape.
#include <cstdint>
#include <vector>

#include "tvx/framework/vec3.h"

// The model type's box (its bbox_ values, whole units).
struct tvx_TypeBox {
    float minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
};

// Bound shapes as the controller numbers them.
enum : int32_t { kBoundNone = 0, kBoundStanding = 1, kBoundCollapsed = 2, kBoundBox = 3 };

// The upper ring's cut is the box's extent over 2 + √2; the lower ring,
// this far above the feet, is cut by the fixed amount.
constexpr float kFootBevelHeight = 16.125f;
constexpr float kFootCut = 15.875f;

// 17 points: the upper octagon at maxZ (points 0-7), the lower one at
// minZ + 16.125 (8-15), the foot (0, 0, minZ) (16).
std::vector<vec3> standingPoints(const tvx_TypeBox& box);
// The 8 corners, x slowest, z fastest.
std::vector<vec3> boxCorners(const tvx_TypeBox& box);
// 1.02 × the angle between the vertical and the direction from `from` to
// `to` (0 for a vertical edge).
float sideSlopeOf(const vec3& from, const vec3& to);
// The corners of the axis-aligned box around the joint points and the
// first nine standing points (the upper ring and the first of the lower).
std::vector<vec3> collapsedCorners(const std::vector<vec3>& joints, const std::vector<vec3>& standing);
// The points as the bound's constructor takes them: x, y, z in turn.
std::vector<float> flatPoints(const std::vector<vec3>& points);

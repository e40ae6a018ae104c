#pragma once
// The BSP tree attached to an engine geometry.
#include "vorn2/geometry.h"

namespace Geometry {
BSP_TreeRef* getBSP(GeometryRef* geometry);
// Attaches a tree the caller keeps.
void setBSP(GeometryRef* geometry, BSP_TreeRef* tree);
}  // namespace Geometry

#include "tvx/framework/geometry_bsp.h"

namespace Geometry {
BSP_TreeRef* getBSP(GeometryRef* geometry) { return Geometry_getBSP(geometry); }
void setBSP(GeometryRef* geometry, BSP_TreeRef* tree) { Geometry_setBSP(geometry, tree); }
}  // namespace Geometry

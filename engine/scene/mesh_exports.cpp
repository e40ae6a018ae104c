// The v_Mesh exports: each runs one operation of the mesh behind the handle.
// A null handle, or a null pointer to read or fill, is refused with false,
// 0 or null.
#include "engine/scene/geometry.h"
#include "engine/scene/mesh.h"
#include "vorn2/geometry.h"

namespace {
v_Mesh* mesh(void* handle) { return v_Mesh::fromHandle(handle); }
}  // namespace

void v_Mesh_reset(void* m) {
    if (m) mesh(m)->reset();
}
void v_Mesh_enable(void* m, int32_t what, bool on) {
    if (m) mesh(m)->enable(what, on);
}
bool v_Mesh_isEnabled(void* m, int32_t what) { return m && mesh(m)->isEnabled(what); }
bool v_Mesh_isEmpty(void* m) { return m && mesh(m)->isEmpty(); }
bool v_Mesh_getPointList(void* m, int32_t* count, float** points) {
    return m && count && points && mesh(m)->getPointList(count, points);
}
bool v_Mesh_isolatePointList(void* m) { return m && mesh(m)->isolatePointList(); }
int32_t v_Mesh_numSubMeshes(void* m) { return m ? mesh(m)->numSubMeshes() : 0; }

// The range is checked here too, so a class that forgets it cannot hand out
// a stray submesh.
GeometryRef* v_Mesh_getSubMesh(void* m, int32_t index) {
    v_Mesh* self = mesh(m);
    if (!self || index < 0 || index >= self->numSubMeshes()) return nullptr;
    Geometry* g = self->getSubMesh(index);
    return g ? g->handle() : nullptr;
}

int32_t v_Mesh_getLightingLevel(void* m) { return m ? mesh(m)->getLightingLevel() : 0; }
void v_Mesh_setLightingLevel(void* m, int32_t level) {
    if (m) mesh(m)->setLightingLevel(level);
}
void v_Mesh_setAmbientLightLevel(void* m, float r, float g, float b, float intensity) {
    if (m) mesh(m)->setAmbientLightLevel(r, g, b, intensity);
}
float* v_Mesh_getViewBounds(void* m) { return m ? mesh(m)->getViewBounds() : nullptr; }
void v_Mesh_setViewBounds(void* m, const float* bounds) {
    if (m && bounds) mesh(m)->setViewBounds(bounds);
}
int32_t v_Mesh_getMovementClass(void* m) { return m ? mesh(m)->getMovementClass() : 0; }
void v_Mesh_enablePortal(void* m, int32_t portal, bool on) {
    if (m) mesh(m)->enablePortal(portal, on);
}

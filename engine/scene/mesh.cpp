/*
 * Matches the base's own type name exactly; a null name gives false.
 */
#include "engine/scene/mesh.h"

#include <cstring>

bool v_Mesh::isA(const char* name) const { return name && std::strcmp(name, "Mesh") == 0; }

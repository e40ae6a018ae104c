#pragma once
// The base of everything a scene can hold or draw. The game drives meshes
// by handle through the v_Mesh_* exports, each calling one operation here.
#include <cstdint>

#include "engine/runtime/vorn_obj.h"

class Geometry;
class MultiFile;

class v_Mesh : public vornOBJ {
public:
    virtual void reset() {}
    virtual const char* typeName() const { return "Mesh"; }
    // True for this class's name and its bases' names, compared exactly.
    virtual bool isA(const char* name) const;
    virtual void enable(int32_t /*what*/, bool /*on*/) {}
    virtual bool isEnabled(int32_t /*what*/) const { return false; }
    virtual bool isEmpty() const { return true; }
    // Points are four floats each: x, y, z, w.
    virtual bool getPointList(int32_t* /*count*/, float** /*points*/) { return false; }
    virtual bool isolatePointList() { return false; }
    virtual bool read(MultiFile& archive) = 0;
    virtual int32_t numSubMeshes() const = 0;
    // Null for an index outside 0 .. numSubMeshes() - 1.
    virtual Geometry* getSubMesh(int32_t index) = 0;
    virtual int32_t getLightingLevel() const { return 0; }
    virtual void setLightingLevel(int32_t /*level*/) {}
    virtual void setAmbientLightLevel(float /*r*/, float /*g*/, float /*b*/, float /*intensity*/) {}
    // Six floats in local space, min then max; null when the mesh keeps none.
    virtual float* getViewBounds() { return nullptr; }
    virtual void setViewBounds(const float* /*bounds*/) {}
    virtual int32_t getMovementClass() const { return 0; }
    // Portals are switched by the scene, never by a mesh.
    void enablePortal(int32_t /*portal*/, bool /*on*/) {}
    virtual ~v_Mesh() = default;

    void* handle() { return static_cast<vornOBJ*>(this); }
    static v_Mesh* fromHandle(void* handle) { return static_cast<v_Mesh*>(static_cast<vornOBJ*>(handle)); }

protected:
    v_Mesh() = default;
    v_Mesh(const v_Mesh&) = default;
    v_Mesh& operator=(const v_Mesh&) = default;
};

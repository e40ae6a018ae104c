#pragma once
// A submesh placed in the world: its transform pair, a flag word and the
// submesh's BSP tree (not owned).
#include <cstdint>

#include "engine/runtime/vorn_obj.h"
#include "vorn2/geometry.h"

class BSP_Tree;

class Geometry : public vornOBJ {
public:
    enum Flags : uint32_t { kTransformSet = 0x3, kHidden = 0x4 };

    Geometry();
    Geometry(const Geometry& other) = default;
    Geometry& operator=(const Geometry& other) = default;
    virtual ~Geometry();

    virtual void ResetTransform();
    // Both are stored as given; the caller keeps them inverse to each other.
    virtual void SetTransform(const float* forward, const float* reverse);

    float forward[12];
    float reverse[12];
    uint32_t flags = 0;
    BSP_Tree* tree = nullptr;

    GeometryRef* handle() { return reinterpret_cast<GeometryRef*>(static_cast<vornOBJ*>(this)); }
    static Geometry* fromHandle(GeometryRef* handle) {
        return handle ? static_cast<Geometry*>(reinterpret_cast<vornOBJ*>(handle)) : nullptr;
    }
};

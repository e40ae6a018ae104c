#pragma once
// The collision system of one level: a broad phase whose members are the
// bounds of everything that moves, with the level's static geometry as one
// collision map per scene sub-mesh (each with its BSP tree) and the room
// graph. Moving bounds reach the static maps through map links; the maps
// are never members.
#include <cstdint>
#include <vector>

#include "tvx/scene/collision_map.h"
#include "tvx/scene/nbody_system.h"
#include "tvx/scene/ray_cast.h"
#include "vorn2/geometry.h"
#include "vorn2/multifile.h"

class BoundOwner;
class qx_CollisionMap;
class qx_ModelBound;

class qx_ScenePS : public NBodySystem {
public:
    struct MapRecord {
        int32_t subMesh;
        qx_CollisionMap* map;  // one strong reference, or null
    };
    using BoundFilter = bool (*)(qx_ModelBound* bound, void* context);

    explicit qx_ScenePS(v_RoomGraphRef* roomGraph);
    ~qx_ScenePS() override;

    // Reads "%03d.BSP" and "%03d.CM" of each sub-mesh from the level
    // archive; false when nothing was found or sub-mesh 0's map is damaged.
    bool load(MultiFileRef* archive);
    void setRequiredGroups(uint32_t bits);
    qx_CollisionMap* mapForSubMesh(int32_t subMesh) const;
    bool containsPoint(const float point[3]) const;
    // The contacts of a bound with the maps that map sections own, for a
    // flags word of at most bit 0 (the level geometry).
    void collectContacts(std::vector<ContactRecord>& list, qx_ModelBound* bound, const int32_t box[6], uint32_t flags);
    // The level's ray test: true when the segment is clear. Flags bit 0
    // tests the level geometry, bits 29 and 30 are the hull flags that stop
    // the ray, and the whole word is the category mask of moving bounds.
    bool castRay(RayCastResult& result, const float start[3], const float end[3], uint32_t flags, bool wantBound,
                 const BoundOwner* ignore, BoundFilter filter, void* context);

    uint32_t requiredGroups() const { return requiredGroups_; }
    const std::vector<MapRecord>& records() const { return records_; }
    const std::vector<int32_t>& indexTable() const { return index_; }

private:
    void releaseRecords();
    // The hit meshes of the bounds in the hulls the room graph's cast
    // crossed; false when one of them stops the ray before its hit point.
    bool castCrossedHulls(RayCastResult& result, const float start[3], uint32_t flags, bool wantBound,
                          BoundFilter filter, void* context);

    uint32_t requiredGroups_ = 0;
    std::vector<MapRecord> records_;
    std::vector<int32_t> index_;
    v_RoomGraphRef* roomGraph_;
    std::vector<NBodyObject*> scratch_;
};

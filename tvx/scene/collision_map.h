#pragma once
// A set of convex bounds read from a collision file (".CM"): a model's hit
// mesh, placed at its joints by its owner, or one piece of level geometry
// whose BSP tree's hulls index groups of the bounds. Moving bounds meet a
// map through a link that holds the map bounds near them, each with its
// interaction; the map's bounds never join the broad phase themselves.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/runtime/shared/refcount.h"
#include "tvx/interface/weak_ref.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/ray_cast.h"
#include "vorn2/geometry.h"
#include "vorn2/streams.h"

class BoundOwner;
class qx_CollisionMap;
class qx_ModelInteraction;

struct MapLinkEntry {
    MapLinkEntry* next = nullptr;
    qx_ModelBound* bound = nullptr;
    NBodyInteraction* interaction = nullptr;  // one strong reference, or null
};

// The separation of a bound from one map bound near it (the vector of the
// engine's closest-feature query between their hulls).
struct ContactRecord {
    float vector[3];
    qx_ModelBound* bound;
};

// A moving bound's link to one map.
struct MapLink {
    MapLink* next = nullptr;
    WeakRef<qx_CollisionMap> map;
    std::vector<int32_t> hulls;  // the hull list the entries were made for
    MapLinkEntry* entries = nullptr;
};

class qx_CollisionMap : public u_Refcount {
public:
    static constexpr uint32_t kFixedBounds = 1u << 0;
    static constexpr uint32_t kTwoCopies = 1u << 14;
    static constexpr int32_t kHeaderSize = 132;
    static constexpr int32_t kBoundHeaderSize = 80;

    qx_CollisionMap();
    ~qx_CollisionMap() override;

    // Reads a collision file. The tree (or, without one, the room's tree)
    // indexes the bound groups of a level map; without either the map is a
    // hit mesh. A damaged file is refused with a log line and leaves the map
    // empty.
    bool read(GenericIORef* stream, BSP_TreeRef* tree, bool ownsTree, v_RoomRef* room, uint32_t readFlags,
              const BoundTransform* placement);

    qx_ModelBound* findBound(int32_t id) const;
    const char* boundName(const qx_ModelBound* bound) const;
    void setTransform(const BoundTransform* transform, bool copy);
    void clearTransform();
    void setOwner(BoundOwner* owner, bool notify);
    BoundOwner* owner() const { return owner_; }
    void position();
    void recomputeBox();
    // The sorted hull indices the box reaches (level maps).
    const std::vector<int32_t>& hullsInBox(const int32_t box[6]);
    void updateLink(MapLink* link, qx_ModelBound* bound, const int32_t box[6], bool update);
    // Appends a contact for every map bound whose box meets the box (closed
    // intervals): of a level map those of the hulls the bound's link last
    // found, or of the hulls in the box when it has no link.
    void collectContacts(std::vector<ContactRecord>& list, qx_ModelBound* bound, const int32_t box[6]);
    // The bound of the hull's group nearest to a world point inside its box.
    qx_ModelBound* boundAtPoint(int32_t hull, const float point[3]);
    // A hit mesh's ray test over its first-count bounds, or a level map's
    // through its tree; true when clear.
    bool castRay(RayCastResult& result, const float start[3], const float end[3], uint32_t flags, bool wantBound);
    void invalidateBox() { boxValid_ = positioned_ = false; }
    void validateBox() {
        if (!boxValid_) recomputeBox();
    }
    bool boxValid() const { return boxValid_; }

    uint32_t flags = 0;
    uint32_t category = 0, interactsWith = 0, blockMask = 0;
    uint32_t requiredGroups = 0;
    int32_t box[6] = {0, 0, 0, 0, 0, 0};
    int32_t firstCount = 0, secondCount = 0;
    std::vector<std::unique_ptr<qx_ModelBound>> bounds;
    // Per group its bounds, ordered by their index in the map.
    std::vector<std::vector<qx_ModelBound*>> groups;
    BSP_TreeRef* tree() const { return tree_; }
    v_RoomRef* room() const { return room_; }

private:
    void clear();
    bool readBound(GenericIORef* s, int32_t index, uint32_t mapFlags, const BoundTransform* placement);
    // The bounds of the hulls' groups, in map order, each once.
    void boundsOfHulls(const std::vector<int32_t>& hulls, std::vector<qx_ModelBound*>& out) const;

    bool ownsTree_ = false;
    bool ownsTransform_ = false;
    bool boxValid_ = true;
    bool positioned_ = true;
    BoundOwner* owner_ = nullptr;
    BSP_TreeRef* tree_ = nullptr;
    v_RoomRef* room_ = nullptr;
    BoundTransform* transform_ = nullptr;
    std::vector<char> text_;  // the text block and a closing NUL
    std::vector<int32_t> hulls_;
};

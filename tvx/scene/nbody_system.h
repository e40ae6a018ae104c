#pragma once
// The sweep-and-prune broad phase: each system keeps the end points of its
// members' integer boxes in three sorted arrays, and a move walks only the
// end points it passes, by insertion sort. Passing another object's end point into overlap
// checks the pair's closed boxes on all three axes; a pair whose boxes meet
// holds a record in its first object's table, with the one interaction that
// the object's subclass makes for it. Keeping records only for boxes that
// meet, rather than for every pair that meets on one axis, keeps the tables
// small in crowded scenes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/runtime/shared/refcount.h"
#include "tvx/scene/segment_index.h"

// The counted record of one interacting pair; the subclass of the objects
// supplies its kind. The broad phase holds one strong reference per pair.
class NBodyInteraction : public u_Refcount {
public:
    ~NBodyInteraction() override = default;
};

class NBodyObject;
class NBodySystem;

namespace nbody {

// One end of an interval in an axis's sorted array: its coordinate and the
// proxy's handle times two, plus one for a maximum. The arrays are packed
// so that a move's walk over its neighbours stays in the cache.
struct Edge {
    int32_t coord;
    uint32_t tag;

    bool isMax() const { return (tag & 1u) != 0; }
    uint32_t handle() const { return tag >> 1; }
};

// An object's membership of one system. Its six end points (minimum x,
// maximum x, minimum y, maximum y, minimum z, maximum z), as coordinates
// and places in the axes' arrays, are kept by the system under its handle.
struct Proxy {
    Proxy* next = nullptr;
    NBodySystem* system = nullptr;
    NBodyObject* object = nullptr;
    uint32_t handle = 0;
    bool placed = false;
};

// A pair whose boxes meet, kept in the first object's table. Its
// interaction is null when the subclass declined the pair or an object was
// leaving when the boxes came to meet.
struct PairRecord {
    NBodyObject* first = nullptr;
    NBodyObject* second = nullptr;
    PairRecord* next = nullptr;
    NBodyInteraction* interaction = nullptr;
};

}  // namespace nbody

class NBodyObject {
public:
    static constexpr uint32_t kFixed = 1u << 0;    // owns no pair table, stands second in a pair
    static constexpr uint32_t kLeaving = 1u << 1;  // no new interaction for its pairs
    static constexpr uint32_t kNoId = 0xFFFFFFFFu;
    static constexpr uint32_t kIdCount = 65536;
    static constexpr int kBuckets = 64;

    NBodyObject(uint32_t category, uint32_t touchMask, uint32_t blockMask);
    virtual ~NBodyObject();
    NBodyObject(const NBodyObject&) = delete;
    NBodyObject& operator=(const NBodyObject&) = delete;

    // The subclass's hook for a changed transform.
    virtual void update() = 0;
    // Called on the first object of a pair when their boxes come to meet;
    // null declines the pair.
    virtual NBodyInteraction* createInteraction(NBodyObject* first, NBodyObject* second) = 0;

    // Places or moves the object in every system it belongs to. The box is
    // minimum x, y, z, maximum x, y, z; coordinates are kept strictly
    // between the axis lists' sentinels.
    void setBounds(const int32_t box[6]);

    // The id is unique among live objects; kNoId when all 65,536 are taken,
    // and such an object is refused by every system.
    uint32_t id() const { return id_; }
    uint16_t hash() const { return hash_; }
    uint32_t flags = 0;
    uint32_t category;
    uint32_t interactsWith;
    uint32_t blockMask;

    bool isFixed() const { return (flags & kFixed) != 0; }
    bool isLeaving() const { return (flags & kLeaving) != 0; }
    // The pair record of (this, second), or null.
    nbody::PairRecord* findPair(const NBodyObject* second) const;
    // The system of the newest membership, or null.
    NBodySystem* firstSystem() const { return proxies_ ? proxies_->system : nullptr; }
    // True when the object has been given a box in the system.
    bool isPlacedIn(const NBodySystem* system) const;

private:
    friend class NBodySystem;
    nbody::PairRecord* findOrCreatePair(NBodyObject* second);
    void deletePair(nbody::PairRecord* record);
    nbody::Proxy* proxyFor(const NBodySystem* system) const;

    nbody::PairRecord** pairs_ = nullptr;
    uint32_t id_;
    uint16_t hash_;
    nbody::Proxy* proxies_ = nullptr;
};

class NBodySystem {
public:
    NBodySystem();
    virtual ~NBodySystem();
    NBodySystem(const NBodySystem&) = delete;
    NBodySystem& operator=(const NBodySystem&) = delete;

    // Makes the object a member (it pairs once it has a box); false, with a
    // log line, for an object without an id.
    virtual bool add(NBodyObject* object);
    virtual void remove(NBodyObject* object);

    // The owners of the axis's minimum end points in ascending order, at
    // most `maximum`; the number written.
    int32_t collectObjects(int axis, NBodyObject** out, int32_t maximum) const;
    // The same, stopping at the first minimum above `upTo`.
    int32_t collectObjectsUpTo(int axis, int32_t upTo, NBodyObject** out, int32_t maximum) const;
    // The placed members whose boxes meet `box` with strict inequalities
    // on every axis and that the segment may cross, in the order that
    // collectObjects gives on the axis: the members a ray test along the
    // segment need look at, found through a tree of their boxes.
    void collectAlongSegment(int axis, const float start[3], const float end[3], const int32_t box[6],
                             std::vector<NBodyObject*>& out);
    int32_t memberCount() const { return int32_t(members_.size()); }
    NBodyObject* member(int32_t index) const { return members_[size_t(index)]; }

private:
    friend class NBodyObject;
    void place(nbody::Proxy* proxy, const int32_t box[6]);
    void move(nbody::Proxy* proxy, const int32_t box[6]);
    void moveEnd(nbody::Proxy* proxy, int k, int32_t value);
    // Renumbers the places of the axis's end points from `from` on.
    void renumber(int axis, size_t from);
    void withdraw(nbody::Proxy* proxy);
    // `moving` passes into the interval of `other`'s object on the axis.
    // End point k of `moving` passes into the interval of `other`.
    void gain(uint32_t other, uint32_t moving, int k, int32_t value);
    // It passes out of it.
    void lose(uint32_t other, uint32_t moving);
    // Whether the closed boxes of two handles meet, end point k of `moved`
    // standing at `value`.
    bool boxesMeet(uint32_t a, uint32_t b, uint32_t moved, int k, int32_t value) const;
    int32_t* coords(uint32_t handle) { return &coords_[size_t(handle) * 6]; }
    // The boxes of a and b have come to meet; they no longer meet.
    static void begin(NBodyObject* a, NBodyObject* b);
    static void end(NBodyObject* a, NBodyObject* b);
    void detach(NBodyObject* object, nbody::Proxy* proxy);

    // Each axis's end points with a sentinel at either end.
    std::vector<nbody::Edge> axes_[3];
    std::vector<nbody::Proxy*> handles_;  // by handle; null when free
    std::vector<uint32_t> freeHandles_;
    std::vector<int32_t> coords_;  // six per handle
    std::vector<uint32_t> slots_;  // six per handle
    std::vector<NBodyObject*> members_;  // sorted by id
    // The tree for segments, made again after objects were placed or
    // withdrawn and refitted after moves.
    nbody::SegmentIndex segments_;
    uint64_t layoutChanges_ = 0, moves_ = 0;
    uint64_t indexedLayout_ = ~uint64_t(0), indexedMoves_ = 0;
    std::vector<uint32_t> found_;
};

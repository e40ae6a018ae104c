#pragma once
// A BSP tree: planes partition a submesh's local space into convex cells,
// the hulls. Read from the level entries BSPINFO.BIN, PLANES.BIN and
// BSP.LNK (and the optional VISLISTS.BIN and VISLISTS.LNK). Nodes and hulls
// are owned by the tree's arrays; a tree whose links form a cycle, share a
// node or nest deeper than kMaxDepth is refused when read, so every query
// terminates.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vorn2/geometry.h"

class MultiFile;
class GenericIO;
class OlfStream;
struct OrientedBox;
class Hull;

struct BSP_Node {
    enum : uint32_t { kHullA = 1, kHullB = 2 };
    uint32_t flags = 0;
    BSP_Node* parent = nullptr;
    // The front side (n·p + d >= 0) and the back side; a slot holds a node
    // or, with its flag bit, a hull.
    BSP_Node* nodeA = nullptr;
    BSP_Node* nodeB = nullptr;
    Hull* hullA = nullptr;
    Hull* hullB = nullptr;
    float plane[4] = {0, 0, 0, 0};

    float distance(const float* p) const { return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3]; }
};

class Hull {
public:
    uint16_t flags = 0;
    int32_t index = 0;
    uint16_t visCount = 0;
    uint32_t visStart = 0;  // first of this hull's entries in the tree's vis entries
    BSP_Node* parent = nullptr;
    BSP_Node* subtree = nullptr;  // a finer partition inside the hull
    float plane[4] = {0, 0, 0, 0};
    float box[6] = {0, 0, 0, 0, 0, 0};

    HullRef* handle() { return reinterpret_cast<HullRef*>(this); }
    static Hull* fromHandle(HullRef* handle) { return reinterpret_cast<Hull*>(handle); }
};

struct BSP_VisList {
    std::vector<uint16_t> values;
    std::vector<uint8_t> bytes;
};

struct BSP_VisEntry {
    uint16_t list;
    uint16_t value;
};

// Where a ray cast collects its trace segments.
using TraceBuffer = std::vector<TraceSegment>;

class BSP_Tree {
public:
    static constexpr int kMaxDepth = 2048;
    static constexpr int32_t kMaxNodes = 1 << 20;
    static constexpr int32_t kMaxHulls = 32767;
    static constexpr int32_t kMaxPlanes = 1 << 20;

    BSP_Tree() = default;
    ~BSP_Tree() = default;
    BSP_Tree(const BSP_Tree&) = delete;
    BSP_Tree& operator=(const BSP_Tree&) = delete;

    BSP_TreeRef* handle() { return reinterpret_cast<BSP_TreeRef*>(this); }
    static BSP_Tree* fromHandle(BSP_TreeRef* handle) { return reinterpret_cast<BSP_Tree*>(handle); }

    // False, with a log line, for damaged entries (the tree is then empty)
    // and for vis lists without their link file (the tree part stays read).
    bool read(MultiFile& archive);
    void clear();

    bool contains(const float* p) const;
    // Fills hit (indices, fraction, hit plane and point; the trace words
    // from `traces`, which is emptied first). True when clear.
    bool castRay(RayCastHit& hit, const float* from, const float* to, uint16_t mask, TraceBuffer& traces) const;
    // The export's form, collecting into the tree's own trace buffer.
    bool castRay(RayCastHit& hit, const float* from, const float* to, uint16_t mask) const;
    // The hulls that a sphere with its point set reaches, into the tree's
    // own list; empty for a query without points.
    const HullList& collectHulls(const float* sphere, const float (*points)[3], int32_t count) const;
    bool overlaps(const OrientedBox& box) const;

    const BSP_Node* root() const { return root_; }
    int32_t numHulls() const { return int32_t(hulls_.size()); }
    Hull* hull(int32_t index) const { return hulls_[size_t(index)]; }
    const std::vector<BSP_VisList>& visLists() const { return visLists_; }
    const std::vector<BSP_VisEntry>& visEntries() const { return visEntries_; }

private:
    bool readTree(MultiFile& archive);
    bool readPlanes(MultiFile& archive, std::vector<double>& planes, int32_t count);
    bool applyLinks(MultiFile& archive, const std::vector<double>& planes);
    bool applyLink(const OlfStream& links, const std::vector<double>& planes);
    bool readVisLists(MultiFile& archive);
    bool applyVisLinks(GenericIO& stream);
    bool checkStructure() const;
    void setNode(BSP_Node& node, bool sideA, BSP_Node* child);
    void setHull(BSP_Node& node, bool sideA, Hull* child);

    BSP_Node* root_ = nullptr;
    std::vector<BSP_Node> nodes_;
    std::vector<Hull> hullStore_;
    std::vector<Hull*> hulls_;
    std::vector<BSP_VisList> visLists_;
    std::vector<BSP_VisEntry> visEntries_;
    // Per-tree result buffers of the exports.
    mutable TraceBuffer traces_;
    mutable std::vector<HullRef*> hullListStore_;
    mutable HullList hullList_{nullptr, 0, 0};
};

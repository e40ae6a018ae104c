// Reading a BSP tree from its level entries. Every count, index and length
// from the entries is checked before use.
#include "engine/runtime/multi_file.h"
#include "engine/runtime/olf_stream.h"
#include "engine/scene/bsp_tree.h"
#include "engine/scene/entry_bytes.h"
#include "vorn2/runtime.h"

namespace {

constexpr int32_t kInfoSize = 44;
// Four doubles: the three parts of the normal, then d.
constexpr int32_t kPlaneRecordSize = 32;

int32_t loadI32(const uint8_t* p) { return int32_t(loadU32(p)); }

}  // namespace

// root_, hulls_ and the query results point into the stores, so they are all reset together.
void BSP_Tree::clear() {
    root_ = nullptr;
    nodes_.clear();
    hullStore_.clear();
    hulls_.clear();
    visLists_.clear();
    visEntries_.clear();
    traces_.clear();
    hullListStore_.clear();
    hullList_ = {nullptr, 0, 0};
}

// Both parts are optional. Without BSPINFO.BIN the tree already held stays as it was, and any vis
// lists are applied to its hulls.
bool BSP_Tree::read(MultiFile& archive) {
    if (archive.findEntry("BSPINFO.BIN") >= 0 && !readTree(archive)) {
        clear();
        return false;
    }
    if (archive.findEntry("VISLISTS.BIN") >= 0 && !readVisLists(archive)) {
        visLists_.clear();
        visEntries_.clear();
        // The entries are gone, so each hull's slice into them must become empty as well.
        for (Hull* h : hulls_) h->visCount = 0, h->visStart = 0;
        return false;
    }
    return true;
}

// Works in a fixed order: check the counts, read the planes, size the arrays, apply the links,
// find the root and check the shape. On failure the arrays may be half filled; read() clears them.
bool BSP_Tree::readTree(MultiFile& archive) {
    clear();
    std::vector<uint8_t> info;
    {
        EntryReader entry(archive, "BSPINFO.BIN");
        if (!entry.readAll(info) || info.size() < size_t(kInfoSize)) {
            slog("^1BSP_Tree: BSPINFO.BIN is cut short (%zu of %d bytes)", info.size(), kInfoSize);
            return false;
        }
    }
    const int32_t planeCount = loadI32(&info[8]);
    const int32_t nodesA = loadI32(&info[16]);
    const int32_t nodesB = loadI32(&info[20]);
    const int32_t hullCount = loadI32(&info[24]);
    // Added in 64 bits, since two large 32-bit counts could overflow before the limit is tested.
    const int64_t nodeCount = int64_t(nodesA) + nodesB;
    if (planeCount < 0 || planeCount > kMaxPlanes || nodesA < 0 || nodesB < 0 || nodeCount > kMaxNodes ||
        hullCount < 0 || hullCount > kMaxHulls) {
        slog("^1BSP_Tree: BSPINFO.BIN counts out of range: %d planes, %d + %d nodes, %d hulls", planeCount, nodesA,
             nodesB, hullCount);
        return false;
    }
    std::vector<double> planes;
    if (!readPlanes(archive, planes, planeCount)) return false;
    // The arrays get their final size before any link is applied. Links store addresses of their
    // elements, which a later resize would leave dangling.
    nodes_.resize(size_t(nodeCount));
    hullStore_.resize(size_t(hullCount));
    hulls_.resize(size_t(hullCount));
    for (int32_t i = 0; i < hullCount; ++i) {
        hullStore_[size_t(i)].index = i;
        hulls_[size_t(i)] = &hullStore_[size_t(i)];
    }
    if (archive.findEntry("BSP.LNK") >= 0 && !applyLinks(archive, planes)) return false;
    // The first node in array order without a parent becomes the root; if there is none, root_
    // stays null.
    for (BSP_Node& n : nodes_)
        if (!n.parent) {
            root_ = &n;
            break;
        }
    return checkStructure();
}

bool BSP_Tree::readPlanes(MultiFile& archive, std::vector<double>& planes, int32_t count) {
    if (count == 0) return true;
    std::vector<uint8_t> bytes;
    EntryReader entry(archive, "PLANES.BIN");
    if (!entry.readAll(bytes) || bytes.size() < size_t(count) * size_t(kPlaneRecordSize)) {
        slog("^1BSP_Tree: PLANES.BIN holds %zu bytes, less than %d planes", bytes.size(), count);
        return false;
    }
    planes.resize(size_t(count) * 4);
    // Plane i occupies doubles 4 * i to 4 * i + 3; applyLink relies on this layout.
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = loadF64(&bytes[8 * i]);
    return true;
}

bool BSP_Tree::applyLinks(MultiFile& archive, const std::vector<double>& planes) {
    // The link stream reads through this entry, so the reader has to outlive it.
    EntryReader entry(archive, "BSP.LNK");
    OlfStream links;
    if (!entry.stream() || !links.open(entry.stream(), OlfStream::kRead)) {
        slog("^1BSP_Tree: BSP.LNK is not a link file");
        return false;
    }
    while (links.readRecord())
        if (!applyLink(links, planes)) return false;
    links.close();
    return true;
}

// Records naming objects or links outside the tree are ignored; a record
// whose payload is too short for its link kind makes the file damaged.
bool BSP_Tree::applyLink(const OlfStream& links, const std::vector<double>& planes) {
    // The first 4 bytes of a record are not payload: a record of 8 bytes carries 4.
    const uint8_t* payload = links.record() + 4;
    const int32_t size = links.recordSize() - 4;
    const uint32_t object = links.sourceIndex();
    const int32_t kind = links.linkKind();
    auto needs = [&](int32_t bytes) {
        if (size >= bytes) return true;
        slog("^1BSP_Tree: BSP.LNK record (%d, %d) of object %u carries %d bytes, needs %d", links.objectKind(), kind,
             object, size, bytes);
        return false;
    };
    if (links.objectKind() == 1) {
        // Unknown kinds are passed over before the length test, so a short record of such a kind
        // does not refuse the file.
        if (object >= nodes_.size() || kind < 1 || (kind > 4 && kind != 13)) return true;
        if (!needs(4)) return false;
        BSP_Node& node = nodes_[object];
        const int32_t value = loadI32(payload);
        // The sides run in opposite order: for nodes kind 1 is side B and 2 side A, for hulls kind
        // 3 is side A and 4 side B.
        switch (kind) {
        case 1:
        case 2:
            if (value >= 0 && size_t(value) < nodes_.size()) setNode(node, kind == 2, &nodes_[size_t(value)]);
            break;
        case 3:
        case 4:
            if (value >= 0 && size_t(value) < hulls_.size()) setHull(node, kind == 3, hulls_[size_t(value)]);
            break;
        case 13: {
            // The top bit flips the plane and the other 31 bits are its index: 0x80000002 takes
            // plane 2, doubles 8 to 11, with all four signs reversed, which swaps front and back.
            const uint32_t ref = uint32_t(value) & 0x7FFFFFFFu;
            if (ref >= planes.size() / 4) break;
            const float sign = value < 0 ? -1.0f : 1.0f;
            for (int i = 0; i < 4; ++i) node.plane[i] = sign * float(planes[4 * ref + i]);
            break;
        }
        }
        return true;
    }
    if (links.objectKind() != 5 || object >= hulls_.size()) return true;
    Hull& h = *hulls_[object];
    switch (kind) {
    case 20:
        if (!needs(24)) return false;
        for (int i = 0; i < 6; ++i) h.box[i] = loadF32(payload + 4 * i);
        h.flags |= kHullHasBox;
        break;
    case 22:
        if (!needs(1)) return false;
        // Added to the flags already set, because the box and plane records mark their bits in the
        // same field and may come before this one.
        h.flags |= payload[0];
        break;
    case 24:
        if (!needs(16)) return false;
        for (int i = 0; i < 4; ++i) h.plane[i] = loadF32(payload + 4 * i);
        h.flags |= kHullHasPlane;
        break;
    }
    return true;
}

// Works as a pair with setHull: whichever link for a slot comes first, the slot ends up holding
// the hull, with the node as the hull's subtree.
void BSP_Tree::setNode(BSP_Node& node, bool sideA, BSP_Node* child) {
    child->parent = &node;
    const uint32_t bit = sideA ? BSP_Node::kHullA : BSP_Node::kHullB;
    if (node.flags & bit) {
        // The hull in the slot stays and takes the node as its finer partition.
        Hull* h = sideA ? node.hullA : node.hullB;
        h->subtree = child;
        return;
    }
    (sideA ? node.nodeA : node.nodeB) = child;
}

void BSP_Tree::setHull(BSP_Node& node, bool sideA, Hull* child) {
    const uint32_t bit = sideA ? BSP_Node::kHullA : BSP_Node::kHullB;
    BSP_Node*& slot = sideA ? node.nodeA : node.nodeB;
    // A plain node already in the slot moves under the hull. If the slot holds a hull, the new one
    // simply replaces it and does not inherit its subtree.
    if (!(node.flags & bit) && slot) {
        child->subtree = slot;
        slot->parent = nullptr;
    }
    // Emptied so that the node is not reachable both directly and through the hull.
    slot = nullptr;
    (sideA ? node.hullA : node.hullB) = child;
    child->parent = &node;
    node.flags |= bit;
}

// Every node reachable from the root, directly or through hull subtrees,
// must be reached exactly once and within kMaxDepth levels.
bool BSP_Tree::checkStructure() const {
    // The walk keeps its own stack instead of recursing, because the depth is not known to be
    // bounded until this check has passed.
    std::vector<uint8_t> seen(nodes_.size(), 0);
    struct Item {
        const BSP_Node* node;
        int depth;
    };
    std::vector<Item> stack;
    auto push = [&](const BSP_Node* n, int depth) {
        if (!n) return true;
        // Node pointers all lead into nodes_, so the difference is the node's index.
        const size_t i = size_t(n - nodes_.data());
        if (seen[i]) {
            slog("^1BSP_Tree: BSP.LNK links node %zu more than once or in a cycle", i);
            return false;
        }
        if (depth > kMaxDepth) {
            slog("^1BSP_Tree: BSP.LNK nests nodes deeper than %d levels", kMaxDepth);
            return false;
        }
        seen[i] = 1;
        stack.push_back({n, depth});
        return true;
    };
    // Starts where the queries start: at the root, or at the subtree of a lone hull.
    if (root_) {
        if (!push(root_, 1)) return false;
    } else if (hulls_.size() == 1 && !push(hulls_[0]->subtree, 1)) {
        return false;
    }
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const BSP_Node& n = *item.node;
        // A hull slot leads on to the hull's subtree. A hull linked from two slots is therefore
        // refused if it has a subtree, and accepted if it has none.
        const BSP_Node* a = (n.flags & BSP_Node::kHullA) ? n.hullA->subtree : n.nodeA;
        const BSP_Node* b = (n.flags & BSP_Node::kHullB) ? n.hullB->subtree : n.nodeB;
        if (!push(a, item.depth + 1) || !push(b, item.depth + 1)) return false;
    }
    return true;
}

bool BSP_Tree::readVisLists(MultiFile& archive) {
    visLists_.clear();
    visEntries_.clear();
    std::vector<uint8_t> bytes;
    {
        EntryReader entry(archive, "VISLISTS.BIN");
        if (!entry.readAll(bytes) || bytes.size() < 8) {
            slog("^1BSP_Tree: VISLISTS.BIN is cut short");
            return false;
        }
    }
    // The count is tested before anything is allocated for it, by dividing so that nothing can
    // overflow: 108 bytes leave 100 after the header, room for at most 25 lists.
    const uint32_t count = loadU32(&bytes[0]);
    size_t at = 8;
    // Each record takes at least its two counts.
    if (count > (bytes.size() - at) / 4) {
        slog("^1BSP_Tree: VISLISTS.BIN claims %u lists in %zu bytes", count, bytes.size());
        return false;
    }
    visLists_.resize(count);
    for (BSP_VisList& list : visLists_) {
        if (bytes.size() - at < 4) {
            slog("^1BSP_Tree: VISLISTS.BIN is cut short");
            return false;
        }
        const uint16_t a = loadU16(&bytes[at]);
        const uint16_t b = loadU16(&bytes[at + 2]);
        at += 4;
        // `at` does not pass the end, so the subtraction cannot wrap. A list of 3 values and 2
        // bytes needs 2 * 3 + 2 = 8 bytes here.
        if (bytes.size() - at < 2 * size_t(a) + b) {
            slog("^1BSP_Tree: VISLISTS.BIN list of %u values and %u bytes is cut short", a, b);
            return false;
        }
        list.values.resize(a);
        for (uint16_t i = 0; i < a; ++i) list.values[i] = loadU16(&bytes[at + 2 * i]);
        at += 2 * size_t(a);
        list.bytes.assign(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + b));
        at += b;
    }
    EntryReader entry(archive, "VISLISTS.LNK");
    if (!entry.stream()) {
        slog("^1BSP_Tree: VISLISTS.BIN without VISLISTS.LNK");
        return false;
    }
    return applyVisLinks(*entry.stream());
}

// Entries are gathered per hull first, since the records may name hulls in any order while each
// hull needs one unbroken slice.
bool BSP_Tree::applyVisLinks(GenericIO& stream) {
    OlfStream links;
    if (!links.open(&stream, OlfStream::kRead)) {
        slog("^1BSP_Tree: VISLISTS.LNK is not a link file");
        return false;
    }
    const size_t capacity = visLists_.size();
    std::vector<std::vector<BSP_VisEntry>> perHull(hulls_.size());
    size_t total = 0;
    while (links.readRecord()) {
        if (links.objectKind() != 5 || links.linkKind() != 14) continue;
        const uint32_t object = links.sourceIndex();
        // The upper half is the list number counted from 1, the lower half the hull: 0x00030005 is
        // list index 2 for hull 5. List number 0 is skipped, so the subtraction below cannot wrap.
        const uint32_t list = object >> 16;
        const uint32_t hullIndex = object & 0xFFFF;
        if (hullIndex >= hulls_.size() || list == 0 || list - 1 >= visLists_.size()) continue;
        if (links.recordSize() < 8) {
            slog("^1BSP_Tree: VISLISTS.LNK record without its value");
            return false;
        }
        if (total == capacity) {
            slog("^1BSP_Tree: VISLISTS.LNK holds more entries than the %zu lists; the rest are left out", capacity);
            // Not a failure: the entries gathered so far are kept.
            break;
        }
        perHull[hullIndex].push_back({uint16_t(list - 1), loadU16(links.record() + 4)});
        ++total;
    }
    links.close();
    // Each hull's entries form one slice, in hull order.
    visEntries_.reserve(total);
    for (size_t h = 0; h < hulls_.size(); ++h) {
        // Hulls with 2, 0 and 3 entries start at 0, 2 and 2.
        hulls_[h]->visStart = uint32_t(visEntries_.size());
        // visCount has 16 bits, so the slice is capped, and the insert uses the capped count to
        // keep later starts correct.
        hulls_[h]->visCount = uint16_t(perHull[h].size() > 0xFFFF ? 0xFFFF : perHull[h].size());
        visEntries_.insert(visEntries_.end(), perHull[h].begin(), perHull[h].begin() + hulls_[h]->visCount);
    }
    return true;
}

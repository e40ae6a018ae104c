#include "tvx/scene/area_tree.h"

#include <utility>

#include "tvx/scene/navigation_bytes.h"

namespace {

constexpr int kHeaderSize = 32;
constexpr int kRecordSize = 20;

}  // namespace

void AreaTree::clear() {
    nodes_.clear();
    nodes_.shrink_to_fit();
    items_.clear();
    items_.shrink_to_fit();
    root_ = -1;
}

bool AreaTree::read(GenericIORef* stream, int32_t nodeCount, const char*& why) {
    clear();
    NavigationBytes in{stream};
    uint8_t h[kHeaderSize];
    if (!in.read(h, kHeaderSize)) return why = "tree header cut short", false;
    const int32_t count = NavigationBytes::integer(h, 4);
    const int32_t itemCount = NavigationBytes::integer(h, 8);
    const int32_t root = NavigationBytes::integer(h, 12);
    if (count < 0 || itemCount < 0) return why = "negative tree counts", false;
    if (int64_t(count) * kRecordSize + int64_t(itemCount) * 4 > in.remaining()) {
        return why = "tree counts larger than the bytes left", false;
    }
    if (root >= count) return why = "tree root outside the records", false;

    std::vector<uint16_t> items(static_cast<size_t>(itemCount));
    std::vector<uint8_t> raw(static_cast<size_t>(itemCount) * 4);
    if (!in.read(raw.data(), int32_t(raw.size()))) return why = "tree items cut short", false;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i] = uint16_t(NavigationBytes::word(raw.data(), int(i * 4)));
        if (items[i] >= nodeCount) return why = "tree item names a node past the last", false;
    }

    std::vector<Node> nodes(static_cast<size_t>(count));
    uint64_t handed = 0;
    for (Node& node : nodes) {
        uint8_t r[kRecordSize];
        if (!in.read(r, kRecordSize)) return why = "tree records cut short", false;
        node.split = NavigationBytes::integer(r, 0);
        node.below = NavigationBytes::integer(r, 4);
        node.above = NavigationBytes::integer(r, 8);
        node.belowCount = NavigationBytes::word(r, 12);
        node.aboveCount = NavigationBytes::word(r, 16);
        if (node.below >= count || node.above >= count) return why = "tree child outside the records", false;
        if (node.below < 0) node.below = -1;
        if (node.above < 0) node.above = -1;
        node.firstBelow = uint32_t(handed);
        handed += node.belowCount;
        node.firstAbove = uint32_t(handed);
        handed += node.aboveCount;
        if (handed > uint64_t(itemCount)) return why = "tree records list more items than there are", false;
    }
    nodes_ = std::move(nodes);
    items_ = std::move(items);
    root_ = count > 0 && root >= 0 ? root : -1;
    if (!acyclic()) {
        clear();
        return why = "tree has a cycle", false;
    }
    return true;
}

// Depth first from the root without recursion: a record met again while it
// is still on the walk closes a cycle, which would make a query loop.
bool AreaTree::acyclic() const {
    if (root_ < 0) return true;
    enum : uint8_t { kNew, kOnPath, kDone };
    std::vector<uint8_t> state(nodes_.size(), kNew);
    std::vector<std::pair<int32_t, int>> path{{root_, 0}};
    state[size_t(root_)] = kOnPath;
    while (!path.empty()) {
        auto& [at, next] = path.back();
        if (next == 2) {
            state[size_t(at)] = kDone;
            path.pop_back();
            continue;
        }
        const int32_t child = next++ == 0 ? nodes_[size_t(at)].below : nodes_[size_t(at)].above;
        if (child < 0 || state[size_t(child)] == kDone) continue;
        if (state[size_t(child)] == kOnPath) return false;
        state[size_t(child)] = kOnPath;
        path.push_back({child, 0});
    }
    return true;
}

void AreaTree::query(std::vector<uint32_t>& out, float x, float y) const {
    out.clear();
    for (int32_t at = root_; at >= 0;) {
        const Node& node = nodes_[size_t(at)];
        const float key = (node.split & 1) ? y : x;
        const float split = float(node.split >> 1);
        if (key >= split) {
            out.insert(out.end(), items_.begin() + node.firstAbove, items_.begin() + node.firstAbove + node.aboveCount);
            at = node.above;
        } else {
            out.insert(out.end(), items_.begin() + node.firstBelow, items_.begin() + node.firstBelow + node.belowCount);
            at = node.below;
        }
    }
}

#pragma once
// The 2-D tree over the navigation map's rectangles: each tree node splits
// on x or y and lists, for each side of its split, the rectangles that
// cover that whole side; a point's candidates are the lists met on its one
// root-to-leaf path, so a lookup makes no geometric test.
#include <cstdint>
#include <vector>

#include "vorn2/streams.h"

class AreaTree {
public:
    struct Node {
        int32_t split = 0;  // bit 0 the axis (1 = y), the rest the coordinate
        int32_t above = -1, below = -1;  // child indices, -1 for none
        uint32_t firstBelow = 0, belowCount = 0;  // into the item list
        uint32_t firstAbove = 0, aboveCount = 0;
    };

    // Reads the tree section, replacing any tree held. A cut or damaged
    // section (a child or root outside the records, a cycle, a node number
    // at or above nodeCount, counts beyond the items or the bytes left) is
    // refused with `why` set and leaves the tree empty.
    bool read(GenericIORef* stream, int32_t nodeCount, const char*& why);
    // Empties `out`, then appends the node numbers listed on the point's path.
    void query(std::vector<uint32_t>& out, float x, float y) const;
    void clear();
    bool empty() const { return root_ < 0; }

private:
    bool acyclic() const;

    std::vector<Node> nodes_;
    std::vector<uint16_t> items_;
    int32_t root_ = -1;
};

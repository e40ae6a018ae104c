/*
 * Turns a readable list of rectangles into the bytes of a navigation map, in stages. parse fills a
 * Description, outline adds links to the nodes that have none written by hand, and TreeBuilder
 * splits the plane into a 2-D tree over the same nodes. buildNavigationMap runs these in that
 * order and then lays out nodes with their links, tree items and tree records. The stages share
 * node numbers, which are positions in Description::nodes, so nodes must keep their order once
 * read. A stage that fails returns false with a message, before the output is touched.
 */
#include "tools/levelkit/navigation_map_file.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "tools/levelkit/byte_writer.h"
#include "tools/levelkit/description_line.h"
#include "tools/levelkit/file_output.h"

namespace levelkit {

namespace {

constexpr int64_t kCoordinateLimit = int64_t(1) << 30;
// Lies beyond any coordinate a node can have, and its negative fits too, so an open side of a cell
// needs no special case: node edges compare as strictly inside it, and no node covers a half that
// is still open.
constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();

// One piece of a node's outline. It stores where it ends but not where it starts, which is the end
// of the piece before it, so the order of a node's links carries meaning. `end` is an x on sides 0
// and 2 and a y on sides 1 and 3.
struct Link {
    int side;
    int32_t end;
    int32_t target;
    bool ledge;
};

struct Node {
    int32_t minX, minY, maxX, maxY;
    float floor, ceiling;
    // Set by a node's first link line; outline then skips the node on all four sides, so written
    // and computed links never mix.
    bool byHand = false;
    std::vector<Link> links;
};

struct Description {
    std::vector<Node> nodes;
    // Both hold pairs as pairOf orders them, smaller number first, so a lookup has to go through
    // pairOf as well.
    std::set<std::pair<int32_t, int32_t>> ledges, apart;
};

std::pair<int32_t, int32_t> pairOf(int32_t a, int32_t b) { return {std::min(a, b), std::max(a, b)}; }

bool parse(const std::string& text, Description& d, std::string& error) {
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    bool header = false;
    // A pair may name nodes that come later in the text, so the pairs wait here until the node
    // count is known.
    std::vector<std::pair<int32_t, int32_t>> ledges, apart;
    std::vector<int> pairLines;
    while (std::getline(in, raw)) {
        ++number;
        Line line(raw);
        if (line.empty()) continue;
        auto fail = [&](const char* what) {
            error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (!header) {
            if (!line.take("navmap") || !line.done()) return fail("expected navmap");
            header = true;
            continue;
        }
        std::string word;
        line.word(word);
        if (word == "node") {
            Node n;
            if (!line.intIn(n.minX, -kCoordinateLimit, kCoordinateLimit) ||
                !line.intIn(n.minY, -kCoordinateLimit, kCoordinateLimit) ||
                !line.intIn(n.maxX, -kCoordinateLimit, kCoordinateLimit) ||
                !line.intIn(n.maxY, -kCoordinateLimit, kCoordinateLimit) || !line.floats(&n.floor, 1) ||
                !line.floats(&n.ceiling, 1) || !line.done()) {
                return fail("node MINX MINY MAXX MAXY FLOOR CEILING");
            }
            // Equal bounds are refused too: a rectangle without width would fall in neither half
            // of a split at its edge and so vanish from the tree.
            if (n.minX >= n.maxX || n.minY >= n.maxY) return fail("a node's minimum must lie below its maximum");
            // Widened first, because two valid bounds can differ by more than an int32_t holds:
            // from -2^30 to 2^30 is 2^31.
            if (int64_t(n.maxX) - n.minX > kCoordinateLimit || int64_t(n.maxY) - n.minY > kCoordinateLimit) {
                return fail("node too large");
            }
            d.nodes.push_back(n);
        } else if (word == "link") {
            Link l;
            if (d.nodes.empty()) return fail("link before any node");
            if (!line.intIn(l.side, 0, 3) || !line.intIn(l.end, -kCoordinateLimit, kCoordinateLimit) ||
                !line.intIn(l.target, -1, std::numeric_limits<int32_t>::max())) {
                return fail("link SIDE END TARGET [ledge]");
            }
            l.ledge = line.take("ledge");
            if (!line.done()) return fail("link SIDE END TARGET [ledge]");
            Node& n = d.nodes.back();
            if (n.links.size() == 127) return fail("a node holds at most 127 links");
            n.byHand = true;
            n.links.push_back(l);
        } else if (word == "ledge" || word == "apart") {
            int32_t a, b;
            if (!line.intIn(a, 0, std::numeric_limits<int32_t>::max()) ||
                !line.intIn(b, 0, std::numeric_limits<int32_t>::max()) || !line.done() || a == b) {
                return fail("expected two different node numbers");
            }
            (word == "ledge" ? ledges : apart).push_back({a, b});
            pairLines.push_back(number);
        } else {
            return fail("unknown line");
        }
    }
    if (!header) {
        error = "expected navmap";
        return false;
    }
    const int32_t count = int32_t(d.nodes.size());
    // Checked after the last line because a link may lead to a node written further down. A wall's
    // -1 passes.
    for (const Node& n : d.nodes) {
        for (const Link& l : n.links) {
            if (l.target >= count) {
                error = "a link leads to node " + std::to_string(l.target) + ", past the last";
                return false;
            }
        }
    }
    size_t at = 0;
    for (auto* list : {&ledges, &apart}) {
        for (auto [a, b] : *list) {
            if (a >= count || b >= count) {
                error = "line " + std::to_string(pairLines[at]) + ": no such node";
                return false;
            }
            (list == &ledges ? d.ledges : d.apart).insert(pairOf(a, b));
            ++at;
        }
    }
    return true;
}

// Where node m borders side s of node n: the stretch along the side, or an
// empty one.
std::pair<int64_t, int64_t> border(const Node& n, int side, const Node& m) {
    bool touches = false;
    int64_t lo = 0, hi = 0;
    // The opposite edge must have exactly the same coordinate, so a gap or an overlap of one unit
    // already means no border.
    switch (side) {
        case 0: touches = m.maxY == n.minY; lo = std::max(n.minX, m.minX), hi = std::min(n.maxX, m.maxX); break;
        case 1: touches = m.minX == n.maxX; lo = std::max(n.minY, m.minY), hi = std::min(n.maxY, m.maxY); break;
        case 2: touches = m.minY == n.maxY; lo = std::max(n.minX, m.minX), hi = std::min(n.maxX, m.maxX); break;
        default: touches = m.maxX == n.minX; lo = std::max(n.minY, m.minY), hi = std::min(n.maxY, m.maxY); break;
    }
    // Nodes that meet only at a corner give lo == hi, which counts as no border. With n over x
    // 0..10 and m over x 4..20 along side 0, the result is (4, 10).
    return touches && lo < hi ? std::make_pair(lo, hi) : std::make_pair(int64_t(0), int64_t(0));
}

// Walks the four sides of each node without written links, collects the stretches its neighbours
// take up, and fills the rest with walls. The links come out in the order a written outline uses,
// sides 0 to 3, each side in its own direction.
bool outline(Description& d, std::string& error) {
    const int32_t count = int32_t(d.nodes.size());
    // The nodes by the coordinate of each side, so that a side only looks at
    // the nodes whose opposite side lies on its line.
    std::map<int32_t, std::vector<int32_t>> byEdge[4];
    // Nodes with written links are entered as well, since the outlines of their neighbours still
    // have to lead into them.
    for (int32_t j = 0; j < count; ++j) {
        const Node& m = d.nodes[size_t(j)];
        byEdge[0][m.maxY].push_back(j);
        byEdge[1][m.minX].push_back(j);
        byEdge[2][m.minY].push_back(j);
        byEdge[3][m.maxX].push_back(j);
    }
    for (int32_t i = 0; i < count; ++i) {
        Node& n = d.nodes[size_t(i)];
        if (n.byHand) continue;
        const int32_t line[4] = {n.minY, n.maxX, n.maxY, n.minX};
        for (int side = 0; side < 4; ++side) {
            struct Stretch {
                int64_t lo, hi;
                int32_t target;
            };
            std::vector<Stretch> stretches;
            static const std::vector<int32_t> kNone;
            auto near = byEdge[side].find(line[side]);
            for (int32_t j : near == byEdge[side].end() ? kNone : near->second) {
                if (j == i || d.apart.count(pairOf(i, j))) continue;
                auto [lo, hi] = border(n, side, d.nodes[size_t(j)]);
                if (lo < hi) stretches.push_back({lo, hi, j});
            }
            std::sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) { return a.lo < b.lo; });
            // Once sorted by lo, comparing neighbours is enough: when each stretch starts at or
            // after the end of the one before, no two overlap. Stretches that merely touch are
            // accepted.
            for (size_t k = 1; k < stretches.size(); ++k) {
                if (stretches[k].lo < stretches[k - 1].hi) {
                    error = "nodes " + std::to_string(stretches[k - 1].target) + " and " +
                            std::to_string(stretches[k].target) + " border one stretch of node " + std::to_string(i) +
                            "; mark one of them apart";
                    return false;
                }
            }
            // Sides 0 and 1 run toward larger coordinates, 2 and 3 toward smaller.
            const bool rising = side < 2;
            const int64_t from = side == 0 || side == 2 ? (rising ? n.minX : n.maxX) : (rising ? n.minY : n.maxY);
            const int64_t to = side == 0 || side == 2 ? (rising ? n.maxX : n.minX) : (rising ? n.maxY : n.minY);
            // The overlap test above needs ascending order, so the list is turned round only after
            // it, to match the direction of sides 2 and 3.
            if (!rising) std::reverse(stretches.begin(), stretches.end());
            int64_t at = from;
            auto add = [&](int64_t end, int32_t target) {
                n.links.push_back({side, int32_t(end), target, target >= 0 && d.ledges.count(pairOf(i, target)) > 0});
                at = end;
            };
            // `at` is where the outline has got to. For a side over 0..10 with a neighbour at
            // 4..7, side 0 gets a wall to 4, the neighbour to 7 and a wall to 10; side 2 gets a
            // wall to 7, the neighbour to 4 and a wall to 0. A side without neighbours becomes one
            // wall.
            for (const Stretch& s : stretches) {
                const int64_t first = rising ? s.lo : s.hi, last = rising ? s.hi : s.lo;
                if (first != at) add(first, -1);
                add(last, s.target);
            }
            if (at != to) add(to, -1);
        }
        // The same bound that parse sets for written links, tested here because walls between
        // neighbours count as links too.
        if (n.links.size() > 127) {
            error = "node " + std::to_string(i) + " would need more than 127 links";
            return false;
        }
    }
    return true;
}

// The 2-D tree: a record splits its cell; the rectangles that cover a whole
// half are listed on that side, those that cover part of it go down to the
// child there.
struct TreeRecord {
    // The coordinate shifted left by one, with the low bit set for a split on y: y = 100 is stored
    // as 201, x = 100 as 200.
    int32_t split;
    // Positions in TreeBuilder::records_, or -1 when no rectangle covers just part of that half.
    int32_t below = -1, above = -1;
    std::vector<uint16_t> belowItems, aboveItems;
};

struct Cell {
    int64_t minX, minY, maxX, maxY;  // kOpen / -kOpen for an unbounded side
};

class TreeBuilder {
public:
    explicit TreeBuilder(const std::vector<Node>& nodes) : nodes_(nodes) {}

    // Adds the record for one cell and, by recursion, those below it, and returns its index.
    // `inside` must hold at least one rectangle that overlaps the cell without covering it, as
    // such a rectangle has an edge strictly inside; otherwise there would be no edge to split at.
    // A lone node 0..10 by 0..10 takes four records, splitting at x = 10, y = 10, x = 0 and y = 0,
    // and the last one lists it as covering its upper half.
    int32_t build(const Cell& cell, const std::vector<int32_t>& inside) {
        // The split: the middle one of the rectangle edges strictly inside the
        // cell, on the axis that has more of them.
        std::vector<int64_t> xs, ys;
        for (int32_t i : inside) {
            const Node& n = nodes_[size_t(i)];
            for (int64_t x : {int64_t(n.minX), int64_t(n.maxX)})
                if (x > cell.minX && x < cell.maxX) xs.push_back(x);
            for (int64_t y : {int64_t(n.minY), int64_t(n.maxY)})
                if (y > cell.minY && y < cell.maxY) ys.push_back(y);
        }
        for (auto* v : {&xs, &ys}) {
            std::sort(v->begin(), v->end());
            v->erase(std::unique(v->begin(), v->end()), v->end());
        }
        const bool onY = ys.size() > xs.size();
        const std::vector<int64_t>& edges = onY ? ys : xs;
        // The split edge is no longer strictly inside either half, so each level has fewer edges
        // left and the recursion ends.
        const int64_t split = edges[edges.size() / 2];
        // The record takes its place before its children do, which puts the root at index 0.
        const int32_t index = int32_t(records_.size());
        records_.push_back({});
        records_.back().split = int32_t(uint32_t(split) << 1 | (onY ? 1u : 0u));

        Cell below = cell, above = cell;
        (onY ? below.maxY : below.maxX) = split;
        (onY ? above.minY : above.minX) = split;
        for (int side = 0; side < 2; ++side) {
            const Cell& half = side == 0 ? below : above;
            std::vector<int32_t> partial;
            std::vector<uint16_t> whole;
            for (int32_t i : inside) {
                const Node& n = nodes_[size_t(i)];
                // A rectangle that only touches the half is left out, so a point on a shared edge
                // belongs to the node that has it as its minimum.
                if (n.minX >= half.maxX || n.maxX <= half.minX || n.minY >= half.maxY || n.maxY <= half.minY) continue;
                if (n.minX <= half.minX && n.maxX >= half.maxX && n.minY <= half.minY && n.maxY >= half.maxY) {
                    whole.push_back(uint16_t(i));
                } else {
                    partial.push_back(i);
                }
            }
            const int32_t child = partial.empty() ? -1 : build(half, partial);
            // Looked up again after the recursion, because build appends to records_ and may move
            // its elements; a reference taken earlier would dangle.
            TreeRecord& r = records_[size_t(index)];
            (side == 0 ? r.belowItems : r.aboveItems) = std::move(whole);
            (side == 0 ? r.below : r.above) = child;
        }
        return index;
    }

    std::vector<TreeRecord> records_;

private:
    // A reference, not a copy, so the node list has to outlive the builder.
    const std::vector<Node>& nodes_;
};

}  // namespace

// The first line that isn't empty decides, and just its first word is tested; parse is stricter
// and refuses anything after it.
bool isNavigationDescription(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        Line line(raw);
        if (!line.empty()) return line.take("navmap");
    }
    return false;
}

bool buildNavigationMap(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    Description d;
    if (!parse(text, d, error) || !outline(d, error)) return false;
    // Keeps the highest index at 65535, so the narrowing to uint16_t in TreeBuilder::build loses
    // nothing.
    if (d.nodes.size() > 65536) {
        error = "the tree names nodes in 16 bits: at most 65536 nodes";
        return false;
    }
    out.clear();
    // The header comes before the nodes, so the links are counted ahead of writing.
    size_t linkTotal = 0;
    for (const Node& n : d.nodes) linkTotal += n.links.size();
    putU32(out, 0);
    putU32(out, uint32_t(d.nodes.size()));
    putU32(out, uint32_t(linkTotal));
    for (int i = 0; i < 4; ++i) putU32(out, 0);
    static const uint32_t kSideFlags[4] = {0x08, 0x01, 0x02, 0x04};
    for (const Node& n : d.nodes) {
        // Both x bounds come before the y bounds here, unlike in the description, where the
        // minimum corner comes first.
        putU32(out, uint32_t(n.minX));
        putU32(out, uint32_t(n.maxX));
        putU32(out, uint32_t(n.minY));
        putU32(out, uint32_t(n.maxY));
        putF32(out, n.floor);
        putF32(out, n.ceiling);
        putU32(out, uint32_t(n.links.size()));
        putU32(out, 0);
        for (const Link& l : n.links) {
            // Side 1 with a ledge gives 0x01 | 0x20 = 0x21.
            putU32(out, kSideFlags[l.side] | (l.ledge ? 0x20u : 0u));
            putU32(out, uint32_t(l.end));
            putU32(out, uint32_t(l.target));
        }
    }

    TreeBuilder tree(d.nodes);
    if (!d.nodes.empty()) {
        std::vector<int32_t> all(d.nodes.size());
        for (size_t i = 0; i < all.size(); ++i) all[i] = int32_t(i);
        tree.build({-kOpen, -kOpen, kOpen, kOpen}, all);
    }
    size_t items = 0;
    for (const TreeRecord& r : tree.records_) items += r.belowItems.size() + r.aboveItems.size();
    putU32(out, 0);
    putU32(out, uint32_t(tree.records_.size()));
    putU32(out, uint32_t(items));
    // The root's index: 0 when there is a tree, -1 for a map without nodes.
    putU32(out, tree.records_.empty() ? uint32_t(-1) : 0u);
    for (int i = 0; i < 4; ++i) putU32(out, 0);
    // The records written afterwards hold only the lengths of their lists, so the items must
    // follow record order, below before above, for a running sum of the counts to find each list.
    for (const TreeRecord& r : tree.records_) {
        for (uint16_t v : r.belowItems) putU32(out, v);
        for (uint16_t v : r.aboveItems) putU32(out, v);
    }
    for (const TreeRecord& r : tree.records_) {
        putU32(out, uint32_t(r.split));
        putU32(out, uint32_t(r.below));
        putU32(out, uint32_t(r.above));
        putU32(out, uint32_t(r.belowItems.size()));
        putU32(out, uint32_t(r.aboveItems.size()));
    }
    return true;
}

// The bytes are complete before writeFile is called, so a bad description does not reach the file.
bool buildNavigationMapFile(const std::string& text, const char* path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!buildNavigationMap(text, bytes, error)) return false;
    return writeFile(path, bytes, error);
}

}  // namespace levelkit

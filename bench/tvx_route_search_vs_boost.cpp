// Route queries on a 64 x 64 grid of 32-unit rectangles with a fifth of the
// cells missing, beside the Boost Graph Library's A* over the same graph:
// one vertex per rectangle, one edge per link, each edge weighed by the
// cost our search charges for that link from the node's centre, and the
// same Manhattan estimate. One iteration is 10,000 queries between the same
// random pairs of cells for both. "Near" pairs lie at most 12 cells apart,
// so that our search (which touches at most 200 nodes) reaches every goal,
// as Boost's does; "any" pairs may lie anywhere, where ours gives up at its
// node budget with the nearest node reached.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/std_streams.h"
#include "tvx/scene/navigation_map.h"

namespace {

const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int kSide = 64;
constexpr int kCell = 32;
constexpr int kQueries = 10000;

struct Grid {
    std::vector<int32_t> nodeOf;  // per cell, its node number or -1
    std::vector<int> cellOf;      // per node, its cell
    std::unique_ptr<NavMap> map;
    std::vector<std::pair<vec3, vec3>> near, any;
};

void put(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

struct TreeRecord {
    int32_t split, below = -1, above = -1;
    std::vector<uint32_t> belowItems, aboveItems;
};

// Halves the cell block [x0, x1) x [y0, y1) on its longer side; a half of
// one cell lists that cell's node.
int32_t buildTree(const Grid& g, std::vector<TreeRecord>& records, int x0, int y0, int x1, int y1) {
    const bool onY = y1 - y0 > x1 - x0;
    const int mid = onY ? (y0 + y1) / 2 : (x0 + x1) / 2;
    const int32_t index = int32_t(records.size());
    records.emplace_back();
    records.back().split = int32_t(uint32_t(mid * kCell) << 1 | (onY ? 1u : 0u));
    for (int side = 0; side < 2; ++side) {
        int a0 = x0, b0 = y0, a1 = x1, b1 = y1;
        if (onY) (side == 0 ? b1 : b0) = mid;
        else (side == 0 ? a1 : a0) = mid;
        std::vector<uint32_t> items;
        int32_t child = -1;
        if (a1 - a0 == 1 && b1 - b0 == 1) {
            const int32_t n = g.nodeOf[size_t(b0 * kSide + a0)];
            if (n >= 0) items.push_back(uint32_t(n));
        } else {
            child = buildTree(g, records, a0, b0, a1, b1);
        }
        TreeRecord& r = records[size_t(index)];
        (side == 0 ? r.belowItems : r.aboveItems) = items;
        (side == 0 ? r.below : r.above) = child;
    }
    return index;
}

std::vector<uint8_t> gridEntry(const Grid& g) {
    std::vector<uint8_t> out;
    const int32_t count = int32_t(g.cellOf.size());
    put(out, 0), put(out, uint32_t(count)), put(out, uint32_t(count * 4));
    for (int i = 0; i < 4; ++i) put(out, 0);
    auto at = [&](int x, int y) { return x < 0 || y < 0 || x >= kSide || y >= kSide ? -1 : g.nodeOf[size_t(y * kSide + x)]; };
    for (int cell : g.cellOf) {
        const int x = cell % kSide, y = cell / kSide;
        const int32_t minX = x * kCell, minY = y * kCell, maxX = minX + kCell, maxY = minY + kCell;
        put(out, uint32_t(minX)), put(out, uint32_t(maxX)), put(out, uint32_t(minY)), put(out, uint32_t(maxY));
        float floor = 0, ceiling = 200;
        uint32_t bits;
        std::memcpy(&bits, &floor, 4), put(out, bits);
        std::memcpy(&bits, &ceiling, 4), put(out, bits);
        put(out, 4), put(out, 0);
        put(out, 0x08), put(out, uint32_t(maxX)), put(out, uint32_t(at(x, y - 1)));
        put(out, 0x01), put(out, uint32_t(maxY)), put(out, uint32_t(at(x + 1, y)));
        put(out, 0x02), put(out, uint32_t(minX)), put(out, uint32_t(at(x, y + 1)));
        put(out, 0x04), put(out, uint32_t(minY)), put(out, uint32_t(at(x - 1, y)));
    }
    std::vector<TreeRecord> records;
    buildTree(g, records, 0, 0, kSide, kSide);
    size_t items = 0;
    for (const TreeRecord& r : records) items += r.belowItems.size() + r.aboveItems.size();
    put(out, 0), put(out, uint32_t(records.size())), put(out, uint32_t(items)), put(out, 0);
    for (int i = 0; i < 4; ++i) put(out, 0);
    for (const TreeRecord& r : records) {
        for (uint32_t v : r.belowItems) put(out, v);
        for (uint32_t v : r.aboveItems) put(out, v);
    }
    for (const TreeRecord& r : records) {
        put(out, uint32_t(r.split)), put(out, uint32_t(r.below)), put(out, uint32_t(r.above));
        put(out, uint32_t(r.belowItems.size())), put(out, uint32_t(r.aboveItems.size()));
    }
    return out;
}

vec3 centreOf(int cell) {
    return {float((cell % kSide) * kCell + kCell / 2), float((cell / kSide) * kCell + kCell / 2), 0};
}

const NavNode* nodeUnder(NavMap& map, const vec3& p) {
    const NavNode* n = nullptr;
    return map.findNode(p, n) ? n : nullptr;
}

const Grid& grid() {
    static Grid g;
    if (g.map) return g;
    std::mt19937 rng(64);
    g.nodeOf.assign(kSide * kSide, -1);
    for (int cell = 0; cell < kSide * kSide; ++cell) {
        if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) continue;
        g.nodeOf[size_t(cell)] = int32_t(g.cellOf.size());
        g.cellOf.push_back(cell);
    }
    const std::vector<uint8_t> bytes = gridEntry(g);
    GenericIORef* io = new_ArrayIO(true, 64);
    GenericOI_write(io, bytes.data(), int32_t(bytes.size()));
    GenericOI_Seek(io, 0, 0);
    g.map = std::make_unique<NavMap>(nullptr);
    if (!g.map->read(io)) {
        std::fprintf(stderr, "the grid's navigation map was refused\n");
        std::exit(1);
    }
    delete_GenericIO(io);
    NavMap& map = *g.map;
    map.jumpAllowance = 20;
    map.bodyHeight = 40;
    std::uniform_int_distribution<size_t> pick(0, g.cellOf.size() - 1);
    // Near pairs whose goal our search reaches (a goal it cannot reach, in
    // a pocket cut off by missing cells, moves: such pairs are left out).
    while (g.near.size() < kQueries) {
        const int a = g.cellOf[pick(rng)], b = g.cellOf[pick(rng)];
        if (std::abs(a % kSide - b % kSide) + std::abs(a / kSide - b / kSide) > 12) continue;
        vec3 goal = centreOf(b);
        const NavNode* start = nullptr;
        std::vector<uint8_t> path;
        if (!map.searchLinks(centreOf(a), goal, start, path) || goal.x != centreOf(b).x || goal.y != centreOf(b).y) {
            if (a != b) continue;
        }
        g.near.push_back({centreOf(a), centreOf(b)});
    }
    while (g.any.size() < kQueries) g.any.push_back({centreOf(g.cellOf[pick(rng)]), centreOf(g.cellOf[pick(rng)])});
    return g;
}

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, float>>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

// The same links, each weighed as our search charges it from the node's
// centre.
Graph boostGraph(const Grid& g) {
    NavMap& map = *g.map;
    Graph graph(g.cellOf.size());
    for (int32_t k = 0; k < map.nodeCount(); ++k) {
        const NavNode& n = map.node(k);
        for (int i = 0; i < n.linkCount; ++i) {
            const NavLink& l = map.link(n, i);
            if (l.target < 0) continue;
            vec3 e = centreOf(g.cellOf[size_t(k)]);
            boost::add_edge(Vertex(k), Vertex(l.target), map.linkCost(e, n, i), graph);
        }
    }
    return graph;
}

struct FoundGoal {};

class GoalVisitor : public boost::default_astar_visitor {
public:
    explicit GoalVisitor(Vertex goal) : goal_(goal) {}
    void examine_vertex(Vertex u, const Graph&) const {
        if (u == goal_) throw FoundGoal{};
    }

private:
    Vertex goal_;
};

class Manhattan : public boost::astar_heuristic<Graph, float> {
public:
    Manhattan(const Grid& g, vec3 goal) : g_(g), goal_(goal) {}
    float operator()(Vertex v) const {
        const vec3 c = centreOf(g_.cellOf[v]);
        return std::fabs(c.x - goal_.x) + std::fabs(c.y - goal_.y);
    }

private:
    const Grid& g_;
    vec3 goal_;
};

const std::vector<std::pair<vec3, vec3>>& pairs(const Grid& g, int which) { return which == 0 ? g.near : g.any; }

void BM_OurSearchLinks(benchmark::State& state) {
    const Grid& g = grid();
    NavMap& map = *g.map;
    std::vector<uint8_t> path;
    size_t links = 0;
    for (auto _ : state) {
        links = 0;
        for (const auto& [start, target] : pairs(g, int(state.range(0)))) {
            vec3 goal = target;
            const NavNode* from = nullptr;
            path.clear();
            map.searchLinks(start, goal, from, path);
            links += path.size();
        }
        benchmark::DoNotOptimize(links);
    }
    state.counters["links"] = double(links);
}

void BM_BoostAstar(benchmark::State& state) {
    const Grid& g = grid();
    NavMap& map = *g.map;
    static const Graph graph = boostGraph(g);
    const size_t n = boost::num_vertices(graph);
    std::vector<Vertex> parent(n);
    std::vector<float> distance(n), cost(n);
    size_t links = 0;
    for (auto _ : state) {
        links = 0;
        for (const auto& [start, target] : pairs(g, int(state.range(0)))) {
            const Vertex s = Vertex(nodeUnder(map, start) - &map.node(0));
            const Vertex t = Vertex(nodeUnder(map, target) - &map.node(0));
            try {
                boost::astar_search(graph, s, Manhattan(g, target),
                                    boost::visitor(GoalVisitor(t))
                                        .predecessor_map(boost::make_iterator_property_map(
                                            parent.begin(), boost::get(boost::vertex_index, graph)))
                                        .distance_map(boost::make_iterator_property_map(
                                            distance.begin(), boost::get(boost::vertex_index, graph)))
                                        .rank_map(boost::make_iterator_property_map(
                                            cost.begin(), boost::get(boost::vertex_index, graph))));
            } catch (FoundGoal) {
                for (Vertex v = t; v != s; v = parent[v]) ++links;
            }
        }
        benchmark::DoNotOptimize(links);
    }
    state.counters["links"] = double(links);
}

void collect(const vec3&, void* context) { ++*static_cast<size_t*>(context); }

// Whole route queries: the search, the crossings and the smoothing.
void BM_OurFindRoute(benchmark::State& state) {
    const Grid& g = grid();
    NavMap& map = *g.map;
    size_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (const auto& [start, target] : pairs(g, int(state.range(0)))) {
            vec3 goal = target;
            map.findRoute(start, goal, 8, 40, 20, collect, &points);
        }
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = double(points);
}

}  // namespace

// Argument 0: near pairs, 1: any pairs.
BENCHMARK(BM_OurSearchLinks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostAstar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurFindRoute)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

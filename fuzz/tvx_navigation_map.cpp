// Navigation map entries ("000.RAW") from arbitrary bytes: an entry is read
// or refused, and what is read answers lookups, walk tests and a route
// query without reaching outside what it holds or looping.
#include <cstdint>
#include <cstdlib>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/scene/navigation_map.h"

namespace {

void collect(const vec3&, void* context) { ++*static_cast<int*>(context); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    GenericIORef* io = new_ArrayIO(true, 64);
    GenericOI_write(io, data, int32_t(size));
    GenericOI_Seek(io, 0, 0);
    NavMap map(nullptr);
    const bool ok = map.read(io);
    delete_GenericIO(io);
    if (!ok && map.nodeCount() != 0) std::abort();
    if (!ok || map.nodeCount() == 0) return 0;
    // Points at the first node's corners and centre, and at the last one's.
    const NavNode& first = map.node(0);
    const NavNode& last = map.node(map.nodeCount() - 1);
    const vec3 a{(float(first.minX) + float(first.maxX)) / 2, (float(first.minY) + float(first.maxY)) / 2,
                 first.floor};
    const vec3 b{(float(last.minX) + float(last.maxX)) / 2, (float(last.minY) + float(last.maxY)) / 2, last.floor};
    const NavNode* n = nullptr;
    (void)map.findNode(a, n);
    map.radius = 4;
    (void)map.groundHeight(b);
    float fraction = 0;
    (void)map.clearFraction(a, b, 4, fraction);
    (void)map.isWalkBlocked(a, b, 4);
    vec3 goal = b;
    int points = 0;
    if (map.findRoute(a, goal, 4, 32, 20, collect, &points) && points < 2) std::abort();
    return 0;
}

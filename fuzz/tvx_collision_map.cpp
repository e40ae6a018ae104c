// Collision files (".CM") from arbitrary bytes: a file is read or refused,
// and what is read answers its queries and links without reaching outside
// what it holds. The input is a 16-bit length, that many bytes of a room's
// tree (the archive a level keeps as "000.BSP"; none when empty or
// unreadable), then the collision file, read as the level map of that tree
// or as a hit mesh without one. A bound then moves through the map: to its
// corners and across it, its contacts and links kept up on the way, and
// rays cross it from corner to corner.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/ray_cast.h"
#include "vorn2/geometry.h"
#include "vorn2/multifile.h"

namespace {

GenericIORef* streamOf(const uint8_t* data, size_t size) {
    GenericIORef* io = new_ArrayIO(true, 64);
    if (size) GenericOI_write(io, data, int32_t(size));
    GenericOI_Seek(io, 0, 0);
    return io;
}

// The tree of the archive's bytes; null when there is none.
BSP_TreeRef* readTree(const uint8_t* data, size_t size) {
    if (size == 0) return nullptr;
    GenericIORef* io = streamOf(data, size);
    MultiFileRef* archive = new_MultiFile_GenericIO(io, 0);
    BSP_TreeRef* tree = archive ? new_BSP_Tree() : nullptr;
    if (tree && !BSP_Tree_read(tree, archive)) {
        delete_BSP_Tree(tree);
        tree = nullptr;
    }
    delete_MultiFile(archive);
    delete_GenericIO(io);
    return tree;
}

// A point of the map's box: each coordinate its low or high side, or the
// middle, by the bits of `which`, held to where a float step still moves.
void cornerOf(const int32_t box[6], int which, float out[3]) {
    for (int k = 0; k < 3; ++k) {
        const double lo = std::clamp(double(box[k]), -1e6, 1e6), hi = std::clamp(double(box[k + 3]), -1e6, 1e6);
        const int side = (which >> (2 * k)) & 3;
        out[k] = float(side == 0 ? lo - 1 : side == 1 ? hi + 1 : (lo + hi) * 0.5);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    size_t treeSize = size_t(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
    treeSize = std::min(treeSize, size);
    BSP_TreeRef* tree = readTree(data, treeSize);
    data += treeSize;
    size -= treeSize;
    GenericIORef* io = streamOf(data, size);
    auto* map = new qx_CollisionMap;
    map->ref();
    // The map owns the tree it is given, taken or not.
    bool ok = map->read(io, tree, true, nullptr, size > 0 && (data[size - 1] & 1) ? 1u << 14 : 0u, nullptr);
    delete_GenericIO(io);
    if (!ok && !map->bounds.empty()) std::abort();
    if (ok) {
        for (auto& b : map->bounds) {
            if (const char* name = map->boundName(b.get())) (void)*name;
            const float p[3] = {0.5f, 0.5f, 0.5f};
            (void)b->faceMaterialAt(p, false);
        }
        (void)map->findBound(0);
        BoundTransform t;
        map->setTransform(&t, true);
        map->recomputeBox();
        const int32_t box[6] = {map->box[0], map->box[1], map->box[2], map->box[3], map->box[4], map->box[5]};
        for (int32_t h : map->hullsInBox(box))
            if (tree && (h < 0 || h >= BSP_Tree_numHulls(tree))) std::abort();
        const float unit[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
        qx_ModelIsotheticBound mover(unit, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
        float start[3];
        cornerOf(box, 0x2A, start);  // the middle
        t.setPosition(start);
        mover.setTransform(&t, true, true);
        mover.addMapLink(map, true);
        mover.updateMapLink(map, true);
        // Out to corners and back through the middle, in steps of a quarter.
        for (int which : {0x00, 0x15, 0x2A, 0x11, 0x04, 0x2A}) {
            float target[3];
            cornerOf(box, which, target);
            const float done = mover.translateTo(target, 0.25f);
            if (!(done >= 0.0f && done <= 1.0f)) std::abort();
            mover.updateMapLink(map, true);
            std::vector<ContactRecord> contacts;
            map->collectContacts(contacts, &mover, mover.integerBox());
            for (const ContactRecord& c : contacts)
                if (!c.bound) std::abort();
        }
        for (int which : {0x00, 0x15}) {
            float from[3], to[3];
            cornerOf(box, which, from);
            cornerOf(box, 0x15 - which, to);
            RayCastResult hit;
            (void)map->castRay(hit, from, to, 0xFFFFFFFFu, true);
        }
        mover.removeMapLink(map);
    }
    map->deref();
    return 0;
}

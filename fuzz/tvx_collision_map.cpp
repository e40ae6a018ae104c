// Collision files (".CM") from arbitrary bytes: a file is read or refused,
// and what is read answers its queries and links without reaching outside
// what it holds.
#include <cstdint>
#include <cstdlib>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/scene/collision_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    GenericIORef* io = new_ArrayIO(true, 64);
    GenericOI_write(io, data, int32_t(size));
    GenericOI_Seek(io, 0, 0);
    auto* map = new qx_CollisionMap;
    map->ref();
    bool ok = map->read(io, nullptr, false, nullptr, size > 0 && (data[size - 1] & 1) ? 1u << 14 : 0u, nullptr);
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
        const float box[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
        qx_ModelIsotheticBound mover(box, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
        mover.setTransform(&t, true, true);
        mover.addMapLink(map, true);
        mover.updateMapLink(map, true);
        const float far[3] = {3, 2, 1};
        mover.translateTo(far, 0.5f);
        mover.removeMapLink(map);
    }
    map->deref();
    return 0;
}

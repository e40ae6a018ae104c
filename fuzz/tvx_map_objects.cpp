// A level's "MAPOBJECTS.BIN" from arbitrary bytes, as the scene controller
// reads it: refused whole, or placements whose groups hold the runs read.
#include <cstdint>
#include <cstdlib>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/scene/map_objects_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    GenericIORef* io = new_ArrayIO(true, 64);
    GenericOI_write(io, data, int32_t(size));
    GenericOI_Seek(io, 0, 0);
    std::vector<MapObjectPlacement> placements;
    const bool ok = readMapObjectPlacements(io, placements);
    delete_GenericIO(io);
    if (!ok && !placements.empty()) std::abort();
    size_t records = 0;
    for (const MapObjectPlacement& p : placements)
        for (const MapObjectGroup& g : p.groups) {
            if (g.hulls.empty()) std::abort();
            records += g.hulls.size();
        }
    // Every record takes 12 bytes of the input.
    if (records * 12 > size) std::abort();
    return 0;
}

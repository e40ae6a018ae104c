// The static scene's flare entries, one per submesh.
#include <cstdio>

#include "engine/scene/entry_bytes.h"
#include "engine/scene/flare.h"
#include "engine/scene/room.h"
#include "engine/scene/room_graph.h"
#include "engine/scene/triangle_mesh.h"
#include "vorn2/runtime.h"

// Entry i belongs to submesh i, so submesh 7 reads "007.FLR". The flares vector owns the polygons,
// while roomFlares holds bare pointers to them by room index. False means an entry was read but
// refused; flares appended for earlier submeshes then stay in both lists.
bool readSceneFlares(MultiFile& archive, const v_RoomGraph& rooms, MeshInstanceData& owner,
                     std::vector<std::unique_ptr<r_PolyFlare>>& flares,
                     std::vector<std::vector<r_PolyFlare*>>& roomFlares) {
    roomFlares.assign(size_t(rooms.numRooms()), {});
    const int32_t count = int32_t(owner.submeshes.size());
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < count; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "%03d.FLR", i);
        v_Room* room = rooms.findSubMeshRoom(i);
        // This index subscripts roomFlares below, so a submesh whose room is absent or out of
        // range is skipped before its entry is read.
        if (!room || room->index < 0 || room->index >= rooms.numRooms()) continue;
        {
            EntryReader entry(archive, name);
            // An entry that can't be read is no error: the submesh just has no flares.
            if (!entry.readAll(bytes)) continue;
        }
        // The vector grows across entries, so only the flares from here on belong to this
        // submesh's room. The pointers taken below survive its reallocation, as each flare is its
        // own heap object.
        const size_t first = flares.size();
        std::string error;
        if (!readFlareEntry(bytes, &owner, count, flares, error)) {
            slog("^1SSScene: %s: %s", name, error.c_str());
            return false;
        }
        for (size_t f = first; f < flares.size(); ++f) roomFlares[size_t(room->index)].push_back(flares[f].get());
    }
    return true;
}

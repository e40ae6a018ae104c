#include "tvx/scene/map_objects_file.h"

#include "vorn2/runtime.h"

namespace {

struct Entry {
    GenericIORef* s;
    bool ok = true;

    int64_t remaining() const { return int64_t(GenericOI_Size(s)) - int64_t(GenericOI_Tell(s)); }
    bool read(void* out, int32_t n) {
        int32_t got = 0;
        if (!ok || (n > 0 && (!GenericOI_read(s, out, n, &got) || got != n))) ok = false;
        return ok;
    }
    uint32_t u32() {
        uint8_t b[4] = {0, 0, 0, 0};
        read(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    // A count of records of the size that must all lie in what is left.
    bool count(uint32_t& n, int64_t size) {
        n = u32();
        return ok && int64_t(n) * size <= remaining();
    }
    bool skip(int64_t n) {
        if (!ok || n > remaining()) return ok = false;
        GenericOI_Seek(s, int32_t(n), 1);
        return true;
    }
};

int32_t word(const uint8_t* b, int at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

}  // namespace

bool readMapObjectPlacements(GenericIORef* stream, std::vector<MapObjectPlacement>& out) {
    out.clear();
    Entry in{stream};
    auto refuse = [&](const char* why) {
        slog("^1MAPOBJECTS.BIN refused: %s", why);
        out.clear();
        return false;
    };
    uint32_t meshes = 0;
    if (!in.count(meshes, kMapObjectMeshHeader)) return refuse("more meshes than the entry holds");
    for (uint32_t m = 0; m < meshes; ++m) {
        uint8_t header[kMapObjectMeshHeader];
        if (!in.read(header, kMapObjectMeshHeader)) return refuse("a mesh header is cut short");
        if (!in.skip(int64_t(header[2] | header[3] << 8))) return refuse("a mesh name runs past the entry");
    }
    for (uint32_t m = 0; m < meshes; ++m) {
        uint32_t placements = 0;
        if (!in.count(placements, kMapObjectPlacementRecord)) return refuse("more placements than the entry holds");
        for (uint32_t p = 0; p < placements; ++p) {
            uint8_t record[kMapObjectPlacementRecord];
            if (!in.read(record, kMapObjectPlacementRecord)) return refuse("a placement is cut short");
            MapObjectPlacement& placement = out.emplace_back();
            placement.joint = word(record, 116);
            const uint32_t k = uint32_t(word(record, 120));
            if (int64_t(k) * kMapObjectCollisionRecord > in.remaining())
                return refuse("more collision records than the entry holds");
            for (uint32_t r = 0; r < k; ++r) {
                const int32_t section = int32_t(in.u32()), hull = int32_t(in.u32()), bound = int32_t(in.u32());
                if (!in.ok) return refuse("a collision record is cut short");
                if (placement.groups.empty() || placement.groups.back().section != section ||
                    placement.groups.back().bound != bound)
                    placement.groups.push_back(MapObjectGroup{section, bound, {}});
                placement.groups.back().hulls.push_back(hull);
            }
        }
    }
    return true;
}

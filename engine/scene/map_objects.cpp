/*
 * Decodes the placed objects in two passes over one cursor. The entry holds the headers and names
 * of all types first, then one instance list per type in the same order. Each count is tested
 * against the bytes left before anything is sized by it, and each failure goes through one helper
 * that empties the plan.
 */
#include "engine/scene/map_objects.h"

#include <algorithm>

#include "engine/scene/mesh_bytes.h"

namespace {

// Always returns false, so a caller can clear the plan, set the reason and leave in one statement.
bool fail(MapObjectPlan& out, std::string& error, const std::string& why) {
    out.types.clear();
    out.highestRoom = -1;
    error = why;
    return false;
}

}  // namespace

bool readMapObjectPlan(const std::vector<uint8_t>& bytes, MapObjectPlan& out, std::string& error) {
    out = MapObjectPlan{};
    MeshBytes in(bytes);
    const uint32_t typeCount = in.u32();
    if (!in.ok()) return fail(out, error, "the type count is cut short");
    // Tested before the resize, so a damaged count can't ask for a huge allocation: 100 bytes left
    // have room for one 72-byte header, and a count of 2 is refused.
    if (!in.fits(typeCount, kMapObjectTypeHeader))
        return fail(out, error, "claims " + std::to_string(typeCount) + " types in " + std::to_string(bytes.size()) +
                                    " bytes");
    out.types.resize(typeCount);
    for (uint32_t t = 0; t < typeCount; ++t) {
        const uint8_t* header = in.take(kMapObjectTypeHeader);
        if (!header) return fail(out, error, "type " + std::to_string(t) + " is cut short");
        const uint16_t nameLength = loadU16(header + 2);
        const uint8_t* name = in.take(nameLength);
        if (!name) return fail(out, error, "the name of type " + std::to_string(t) + " is cut short");
        MapObjectType& type = out.types[t];
        type.meshName.assign(reinterpret_cast<const char*>(name), nameLength);
        // The cursor has moved past the full stored length, but the name ends at its first zero
        // byte: eight bytes starting "ab" and a zero give "ab".
        type.meshName.resize(type.meshName.find('\0') == std::string::npos ? nameLength : type.meshName.find('\0'));
        type.typeFlags = loadU32(header + 68);
    }
    for (uint32_t t = 0; t < typeCount; ++t) {
        const uint32_t instanceCount = in.u32();
        if (!in.ok()) return fail(out, error, "the instance count of type " + std::to_string(t) + " is cut short");
        // 124 bytes is a record without extra items: room 4, point 12, two matrices of 48, flags
        // 4, the skipped 4 and the extra count 4.
        if (!in.fits(instanceCount, kMapObjectRecord))
            return fail(out, error, "type " + std::to_string(t) + " claims " + std::to_string(instanceCount) +
                                        " instances in the " + std::to_string(in.remaining()) + " bytes left");
        std::vector<MapObjectRecord>& list = out.types[t].instances;
        list.resize(instanceCount);
        for (uint32_t i = 0; i < instanceCount; ++i) {
            MapObjectRecord& r = list[i];
            r.room = int32_t(in.u32());
            for (float& v : r.point) v = in.f32();
            for (float& v : r.forward) v = in.f32();
            for (float& v : r.reverse) v = in.f32();
            r.instanceFlags = in.u32();
            // These four bytes are not kept, but must be passed over for the extra count to be
            // read from its place.
            in.take(4);
            const uint32_t extraCount = in.u32();
            // Failed reads give 0 and stick, so this one ok() covers the whole record. The extra
            // items are stepped over, not stored; without that the next record would start in the
            // wrong place.
            if (!in.ok() || !in.fits(extraCount, kMapObjectExtraItem) ||
                !in.take(size_t(extraCount) * kMapObjectExtraItem))
                return fail(out, error, "instance " + std::to_string(i) + " of type " + std::to_string(t) +
                                            " claims more extra items than the entry holds");
            // Negative rooms never raise this, so it stays -1 when no record names a room.
            out.highestRoom = std::max(out.highestRoom, r.room);
        }
    }
    return true;
}

// Reading ROOMS.BIN. Every count, index and length is checked against the
// entry; a damaged entry leaves the graph as it was.
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/runtime/file_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/entry_bytes.h"
#include "engine/scene/geometry.h"
#include "engine/scene/polygon.h"
#include "engine/scene/room.h"
#include "engine/scene/room_graph.h"
#include "vorn2/runtime.h"

namespace {

// The header starts with a 2-byte room count. A room record is 32 bytes of name, 4 of submesh, 24
// of box, 2 of flags and 2 of portal count, 64 in all. A portal header has a 4-byte target, a kind
// byte, an unread byte and a 2-byte vertex count.
constexpr size_t kHeaderSize = 4;
constexpr size_t kRoomSize = 64;
constexpr size_t kPortalHeaderSize = 8;
constexpr size_t kNameSize = 32;

// Transforms within the tolerance that lets a room use world coordinates.
bool sameForward(const Geometry& a, const Geometry& b) {
    // The translation is compared by squared distance: an offset of 0.0005 gives 2.5e-7 and
    // passes, one of 0.002 gives 4e-6 and fails.
    float dt = 0.0f;
    for (int i = 9; i < 12; ++i) dt += (a.forward[i] - b.forward[i]) * (a.forward[i] - b.forward[i]);
    if (dt > 1e-6f) return false;
    for (int i = 0; i < 9; ++i)
        if (!(std::fabs(a.forward[i] - b.forward[i]) < 0.001f)) return false;
    return true;
}

}  // namespace

bool v_RoomGraph::readRoomGraph(const char* path, Geometry* const* geometries, int32_t count) {
    FileIO file(path, 0);
    if (file.Status() != 0) {
        slog("^1v_RoomGraph: cannot open %s", path);
        return false;
    }
    MultiFile archive;
    if (!archive.open(&file, 0)) {
        slog("^1v_RoomGraph: %s is not an archive", path);
        return false;
    }
    const bool ok = readRoomGraph(archive, geometries, count);
    archive.closeArchive();
    return ok;
}

bool v_RoomGraph::readRoomGraph(MultiFile& archive, Geometry* const* geometries, int32_t count) {
    // Refusing a filled graph here is what allows deleteRooms on the failure path below: it can
    // then only remove rooms made by this call.
    if (!rooms.empty()) {
        slog("^1v_RoomGraph: the graph already holds %zu rooms", rooms.size());
        return false;
    }
    if (count < 0 || (count > 0 && !geometries)) {
        slog("^1v_RoomGraph: %d geometries refused", count);
        return false;
    }
    std::vector<uint8_t> bytes;
    {
        EntryReader entry(archive, "ROOMS.BIN");
        if (!entry.readAll(bytes)) return false;
    }
    if (readRooms(bytes, geometries, count)) return true;
    deleteRooms();
    return false;
}

// Works in two passes, first the records with their portals, then the portal targets. On false it
// may leave half-filled rooms behind, which the caller has to delete.
bool v_RoomGraph::readRooms(const std::vector<uint8_t>& bytes, Geometry* const* geometries, int32_t count) {
    if (bytes.size() < kHeaderSize) {
        slog("^1v_RoomGraph: ROOMS.BIN is cut short");
        return false;
    }
    const uint16_t roomCount = loadU16(bytes.data());
    // Bounds the count before rooms are made: a 132-byte entry holds at most (132 - 4) / 64 = 2
    // records. Portals take space too, so each record is checked again when it is reached.
    if (roomCount > (bytes.size() - kHeaderSize) / kRoomSize) {
        slog("^1v_RoomGraph: ROOMS.BIN claims %u rooms in %zu bytes", roomCount, bytes.size());
        return false;
    }
    rooms.reserve(roomCount);
    for (uint16_t i = 0; i < roomCount; ++i) {
        // createRoom is virtual, so a derived graph can supply its own room type.
        v_Room* r = createRoom();
        r->index = i;
        rooms.push_back(r);
    }
    // Targets are resolved once every room exists.
    std::vector<std::vector<int32_t>> targets(roomCount);
    size_t at = kHeaderSize;
    for (v_Room* r : rooms) {
        // Each advance of the offset is checked beforehand, so it never passes the end and the
        // unsigned subtraction can't wrap.
        if (bytes.size() - at < kRoomSize) {
            slog("^1v_RoomGraph: ROOMS.BIN room %d is cut short", r->index);
            return false;
        }
        const uint8_t* rec = &bytes[at];
        // A name that fills all 32 bytes has no terminator, hence the limit on the scan.
        size_t nameLength = 0;
        while (nameLength < kNameSize && rec[nameLength]) ++nameLength;
        r->name.assign(reinterpret_cast<const char*>(rec), nameLength);
        r->submesh = int32_t(loadU32(rec + 32));
        for (int k = 0; k < 6; ++k) r->box[k] = loadF32(rec + 36 + 4 * k);
        r->flags = loadU16(rec + 60);
        const uint16_t portalCount = loadU16(rec + 62);
        at += kRoomSize;

        // An index outside the list is shifted once by count: with 10 geometries, -1 becomes 9 and
        // 12 becomes 2, while 20 becomes 10 and is logged. Such a room stays without geometry and
        // the read goes on.
        int64_t g = r->submesh;
        if (g < 0) g += count;
        else if (g >= count) g -= count;
        if (g >= 0 && g < count) {
            r->geometry = geometries[g];
        } else {
            slog("^1v_RoomGraph: room %d names submesh %d outside the %d geometries", r->index, r->submesh, count);
        }

        for (uint16_t k = 0; k < portalCount; ++k) {
            if (bytes.size() - at < kPortalHeaderSize) {
                slog("^1v_RoomGraph: ROOMS.BIN portal %u of room %d is cut short", k, r->index);
                return false;
            }
            const uint8_t* p = &bytes[at];
            const int32_t target = int32_t(loadU32(p));
            RoomPortal portal;
            portal.kind = p[4];
            const uint16_t vertices = loadU16(p + 6);
            at += kPortalHeaderSize;
            // A vertex takes 12 bytes, so 30 remaining bytes allow a count of 2 at most. The test
            // comes before the resize so that a bad count allocates nothing.
            if ((bytes.size() - at) / 12 < vertices) {
                slog("^1v_RoomGraph: ROOMS.BIN portal %u of room %d claims %u vertices past the end", k, r->index,
                     vertices);
                return false;
            }
            portal.vertices.resize(size_t(vertices) * 3);
            for (size_t v = 0; v < portal.vertices.size(); ++v) portal.vertices[v] = loadF32(&bytes[at + 4 * v]);
            at += size_t(vertices) * 12;
            // A polygon that yields no plane gets an all-zero one, and the portal is still stored.
            if (!polygonPlane(portal.plane, portal.vertices.data(), vertices))
                for (float& x : portal.plane) x = 0.0f;
            r->portals.push_back(std::move(portal));
            // One target is kept per portal in the same order as the list, so the second pass can
            // match them by position.
            targets[size_t(r->index)].push_back(target);
        }
        // A movable room's transform changes as it moves, whatever it is now.
        if (count > 0 && geometries[0] && r->geometry && !(r->flags & v_Room::kMovable))
            r->untransformed = sameForward(*geometries[0], *r->geometry);
        if (r->flags & v_Room::kDynamic) dynamicRooms.push_back(r);
        // Movable rooms stay out of point lookup; rays reach them through the attached portals
        // that link adds to other rooms.
        if (!(r->flags & v_Room::kMovable)) locatableRooms.push_back(r);
    }
    for (v_Room* r : rooms) {
        size_t k = 0;
        for (RoomPortal& p : r->portals) {
            const int32_t t = targets[size_t(r->index)][k++];
            // A target outside the rooms becomes null instead of failing the read. Ray casts skip
            // such portals.
            p.target = t >= 0 && t < int32_t(rooms.size()) ? rooms[size_t(t)] : nullptr;
        }
    }
    return true;
}

#include "tools/levelkit/level_archive.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/runtime/file_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/runtime/olf_stream.h"
#include "tools/levelkit/byte_writer.h"
#include "tools/levelkit/file_output.h"
#include "tools/levelkit/mesh_pack.h"

namespace levelkit {
namespace {

constexpr int kWriteMode = 2;
constexpr uint32_t kInfoSize = 44;

bool putEntry(MultiFile& archive, const char* name, const void* bytes, size_t size, std::string& error) {
    GenericIO* entry = archive.writeEntry(name, 0);
    if (!entry) {
        error = std::string("cannot write the entry ") + name;
        return false;
    }
    if (size > 0) entry->write(bytes, int32_t(size));
    archive.closeEntry(entry);
    return true;
}

bool putLinks(MultiFile& archive, const char* name, const std::vector<LinkDesc>& links, std::string& error) {
    ArrayIO bytes;
    OlfStream olf;
    olf.open(&bytes, OlfStream::kWrite);
    for (const LinkDesc& l : links) {
        if (!olf.selectType(l.objectKind, l.linkKind)) {
            error = "no link record type (" + std::to_string(l.objectKind) + ", " + std::to_string(l.linkKind) + ")";
            return false;
        }
        olf.setSourceIndex(l.object);
        olf.setData(l.data.data(), int32_t(l.data.size()));
        if (!olf.writeRecord()) {
            error = "link record (" + std::to_string(l.objectKind) + ", " + std::to_string(l.linkKind) +
                    ") does not take " + std::to_string(l.data.size()) + " bytes";
            return false;
        }
    }
    olf.close();
    return putEntry(archive, name, bytes.buffer(), size_t(bytes.Size()), error);
}

}  // namespace

bool writeBsp(const BspDesc& bsp, MultiFile& archive, std::string& error) {
    const int32_t planeCount = bsp.planeCountGiven.value_or(int32_t(bsp.planes.size() / 4));
    std::vector<uint8_t> info;
    info.insert(info.end(), {'B', 'S', 'P', 'G'});
    putU32(info, kInfoSize);
    putU32(info, uint32_t(planeCount));
    putU32(info, 0);
    putU32(info, uint32_t(bsp.nodesAGiven.value_or(bsp.nodeCount)));
    putU32(info, uint32_t(bsp.nodesBGiven.value_or(0)));
    putU32(info, uint32_t(bsp.hullCountGiven.value_or(bsp.hullCount)));
    info.resize(kInfoSize, 0);
    if (!putEntry(archive, "BSPINFO.BIN", info.data(), info.size(), error)) return false;

    std::vector<uint8_t> planes;
    for (double v : bsp.planes) putF64(planes, v);
    if (!putEntry(archive, "PLANES.BIN", planes.data(), planes.size(), error)) return false;
    if (!putLinks(archive, "BSP.LNK", bsp.links, error)) return false;

    if (bsp.visLists.empty() && bsp.visEntries.empty()) return true;
    std::vector<uint8_t> vis;
    putU32(vis, uint32_t(bsp.visLists.size()));
    putU32(vis, 0);
    for (const VisListDesc& v : bsp.visLists) {
        putU16(vis, uint16_t(v.values.size()));
        putU16(vis, uint16_t(v.bytes.size()));
        for (uint16_t x : v.values) putU16(vis, x);
        vis.insert(vis.end(), v.bytes.begin(), v.bytes.end());
    }
    if (!putEntry(archive, "VISLISTS.BIN", vis.data(), vis.size(), error)) return false;
    std::vector<LinkDesc> visLinks;
    for (const VisEntryDesc& e : bsp.visEntries) {
        LinkDesc l{5, 14, ((e.list + 1) << 16) | (e.hull & 0xFFFF), {}};
        putU32(l.data, e.value);
        visLinks.push_back(l);
    }
    return putLinks(archive, "VISLISTS.LNK", visLinks, error);
}

bool writeRooms(const std::vector<RoomDesc>& rooms, MultiFile& archive, std::string& error) {
    if (rooms.size() > 0xFFFF) {
        error = "more than 65535 rooms";
        return false;
    }
    std::vector<uint8_t> out;
    putU32(out, uint32_t(rooms.size()));
    for (const RoomDesc& r : rooms) {
        uint8_t name[32] = {};
        std::memcpy(name, r.name.data(), r.name.size() < 32 ? r.name.size() : 32);
        out.insert(out.end(), name, name + 32);
        putU32(out, uint32_t(r.submesh));
        for (float f : r.box) putF32(out, f);
        putU16(out, r.flags);
        putU16(out, uint16_t(r.portals.size()));
        for (const PortalDesc& p : r.portals) {
            putU32(out, uint32_t(p.target));
            out.push_back(p.kind);
            out.push_back(0);
            putU16(out, uint16_t(p.vertices.size() / 3));
            for (float f : p.vertices) putF32(out, f);
        }
    }
    return putEntry(archive, "ROOMS.BIN", out.data(), out.size(), error);
}

bool writeLights(const std::vector<LightDesc>& lights, MultiFile& archive, std::string& error) {
    std::vector<uint8_t> out;
    putU32(out, 12);
    putU32(out, 0);
    putU32(out, uint32_t(lights.size()));
    for (const LightDesc& l : lights) {
        putU32(out, l.flags);
        out.push_back(l.attenuation);
        out.push_back(l.waveform);
        out.push_back(l.absoluteTime);
        out.insert(out.end(), 5, 0);
        for (float f : l.forward) putF32(out, f);
        for (float f : l.reverse) putF32(out, f);
        for (float f : l.colour) putF32(out, f);
        for (float f : {l.intensity, l.coneAngle, l.extra, l.radius, l.period, l.phase, l.flicker}) putF32(out, f);
        out.insert(out.end(), 36, 0);
        uint8_t name[48] = {};
        std::memcpy(name, l.name.data(), l.name.size() < 48 ? l.name.size() : 48);
        out.insert(out.end(), name, name + 48);
    }
    return putEntry(archive, "LIGHTS2.BIN", out.data(), out.size(), error);
}

namespace {

void putFaces(std::vector<uint8_t>& out, const std::vector<FaceDesc>& faces) {
    for (const FaceDesc& f : faces) {
        for (float v : f.plane) putF32(out, v);
        putU32(out, f.firstRun);
        putU32(out, f.runCount);
    }
}

}  // namespace

bool writeCasters(const CasterEntryDesc& entry, MultiFile& archive, std::string& error) {
    uint32_t faces = 0, edges = 0;
    for (const CasterDesc& c : entry.casters) {
        faces += uint32_t(c.faces.size());
        edges += uint32_t(c.edges.size() / 4);
    }
    std::vector<uint8_t> out;
    for (uint32_t v : {0u, uint32_t(entry.casters.size()), edges, faces, 0u, 0u}) putU32(out, v);
    for (const CasterDesc& c : entry.casters) {
        for (float v : c.box) putF32(out, v);
        putU32(out, uint32_t(c.faces.size()));
        putU32(out, uint32_t(c.edges.size() / 4));
        putU32(out, c.vertexCount);
        putFaces(out, c.faces);
        for (int64_t v : c.edges) putU32(out, uint32_t(v));
    }
    char name[16];
    std::snprintf(name, sizeof name, "%03d.CASTERS", entry.number);
    return putEntry(archive, name, out.data(), out.size(), error);
}

bool writeCallList(const CallListEntryDesc& entry, MultiFile& archive, std::string& error) {
    MeshPackDesc pack;
    if (!parseMeshPack("mesh\n" + entry.listLine + "\n" + entry.body, pack, error)) {
        error = "calls " + std::to_string(entry.number) + ": " + error;
        return false;
    }
    const std::vector<uint8_t> bytes = callListBytes(pack.levels[0].scalls);
    char name[16];
    std::snprintf(name, sizeof name, entry.shadow ? "%03d.SSC" : "%03d.SCS", entry.number);
    return putEntry(archive, name, bytes.data(), bytes.size(), error);
}

bool writeGroups(const std::vector<GroupSetDesc>& sets, MultiFile& archive, std::string& error) {
    std::vector<uint8_t> out;
    for (uint32_t v : {uint32_t(sets.size()), 0u, 0u}) putU32(out, v);
    for (const GroupSetDesc& s : sets) {
        putU32(out, s.submesh);
        putU32(out, uint32_t(s.faces.size()));
        putFaces(out, s.faces);
        putU32(out, uint32_t(s.groups.size()));
        for (const GroupDesc& g : s.groups) {
            putU32(out, g.tag);
            for (float v : g.box) putF32(out, v);
            putU32(out, uint32_t(g.entries.size() / 3));
            for (uint32_t v : g.entries) putU32(out, v);
        }
    }
    return putEntry(archive, "GROUPS.BIN", out.data(), out.size(), error);
}

bool writeLevel(const LevelDesc& level, GenericIO& out, std::string& error) {
    MultiFile archive;
    if (!archive.open(&out, kWriteMode)) {
        error = "cannot start the archive";
        return false;
    }
    if (level.hasRooms && !writeRooms(level.rooms, archive, error)) return false;
    if (!level.lights.empty() && !writeLights(level.lights, archive, error)) return false;
    for (const CallListEntryDesc& c : level.callLists)
        if (!writeCallList(c, archive, error)) return false;
    for (const CasterEntryDesc& c : level.casterEntries)
        if (!writeCasters(c, archive, error)) return false;
    if (!level.groupSets.empty() && !writeGroups(level.groupSets, archive, error)) return false;
    if (!writeLevelFlares(level.flares, archive, error)) return false;
    if (!writeWorldEntries(level.world, archive, error)) return false;
    for (const BspDesc& bsp : level.bsps) {
        ArrayIO inner;
        MultiFile nested;
        if (!nested.open(&inner, kWriteMode) || !writeBsp(bsp, nested, error)) return false;
        nested.closeArchive();
        char name[16];
        std::snprintf(name, sizeof name, "%03d.BSP", bsp.number);
        if (!putEntry(archive, name, inner.buffer(), size_t(inner.Size()), error)) return false;
    }
    archive.closeArchive();
    return true;
}

bool buildLevelFile(const std::string& text, const char* path, std::string& error) {
    LevelDesc level;
    if (!parseLevel(text, level, error)) return false;
    ArrayIO bytes;
    if (!writeLevel(level, bytes, error)) return false;
    return writeFile(path, bytes.buffer(), size_t(bytes.Size()), error);
}

}  // namespace levelkit

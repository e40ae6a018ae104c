/*
 * Turns a parsed mesh description into archive bytes, one level at a time. Each level first
 * collects its generated entries in a map by name, so explicit entries, omissions and patches can
 * act on finished bytes before anything reaches the archive. The base level goes straight into the
 * outer archive; every further level is built in a memory stream, closed, and stored as one entry.
 * Failures pass up as false. The functions that build from text hand over their result only after
 * the whole pack has succeeded.
 */
#include "tools/levelkit/mesh_pack.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/entry_bytes.h"
#include "tools/levelkit/file_output.h"
#include "tools/levelkit/level_archive.h"
#include "tools/levelkit/byte_writer.h"

namespace levelkit {
namespace {

constexpr int kWriteMode = 2;
// Six 16-bit and four 32-bit fields, 12 + 16 = 28 bytes, open each call; this must change with the
// fields that callListBytes writes.
constexpr uint32_t kCallHead = 28;

// A plain list has one triangle per three indices, rounded down. In a strip, a and b hold the two
// indices before c, and a c equal to either adds no triangle: the run 0 1 2 1 counts 1, for 0 1 2.
uint32_t runTriangles(const std::vector<uint32_t>& run, bool strip) {
    if (!strip) return uint32_t(run.size() / 3);
    uint32_t n = 0;
    if (run.size() < 3) return 0;
    uint32_t a = run[0], b = run[1];
    bool replaceA = true;
    for (size_t i = 2; i < run.size(); ++i) {
        const uint32_t c = run[i];
        if (c != a && c != b) ++n;
        (replaceA ? a : b) = c;
        // Replacing a and b in turn always drops the older index, so the pair stays the last two.
        replaceA = !replaceA;
    }
    return n;
}

// The edge words come in fours, so a group with 8 words counts as 2 edges. The total over all
// groups stands in the head and therefore needs its own pass first.
std::vector<uint8_t> edgeBytes(const MeshEdgesDesc& edges) {
    std::vector<uint8_t> out;
    uint32_t total = 0;
    for (const MeshEdgeGroupDesc& g : edges.groups) total += uint32_t(g.edges.size() / 4);
    putU32(out, 0);
    putU32(out, uint32_t(edges.groups.size()));
    putU32(out, total);
    for (const MeshEdgeGroupDesc& g : edges.groups) {
        for (uint32_t v : {uint32_t(g.edges.size() / 4), g.submesh, g.call, g.firstVertex, g.vertexEnd, g.firstFace,
                           g.endFace})
            putU32(out, v);
        for (uint32_t w : g.edges) putU32(out, w);
    }
    return out;
}

std::vector<uint8_t> physiqueBytes(const MeshPhysiqueDesc& p) {
    std::vector<uint8_t> out;
    // Slots 1 to 4 count the vertices with that many influences; slot 0 stays unused. A vertex
    // with none or more than four is still written below but enters no counter.
    uint32_t byCount[5] = {0, 0, 0, 0, 0};
    for (const auto& v : p.vertices)
        if (v.size() >= 1 && v.size() <= 4) ++byCount[v.size()];
    putU32(out, p.version);
    putU32(out, uint32_t(p.vertices.size()));
    for (int k = 1; k <= 4; ++k) putU32(out, byCount[k]);
    for (const auto& v : p.vertices) {
        putU32(out, 0);
        putU32(out, uint32_t(v.size()));
        for (const MeshInfluenceDesc& i : v) {
            putU32(out, i.bone);
            for (float f : {i.x, i.y, i.z, i.weight}) putF32(out, f);
        }
    }
    return out;
}

std::vector<uint8_t> modelInfoBytes(const MeshModelInfoDesc& m) {
    std::vector<uint8_t> out;
    putU32(out, 0x49524843);
    putU32(out, m.length);
    putU32(out, 0);
    for (float f : m.bounds) putF32(out, f);
    // The resizes place fields at fixed offsets: distance starts at 52 whatever the bounds fill,
    // and the zeros then run to 84.
    out.resize(52, 0);
    putU32(out, uint32_t(m.distance));
    putU32(out, m.lighting);
    out.resize(84, 0);
    // The last resize may cut as well as pad: length 60 ends right after the lighting word, length
    // 100 adds 16 zero bytes. At least 8 bytes remain, while the length word keeps the given
    // value.
    out.resize(m.length < 8 ? 8 : m.length, 0);
    return out;
}

// Empty bytes still make an entry, just one without content.
bool putEntry(MultiFile& archive, const std::string& name, const std::vector<uint8_t>& bytes, std::string& error) {
    GenericIO* entry = archive.writeEntry(name.c_str(), 0);
    if (!entry) {
        error = "cannot write the entry " + name;
        return false;
    }
    if (!bytes.empty()) entry->write(bytes.data(), int32_t(bytes.size()));
    archive.closeEntry(entry);
    return true;
}

// The entry the level builder writes for these lights.
bool lightBytes(const std::vector<LightDesc>& lights, std::vector<uint8_t>& out, std::string& error) {
    // Writing into a scratch archive and reading the entry back yields plain bytes, which
    // writeLevel needs so that overrides and patches can reach the lights too.
    ArrayIO bytes;
    MultiFile archive;
    if (!archive.open(&bytes, kWriteMode) || !writeLights(lights, archive, error)) return false;
    archive.closeArchive();
    // Reading reuses the stream just written, so it must be closed as an archive and rewound
    // first.
    bytes.Seek(0, 0);
    MultiFile back;
    GenericIO* entry = back.open(&bytes, 0) ? back.openEntry("LIGHTS2.BIN") : nullptr;
    if (!entry) {
        error = "cannot read the lights back";
        return false;
    }
    readRest(*entry, out);
    back.closeEntry(entry);
    back.closeArchive();
    return true;
}

bool writeLevel(const MeshLevelDesc& level, const std::vector<LightDesc>& lights, MultiFile& archive,
                std::string& error) {
    // A map is ordered by name, so entries reach the archive in name order and not in the order
    // they are made here.
    std::map<std::string, std::vector<uint8_t>> entries;
    if (!lights.empty() && !lightBytes(lights, entries["LIGHTS2.BIN"], error)) return false;
    {
        std::vector<uint8_t> s;
        // Three floats make one submesh position. Each gives two transforms with identity
        // rotation, the second with the position negated: 2 3 5 is followed by -2 -3 -5. With no
        // submeshes the entry still exists and holds a zero count.
        const size_t count = level.submeshes.size() / 3;
        putU32(s, uint32_t(count));
        for (size_t i = 0; i < count; ++i) {
            const float* t = &level.submeshes[3 * i];
            const float forward[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, t[0], t[1], t[2]};
            const float reverse[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -t[0], -t[1], -t[2]};
            for (float f : forward) putF32(s, f);
            for (float f : reverse) putF32(s, f);
        }
        entries["S_MESHES.BIN"] = s;
    }
    if (level.scalls.present) entries["SCALLS.BIN"] = callListBytes(level.scalls);
    if (level.casters.present) entries["CASTER_SCALLS.BIN"] = callListBytes(level.casters);
    if (level.physcalls.present) entries["PHYSCALLS.BIN"] = callListBytes(level.physcalls);
    if (level.shedges.present) entries["SHEDGES.BIN"] = edgeBytes(level.shedges);
    if (level.physhedges.present) entries["PHYSHEDGES.BIN"] = edgeBytes(level.physhedges);
    if (level.physique.present) entries["PHYSIQUE.BIN"] = physiqueBytes(level.physique);
    if (level.hasTspace) {
        std::vector<uint8_t> t;
        putU32(t, uint32_t(level.tspace.size() / 4));
        for (float f : level.tspace) putF32(t, f);
        entries["TSPACECOEFFS.BIN"] = t;
    }
    if (level.info.present) entries["Vorn_CHRModelInfo.BIN"] = modelInfoBytes(level.info);
    if (!level.flares.empty()) entries["FLARES.BIN"] = flareEntryBytes(level.flares);
    // The order matters: explicit entries replace generated ones, omissions then remove either
    // kind, and patches come last. A patch on an omitted entry therefore fails.
    for (const auto& e : level.entries) entries[e.first] = e.second;
    for (const std::string& name : level.omitted) entries.erase(name);
    for (const MeshPatchDesc& p : level.patches) {
        auto it = entries.find(p.entry);
        // Testing the offset against the size first keeps the unsigned subtraction from wrapping.
        // In a 10-byte entry offset 6 is the last that fits four bytes.
        if (it == entries.end() || p.offset > it->second.size() || it->second.size() - p.offset < 4) {
            error = "patch " + p.entry + " " + std::to_string(p.offset) + " is outside the entry";
            return false;
        }
        // The low byte goes first: 0x11223344 is stored as 44 33 22 11.
        for (int i = 0; i < 4; ++i) it->second[p.offset + size_t(i)] = uint8_t(p.value >> (8 * i));
    }
    for (const auto& e : entries)
        if (!putEntry(archive, e.first, e.second, error)) return false;
    // These entries bypass the map, so explicit entries, omissions and patches do not affect them.
    for (int32_t i : level.bspSubmeshes) {
        BspDesc bsp;
        bsp.number = i;
        ArrayIO inner;
        MultiFile nested;
        if (!nested.open(&inner, kWriteMode) || !writeBsp(bsp, nested, error)) return false;
        nested.closeArchive();
        // Sixteen bytes fit the longest 32-bit number: 11 characters, the 4 of the extension and
        // the terminator.
        char name[16];
        std::snprintf(name, sizeof name, "%03d.BSP", i);
        const uint8_t* b = inner.buffer();
        if (!putEntry(archive, name, std::vector<uint8_t>(b, b + inner.Size()), error)) return false;
    }
    return true;
}

}  // namespace

// The totals need a first pass because the head precedes the calls. The layout is head, material
// names, then each call with its own indices and vertex streams.
std::vector<uint8_t> callListBytes(const MeshListDesc& list) {
    uint32_t indexCount = 0, runCount = 0, vertexCount = 0, positions = 0, texcoords = 0, normals = 0, tangents = 0,
             extras = 0, triangles = 0;
    for (const MeshCallDesc& c : list.calls) {
        for (const auto& r : c.runs) indexCount += uint32_t(r.size()), triangles += runTriangles(r, list.strip);
        runCount += uint32_t(c.runs.size());
        const uint32_t n = uint32_t(c.vertices.size());
        vertexCount += n;
        positions += n;
        // The first vertex decides which optional parts the whole call has. The later loops
        // dereference those parts on every vertex, so all vertices of a call must carry what the
        // first one does.
        if (n && c.vertices[0].uv) texcoords += n;
        if (n && c.vertices[0].normal) normals += n;
        if (n && c.vertices[0].tangents) tangents += n;
        if (n && c.vertices[0].extra) extras += n;
    }
    std::vector<uint8_t> names;
    for (const std::string& m : list.materials) {
        names.insert(names.end(), m.begin(), m.end());
        // The terminator counts towards the name size in the head: "abc" and "d" take 6 bytes.
        names.push_back(0);
    }
    std::vector<uint8_t> out;
    // Offsets and order are fixed by this array. A given triangle count replaces the computed one,
    // and the last word is 0x60000000 for strips and 0x50000000 for lists.
    const uint32_t head[18] = {list.headSize, uint32_t(list.calls.size()), indexCount, runCount, vertexCount,
                               positions, texcoords, 0, 0, normals, extras, uint32_t(list.materials.size()),
                               uint32_t(names.size()), 0, 0, tangents, list.triangles.value_or(triangles),
                               uint32_t((list.strip ? 5u : 4u) + 1) << 28};
    for (uint32_t w : head) putU32(out, w);
    // The 18 words fill 72 bytes; a larger headSize pads with zeros and a smaller one cuts the
    // head.
    out.resize(list.headSize, 0);
    out.insert(out.end(), names.begin(), names.end());
    for (const MeshCallDesc& c : list.calls) {
        const MeshVertexDesc* first = c.vertices.empty() ? nullptr : &c.vertices[0];
        uint16_t attributes = 0x01;
        if (first && first->uv) attributes |= 0x02;
        if (first && first->normal) attributes |= 0x10;
        if (first && first->tangents) attributes |= 0x20;
        if (first && first->extra) attributes |= 0x40;
        uint32_t callIndices = 0, prims = 0;
        for (const auto& r : c.runs) callIndices += uint32_t(r.size()), prims += runTriangles(r, list.strip);
        putU16(out, uint16_t(kCallHead));
        putU16(out, 0);
        putU16(out, attributes);
        putU16(out, c.material);
        putU16(out, 0);
        putU16(out, uint16_t(c.submesh));
        putU32(out, callIndices);
        putU32(out, uint32_t(c.runs.size()));
        putU32(out, uint32_t(c.vertices.size()));
        putU32(out, c.primitives.value_or(prims));
        // Starts count indices within this call: runs of 5 and 3 indices start at 0 and 5.
        uint32_t start = 0;
        for (const auto& r : c.runs) putU32(out, start), start += uint32_t(r.size());
        for (const auto& r : c.runs)
            for (uint32_t i : r) putU32(out, i);
        // Vertex data is stored as separate streams, not interleaved: all positions with a fourth
        // component of 1, then each optional stream in the order of its attribute bit.
        for (const MeshVertexDesc& v : c.vertices) {
            for (float f : v.position) putF32(out, f);
            putF32(out, 1.0f);
        }
        if (attributes & 0x02)
            for (const MeshVertexDesc& v : c.vertices)
                for (float f : *v.uv) putF32(out, f);
        if (attributes & 0x10)
            for (const MeshVertexDesc& v : c.vertices)
                for (float f : *v.normal) putF32(out, f);
        if (attributes & 0x20)
            for (const MeshVertexDesc& v : c.vertices)
                for (float f : *v.tangents) putF32(out, f);
        if (attributes & 0x40)
            for (const MeshVertexDesc& v : c.vertices) putU32(out, *v.extra);
    }
    return out;
}

// The pack must hold at least one level, since the first is taken without a test. Only that level
// receives the lights.
bool writeMeshPack(const MeshPackDesc& pack, GenericIO& out, std::string& error) {
    MultiFile archive;
    if (!archive.open(&out, kWriteMode)) {
        error = "cannot start the archive";
        return false;
    }
    if (!writeLevel(pack.levels.front(), pack.lights, archive, error)) return false;
    for (size_t i = 1; i < pack.levels.size(); ++i) {
        const MeshLevelDesc& level = pack.levels[i];
        ArrayIO inner;
        MultiFile nested;
        if (!nested.open(&inner, kWriteMode) || !writeLevel(level, {}, nested, error)) return false;
        // Closing comes before the buffer is taken, so that the stored bytes are those of a
        // finished archive.
        nested.closeArchive();
        char name[32];
        if (level.kind == MeshLevelDesc::kFirstPerson) std::snprintf(name, sizeof name, "FIRSTPERSON.CHR");
        else std::snprintf(name, sizeof name, "LOD%03d.CHR", level.number);
        const uint8_t* b = inner.buffer();
        if (!putEntry(archive, name, std::vector<uint8_t>(b, b + inner.Size()), error)) return false;
    }
    if (!pack.maps.empty()) {
        std::string god;
        // Each map becomes one line, for example @MaterialMap "skin" { map("a", "b") }.
        for (const MeshMapDesc& m : pack.maps)
            god += "@MaterialMap \"" + m.name + "\" { map(\"" + m.source + "\", \"" + m.target + "\") }\n";
        if (!putEntry(archive, "VORN_LOAD.GOD", std::vector<uint8_t>(god.begin(), god.end()), error)) return false;
    }
    archive.closeArchive();
    return true;
}

bool buildMeshPack(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    MeshPackDesc pack;
    if (!parseMeshPack(text, pack, error)) return false;
    ArrayIO bytes;
    if (!writeMeshPack(pack, bytes, error)) return false;
    out.assign(bytes.buffer(), bytes.buffer() + bytes.Size());
    return true;
}

bool buildMeshPackFile(const std::string& text, const char* path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!buildMeshPack(text, bytes, error)) return false;
    return writeFile(path, bytes, error);
}

}  // namespace levelkit

// Flare entries from arbitrary bytes: read on their own and walked as the
// draw walks them (the fringe of every flare seen from a fixed eye), then
// as a mesh level's "FLARES.BIN" and as a level's "001.FLR" beside a
// small room graph.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/entry_bytes.h"
#include "engine/scene/flare.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/triangle_mesh.h"
#include "tools/levelkit/level_archive.h"

namespace {

const char* kRooms =
    "room hall submesh 0 box 0 0 0 10 4 10\nportal 1 : 10 0 4  10 4 4  10 4 6  10 0 6\n"
    "room side submesh 1 box 10 0 0 20 4 10\nportal 0 : 10 0 4  10 0 6  10 4 6  10 4 4\n";

// An archive of the given entries.
void writeArchive(ArrayIO& bytes, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
    MultiFile out;
    out.open(&bytes, 2);
    for (const auto& [name, body] : entries) {
        GenericIO* e = out.writeEntry(name.c_str(), 0);
        if (!body.empty()) e->write(body.data(), int32_t(body.size()));
        out.closeEntry(e);
    }
    out.closeArchive();
    bytes.Seek(0, 0);
}

// Two submeshes at the origin, as S_MESHES.BIN holds them.
std::vector<uint8_t> twoSubmeshes() {
    std::vector<uint8_t> out(4 + 2 * 96, 0);
    out[0] = 2;
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int s = 0; s < 2; ++s)
        for (int half = 0; half < 2; ++half)
            for (int i = 0; i < 12; ++i) {
                uint32_t bits;
                std::memcpy(&bits, &identity[i], 4);
                for (int b = 0; b < 4; ++b) out[size_t(4 + s * 96 + half * 48 + i * 4 + b)] = uint8_t(bits >> (8 * b));
            }
    return out;
}

uint64_t walk(const std::vector<std::unique_ptr<r_PolyFlare>>& flares) {
    static const float eye[3] = {3, -2, 7};
    uint64_t sum = 0;
    for (const auto& flare : flares) {
        const int32_t n = flare->pointCount();
        if (n == 0) continue;
        std::vector<float> vertices(size_t(n) * 16), tex(size_t(n) * 8);
        std::vector<int32_t> triangles(size_t(n) * 12);
        buildFlareFringe(*flare, eye, vertices.data(), tex.data());
        const int32_t count = flareFringeTriangles(n, triangles.data());
        for (int32_t k = 0; k < 3 * count; ++k) sum += uint64_t(vertices[size_t(4 * triangles[size_t(k)])] != 0.0f);
        sum += flare->getSubMesh(0) != nullptr;
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> rooms = [] {
        levelkit::LevelDesc desc;
        std::string error;
        ArrayIO bytes;
        std::vector<uint8_t> out;
        if (!levelkit::parseLevel(kRooms, desc, error) || !levelkit::writeLevel(desc, bytes, error)) return out;
        MultiFile archive;
        if (!archive.open(&bytes, 0)) return out;
        EntryReader entry(archive, "ROOMS.BIN");
        entry.readAll(out);
        return out;
    }();
    const std::vector<uint8_t> input(data, data + size);
    uint64_t sum = 0;

    MeshInstanceData owner;
    for (int i = 0; i < 2; ++i) owner.submeshes.push_back(new RMeshGeometry);
    std::vector<std::unique_ptr<r_PolyFlare>> flares;
    std::string error;
    if (readFlareEntry(input, &owner, 2, flares, error)) sum += walk(flares);

    {
        ArrayIO bytes;
        writeArchive(bytes, {{"S_MESHES.BIN", twoSubmeshes()}, {"FLARES.BIN", input}});
        MultiFile archive;
        TriMesh mesh;
        if (archive.open(&bytes, 0) && mesh.read(archive)) sum += walk(mesh.flares);
    }
    {
        ArrayIO bytes;
        writeArchive(bytes, {{"ROOMS.BIN", rooms}, {"001.FLR", input}, {"000.FLR", input}});
        MultiFile archive;
        SSScene scene(owner);
        if (archive.open(&bytes, 0) && scene.read(archive)) {
            sum += walk(scene.flares);
            for (const auto& list : scene.roomFlares) sum += list.size();
        }
    }
    return sum == UINT64_MAX ? 1 : 0;
}

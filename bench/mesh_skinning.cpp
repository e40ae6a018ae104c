// Skinning a 10,000-vertex mesh whose vertices each hang on four bones, once
// per frame: the mesh instance's level update (skinning, face planes,
// normals and tangents packed into the vertex block), the same update with
// skinning off (what the update costs besides skinning), and a plain loop
// that skins the same influences into a float array.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/triangle_mesh.h"
#include "tools/levelkit/mesh_pack.h"

namespace {

constexpr int kVertices = 10000;
constexpr int kBones = 16;

// Builds the text that buildMeshPack turns into a pack. Vertices sit on a 100 by 100 grid, so v =
// 234 lands at x 34, y 2.
std::string description() {
    std::string text = "mesh\n";
    for (int b = 0; b < kBones; ++b) text += "submesh 0 " + std::to_string(b) + " 0\n";
    text += "list physcalls\ncall\n";
    for (int v = 0; v < kVertices; ++v)
        text += "v " + std::to_string(v % 100) + " " + std::to_string(v / 100) + " 0 uv 0 0 w " + std::to_string(v) + "\n";
    text += "run";
    // Stops while three whole vertices remain: the last triangle is 9996, 9997, 9998, and vertex
    // 9999 belongs to none. That gives 3333 triangles, the same count as the tspace lines below,
    // kVertices / 3.
    for (int v = 0; v + 2 < kVertices; v += 3)
        text += " " + std::to_string(v) + " " + std::to_string(v + 1) + " " + std::to_string(v + 2);
    text += "\nphysique\n";
    for (int v = 0; v < kVertices; ++v) {
        text += "pv";
        // Steps of 5 modulo 16 keep a vertex's four bones distinct: v = 3 hangs on 3, 8, 13 and 2.
        // The four weights of 0.25 add up to 1.
        for (int j = 0; j < 4; ++j)
            text += " " + std::to_string((v + j * 5) % kBones) + " " + std::to_string(v % 100) + " 0.5 " +
                    std::to_string(j) + " 0.25";
        text += "\n";
    }
    for (int t = 0; t < kVertices / 3; ++t) text += "tspace 1 0 0 1\n";
    return text;
}

// Holds the mesh and everything it was read from. Any failed step returns early, leaving ready
// false and instance null, so callers must test ready before they use instance.
struct Skinned {
    ArrayIO bytes;
    MultiFile archive;
    TriMesh mesh;
    MeshInstance* instance = nullptr;
    bool ready = false;

    Skinned() {
        std::vector<uint8_t> pack;
        std::string error;
        if (!levelkit::buildMeshPack(description(), pack, error)) return;
        bytes.write(pack.data(), int32_t(pack.size()));
        // The write leaves the position at the end of the pack; the archive is read from the
        // start.
        bytes.Seek(0, 0);
        if (!archive.open(&bytes, 0) || !mesh.read(archive) || !mesh.skinnable()) return;
        int32_t distance = 0;
        TriMesh* meshes[] = {&mesh};
        instance = new MeshInstance(meshes, &distance, 1, 0);
        for (int b = 0; b < kBones; ++b) {
            const float c = std::cos(0.1f * float(b)), s = std::sin(0.1f * float(b));
            // Three rows of rotation, then the translation in f[9] to f[11]. Bone b turns 0.1 * b
            // radians about z and shifts b along y, so bone 0 is the identity. r carries the
            // transposed rotation, which undoes the turn, and no translation.
            const float f[12] = {c, -s, 0, s, c, 0, 0, 0, 1, 0, float(b), 0};
            const float r[12] = {c, s, 0, -s, c, 0, 0, 0, 1, 0, 0, 0};
            instance->getSubMesh(b)->SetTransform(f, r);
        }
        ready = true;
    }
    // The body runs before the members are destroyed, so the instance goes while the mesh it
    // points to still exists.
    ~Skinned() { delete instance; }
};

// Built on the first call and shared by the three benchmarks, outside their timed loops. A failed
// build is not tried again.
Skinned& skinned() {
    static Skinned s;
    return s;
}

void frames(benchmark::State& state, bool skinning) {
    Skinned& s = skinned();
    if (!s.ready) {
        state.SkipWithError("the skinned mesh did not build");
        return;
    }
    // Set on every run, because the shared instance would otherwise keep the previous benchmark's
    // choice.
    s.instance->enable(1, skinning);
    for (auto _ : state) {
        s.instance->prepareFrame({{0, 0, 1}, 0, 320});
        benchmark::DoNotOptimize(s.instance->level(0)->vertices.data());
        s.instance->endFrame();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

void BM_LevelUpdate(benchmark::State& state) { frames(state, true); }
void BM_LevelUpdateWithoutSkinning(benchmark::State& state) { frames(state, false); }

// The reference: the same influences and bones, skinned in a plain loop.
void BM_ReferenceSkinningLoop(benchmark::State& state) {
    Skinned& s = skinned();
    if (!s.ready) {
        state.SkipWithError("the skinned mesh did not build");
        return;
    }
    const TriMesh& m = s.mesh;
    std::vector<const float*> bones;
    for (int b = 0; b < kBones; ++b) bones.push_back(s.instance->getSubMesh(b)->forward);
    std::vector<float> out(size_t(kVertices) * 4);
    for (auto _ : state) {
        const PhysiqueInfluence* inf = m.influences.data();
        const int32_t* index = m.physiqueIndex.data();
        for (int v = 0; v < kVertices; ++v) {
            // The index stream holds a count, then that many bone numbers. With four bones, index
            // moves on 5 places per vertex and inf 4.
            const int k = *index++;
            float x = 0, y = 0, z = 0;
            for (int j = 0; j < k; ++j, ++inf) {
                const float* f = bones[size_t(*index++)];
                const float w = inf->weight;
                // The translation is weighted too: bone 5 at weight 0.25 adds 0.25 * 5 = 1.25 to y
                // through f[10].
                x += w * (f[0] * inf->x + f[1] * inf->y + f[2] * inf->z + f[9]);
                y += w * (f[3] * inf->x + f[4] * inf->y + f[5] * inf->z + f[10]);
                z += w * (f[6] * inf->x + f[7] * inf->y + f[8] * inf->z + f[11]);
            }
            out[size_t(v) * 4] = x, out[size_t(v) * 4 + 1] = y, out[size_t(v) * 4 + 2] = z;
        }
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the stores into out as seen, so it cannot drop them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

BENCHMARK(BM_LevelUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelUpdateWithoutSkinning)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceSkinningLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

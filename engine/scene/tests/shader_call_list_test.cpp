// Shader-call lists read from entries the mesh-pack builder wrote: what the
// records, runs, indices and vertex block hold, and damaged entries refused.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/render/tests/log_capture.h"
#include "engine/scene/entry_bytes.h"
#include "engine/scene/shader_call_list.h"
#include "engine/scene/tests/mesh_fixture.h"

namespace {

// Two calls: the first with runs of 6, 3 and 3 indices over four vertices,
// the second with one triangle over three more.
const char* kTwoCalls = R"(mesh
submesh 0 0 0
list scalls
call submesh 0 primitives 4
v 0 0 0  uv 0.3 -0.3   n 1 -1 0   t 1 0 0  0 1 0
v 1 0 0  uv 0.25 0     n 0 0 1    t 0 0 1  -1 0 0
v 0 1 0  uv 0 0        n 0 1 0    t 0 0 0  0 0 0
v 1 1 0  uv 0 0        n 0 1 0    t 0 0 0  0 0 0
run 0 1 2 1 3 2
run 0 1 2
run 2 1 3
call submesh -1
v 0 0 1  uv 0 0  n 0 0 1  t 0 0 0  0 0 0
v 1 0 1  uv 0 0  n 0 0 1  t 0 0 0  0 0 0
v 0 1 1  uv 0 0  n 0 0 1  t 0 0 0  0 0 0
run 0 1 2
)";

float f32At(const std::vector<uint8_t>& v, size_t at) { return loadF32(&v[at]); }

TEST(ShaderCallList, RecordsRunsAndRebasedIndices) {
    BuiltPack pack(kTwoCalls);
    ShaderCallList list;
    ASSERT_TRUE(loadList(pack, "SCALLS.BIN", list));
    ASSERT_EQ(list.callCount, 2);
    EXPECT_EQ(list.runCount, 4u);
    EXPECT_EQ(list.indexCount, 15u);
    EXPECT_EQ(list.triangleCount, 5u);
    const ShaderCallRecord& a = list.records[0];
    const ShaderCallRecord& b = list.records[1];
    EXPECT_EQ(a.submesh, 0);
    EXPECT_EQ(b.submesh, -1);
    EXPECT_EQ(a.primitiveMode, ShaderCallList::kTriangles);
    EXPECT_EQ(a.vertexCount, 7u);
    EXPECT_EQ(b.vertexCount, 7u);
    EXPECT_EQ(a.primitiveCount, 4u);
    ASSERT_EQ(a.runs, 3);
    EXPECT_EQ(a.runLengths[0], 6u);
    EXPECT_EQ(a.runLengths[1], 3u);
    EXPECT_EQ(a.runLengths[2], 3u);
    EXPECT_EQ(a.runStarts[1] - a.indices, 6);
    EXPECT_EQ(a.runStarts[2] - a.indices, 9);
    ASSERT_EQ(b.runs, 1);
    EXPECT_EQ(b.runStarts[0] - b.indices, 12);
    // The second call's vertices follow the first call's four.
    EXPECT_EQ(b.runStarts[0][0], 4u);
    EXPECT_EQ(b.runStarts[0][1], 5u);
    EXPECT_EQ(b.runStarts[0][2], 6u);
    EXPECT_EQ(a.runStarts[2][2], 3u);
    EXPECT_EQ(a.material, nullptr);
    EXPECT_EQ(a.materialFlags, 0u);
    EXPECT_EQ(list.producedTriangles(), 5u);
}

TEST(ShaderCallList, VertexBlockLayoutAndPacking) {
    BuiltPack pack(kTwoCalls);
    ShaderCallList list;
    ASSERT_TRUE(loadList(pack, "SCALLS.BIN", list));
    const ShaderCallRecord& a = list.records[0];
    const std::vector<uint8_t>& v = list.vertexData();
    ASSERT_EQ(list.bufferBytes, 7u * (16 + 4 + 4 + 8));
    ASSERT_EQ(v.size(), list.bufferBytes);
    EXPECT_EQ(a.positionOffset, 0);
    EXPECT_EQ(a.texcoordOffset, 7 * 16);
    EXPECT_EQ(a.normalOffset, 7 * 20);
    EXPECT_EQ(a.tangentOffset, 7 * 24);
    // Positions carry w = 1; the second call's first vertex is vertex 4.
    EXPECT_FLOAT_EQ(f32At(v, 16 * 1 + 0), 1.0f);
    EXPECT_FLOAT_EQ(f32At(v, 16 * 4 + 8), 1.0f);
    EXPECT_FLOAT_EQ(f32At(v, 16 * 4 + 12), 1.0f);
    // Texture coordinates in half units: floor(2u + 0.5).
    const size_t tc = size_t(a.texcoordOffset);
    EXPECT_EQ(int16_t(loadU16(&v[tc])), 1);
    EXPECT_EQ(int16_t(loadU16(&v[tc + 2])), -1);
    EXPECT_EQ(int16_t(loadU16(&v[tc + 4])), 1);
    // Normals: (c + 1) * 0.5 * 255 truncated, then 127.
    const size_t n = size_t(a.normalOffset);
    EXPECT_EQ(v[n + 0], 255);
    EXPECT_EQ(v[n + 1], 0);
    EXPECT_EQ(v[n + 2], 127);
    EXPECT_EQ(v[n + 3], 127);
    // Tangent pairs: two packed vectors, each followed by 127.
    const size_t t = size_t(a.tangentOffset) + 8;
    const uint8_t second[8] = {127, 127, 255, 127, 0, 127, 127, 127};
    EXPECT_EQ(std::memcmp(&v[t], second, 8), 0);
}

TEST(ShaderCallList, CasterListHoldsEveryPositionTwice) {
    BuiltPack pack(R"(mesh
list casters
call
v 1 2 3
v 4 5 6
v 7 8 9
run 0 1 2
)");
    ShaderCallList list;
    ASSERT_TRUE(loadList(pack, "CASTER_SCALLS.BIN", list, ShaderCallList::kCaster));
    const std::vector<uint8_t>& v = list.vertexData();
    ASSERT_EQ(v.size(), 6u * 16);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(f32At(v, size_t(16 * i + 4 * k)), float(3 * i + k + 1));
            EXPECT_FLOAT_EQ(f32At(v, size_t(16 * (i + 3) + 4 * k)), float(3 * i + k + 1));
        }
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(f32At(v, size_t(16 * i + 12)), 1.0f);
        EXPECT_FLOAT_EQ(f32At(v, size_t(16 * (i + 3) + 12)), 0.0f);
    }
    // A caster list of no vertices has nothing to copy.
    BuiltPack empty("mesh\nlist casters\ncall\n");
    ShaderCallList none;
    EXPECT_TRUE(loadList(empty, "CASTER_SCALLS.BIN", none, ShaderCallList::kCaster));
    EXPECT_TRUE(none.vertexData().empty());
}

TEST(ShaderCallList, ShortHeadsAndMaterialIndices) {
    {
        // A 64-byte head leaves the primitive word 0: mode 15.
        BuiltPack pack("mesh\nlist scalls head 64\ncall\nv 0 0 0\nv 1 0 0\nv 0 1 0\nrun 0 1 2\n");
        ShaderCallList list;
        ASSERT_TRUE(loadList(pack, "SCALLS.BIN", list));
        EXPECT_EQ(list.records[0].primitiveMode, 15u);
    }
    {
        // A 60-byte head leaves the tangent count 0: loads only without normals.
        BuiltPack pack("mesh\nlist scalls head 60\ncall\nv 0 0 0 n 0 0 1\nrun 0 0 0\n");
        LogCapture log;
        ShaderCallList list;
        EXPECT_FALSE(loadList(pack, "SCALLS.BIN", list));
        EXPECT_EQ(list.callCount, 0);
    }
    {
        // A material index equal to the material count names no material.
        BuiltPack pack("mesh\nlist scalls\nmaterial Default\ncall material 1\nv 0 0 0\nrun 0 0 0\n");
        ShaderCallList list;
        ASSERT_TRUE(loadList(pack, "SCALLS.BIN", list));
        EXPECT_EQ(list.records[0].material, nullptr);
        EXPECT_EQ(list.records[0].materialFlags, 0u);
    }
}

// One call of three vertices and a run of three indices; damage is patched
// into the written entry. Offsets: head 72, call head at 72, its run start at
// 100, its indices at 104.
TEST(ShaderCallList, DamagedEntriesAreRefused) {
    struct Case {
        const char* what;
        const char* patch;
    };
    const Case cases[] = {
        {"an index at the vertex count", "patch SCALLS.BIN 104 3"},
        {"an index with top bits set", "patch SCALLS.BIN 108 0x10000001"},
        {"a run start beyond the call's indices", "patch SCALLS.BIN 100 4"},
        {"more call indices than the head's total", "patch SCALLS.BIN 84 4"},
        {"more call runs than the head's total", "patch SCALLS.BIN 88 2"},
        {"more call vertices than the head's total", "patch SCALLS.BIN 92 4"},
        {"a vertex count beyond the positions", "patch SCALLS.BIN 16 4"},
        {"more triangles than indices", "patch SCALLS.BIN 64 4"},
        {"an index total beyond the entry", "patch SCALLS.BIN 8 0x10000000"},
        {"more calls than the entry holds", "patch SCALLS.BIN 4 0x7FFFFFFF"},
        {"a names block beyond the entry", "patch SCALLS.BIN 48 0x1000"},
        {"a head shorter than its own size word", "patch SCALLS.BIN 0 2"},
        {"a call head shorter than its size word", "patch SCALLS.BIN 72 1"},
    };
    const std::string base = "mesh\nlist scalls\ncall\nv 0 0 0\nv 1 0 0\nv 0 1 0\nrun 0 1 2\n";
    {
        BuiltPack pack(base);
        ShaderCallList list;
        ASSERT_TRUE(loadList(pack, "SCALLS.BIN", list)) << "the undamaged list loads";
    }
    for (const Case& c : cases) {
        BuiltPack pack(base + c.patch + "\n");
        LogCapture log;
        ShaderCallList list;
        EXPECT_FALSE(loadList(pack, "SCALLS.BIN", list)) << c.what;
        EXPECT_EQ(list.callCount, 0) << c.what;
        EXPECT_EQ(list.records, nullptr) << c.what;
        bool logged = false;
        for (const std::string& l : LogCapture::lines()) logged |= l.find("ShaderCallList") != std::string::npos;
        EXPECT_TRUE(logged) << c.what;
    }
}

TEST(ShaderCallList, DecreasingRunStartsAreRefused) {
    BuiltPack pack("mesh\nlist scalls\ncall\nv 0 0 0\nv 1 0 0\nv 0 1 0\nrun 0 1 2\nrun 0 1 2\npatch SCALLS.BIN 100 4\n");
    LogCapture log;
    ShaderCallList list;
    EXPECT_FALSE(loadList(pack, "SCALLS.BIN", list));
}

}  // namespace

// Mesh packs from the builder: a level's parts as the triangle mesh reads
// them, caster planes, and packs loaded, counted and unloaded through the
// Engine_* exports; damaged packs fail to load with a log line.
#include <gtest/gtest.h>

#include <string>

#include "engine/render/material_map.h"
#include "engine/render/tests/log_capture.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/mesh_records.h"
#include "engine/scene/shared/light.h"
#include "engine/scene/tests/mesh_fixture.h"
#include "engine/scene/triangle_mesh.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/engine.h"
#include "vorn2/geometry.h"

namespace {

// A unit box's two faces at z = 0 and x = 1 as casters, drawn from submesh
// 1, with one shadow edge between them.
const char* kBox = R"(mesh
submesh 0 0 0
submesh 0 0 5 bsp
list scalls
call submesh 1
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
run 0 2 1 0 3 2
list casters
call submesh 1
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 1 0 1
v 1 1 1
run 0 2 1 0 3 2 1 2 5 1 5 4
edges shedges
group submesh 1 call 0 vertices 0 6 faces 0 4
edge 0 2 0 1
edge 1 2 0 2
modelinfo bounds 0 0 0 1 1 1 lighting 2
)";

// Reads kBox whole and checks each part against its description, including lookups just outside
// both ends of the submesh list, which give null.
TEST(TriMesh, ReadsTheLevelsParts) {
    BuiltPack pack(kBox);
    TriMesh mesh;
    ASSERT_TRUE(mesh.read(pack.archive()));
    EXPECT_FALSE(mesh.isEmpty());
    ASSERT_EQ(mesh.numSubMeshes(), 2);
    EXPECT_FLOAT_EQ(mesh.getSubMesh(1)->forward[11], 5.0f);
    // The submesh is not turned, so its reverse is the negated offset.
    EXPECT_FLOAT_EQ(mesh.getSubMesh(1)->reverse[11], -5.0f);
    EXPECT_EQ(mesh.getSubMesh(0)->tree, nullptr);
    EXPECT_NE(mesh.getSubMesh(1)->tree, nullptr);
    EXPECT_EQ(mesh.getSubMesh(2), nullptr);
    EXPECT_EQ(mesh.getSubMesh(-1), nullptr);
    EXPECT_EQ(mesh.drawCalls.callCount, 1);
    EXPECT_EQ(mesh.casterCalls.positionCount, 6u);
    // One group line makes one record holding both edges. The first edge is the diagonal 0-2
    // between faces 0 and 1 of the z = 0 square; the second is 1-2, where face 0 meets face 2 of
    // the x = 1 square.
    ASSERT_EQ(mesh.shadowEdges.size(), 1u);
    EXPECT_EQ(mesh.shadowEdges[0].edges.size(), 2u);
    EXPECT_EQ(mesh.maxLightingLevel, 2);
    EXPECT_FLOAT_EQ(mesh.data->viewBounds[3], 1.0f);
    // Four caster triangles: two facing -z, two facing +x.
    ASSERT_EQ(mesh.casterPlanes.size(), 16u);
    // A plane is a unit normal and a d with n·p + d = 0, so x = 1 gives d = -1. Planes are in the
    // submesh's own space: with its offset of 5 along z applied, the first two would have d = 5
    // and not 0.
    const float expected[4][4] = {{0, 0, -1, 0}, {0, 0, -1, 0}, {1, 0, 0, -1}, {1, 0, 0, -1}};
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(mesh.casterPlanes[size_t(4 * t + k)], expected[t][k], 1e-6) << t;
}

// The five indices give the windows (0, 1, 1), (1, 1, 2) and (1, 2, 3) but two planes: a window
// whose last index repeats the one before it gets none, while (1, 1, 2) keeps a zero plane. Face
// numbers in shadow edge groups index these planes, so the counting has to stay the same on both
// sides.
TEST(TriMesh, StripCasterPlanesSkipRepeatedIndices) {
    BuiltPack pack(R"(mesh
submesh 0 0 0
list scalls
call
v 0 0 0
v 1 0 0
v 0 1 0
run 0 1 2
list casters strip
call
v 0 0 0
v 1 0 0
v 0 1 0
v 1 1 0
run 0 1 1 2 3
)");
    TriMesh mesh;
    ASSERT_TRUE(mesh.read(pack.archive()));
    // (1, 1, 2) is degenerate: all zero; (1, 2, 3) faces -z.
    ASSERT_EQ(mesh.casterPlanes.size(), 8u);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(mesh.casterPlanes[size_t(k)], 0.0f);
    EXPECT_FLOAT_EQ(mesh.casterPlanes[6], -1.0f);
    EXPECT_FLOAT_EQ(mesh.casterPlanes[7], 0.0f);
}

TEST(TriMesh, ArchivesThatAreNotMeshesOrHoldNoGeometry) {
    {
        // The SMREFS.BIN entry is enough for read to refuse the archive, although the submesh
        // itself is sound.
        BuiltPack pack("mesh\nsubmesh 0 0 0\nentry SMREFS.BIN\n");
        TriMesh mesh;
        EXPECT_FALSE(mesh.read(pack.archive()));
        EXPECT_TRUE(mesh.isEmpty());
    }
    {
        // Submeshes but no calls: read, empty; no model information zeroes the bounds.
        BuiltPack pack("mesh\nsubmesh 1 2 3\n");
        TriMesh mesh;
        // Set beforehand so that the 0 checked below can come from nowhere but the read.
        mesh.data->viewBounds[0] = 7;
        EXPECT_TRUE(mesh.read(pack.archive()));
        EXPECT_TRUE(mesh.isEmpty());
        EXPECT_EQ(mesh.numSubMeshes(), 1);
        EXPECT_FLOAT_EQ(mesh.data->viewBounds[0], 0.0f);
    }
    {
        // A further level shares the block: it reads no submeshes and keeps the bounds.
        BuiltPack base("mesh\nsubmesh 0 0 0\nmodelinfo bounds 1 1 1 2 2 2\n");
        BuiltPack lod("mesh\nsubmesh 5 5 5\nsubmesh 6 6 6\nmodelinfo bounds 9 9 9 9 9 9\n");
        TriMesh first;
        ASSERT_TRUE(first.read(base.archive()));
        // Handing over the first mesh's data block is what makes this a further level. Its own two
        // submeshes and its bounds of 9 are then passed over in favour of the block's one submesh
        // and bounds of 1.
        TriMesh second(first.data);
        ASSERT_TRUE(second.read(lod.archive()));
        EXPECT_EQ(second.numSubMeshes(), 1);
        EXPECT_FLOAT_EQ(first.data->viewBounds[0], 1.0f);
    }
}

// A level whose damaged part fails the read, with a log line each.
TEST(TriMesh, DamagedPartsFailTheRead) {
    // Three physique vertices with one, two and one influences, and one triangle with its four
    // tangent coefficients. The cases below each spoil one value of it.
    const std::string skinned = R"(mesh
submesh 0 0 0
submesh 0 1 0
list physcalls strip
call
v 0 0 0 w 0
v 1 0 0 w 1
v 0 1 0 w 2
run 0 1 2
physique
pv 0 0 0 0 1
pv 0 1 0 0 0.5 1 1 0 0 0.5
pv 1 0 0 0 1
tspace 1 0 0 1
)";
    const std::string rigid = std::string(kBox);
    struct Case {
        const std::string* base;
        const char* damage;
    };
    // Each line overwrites a single value in an entry that is otherwise sound, so a failure comes
    // down to that value. The counts and indices covered here are the ones later code walks or
    // looks up by, which is why they are checked against the entry size and against each other
    // while reading.
    const Case cases[] = {
        {&skinned, "patch PHYSIQUE.BIN 28 5"},                 // a vertex with five influences
        {&skinned, "patch PHYSIQUE.BIN 28 0"},                 // a vertex with none
        {&skinned, "patch PHYSIQUE.BIN 32 2"},                 // a bone beyond the submeshes
        {&skinned, "patch PHYSIQUE.BIN 4 4"},                  // more vertices than the head's counts
        {&skinned, "patch PHYSIQUE.BIN 8 9"},                  // counts that do not add up
        {&skinned, "patch PHYSCALLS.BIN 64 0"},                // fewer triangles than the runs give
        {&skinned, "patch TSPACECOEFFS.BIN 0 0x01000000"},     // more coefficients than the entry holds
        {&rigid, "patch SHEDGES.BIN 8 3"},                     // an edge total that differs
        {&rigid, "patch SHEDGES.BIN 12 3"},                    // group edge count beyond the entry
        {&rigid, "patch SHEDGES.BIN 16 2"},                    // a group's submesh beyond the list
        {&rigid, "patch SHEDGES.BIN 20 1"},                    // a group's call beyond the casters
        {&rigid, "patch SHEDGES.BIN 28 7"},                    // vertices beyond the casters
        {&rigid, "patch SHEDGES.BIN 36 5"},                    // faces beyond the caster planes
        {&rigid, "patch SHEDGES.BIN 40 6"},                    // an edge vertex beyond its group
        {&rigid, "patch SHEDGES.BIN 48 4"},                    // an edge face beyond its group
        {&rigid, "patch S_MESHES.BIN 0 3"},                    // more submeshes than the entry holds
    };
    // A failed read has to leave the mesh marked as damaged and empty, so that parts read before
    // the bad one are not used.
    for (const Case& c : cases) {
        BuiltPack pack(*c.base + c.damage + "\n");
        LogCapture log;
        TriMesh mesh;
        EXPECT_FALSE(mesh.read(pack.archive())) << c.damage;
        EXPECT_TRUE(mesh.damaged) << c.damage;
        EXPECT_TRUE(mesh.isEmpty()) << c.damage;
        EXPECT_FALSE(LogCapture::lines().empty()) << c.damage;
    }
    // The same description without a patch reads well, which ties the failures above to the
    // patches. One triangle keeps four coefficients.
    BuiltPack good(skinned);
    TriMesh mesh;
    ASSERT_TRUE(good.ok());
    EXPECT_TRUE(mesh.read(good.archive()));
    EXPECT_TRUE(mesh.skinnable());
    EXPECT_EQ(mesh.tangentCoeffs.size(), 4u);
}

TEST(TriMesh, SkinnedVerticesMustNameAPhysiqueVertex) {
    // Two physique vertices: 2 is the first past them.
    for (const char* named : {"2", "5"}) {
        // The w number picks a physique vertex, and 0 and 1 exist. Naming 2 tests the exact limit
        // and 5 a number well beyond it.
        BuiltPack pack(std::string(R"(mesh
submesh 0 0 0
list physcalls
call
v 0 0 0 w 0
v 1 0 0 w 1
v 0 1 0 w )") + named + R"(
run 0 1 2
physique
pv 0 0 0 0 1
pv 0 1 0 0 1
)");
        LogCapture log;
        TriMesh mesh;
        EXPECT_FALSE(mesh.read(pack.archive())) << named;
    }
}

// The run has two triangles and would need eight coefficients, but one tspace line gives four.
// Unlike a coefficient count larger than its entry, this mismatch does not fail the read: the
// coefficients are dropped and the mesh can still be skinned.
TEST(TriMesh, TangentCoefficientsOfAnotherCountAreIgnored) {
    BuiltPack pack(R"(mesh
submesh 0 0 0
list physcalls
call
v 0 0 0 w 0
v 1 0 0 w 0
v 0 1 0 w 0
run 0 1 2 0 2 1
physique
pv 0 0 0 0 1
tspace 1 0 0 1
)");
    TriMesh mesh;
    ASSERT_TRUE(mesh.read(pack.archive()));
    EXPECT_TRUE(mesh.tangentCoeffs.empty());
    EXPECT_TRUE(mesh.skinnable());
}

// The distance is read straight from the archive without building a mesh. The result tells whether
// model information is present, and the distance falls back to -32767 when it is missing or its
// length is not one the distance is taken from.
TEST(TriMesh, LevelDistanceOfTheModelInformation) {
    struct Case {
        const char* description;
        bool present;
        int32_t distance;
    };
    // Lengths 52 and 88 still count as present, yet their 9 is not used. A caller therefore has to
    // look at the distance as well as the result.
    const Case cases[] = {
        {"mesh\nmodelinfo distance 9\n", true, 9},
        {"mesh\nmodelinfo distance 9 length 56\n", true, 9},
        {"mesh\nmodelinfo distance 9 length 52\n", true, -32767},
        {"mesh\nmodelinfo distance 9 length 88\n", true, -32767},
        {"mesh\nsubmesh 0 0 0\n", false, -32767},
    };
    for (const Case& c : cases) {
        BuiltPack pack(c.description);
        // Starts at a value that no case expects, so the fallback must be written even when the
        // call returns false.
        int32_t distance = 0;
        EXPECT_EQ(TriMesh::readLevelDistance(pack.archive(), distance), c.present) << c.description;
        EXPECT_EQ(distance, c.distance) << c.description;
    }
}

// Packs written into a scratch folder and loaded by path.
class MeshPacks : public testing::Test {
protected:
    // A description error is recorded as a test failure by writePackFile, and the path is returned
    // either way.
    std::string write(const char* file, const std::string& description) {
        const std::string path = folder_.file(file);
        writePackFile(description, path);
        return path;
    }
    // The engine and the mesh table are shared by the tests of the process, so a test has to
    // unload what it loaded, or its records stay for the next one.
    EngineRef* engine() { return Engine_GetEngine(); }
    ScratchFolder folder_{"meshes"};
};

// The smallest pack that loads: one submesh and one triangle. Tests append lines to it for lights,
// material maps, further levels or damage.
const char* kPlain = "mesh\nsubmesh 0 0 0\nlist scalls\ncall\nv 0 0 0\nv 1 0 0\nv 0 1 0\nrun 0 1 2\n";

TEST_F(MeshPacks, LoadsAreCountedByBaseName) {
    const std::string path = write("Guard.chr", kPlain);
    ASSERT_TRUE(Engine_LoadMesh(engine(), path.c_str()));
    WMeshRec* rec = meshTable().find("guard");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->name, "guard");
    EXPECT_EQ(rec->refCount, 1);
    // No folder or extension is given here: the name finds the loaded record and raises its count
    // without a file to read.
    EXPECT_TRUE(Engine_LoadMesh(engine(), "guard"));
    EXPECT_EQ(rec->refCount, 2);
    EXPECT_NE(Engine_getMesh(engine(), "GUARD"), nullptr);
    Engine_UnloadMesh(engine(), "guard");
    EXPECT_NE(Engine_getMesh(engine(), "guard"), nullptr);
    // The count goes from 1 to 0 and the record is dropped, so rec must not be used from here on.
    Engine_UnloadMesh(engine(), "guard");
    EXPECT_EQ(Engine_getMesh(engine(), "guard"), nullptr);
    EXPECT_EQ(meshTable().find("guard"), nullptr);
    Engine_UnloadMesh(engine(), "guard");  // nothing left to drop
}

TEST_F(MeshPacks, ReferenceCountsDoNotWrap) {
    const std::string path = write("counted.chr", kPlain);
    ASSERT_TRUE(Engine_LoadMesh(engine(), path.c_str()));
    WMeshRec* rec = meshTable().find("counted");
    ASSERT_NE(rec, nullptr);
    // Puts the count one short of the limit, so the next load is the last one accepted. The one
    // after it fails and leaves the count at the limit instead of overflowing.
    rec->refCount = MeshTable::kMaxReferences - 1;
    EXPECT_TRUE(Engine_LoadMesh(engine(), "counted"));
    LogCapture log;
    EXPECT_FALSE(Engine_LoadMesh(engine(), "counted"));
    EXPECT_EQ(rec->refCount, MeshTable::kMaxReferences);
    // Brings the count back to the single load that is to be undone, so one unload removes the
    // record.
    rec->refCount = 1;
    Engine_UnloadMesh(engine(), "counted");
    EXPECT_EQ(meshTable().find("counted"), nullptr);
}

// Loaded as tb, ta, tc and read back as ta, tb, tc: the order comes from the names and not from
// the loading.
TEST_F(MeshPacks, TheTableStaysSorted) {
    for (const char* n : {"tb.chr", "ta.chr", "tc.chr"}) ASSERT_TRUE(Engine_LoadMesh(engine(), write(n, kPlain).c_str()));
    std::vector<std::string> names;
    // Keeps to this test's two-letter names, because the shared table may hold other records.
    for (const WMeshRec* r : meshTable().records())
        if (r->name.size() == 2 && r->name[0] == 't') names.push_back(r->name);
    EXPECT_EQ(names, (std::vector<std::string>{"ta", "tb", "tc"}));
    for (const char* n : {"ta", "tb", "tc"}) Engine_UnloadMesh(engine(), n);
}

// The record lists the first-person level in front of the base, then the numbered levels up to the
// first gap. With no level 3, level 4 is not reached.
TEST_F(MeshPacks, LevelsOfDetailAndTheirDistances) {
    const std::string lod = "list scalls\ncall\nv 0 0 0\nv 1 0 0\nv 0 1 0\nrun 0 1 2\n";
    const std::string description = std::string(kPlain) +
                                    "level lod 1\n" + lod + "modelinfo distance 500\n"
                                    "level lod 2\n" + lod +
                                    "level lod 4\n" + lod + "modelinfo distance 9\n"
                                    "level firstperson\n" + lod;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Engine_LoadMesh(engine(), write("levels.chr", description).c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("*** Error - illegal LOD (#2) found in: "),
              std::string::npos);
    WMeshRec* rec = meshTable().find("levels");
    ASSERT_NE(rec, nullptr);
    // First person, base, LOD001 and LOD002 (LOD004 is never read); LOD002
    // has no model information.
    ASSERT_EQ(rec->lodCount(), 4);
    EXPECT_EQ(rec->firstPersonFirst, 1);
    // -1 marks the first-person level and 0 the base, 500 comes from level 1, and level 2, which
    // gives no distance, gets 100000. It stays in the record but is chosen only at a very large
    // metric.
    EXPECT_EQ(rec->distances, (std::vector<int32_t>{-1, 0, 500, 100000}));
    // The mesh is converted to its vornOBJ base before the comparison, since a base part can have
    // another address than the whole object.
    EXPECT_EQ(static_cast<void*>(Engine_getMesh(engine(), "levels")),
              static_cast<void*>(static_cast<vornOBJ*>(rec->meshes[1])));
    // Every level, first person included, uses the base's data block and so has the same submeshes
    // and bounds.
    for (TriMesh* m : rec->meshes) EXPECT_EQ(m->data, rec->meshes[1]->data);
    Engine_UnloadMesh(engine(), "levels");
}

TEST_F(MeshPacks, PacksThatYieldNoRecordFailToLoad) {
    const std::string lod = "list scalls\ncall\nv 0 0 0\nv 1 0 0\nv 0 1 0\nrun 0 1 2\n";
    struct Case {
        const char* file;
        std::string description;
    };
    // A pack fails without its S_MESHES.BIN, with a LINKS.BIN entry, or with a damaged call list.
    // In the last case the damage is in the further level, and the sound base is not kept on its
    // own.
    const Case cases[] = {
        {"nomesh.chr", "mesh\nomit S_MESHES.BIN\nentry README.TXT 1 2 3\n"},
        {"refs.chr", std::string(kPlain) + "entry LINKS.BIN\n"},
        {"badlist.chr", std::string(kPlain) + "patch SCALLS.BIN 104 9\n"},
        {"badlod.chr", std::string(kPlain) + "level lod 1\n" + lod + "patch SCALLS.BIN 104 9\n"},
    };
    for (const Case& c : cases) {
        const std::string path = write(c.file, c.description);
        LogCapture log;
        EXPECT_FALSE(Engine_LoadMesh(engine(), path.c_str())) << c.file;
        EXPECT_EQ(meshTable().find(c.file), nullptr) << c.file;
        EXPECT_FALSE(LogCapture::lines().empty()) << c.file;
        EXPECT_EQ(Engine_NewMeshInstance(engine(), c.file, 0, nullptr), nullptr) << c.file;
    }
    // A file that cannot be found is reported on stderr, so this check captures that stream and
    // not the log.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Engine_LoadMesh(engine(), folder_.file("missing.chr").c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Couldn't find "), std::string::npos);
}

// Two maps whose names differ only in case stay two entries, in the order of the description.
TEST_F(MeshPacks, MaterialMapsAndInstances) {
    const std::string path =
        write("mapped.chr", std::string(kPlain) + "materialmap skins body Default\nmaterialmap Skins head Default\n");
    ASSERT_TRUE(Engine_LoadMesh(engine(), path.c_str()));
    WMeshRec* rec = meshTable().find("mapped");
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(rec->materialMaps.size(), 2u);
    EXPECT_STREQ(rec->materialMaps[0]->name(), "skins");
    MeshInstanceRef* instance = Engine_NewMeshInstance(engine(), "mapped", 7, "SKINS");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(v_Mesh_getMovementClass(instance), 7);
    EXPECT_EQ(v_Mesh_numSubMeshes(instance), 1);
    EXPECT_EQ(v_Mesh_getSubMesh(instance, 1), nullptr);
    EXPECT_EQ(Engine_NewMeshInstance(engine(), "unloaded", 0, nullptr), nullptr);
    // The instance goes before the record, because it works on meshes that unloading drops.
    Engine_DeleteMeshInstance(engine(), instance);
    Engine_UnloadMesh(engine(), "mapped");
}

TEST_F(MeshPacks, LightsOfThePack) {
    const std::string path = write("lit.chr", std::string(kPlain) +
                                                  "light lamp at 1 2 3 radius 300\n"
                                                  "light torch at 4 5 6 intensity 2\n");
    ASSERT_TRUE(Engine_LoadMesh(engine(), path.c_str()));
    // The lights are found by the pack's base name and keep the order of the description; a name
    // that is not loaded gives null instead of an empty list.
    const std::vector<Light*>* lights = meshTable().lightsOf("lit");
    ASSERT_NE(lights, nullptr);
    ASSERT_EQ(lights->size(), 2u);
    EXPECT_STREQ((*lights)[0]->name, "lamp");
    EXPECT_FLOAT_EQ((*lights)[1]->position()[2], 6.0f);
    EXPECT_EQ(meshTable().lightsOf("unloaded"), nullptr);
    Engine_UnloadMesh(engine(), "lit");

    // A light count beyond the entry's records: the pack does not load.
    LogCapture log;
    // The patch raises the light count to 2 while the entry holds one record. The geometry is
    // sound, but the whole pack is refused and no record is left in the table.
    const std::string damaged =
        write("damagedlights.chr", std::string(kPlain) + "light lamp at 1 2 3\npatch LIGHTS2.BIN 8 2\n");
    EXPECT_FALSE(Engine_LoadMesh(engine(), damaged.c_str()));
    EXPECT_EQ(meshTable().find("damagedlights"), nullptr);
}

}  // namespace

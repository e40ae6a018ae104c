// Levels from the builder read into a static scene: what each entry gives,
// which entries are skipped, and damaged entries failing the whole load.
#include <gtest/gtest.h>

#include <string>

#include "engine/render/tests/log_capture.h"
#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/shared/light.h"
#include "engine/scene/ss_geometry.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/tests/level_fixture.h"
#include "engine/scene/triangle_mesh.h"

namespace {

// A floor and a wall in the hall, a floor in the side room, joined by a
// portal; the hall's floor and wall cast shadows; three fixed lights.
const std::string kRooms =
    "room hall submesh 0 box 0 0 0 10 4 10\n"
    "portal 1 : 10 0 4  10 4 4  10 4 6  10 0 6\n"
    "room side submesh 1 box 10 0 0 20 4 10\n"
    "portal 0 : 10 0 4  10 0 6  10 4 6  10 4 4\n";
// The drawn and shadow lists have the same two calls, the floor as two triangles and the wall as
// one. Edge 0 2 is the floor's diagonal, shared by faces 0 and 1; the four edges around it have -1
// for their second face. In the groups, faces are numbered across the set but runs start again
// with each call, so face 2, the wall's, draws run 0 of call 1.
const std::string kHall =
    "calls 0 scs\n"
    "call\nv 0 0 0\nv 10 0 0\nv 10 0 10\nv 0 0 10\nrun 0 1 2\nrun 0 2 3\n"
    "call\nv 0 0 0\nv 0 4 0\nv 0 4 10\nrun 0 1 2\n"
    "end\n"
    "calls 0 ssc\n"
    "call\nv 0 0 0\nv 10 0 0\nv 10 0 10\nv 0 0 10\nrun 0 1 2\nrun 0 2 3\n"
    "call\nv 0 0 0\nv 0 4 0\nv 0 4 10\nrun 0 1 2\n"
    "end\n"
    "casters 0\n"
    "caster box 0 0 0 10 0 10 vertices 4\n"
    "face 0 1 0 0 first 0 runs 1\nface 0 1 0 0 first 1 runs 1\n"
    "edge 0 2 0 1\nedge 0 1 0 -1\nedge 1 2 0 -1\nedge 2 3 1 -1\nedge 3 0 1 -1\n"
    "caster box 0 0 0 0 4 10 vertices 3\n"
    "face 1 0 0 0 first 0 runs 1\n"
    "edge 0 1 0 -1\n"
    "end\n"
    "groups 0\n"
    "face 0 1 0 0 first 0 runs 1\nface 0 1 0 0 first 1 runs 1\nface 1 0 0 0 first 0 runs 1\n"
    "group 5 box 0 0 0 10 4 10\nentry 0 0 2\nentry 1 2 1\n"
    "end\n";
const std::string kSide =
    "calls 1 scs\n"
    "call\nv 10 0 0\nv 20 0 0\nv 20 0 10\nrun 0 1 2\n"
    "end\n"
    "groups 1\n"
    "face 0 1 0 0 first 0 runs 1\n"
    "group 6 box 10 0 0 20 4 10\nentry 0 0 1\n"
    "end\n";
const std::string kLights = "light one at 5 2 5\nlight two at 15 2 5 radius 40\nlight three at 12 2 5\n";

// The owner's submeshes, as the scene's reader of S_MESHES.BIN leaves them.
struct Owner {
    explicit Owner(int count) {
        for (int i = 0; i < count; ++i) data.submeshes.push_back(new r_SSGeometry);
    }
    MeshInstanceData data;
};

TEST(StaticScene, ALevelFromTheBuilderLoads) {
    BuiltLevel level(kRooms + kHall + kSide + kLights);
    ASSERT_TRUE(level.ok());
    // Declared before the scene, so that it is destroyed after it: the scene's records keep
    // pointers to this owner's geometry.
    Owner owner(3);
    SSScene scene(owner.data);
    ASSERT_TRUE(scene.read(level.archive()));

    ASSERT_EQ(scene.submeshes.size(), 3u);
    ASSERT_TRUE(scene.submeshes[0]);
    ASSERT_TRUE(scene.submeshes[1]);
    // No call list was written for submesh 2. Its slot stays, empty, so that the index is still
    // the submesh number.
    EXPECT_FALSE(scene.submeshes[2]);
    const SSSubmesh& hall = *scene.submeshes[0];
    EXPECT_EQ(hall.geometry, owner.data.submeshes[0]);
    EXPECT_EQ(hall.drawCalls.callCount, 2);
    EXPECT_EQ(hall.shadowCalls.callCount, 2);
    ASSERT_EQ(hall.casters.casters.size(), 2u);
    EXPECT_EQ(hall.casters.casters[0].firstVertex, 0u);
    EXPECT_EQ(hall.casters.casters[0].vertexEnd, 4u);
    EXPECT_EQ(hall.casters.casters[1].firstVertex, 4u);
    // The wall is given three vertices, but its one edge names only 0 and 1, so the span ends at 4
    // + 1 + 1 = 6, not 7.
    EXPECT_EQ(hall.casters.casters[1].vertexEnd, 6u);
    EXPECT_EQ(hall.casters.casters[1].edges[0].faceB, -1);
    ASSERT_EQ(hall.faces.size(), 3u);
    ASSERT_EQ(hall.groups.size(), 1u);
    ASSERT_EQ(hall.groups[0]->entries.size(), 2u);
    EXPECT_EQ(hall.groups[0]->entries[1].callIndex, 1u);
    EXPECT_EQ(hall.groups[0]->entries[1].endFace, 3u);
    EXPECT_EQ(scene.submeshes[1]->shadowCalls.callCount, 0);
    EXPECT_TRUE(scene.submeshes[1]->casters.casters.empty());
    EXPECT_EQ(scene.submeshes[1]->groups[0]->tag, 6u);

    EXPECT_EQ(scene.roomGraph->numRooms(), 2);
    EXPECT_EQ(scene.roomGraph->findSubMeshRoom(1), scene.roomGraph->rooms[1]);

    ASSERT_EQ(scene.lights.size(), 3u);
    ASSERT_EQ(scene.lightData.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const r_LightData& d = *scene.lightData[i];
        EXPECT_EQ(d.kind, r_LightData::kFixed);
        EXPECT_EQ(d.light, scene.lights[i].get());
        // The light points back into its data, so the two have to stay in place together.
        EXPECT_EQ(scene.lights[i]->attachment, &d.attachment);
        // Still -1 although light one lies inside the hall's box: reading the scene doesn't look
        // up a light's room.
        EXPECT_EQ(d.roomIndex, -1);
        // Only the step between ids is checked, not the number they start at.
        EXPECT_EQ(d.id, scene.lightData[0]->id + int32_t(i));
    }
    EXPECT_STREQ(scene.lights[1]->name, "two");
    EXPECT_FLOAT_EQ(scene.lights[1]->position()[0], 15.0f);
}

TEST(StaticScene, ASubmeshWithoutDrawCallsIsSkippedWithItsOtherEntries) {
    // Submesh 2 has shadow calls and a caster entry that could not load,
    // but no drawn calls, so neither is opened.
    const std::string extra = "calls 2 ssc\ncall\nv 0 0 0\nv 1 0 0\nv 0 1 0\nrun 0 1 2\nend\n"
                              "casters 2\ncaster box 0 0 0 1 1 1 vertices 99\nend\n";
    BuiltLevel level(kRooms + kHall + kSide + extra);
    ASSERT_TRUE(level.ok());
    Owner owner(3);
    SSScene scene(owner.data);
    ASSERT_TRUE(scene.read(level.archive()));
    EXPECT_FALSE(scene.submeshes[2]);
    EXPECT_TRUE(scene.submeshes[0] && scene.submeshes[1]);
    EXPECT_TRUE(scene.lights.empty());
}

// The first number in a GROUPS.BIN message counts sets, so after groups 0 and 1 the extra one is
// set 2 in both cases; submesh 2 has geometry but no drawn calls, and submesh 7 doesn't exist. The
// room cases leave kRooms out, which makes the bad room number 0. In the last case a run names
// vertices 1 and 2 of a call with one vertex.
TEST(StaticScene, DamagedEntriesFailTheLoadAndLeaveTheSceneEmpty) {
    struct Case {
        std::string description;
        const char* logged;
    } cases[] = {
        {kRooms + kHall + kSide + "groups 2\nend\n", "^1SSScene: GROUPS.BIN: group set 2 names submesh 2"},
        {kRooms + kHall + kSide + "groups 7\nend\n", "^1SSScene: GROUPS.BIN: group set 2 names submesh 7"},
        {kRooms + kHall + "calls 1 scs\ncall\nv 0 0 0\nv 1 0 0\nv 0 1 0\nrun 0 1 2\nend\n"
                          "calls 1 ssc\ncall\nv 0 0 0\nv 1 0 0\nv 0 1 0\nrun 0 1 2\nend\n"
                          "casters 1\ncaster box 0 0 0 1 1 1 vertices 3\ncaster box 0 0 0 1 1 1 vertices 3\nend\n",
         "^1SSScene: 001.CASTERS: 2 casters for 1 shadow calls"},
        {kHall + kSide + "room far submesh 3 box 0 0 0 1 1 1\n", "^1SSScene: room 0 names submesh 3 outside the 3 submeshes"},
        {kHall + kSide + "room far submesh -1 box 0 0 0 1 1 1\n", "^1SSScene: room 0 names submesh -1"},
        {kHall + "calls 1 scs\ncall\nv 0 0 0\nrun 0 1 2\nend\n", "^1SSScene: 001.SCS"},
    };
    for (const Case& c : cases) {
        // Good lights are added to each level, so the empty light list below shows that damage
        // elsewhere keeps them out too.
        BuiltLevel level(c.description + kLights);
        ASSERT_TRUE(level.ok());
        Owner owner(3);
        SSScene scene(owner.data);
        LogCapture log;
        EXPECT_FALSE(scene.read(level.archive())) << c.description;
        EXPECT_NE(LogCapture::find(c.logged), "") << c.logged;
        for (const auto& s : scene.submeshes) EXPECT_FALSE(s);
        EXPECT_TRUE(scene.lights.empty());
        EXPECT_EQ(scene.roomGraph->numRooms(), 0);
    }
}

}  // namespace

namespace {

// An archive of one entry.
class OneEntry {
public:
    // Writes the archive into bytes_, finishing the entry first and then the archive, and opens
    // the same bytes again for reading. An empty body isn't written, since data() of an empty
    // vector may be null.
    OneEntry(const char* name, const std::vector<uint8_t>& body) {
        MultiFile out;
        out.open(&bytes_, 2);
        GenericIO* e = out.writeEntry(name, 0);
        if (!body.empty()) e->write(body.data(), int32_t(body.size()));
        out.closeEntry(e);
        out.closeArchive();
        opened_ = archive_.open(&bytes_, 0);
    }
    // A constructor can't use ASSERT_TRUE, so the result is kept for the test to check.
    bool opened() const { return opened_; }
    MultiFile& archive() { return archive_; }

private:
    // Declared before archive_, so it outlives the archive opened on it.
    ArrayIO bytes_;
    MultiFile archive_;
    bool opened_ = false;
};

// headerLength is stored as the first word and also cuts the header when it is below 12: 8 drops
// the count. At 40 the header is still 12 bytes long and the records follow at once, so a reader
// that skipped 40 bytes would miss their start.
std::vector<uint8_t> lightEntry(uint32_t headerLength, uint32_t formatWord, uint32_t count, int records) {
    std::vector<uint8_t> out(12);
    storeU32(out.data(), headerLength);
    storeU32(out.data() + 4, formatWord);
    storeU32(out.data() + 8, count);
    out.resize(headerLength < 12 ? headerLength : 12);
    Light light;
    // A radius that a light doesn't start with, which marks the lights that came from a record.
    light.radius = 77.0f;
    light.setName("lamp");
    for (int i = 0; i < records; ++i) {
        uint8_t rec[Light::kRecordSize];
        light.encode(rec);
        out.insert(out.end(), rec, rec + Light::kRecordSize);
    }
    return out;
}

TEST(StaticScene, FixedLightHeaders) {
    struct Case {
        std::vector<uint8_t> entry;
        bool loads;
        size_t lights;
        bool fromRecords;
    } cases[] = {
        {lightEntry(12, 0, 3, 3), true, 3, true},
        // A format word other than 0 leaves every light as it starts.
        {lightEntry(12, 1, 3, 3), true, 3, false},
        // A longer header is read only as far as its first 12 bytes.
        {lightEntry(40, 0, 2, 2), true, 2, true},
        // The count is left unread by a shorter header.
        {lightEntry(8, 0, 2, 2), true, 0, false},
        {lightEntry(12, 0, 4, 3), false, 0, false},
        {lightEntry(12, 1, 0x40000000u, 0), false, 0, false},
        {{1, 0}, false, 0, false},
    };
    // Format word 1 needs no records, yet a count of 0x40000000 is refused even so. Three records
    // for a count of 4 are refused as well, and so is an entry of two bytes, too short for its
    // first word.
    for (const Case& c : cases) {
        OneEntry level("LIGHTS2.BIN", c.entry);
        ASSERT_TRUE(level.opened());
        // No submeshes and no other entries: an archive with nothing but lights still loads.
        Owner owner(0);
        SSScene scene(owner.data);
        LogCapture log;
        EXPECT_EQ(scene.read(level.archive()), c.loads) << c.lights;
        if (!c.loads) {
            EXPECT_NE(LogCapture::find("^1SSScene: LIGHTS2.BIN"), "");
        }
        ASSERT_EQ(scene.lights.size(), c.lights);
        for (const auto& l : scene.lights) EXPECT_EQ(l->radius == 77.0f, c.fromRecords);
    }
}

}  // namespace

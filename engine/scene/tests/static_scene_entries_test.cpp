/*
 * Checks the readers that turn a level's caster and group entries into records, and the text
 * parser those entries start from. A test describes a level in text, BuiltLevel makes an archive
 * of it, entryBytes takes one entry out as raw bytes, and the bytes go to readCasterEntry or
 * readGroupsEntry with the call shapes they must agree with. The shapes are written by hand, so a
 * test can also pass shapes that don't fit. Damage is put either into the text or into the bytes
 * of a good entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/entry_bytes.h"
#include "engine/scene/static_scene_records.h"
#include "engine/scene/tests/level_fixture.h"
#include "tools/levelkit/byte_writer.h"

namespace {

// A function that returns a value can't use ASSERT_TRUE, so a failed read is recorded and the
// caller still goes on.
std::vector<uint8_t> entryBytes(BuiltLevel& level, const char* name) {
    std::vector<uint8_t> bytes;
    EntryReader entry(level.archive(), name);
    EXPECT_TRUE(entry.readAll(bytes)) << name;
    return bytes;
}

// Three casters of 10, 7 and 2 vertices, with 2, 1 and 0 faces and 2, 1 and 0 edges. The totals of
// 3 faces and 3 edges matter to the patches further down.
const char* kCasters =
    "casters 0\n"
    "caster box 0 0 0 1 1 1 vertices 10\n"
    "face 0 0 1 -1 first 2 runs 3\n"
    "face 0 1 0 0 first 0 runs 2\n"
    "edge 0 9 0 1\nedge 4 2 1 -1\n"
    "caster box 1 1 1 2 2 2 vertices 7\n"
    "face 1 0 0 0 first 0 runs 1\n"
    "edge 3 1 0 -1\n"
    "caster box 0 0 0 0 0 0 vertices 2\n"
    "end\n";

// The shadow calls this entry fits: one run count per caster, then the vertices of the whole list.
// Caster 0 needs 5 runs because its first face ends at 2 + 3, and 10 + 7 + 2 vertices make exactly
// 19.
const CallListShape kShadowCalls{{5, 1, 1}, 19};

TEST(StaticSceneEntries, CastersTakeTheirVerticesInTurn) {
    BuiltLevel level(kCasters);
    ASSERT_TRUE(level.ok());
    SSCasterBlock block;
    std::string error;
    ASSERT_TRUE(readCasterEntry(entryBytes(level, "000.CASTERS"), kShadowCalls, block, error)) << error;
    ASSERT_EQ(block.casters.size(), 3u);
    const SSCaster& a = block.casters[0];
    const SSCaster& b = block.casters[1];
    const SSCaster& c = block.casters[2];
    EXPECT_EQ(a.firstVertex, 0u);
    EXPECT_EQ(a.vertexEnd, 10u);
    // The start adds up the vertex counts given, but the end comes from the highest vertex an edge
    // names. Caster 1 starts at 10 and its edge names vertex 3, so it ends at 10 + 3 + 1 = 14,
    // while caster 2 still starts at 10 + 7 = 17.
    EXPECT_EQ(b.firstVertex, 10u);
    EXPECT_EQ(b.vertexEnd, 14u);
    // Without edges a caster still spans one vertex.
    EXPECT_EQ(c.firstVertex, 17u);
    EXPECT_EQ(c.vertexEnd, 18u);
    EXPECT_EQ(b.shadowCall, 1u);
    EXPECT_FLOAT_EQ(b.box[3], 2.0f);

    ASSERT_EQ(a.faceCount, 2);
    EXPECT_EQ(a.faces[0].firstRun, 2u);
    EXPECT_EQ(a.faces[0].endRun, 5u);
    EXPECT_FLOAT_EQ(a.faces[0].plane[3], -1.0f);
    ASSERT_EQ(a.edgeCount, 2);
    EXPECT_EQ(a.edges[1].vertexA, 4u);
    EXPECT_EQ(a.edges[1].faceB, -1);
    ASSERT_EQ(b.faceCount, 1);
    // The casters' faces lie in one array in file order, so caster 1 begins right after the two
    // faces of caster 0. Reallocating that array would leave these pointers dangling.
    EXPECT_EQ(b.faces, a.faces + 2);
    // Edge vertices stay relative to their caster: this is 3, not 10 + 3.
    EXPECT_EQ(b.edges[0].vertexA, 3u);
    EXPECT_EQ(c.faceCount, 0);
    EXPECT_EQ(c.edgeCount, 0);
}

// Limits are hit exactly: with 3 vertices an edge may name 0 to 2, so 3 is refused at either end.
// 4294967294 has the 32 bits of -2; the text parser refuses a written -2, so this spelling carries
// it into the entry.
TEST(StaticSceneEntries, DamagedCasterEntriesAreRefusedAndLeaveTheBlock) {
    struct Case {
        const char* description;
        CallListShape calls;
        const char* error;
    } cases[] = {
        {kCasters, {{5, 1}, 19}, "3 casters for 2 shadow calls"},
        {kCasters, {{5, 1, 1}, 18}, "caster 2 runs past the shadow calls' vertices"},
        {kCasters, {{4, 1, 1}, 19}, "caster 0 face 0 names runs outside its shadow call"},
        {"casters 0\ncaster box 0 0 0 1 1 1 vertices 3\nface 0 0 1 0 first 0 runs 0\nend\n", {{1}, 3},
         "caster 0 face 0 names runs outside its shadow call"},
        {"casters 0\ncaster box 0 0 0 1 1 1 vertices 3\nedge 0 3 -1 -1\nend\n", {{1}, 3},
         "caster 0 edge 0 names a vertex beyond its count"},
        {"casters 0\ncaster box 0 0 0 1 1 1 vertices 3\nedge 3 0 -1 -1\nend\n", {{1}, 3},
         "caster 0 edge 0 names a vertex beyond its count"},
        {"casters 0\ncaster box 0 0 0 1 1 1 vertices 3\nface 0 0 1 0 first 0 runs 1\nedge 0 1 1 0\nend\n",
         {{1}, 3}, "caster 0 edge 0 names a face beyond its count"},
        {"casters 0\ncaster box 0 0 0 1 1 1 vertices 3\nface 0 0 1 0 first 0 runs 1\nedge 0 1 0 1\nend\n",
         {{1}, 3}, "caster 0 edge 0 names a face beyond its count"},
        {"casters 0\ncaster box 0 0 0 1 1 1 vertices 3\nedge 0 1 4294967294 -1\nend\n", {{1}, 3},
         "caster 0 edge 0 names a face beyond its count"},
    };
    for (const Case& c : cases) {
        BuiltLevel level(c.description);
        ASSERT_TRUE(level.ok());
        SSCasterBlock block;
        // One caster is put in beforehand, so a reader that cleared or filled the block before
        // refusing would change the size checked below.
        block.casters.resize(1);
        std::string error;
        EXPECT_FALSE(readCasterEntry(entryBytes(level, "000.CASTERS"), c.calls, block, error)) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(block.casters.size(), 1u) << c.error;
    }
}

// With a total of 2 instead of 3, caster 0 still fits and caster 1 is the first to ask for too
// much. In 32 bits, 0x40000000 times a record size divisible by 4 is 0, as is 0x10000000 times one
// divisible by 16, so a size check must not wrap.
TEST(StaticSceneEntries, CasterTotalsAndCountsAreCheckedAgainstTheEntry) {
    BuiltLevel level(kCasters);
    ASSERT_TRUE(level.ok());
    const std::vector<uint8_t> good = entryBytes(level, "000.CASTERS");
    const CallListShape calls{{5, 1, 1}, 19};
    struct Patch {
        size_t offset;
        uint32_t value;
        const char* error;
    } patches[] = {
        {8, 0x40000000u, "the caster totals run past the entry"},
        {12, 0x10000000u, "the caster totals run past the entry"},
        {8, 2, "caster 1 has more faces or edges than the totals"},
        {12, 2, "caster 1 has more faces or edges than the totals"},
        {24 + 24, 0xFFFFFFFFu, "caster 0 has more faces or edges than the totals"},
    };
    for (const Patch& p : patches) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i) bytes[p.offset + i] = uint8_t(p.value >> (8 * i));
        SSCasterBlock block;
        std::string error;
        EXPECT_FALSE(readCasterEntry(bytes, calls, block, error)) << p.error;
        EXPECT_EQ(error, p.error);
    }
    // Every shorter prefix is refused.
    for (size_t n = 0; n < good.size(); ++n) {
        SSCasterBlock block;
        std::string error;
        EXPECT_FALSE(readCasterEntry(std::vector<uint8_t>(good.begin(), good.begin() + n), calls, block, error))
            << n;
    }
}

// The set for submesh 1 comes first, so file order and submesh order differ. Its entries draw runs
// 0 to 3 of call 0 and runs 4 to 8 of call 2, up to the last run of either call. No entry names
// faces 3 and 4, so the step back from run 3 to run 0 is accepted.
const char* kGroups =
    "groups 1\n"
    "face 0 0 1 0 first 0 runs 2\n"
    "face 0 0 1 0 first 2 runs 1\n"
    "face 0 0 1 0 first 3 runs 1\n"
    "face 0 0 1 0 first 0 runs 1\n"
    "face 0 0 1 0 first 1 runs 1\n"
    "face 0 0 1 0 first 4 runs 2\n"
    "face 0 0 1 0 first 6 runs 1\n"
    "face 0 0 1 0 first 7 runs 2\n"
    "group 77 box -1 -2 -3 4 5 6\n"
    "entry 0 0 3\nentry 2 5 3\n"
    "group 78 box 0 0 0 1 1 1\n"
    "end\n"
    "groups 0\n"
    "end\n";

TEST(StaticSceneEntries, GroupSetsGoToTheirSubmeshes) {
    BuiltLevel level(kGroups);
    ASSERT_TRUE(level.ok());
    // A list without calls still counts as a record, which a set needs; the null pointer passed
    // for submesh 2 means there is none.
    const CallListShape zero{{}, 0};
    const CallListShape one{{4, 1, 9}, 0};
    std::vector<SSGroupSet> sets;
    std::string error;
    ASSERT_TRUE(readGroupsEntry(entryBytes(level, "GROUPS.BIN"), {&zero, &one, nullptr}, sets, error)) << error;
    ASSERT_EQ(sets.size(), 3u);
    // present tells a set that was read and is empty from a submesh that no set names.
    EXPECT_TRUE(sets[0].present);
    EXPECT_TRUE(sets[0].faces.empty());
    EXPECT_FALSE(sets[2].present);
    const SSGroupSet& set = sets[1];
    ASSERT_EQ(set.faces.size(), 8u);
    EXPECT_EQ(set.faces[7].firstRun, 7u);
    EXPECT_EQ(set.faces[7].endRun, 9u);
    ASSERT_EQ(set.groups.size(), 2u);
    const SSGroup& g = *set.groups[0];
    EXPECT_EQ(g.tag, 77u);
    EXPECT_EQ(g.visible, 0);
    EXPECT_EQ(g.lastLight, nullptr);
    EXPECT_FLOAT_EQ(g.box[2], -3.0f);
    EXPECT_FLOAT_EQ(g.box[5], 6.0f);
    ASSERT_EQ(g.entries.size(), 2u);
    EXPECT_EQ(g.entries[1].callIndex, 2u);
    EXPECT_EQ(g.entries[1].firstFace, 5u);
    EXPECT_EQ(g.entries[1].endFace, 8u);
    EXPECT_TRUE(set.groups[1]->entries.empty());
}

// A face doesn't say which call its runs belong to, so they are checked through the entry that
// names it: runs 3 and 4 don't fit call 0, which has 4. In 32 bits 4294967295 + 2 wraps to 1,
// which would pass for a face end inside the set or a run end inside call 2.
TEST(StaticSceneEntries, DamagedGroupEntriesAreRefusedAndLeaveTheSets) {
    const CallListShape calls{{4, 1, 9}, 0};
    struct Case {
        const char* description;
        std::vector<const CallListShape*> submeshes;
        const char* error;
    } cases[] = {
        {kGroups, {&calls, nullptr}, "group set 0 names submesh 1, which has no record"},
        {kGroups, {&calls}, "group set 0 names submesh 1, which has no record"},
        {"groups 0\nend\ngroups 0\nend\n", {&calls}, "group set 1 names submesh 0 again"},
        {"groups 0\nface 0 0 1 0 first 0 runs 1\ngroup 1 box 0 0 0 1 1 1\nentry 3 0 1\nend\n", {&calls},
         "group set 0 group 0 entry 0 names a missing call"},
        {"groups 0\nface 0 0 1 0 first 0 runs 1\ngroup 1 box 0 0 0 1 1 1\nentry 0 0 0\nend\n", {&calls},
         "group set 0 group 0 entry 0 names no faces or faces beyond the set"},
        {"groups 0\nface 0 0 1 0 first 0 runs 1\ngroup 1 box 0 0 0 1 1 1\nentry 0 0 2\nend\n", {&calls},
         "group set 0 group 0 entry 0 names no faces or faces beyond the set"},
        {"groups 0\nface 0 0 1 0 first 0 runs 1\ngroup 1 box 0 0 0 1 1 1\nentry 0 1 1\nend\n", {&calls},
         "group set 0 group 0 entry 0 names no faces or faces beyond the set"},
        {"groups 0\nface 0 0 1 0 first 0 runs 1\ngroup 1 box 0 0 0 1 1 1\nentry 0 4294967295 2\nend\n",
         {&calls}, "group set 0 group 0 entry 0 names no faces or faces beyond the set"},
        {"groups 0\nface 0 0 1 0 first 3 runs 2\ngroup 1 box 0 0 0 1 1 1\nentry 0 0 1\nend\n", {&calls},
         "group set 0 group 0 entry 0 has faces outside its call"},
        {"groups 0\nface 0 0 1 0 first 1 runs 0\ngroup 1 box 0 0 0 1 1 1\nentry 0 0 1\nend\n", {&calls},
         "group set 0 group 0 entry 0 has faces outside its call"},
        {"groups 0\nface 0 0 1 0 first 4294967295 runs 2\ngroup 1 box 0 0 0 1 1 1\nentry 2 0 1\nend\n",
         {&calls}, "group set 0 group 0 entry 0 has faces outside its call"},
        {"groups 0\nface 0 0 1 0 first 2 runs 2\nface 0 0 1 0 first 0 runs 1\ngroup 1 box 0 0 0 1 1 1\n"
         "entry 0 0 2\nend\n",
         {&calls}, "group set 0 group 0 entry 0 has faces whose runs go backwards"},
    };
    for (const Case& c : cases) {
        BuiltLevel level(c.description);
        ASSERT_TRUE(level.ok());
        // One untouched set is there beforehand; a refusal must neither replace it nor mark it
        // present.
        std::vector<SSGroupSet> sets(1);
        std::string error;
        EXPECT_FALSE(readGroupsEntry(entryBytes(level, "GROUPS.BIN"), c.submeshes, sets, error)) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(sets.size(), 1u) << c.error;
        EXPECT_FALSE(sets[0].present) << c.error;
    }
}

TEST(StaticSceneEntries, GroupCountsAreCheckedAgainstTheEntry) {
    BuiltLevel level(kGroups);
    ASSERT_TRUE(level.ok());
    const std::vector<uint8_t> good = entryBytes(level, "GROUPS.BIN");
    const CallListShape zero{{}, 0};
    const CallListShape one{{4, 1, 9}, 0};
    const std::vector<const CallListShape*> submeshes{&zero, &one};
    // setCount, the first set's faceCount, its groupCount, the first group's entryCount.
    const size_t groupCountAt = 12 + 8 + 8 * 24;
    // groupCountAt is 212: the 12-byte header, the first set's submesh and face count, then eight
    // faces of 24 bytes. The first group starts 4 bytes later, and its tag and six box floats take
    // 28 bytes, which puts its entry count at 244.
    for (size_t offset : {size_t(0), size_t(16), groupCountAt, groupCountAt + 4 + 28}) {
        std::vector<uint8_t> bytes = good;
        // Four bytes of 0xF0 make a count of over four billion, or a negative one if read as
        // signed, whichever byte comes first.
        for (int i = 0; i < 4; ++i) bytes[offset + i] = 0xF0;
        std::vector<SSGroupSet> sets;
        std::string error;
        EXPECT_FALSE(readGroupsEntry(bytes, submeshes, sets, error)) << offset;
        EXPECT_TRUE(error.find("past the entry") != std::string::npos ||
                    error.find("cut short") != std::string::npos)
            << error;
    }
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<SSGroupSet> sets;
        std::string error;
        EXPECT_FALSE(readGroupsEntry(std::vector<uint8_t>(good.begin(), good.begin() + n), submeshes, sets, error))
            << n;
    }
}

TEST(StaticSceneEntries, SectionErrorsNameTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"casters 0\nface 0 0 1 0 first 0 runs 1\nend\n", "line 2: 'face' before any caster"},
        {"casters 0\ncaster box 0 0 0 1 1 1\nend\n", "line 2: caster needs a vertex count"},
        {"casters 0\ncaster box 0 0 0 1 1 1 vertices 3\nedge 0 1 -2 0\nend\n",
         "line 3: edge needs two vertices and two faces"},
        {"casters 0\nend\ncasters 0\nend\n", "line 3: casters 0 given twice"},
        {"casters 1000\nend\n", "line 1: casters needs an entry number 0..999"},
        {"groups 0\nentry 0 0 1\nend\n", "line 2: entry before any group"},
        {"groups 0\nface 0 0 1 0 first 0\nend\n", "line 2: face needs 'first F runs R'"},
        {"groups 0\ngroup 1 box 0 0 0 1 1 1\nroom a box 0 0 0 1 1 1\nend\n",
         "line 3: 'room' is not a statement of a groups section"},
        {"groups 0\n", "line 1: a casters, groups or calls section lacks its end"},
        {"calls 0 scx\nend\n", "line 1: calls needs an entry number 0..999 and scs or ssc"},
        {"calls 0 scs\nend\ncalls 0 scs\nend\n", "line 3: calls 0 scs given twice"},
    };
    // These texts fail in the parser, before an archive is made. A section without its end is
    // reported at the line that opened it.
    for (const Case& c : cases) {
        levelkit::LevelDesc level;
        std::string error;
        EXPECT_FALSE(levelkit::parseLevel(c.text, level, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // A call-list body is checked when the entry is written.
    levelkit::LevelDesc level;
    std::string error;
    ASSERT_TRUE(levelkit::parseLevel("calls 3 ssc\ncall\nv 0 0\nend\n", level, error)) << error;
    ArrayIO bytes;
    EXPECT_FALSE(levelkit::writeLevel(level, bytes, error));
    // rfind from position 0 matches only a prefix, so the test fixes which section failed but not
    // the words that follow.
    EXPECT_EQ(error.rfind("calls 3: ", 0), 0u) << error;
}

}  // namespace

#include "tvx/scene/map_objects_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tvx/framework/tests/content_tool.h"
#include "vorn2/multifile.h"

namespace {

void put(std::vector<uint8_t>& o, uint32_t v) {
    for (int k = 0; k < 4; ++k) o.push_back(uint8_t(v >> (8 * k)));
}

// One mesh named "crate" with the placements given: a joint id and its
// collision records (section, hull, bound).
std::vector<uint8_t> entry(const std::vector<std::pair<int32_t, std::vector<int32_t>>>& placements) {
    std::vector<uint8_t> o;
    put(o, 1);
    std::vector<uint8_t> header(72, 0);
    header[2] = 5;
    o.insert(o.end(), header.begin(), header.end());
    for (char c : std::string("crate")) o.push_back(uint8_t(c));
    put(o, uint32_t(placements.size()));
    for (const auto& [joint, records] : placements) {
        std::vector<uint8_t> record(116, 0);
        o.insert(o.end(), record.begin(), record.end());
        put(o, uint32_t(joint));
        put(o, uint32_t(records.size() / 3));
        for (int32_t v : records) put(o, uint32_t(v));
    }
    return o;
}

bool parse(const std::vector<uint8_t>& bytes, std::vector<MapObjectPlacement>& out) {
    GenericIORef* io = new_ArrayIO(true, 64);
    if (!bytes.empty()) GenericOI_write(io, bytes.data(), int32_t(bytes.size()));
    GenericOI_Seek(io, 0, 0);
    const bool ok = readMapObjectPlacements(io, out);
    delete_GenericIO(io);
    return ok;
}

TEST(MapObjectsFile, CollisionRecordsFormGroupsOfRunsOfOneSectionAndBound) {
    // Records 0/1/2 0/5/2 (one run), 0/6/3 (the same section, another
    // bound), 1/7/2 0/8/2 (alternating sections: two more groups).
    std::vector<MapObjectPlacement> p;
    ASSERT_TRUE(parse(entry({{7, {0, 1, 2, 0, 5, 2, 0, 6, 3, 1, 7, 2, 0, 8, 2}}, {9, {}}}), p));
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].joint, 7);
    ASSERT_EQ(p[0].groups.size(), 4u);
    EXPECT_EQ(p[0].groups[0].hulls, (std::vector<int32_t>{1, 5}));
    EXPECT_EQ(p[0].groups[1].bound, 3);
    EXPECT_EQ(p[0].groups[2].section, 1);
    EXPECT_EQ(p[0].groups[3].hulls, (std::vector<int32_t>{8}));
    EXPECT_EQ(p[1].joint, 9);
    EXPECT_TRUE(p[1].groups.empty());
}

TEST(MapObjectsFile, CountsRunningPastTheEntryAreRefused) {
    const std::vector<uint8_t> good = entry({{7, {0, 1, 2}}});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {{"empty", {}}, {"cut in the last record", {good.begin(), good.end() - 1}}};
    auto with = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
        return b;
    };
    const size_t placements = 4 + 72 + 5;
    cases.push_back({"a million meshes", with(0, 1000000)});
    cases.push_back({"a name longer than the entry", with(4, 0xFFFF0000u)});
    cases.push_back({"placements past the entry", with(placements, 2)});
    cases.push_back({"a negative record count", with(placements + 4 + 120, 0xFFFFFFFFu)});
    cases.push_back({"records past the entry", with(placements + 4 + 120, 2)});
    for (const Case& c : cases) {
        std::vector<MapObjectPlacement> p;
        EXPECT_FALSE(parse(c.bytes, p)) << c.what;
        EXPECT_TRUE(p.empty()) << c.what;
    }
}

// The content tool's map objects: a placement's start joint and collision
// records come from its instance line.
TEST(MapObjectsFile, TheContentToolWritesJointsAndCollisionRecords) {
    ScratchFolder folder("map_objects");
    std::ofstream(folder.file("level.txt")) << "mapobject crate\n"
                                               "instance at 1 2 3 joint 4 collision 0 7 2 collision 0 8 2\n"
                                               "instance joint 5 extra 1\n"
                                               "mapobject barrel\n"
                                               "instance joint 6\n";
    ASSERT_EQ(runLevelbuild(folder.file("level.txt"), folder.file("level.pak")), 0);
    MultiFileRef* archive = new_MultiFile_pcchar(folder.file("level.pak").c_str(), 0);
    GenericIORef* e = MultiFile_ReadFile(archive, "MAPOBJECTS.BIN");
    ASSERT_NE(e, nullptr);
    std::vector<MapObjectPlacement> p;
    EXPECT_TRUE(readMapObjectPlacements(e, p));
    MultiFile_CloseFile(archive, e);
    delete_MultiFile(archive);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].joint, 4);
    ASSERT_EQ(p[0].groups.size(), 1u);
    EXPECT_EQ(p[0].groups[0].hulls, (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(p[0].groups[0].bound, 2);
    EXPECT_EQ(p[1].joint, 5);
    ASSERT_EQ(p[1].groups.size(), 1u);  // the zero record
    EXPECT_EQ(p[2].joint, 6);
}

}  // namespace

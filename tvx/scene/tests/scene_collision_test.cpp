#include "tvx/scene/scene_collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/scratch_folder.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/tests/cm_builder.h"

namespace {

// The nested-archive bytes of three small BSP trees, built once by the
// level builder.
const std::map<std::string, std::vector<uint8_t>>& trees() {
    static std::map<std::string, std::vector<uint8_t>> built;
    if (!built.empty()) return built;
    ScratchFolder folder("scene_collision");
    std::string tree = "  plane 1 0 0 0\n  node 0 plane 0 front hull 0 back hull 1\nend\n";
    std::ofstream(folder.file("level.txt")) << "bsp 0\n" << tree << "bsp 1\n" << tree << "bsp 2\n" << tree;
    std::string command = std::string(VORN_BIN_DIR) + "/levelbuild " + folder.file("level.txt") + " " +
                          folder.file("level.pak");
    if (std::system(command.c_str()) != 0) return built;
    MultiFileRef* archive = new_MultiFile_pcchar(folder.file("level.pak").c_str(), 0);
    for (const char* name : {"000.BSP", "001.BSP", "002.BSP"}) {
        GenericIORef* e = MultiFile_ReadFile(archive, name);
        if (!e) continue;
        std::vector<uint8_t> bytes(size_t(GenericOI_Size(e)));
        int32_t got = 0;
        GenericOI_read(e, bytes.data(), int32_t(bytes.size()), &got);
        MultiFile_CloseFile(archive, e);
        built[name] = bytes;
    }
    delete_MultiFile(archive);
    return built;
}

std::vector<uint8_t> oneBoxMap() {
    CmFile f;
    f.first = {CmBound{}};
    f.indices = {0};
    f.groupSizes = {1, 0};
    return f.bytes();
}

// A level archive in memory with the entries given.
struct Level {
    GenericIORef* io = new_ArrayIO(true, 1024);
    MultiFileRef* archive = nullptr;
    explicit Level(const std::map<std::string, std::vector<uint8_t>>& entries) {
        MultiFileRef* w = new_MultiFile_GenericIO(io, 2);
        for (const auto& [name, bytes] : entries) {
            GenericIORef* e = MultiFile_WriteFile(w, name.c_str(), 0);
            GenericOI_write(e, bytes.data(), int32_t(bytes.size()));
            MultiFile_CloseFile(w, e);
        }
        delete_MultiFile(w);
        GenericOI_Seek(io, 0, 0);
        archive = new_MultiFile_GenericIO(io, 0);
    }
    ~Level() {
        delete_MultiFile(archive);
        delete_GenericIO(io);
    }
};

TEST(SceneCollisionLoad, TreesWithoutMapsStillMakeRecords) {
    const auto& t = trees();
    ASSERT_EQ(t.size(), 3u);
    Level level({{"000.BSP", t.at("000.BSP")}, {"000.CM", oneBoxMap()}, {"001.BSP", t.at("001.BSP")},
                 {"002.BSP", t.at("002.BSP")}});
    qx_ScenePS scene(nullptr);
    scene.setRequiredGroups(0x10003);
    ASSERT_TRUE(scene.load(level.archive));
    ASSERT_EQ(scene.records().size(), 3u);
    EXPECT_NE(scene.records()[0].map, nullptr);
    EXPECT_EQ(scene.records()[1].map, nullptr);
    EXPECT_EQ(scene.records()[2].map, nullptr);
    EXPECT_EQ(scene.indexTable(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(scene.mapForSubMesh(0)->requiredGroups, 3u);
    EXPECT_EQ(scene.mapForSubMesh(3), nullptr);
    const float p[3] = {0, 0, 0};
    EXPECT_FALSE(scene.containsPoint(p));  // no map has a room
}

TEST(SceneCollisionLoad, AMissingFirstTreeDoesNotStopLoading) {
    const auto& t = trees();
    ASSERT_EQ(t.size(), 3u);
    Level level({{"001.BSP", t.at("001.BSP")}, {"001.CM", oneBoxMap()}});
    qx_ScenePS scene(nullptr);
    ASSERT_TRUE(scene.load(level.archive));
    ASSERT_EQ(scene.records().size(), 1u);
    EXPECT_EQ(scene.mapForSubMesh(0), nullptr);
    EXPECT_NE(scene.mapForSubMesh(1), nullptr);
    EXPECT_EQ(scene.indexTable(), (std::vector<int32_t>{-1, 0}));
}

TEST(SceneCollisionLoad, DamagedFirstMapOrNothingAtAllFails) {
    const auto& t = trees();
    ASSERT_EQ(t.size(), 3u);
    std::vector<uint8_t> bad = oneBoxMap();
    bad.resize(bad.size() - 4);
    Level damaged({{"000.BSP", t.at("000.BSP")}, {"000.CM", bad}});
    qx_ScenePS scene(nullptr);
    EXPECT_FALSE(scene.load(damaged.archive));
    EXPECT_TRUE(scene.records().empty());
    Level none({{"README", {1, 2, 3}}});
    EXPECT_FALSE(scene.load(none.archive));
    // A damaged later map only leaves its sub-mesh without one.
    Level later({{"000.BSP", t.at("000.BSP")}, {"001.BSP", t.at("001.BSP")}, {"001.CM", bad}});
    ASSERT_TRUE(scene.load(later.archive));
    EXPECT_EQ(scene.records().size(), 2u);
    EXPECT_EQ(scene.mapForSubMesh(1), nullptr);
}

TEST(SceneCollision, SnapToEighth) {
    float v[3] = {0.06f, 0.0625f, -0.07f};
    snapToEighth(v);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.125f);
    EXPECT_EQ(v[2], -0.125f);
    // Where x·8 + 0.5 is not a float: the float just below 1/16 stays below
    // the half and goes down; an eighth past 2^20 stays where it is; the
    // models' vectors take the same routine.
    float edge[3] = {std::nextafter(0.0625f, 0.0f), 1048576.125f, -1048576.375f};
    snapToEighth(edge);
    EXPECT_EQ(edge[0], 0.0f);
    EXPECT_EQ(edge[1], 1048576.125f);
    EXPECT_EQ(edge[2], -1048576.375f);
    vec3 w{std::nextafter(0.0625f, 0.0f), 1048576.125f, 0.1875f};
    snapToEighth(w);
    EXPECT_EQ(w.x, 0.0f);
    EXPECT_EQ(w.y, 1048576.125f);
    EXPECT_EQ(w.z, 0.25f);
}

}  // namespace

#include "tvx/scene/scene_collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "tests/support/scratch_folder.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/tests/cm_builder.h"
#include "tvx/scene/tests/recording_owner.h"

namespace {

// The nested-archive bytes of three small BSP trees, built once by the
// level builder.
const std::map<std::string, std::vector<uint8_t>>& trees() {
    static std::map<std::string, std::vector<uint8_t>> built;
    if (!built.empty()) return built;
    ScratchFolder folder("scene_collision");
    std::string tree = "  plane 1 0 0 0\n  node 0 plane 0 front hull 0 back hull 1\nend\n";
    std::ofstream(folder.file("level.txt")) << "bsp 0\n" << tree << "bsp 1\n" << tree << "bsp 2\n" << tree;
    if (runLevelbuild(folder.file("level.txt"), folder.file("level.pak")) != 0) return built;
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

// A stored name whose compared part is empty answers every lookup.
TEST(SceneCollisionLoad, AnEntryThatAnswersEveryNameEndsTheWalk) {
    const auto& t = trees();
    ASSERT_EQ(t.size(), 3u);
    Level level({{"\\ ", t.at("000.BSP")}});
    ASSERT_GE(MultiFile_FindFile_const(level.archive, "123.BSP"), 0);
    qx_ScenePS scene(nullptr);
    // The walk ends; the first map, the tree's own bytes, is no map.
    EXPECT_FALSE(scene.load(level.archive));
    EXPECT_TRUE(scene.records().empty());
}

// A level map's bounds join a moving bound's link only when they carry
// every required group bit; only the low 16 bits of the system's value
// count.
TEST(SceneCollisionLinks, MapBoundsJoinALinkOnlyWithEveryRequiredGroupBit) {
    const auto& t = trees();
    ASSERT_EQ(t.size(), 3u);
    // Four bounds in front of the tree's plane, all in its hull 0.
    CmFile f;
    for (uint32_t groups : {0x1u, 0x3u, 0x7u, 0xFFFFu}) {
        CmBound b;
        const float box[6] = {2, 0, 0, 3, 1, 1};
        std::copy(box, box + 6, b.box);
        b.groups = groups;
        f.first.push_back(b);
    }
    f.indices = {0, 1, 2, 3};
    f.groupSizes = {4, 0};
    Level level({{"000.BSP", t.at("000.BSP")}, {"000.CM", f.bytes()}});
    const struct {
        uint32_t required;
        std::vector<uint32_t> linked;
    } cases[] = {
        {0, {0x1, 0x3, 0x7, 0xFFFF}},
        {0x3, {0x3, 0x7, 0xFFFF}},
        {0x10003, {0x3, 0x7, 0xFFFF}},
        {0x4, {0x7, 0xFFFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.required);
        qx_ScenePS scene(nullptr);
        scene.setRequiredGroups(c.required);
        ASSERT_TRUE(scene.load(level.archive));
        qx_CollisionMap* map = scene.mapForSubMesh(0);
        ASSERT_NE(map, nullptr);
        const float box[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
        qx_ModelIsotheticBound mover(box, 0, 1, 1, 1);
        BoundTransform at;
        const float p[3] = {2.5f, 0.5f, 0.5f};
        at.setPosition(p);
        mover.setTransform(&at, true, true);
        mover.addMapLink(map, true);
        MapLink* link = mover.findMapLink(map);
        ASSERT_NE(link, nullptr);
        std::vector<uint32_t> linked;
        for (MapLinkEntry* e = link->entries; e; e = e->next) linked.push_back(e->bound->groupBits);
        std::sort(linked.begin(), linked.end());
        EXPECT_EQ(linked, c.linked);
        mover.removeMapLink(map);
    }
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

// One room 20 x 10 x 10 whose tree splits it at x = 10: hull 0 below,
// hull 1 above, which a map object's registration marks traced (flag 8),
// so that the room graph's cast lists the part of a ray inside it.
struct TracedRoom : ::testing::Test {
    ScratchFolder folder{"traced_room"};
    std::map<std::string, std::vector<uint8_t>> entries;
    std::unique_ptr<Level> level;
    GeometryRef* geometry = nullptr;
    BSP_TreeRef* tree = nullptr;
    v_RoomGraphRef* graph = nullptr;
    std::unique_ptr<qx_ScenePS> scene;
    RecordingOwner sectionOwner;

    // Bounds of the level map: the door in hull 1's group, a crate in hull
    // 0's; both with face planes and materials.
    static std::vector<uint8_t> levelMap() {
        CmFile f;
        CmBound door, crate;
        const float doorBox[6] = {14, 2, 2, 15, 8, 8}, crateBox[6] = {3, 3, 3, 5, 5, 5};
        std::copy(doorBox, doorBox + 6, door.box);
        std::copy(crateBox, crateBox + 6, crate.box);
        f.first = {door, crate};
        f.indices = {1, 0};
        f.groupSizes = {1, 1};
        return f.bytes();
    }

    void SetUp() override {
        std::string d = "room hall submesh 0 box 0 0 0 20 10 10\nbsp 0\n";
        const float lo[3] = {0, 0, 0}, hi[3] = {20, 10, 10};
        for (int a = 0; a < 3; ++a) {
            const char* n[3] = {a == 0 ? "1" : "0", a == 1 ? "1" : "0", a == 2 ? "1" : "0"};
            const char* m[3] = {a == 0 ? "-1" : "0", a == 1 ? "-1" : "0", a == 2 ? "-1" : "0"};
            d += std::string("  plane ") + n[0] + " " + n[1] + " " + n[2] + " " + std::to_string(-lo[a]) + "\n";
            d += std::string("  plane ") + m[0] + " " + m[1] + " " + m[2] + " " + std::to_string(hi[a]) + "\n";
        }
        d += "  plane 1 0 0 -10\n";
        for (int i = 0; i < 6; ++i) d += "  node " + std::to_string(i) + " plane " + std::to_string(i) + " front node " + std::to_string(i + 1) + "\n";
        d += "  node 6 plane 6 front hull 1 back hull 0\n  hull 1 flags 8\nend\n";
        std::ofstream(folder.file("level.txt")) << d;
        ASSERT_EQ(runLevelbuild(folder.file("level.txt"), folder.file("level.pak")), 0);
        MultiFileRef* built = new_MultiFile_pcchar(folder.file("level.pak").c_str(), 0);
        for (const char* name : {"ROOMS.BIN", "000.BSP"}) {
            GenericIORef* e = MultiFile_ReadFile(built, name);
            ASSERT_NE(e, nullptr) << name;
            std::vector<uint8_t> bytes(size_t(GenericOI_Size(e)));
            int32_t got = 0;
            GenericOI_read(e, bytes.data(), int32_t(bytes.size()), &got);
            MultiFile_CloseFile(built, e);
            entries[name] = bytes;
        }
        delete_MultiFile(built);
        entries["000.CM"] = levelMap();
        level = std::make_unique<Level>(entries);
        // The room's geometry with its tree, as the engine scene gives it.
        tree = new_BSP_Tree();
        GenericIORef* e = MultiFile_ReadFile(level->archive, "000.BSP");
        MultiFileRef* nested = new_MultiFile_GenericIO(e, 0);
        ASSERT_TRUE(BSP_Tree_read(tree, nested));
        delete_MultiFile(nested);
        MultiFile_CloseFile(level->archive, e);
        geometry = new_Geometry();
        Geometry_setBSP(geometry, tree);
        graph = new_v_RoomGraph();
        ASSERT_TRUE(v_RoomGraph_readRoomGraph_pMultiFile(graph, level->archive, &geometry, 1));
        scene = std::make_unique<qx_ScenePS>(graph);
        ASSERT_TRUE(scene->load(level->archive));
        ASSERT_NE(map(), nullptr);
        ASSERT_EQ(map()->groups.size(), 2u);
    }
    void TearDown() override {
        scene.reset();
        if (graph) delete_v_RoomGraph(graph);
        if (geometry) delete_Geometry(geometry);
        if (tree) delete_BSP_Tree(tree);
    }
    qx_CollisionMap* map() const { return scene->mapForSubMesh(0); }
};

TEST_F(TracedRoom, ContactsComeFromTheHullsNearTheBoundOfOwnedMaps) {
    const float box[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    qx_ModelIsotheticBound mover(box, 0, 1, 1, 1);
    BoundTransform t;
    const float at[3] = {16.5f, 5, 5};
    t.setPosition(at);
    mover.setTransform(&t, true, true);
    std::vector<ContactRecord> contacts;
    const int32_t* q = mover.integerBox();
    scene->collectContacts(contacts, &mover, q, 1);
    EXPECT_TRUE(contacts.empty());  // no map section owns the level map yet
    map()->setOwner(&sectionOwner, false);
    scene->collectContacts(contacts, &mover, q, 2);
    EXPECT_TRUE(contacts.empty());  // moving bounds are no business of this
    scene->collectContacts(contacts, &mover, q, 1);
    ASSERT_EQ(contacts.size(), 1u);  // the crate's hull is not near
    EXPECT_EQ(contacts[0].bound, map()->bounds[0].get());
    EXPECT_NEAR(std::fabs(contacts[0].vector[0]), 1.0f, 1e-5);  // 16 to the door at 15
    EXPECT_NEAR(contacts[0].vector[1], 0.0f, 1e-5);
    // Through a link the hulls it found last are taken, whatever the box.
    mover.addMapLink(map(), true);
    contacts.clear();
    const int32_t nearCrate[6] = {1, 4, 4, 3, 6, 6};
    map()->collectContacts(contacts, &mover, nearCrate);
    EXPECT_TRUE(contacts.empty());
    // Without a link the hulls in the box are taken: the crate's.
    qx_ModelIsotheticBound unlinked(box, 0, 1, 1, 1);
    const float far[3] = {2, 5, 5};
    t.setPosition(far);
    unlinked.setTransform(&t, true, true);
    map()->collectContacts(contacts, &unlinked, nearCrate);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].bound, map()->bounds[1].get());
}

TEST_F(TracedRoom, RaysStopOnTheHitMeshesOfBoundsInTracedHulls) {
    qx_CollisionMap* object = new qx_CollisionMap;
    object->ref();
    CmFile f;
    CmBound part, hidden;
    const float partBox[6] = {16, 4, 4, 17, 6, 6}, hiddenBox[6] = {12, 4, 4, 13, 6, 6};
    std::copy(partBox, partBox + 6, part.box);
    std::copy(hiddenBox, hiddenBox + 6, hidden.box);
    f.first = {part};
    f.second = {hidden};
    GenericIORef* io = streamOf(f.bytes());
    ASSERT_TRUE(object->read(io, nullptr, false, nullptr, 0, nullptr));
    delete_GenericIO(io);
    qx_ModelBound* door = map()->bounds[0].get();
    door->hitMesh = object;  // the level map's bound holds the reference
    const float from[3] = {2, 5, 5}, to[3] = {19, 5, 5};
    RayCastResult r;
    EXPECT_FALSE(scene->castRay(r, from, to, 1, true, nullptr, nullptr, nullptr));
    EXPECT_EQ(r.bound, object->bounds[0].get());
    EXPECT_NEAR(r.hit.point[0], 16.0f, 1e-4);
    EXPECT_EQ(r.hit.hull, -1);
    EXPECT_EQ(r.material, 3 + 3);  // the minimum-x face's material
    // A filter that refuses the door, or the door switched off, lets it by.
    RayCastResult open;
    auto notDoor = [](qx_ModelBound* b, void* d) { return b != static_cast<qx_ModelBound*>(d); };
    EXPECT_TRUE(scene->castRay(open, from, to, 1, true, nullptr, notDoor, door));
    EXPECT_FLOAT_EQ(open.hit.point[0], 19.0f);
    door->flags |= NBodyObject::kLeaving;
    EXPECT_TRUE(scene->castRay(open, from, to, 1, true, nullptr, nullptr, nullptr));
    door->flags &= ~NBodyObject::kLeaving;
    // A ray that ends before the hull is not tested against it.
    const float shortEnd[3] = {9, 5, 5};
    EXPECT_TRUE(scene->castRay(open, from, shortEnd, 1, true, nullptr, nullptr, nullptr));
}

}  // namespace

// The World without drawing: construction depth, inserted meshes and
// lights, a level from the builder read into it (fixed lights, map objects
// with their lights, rooms, fog), damaged map-object lists refused, and
// the potentially-visible test.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/render/tests/log_capture.h"
#include "engine/scene/fog_params.h"
#include "engine/scene/light_data.h"
#include "engine/scene/map_objects.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/mesh_records.h"
#include "engine/scene/r_room.h"
#include "engine/scene/shared/light.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/tests/level_fixture.h"
#include "engine/scene/tests/mesh_fixture.h"
#include "tests/support/scene_camera.h"
#include "engine/scene/tests/world_level.h"
#include "engine/scene/world.h"

namespace {

// Levels and mesh packs written as short texts are built in memory and read, and the lists, rooms
// and lights that result are compared with the numbers in those texts. Tests of single meshes use
// LoadedMesh to fill the shared mesh table and then Instance to make an object from it, in that
// order, so that destruction runs the other way. Level tests use BuiltLevel instead, and the World
// itself puts the level's meshes into that table and takes them out again. The map-object reader
// is also fed raw bytes, with no World involved. Where the log matters, a LogCapture is created
// before the read and logText joins its lines for searching or for a failure message.
std::string logText() {
    std::string all;
    for (const std::string& l : LogCapture::lines()) all += l + "\n";
    return all;
}

// The bounds reach to 2 although the triangle ends at 1: they are stated in the modelinfo line,
// and the visibility test at the end counts on the 2.
const char* kBlock =
    "mesh\nsubmesh 0 0 0\nlist scalls\ncall\nv 0 0 0\nv 1 0 0\nv 1 1 0\nrun 0 1 2\n"
    "modelinfo bounds 0 0 0 2 2 2\n";

// A mesh of the mesh table for the scene to take, unloaded at the end.
struct LoadedMesh {
    // The members are initialised in the order they are declared, so pack is built before the body
    // loads from its archive. The name is kept as a bare pointer and used again in the destructor,
    // so it has to outlive this object, as a string literal does. A failed load is reported with
    // EXPECT because the ASSERT macros return, which a constructor does not allow.
    explicit LoadedMesh(const char* description, const char* n = "block") : pack(description), name(n) {
        EXPECT_TRUE(meshTable().loadPack(pack.archive(), name, nullptr));
    }
    ~LoadedMesh() { meshTable().unload(name); }
    BuiltPack pack;
    const char* name;
};

// Owns the mesh instance. If the name is not in the table the mesh may be null, so tests assert on
// it before use; deleting null does nothing. Declare it after the LoadedMesh, so that the instance
// is gone before its mesh is unloaded.
struct Instance {
    explicit Instance(const char* name) : mesh(meshTable().newInstance(name, 0, nullptr)) {}
    ~Instance() { delete mesh; }
    MeshInstance* mesh;
};

TEST(World, ConstructDepthIsBalancedAndGatesInserts) {
    LoadedMesh block(kBlock);
    Instance instance("block");
    ASSERT_NE(instance.mesh, nullptr);
    World world;
    EXPECT_FALSE(world.insertMesh(instance.mesh)) << "outside construction";

    // The complaint goes to standard output and not to the log, hence this capture. The depth runs
    // 1, 2, 1, 0 over the first four calls; the fifth finds it at 0, prints the message once and
    // leaves it there instead of going to -1.
    testing::internal::CaptureStdout();
    world.startConstruct();
    world.startConstruct();
    world.finishConstruct();
    world.finishConstruct();
    world.finishConstruct();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "World::finishConstruct: Error - no balanced StartConstruct.\n");
    EXPECT_EQ(world.constructDepth, 0);
    EXPECT_FALSE(world.insertMesh(instance.mesh));

    EXPECT_TRUE(world.startConstruct());
    // Set to 1 beforehand so that the 0 expected below can only come from the insertion.
    instance.mesh->frameFlags[1] = 1;
    EXPECT_TRUE(world.insertMesh(instance.mesh));
    EXPECT_EQ(instance.mesh->frameFlags[1], 0) << "an inserted mesh starts the frame unseen";
    EXPECT_FALSE(world.insertMesh(nullptr));
    // The World converts to the pointer type insertMesh takes, so the compiler lets this through
    // and the refusal has to happen at run time.
    EXPECT_FALSE(world.insertMesh(&world)) << "a scene is no mesh instance";
    // Only the one accepted insertion is listed; the null and the scene left no entry.
    ASSERT_EQ(world.insertedMeshes.size(), 1u);
    world.finishConstruct();
    // The reset empties the list but does not delete the mesh, which still belongs to instance.
    EXPECT_TRUE(world.resetDynamicScene());
    EXPECT_TRUE(world.insertedMeshes.empty());
}

TEST(World, AddedLightsGetOneRecordEach) {
    World world;
    Light light;
    EXPECT_EQ(world.addLight(nullptr), -1);
    EXPECT_EQ(world.addLight(&light), 0);
    LightAttachment* first = light.attachment;
    ASSERT_NE(first, nullptr);
    r_LightData* record = addedLightRecord(first);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, r_LightData::kAdded);
    EXPECT_EQ(record->light, &light);
    EXPECT_EQ(light.dynamic, 1);
    // The return value is the index in dynamicLights, so the same light takes places 0 and 1 while
    // both entries share one attachment and one record.
    EXPECT_EQ(world.addLight(&light), 1);
    EXPECT_EQ(light.attachment, first) << "the second add keeps the first record";
    EXPECT_EQ(world.dynamicLights.size(), 2u);
    world.resetLights();
    EXPECT_TRUE(world.dynamicLights.empty());
    light.releaseCallback();
    EXPECT_EQ(addedLightRecord(first), nullptr) << "dropping the attachment destroys the record";
}

TEST(World, ALevelFromTheBuilderReads) {
    BuiltLevel level(worldlevel::level());
    ASSERT_TRUE(level.ok());
    World world;
    LogCapture capture;
    ASSERT_TRUE(world.read(level.archive())) << logText();

    EXPECT_EQ(world.numSubMeshes(), 2);
    EXPECT_EQ(world.getSubMesh(2), nullptr);
    // This counts the static scene's own lights, lamp and corner. The fixedLights list is longer,
    // since it also holds one light for each placed crate.
    ASSERT_EQ(world.numFixedLights(), 2);
    EXPECT_STREQ(world.getFixedLight(0)->name, "lamp");
    EXPECT_EQ(world.getFixedLight(2), nullptr) << "the index equal to the count";
    EXPECT_EQ(world.getFixedLight(-1), nullptr);
    // The map objects' lights follow the static scene's, placed with them.
    ASSERT_EQ(world.fixedLights.size(), 4u);
    EXPECT_STREQ(world.fixedLights[2]->name, "glow");
    // The glow sits at x 0.5 inside the crate's pack and the crates stand at x 6 and 14, which
    // gives 6.5 and 14.5. The reverse transform has to carry the negated position.
    EXPECT_FLOAT_EQ(world.fixedLights[2]->position()[0], 6.5f);
    EXPECT_FLOAT_EQ(world.fixedLights[3]->position()[0], 14.5f);
    EXPECT_FLOAT_EQ(world.fixedLights[3]->reverse[9], -14.5f);

    ASSERT_EQ(world.numMapObjects(), 2);
    EXPECT_EQ(world.getMapObject(2), nullptr);
    MeshInstance* first = world.getMapObject(0);
    MeshInstance* second = world.getMapObject(1);
    EXPECT_TRUE(first->isEnabled(2)) << "the type casts shadows";
    EXPECT_FALSE(second->isEnabled(2)) << "the instance opts out";
    // The level comes from "lighting 2" in the pack's modelinfo line.
    EXPECT_EQ(first->getLightingLevel(), 2);
    EXPECT_EQ(first->getMovementClass(), 3);
    EXPECT_FLOAT_EQ(first->getSubMesh(0)->forward[9], 6.0f);
    EXPECT_FLOAT_EQ(second->getSubMesh(0)->forward[9], 14.0f) << "the record after three extra items";
    EXPECT_FLOAT_EQ(second->getSubMesh(0)->reverse[9], -14.0f);

    v_RoomGraph* graph = world.getRoomGraph();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->numRooms(), 2);
    // The graph stores base-class pointers and these casts are unchecked: they rely on the World
    // having filled its graph with r_Room objects.
    auto* hall = static_cast<r_Room*>(graph->rooms[0]);
    auto* side = static_cast<r_Room*>(graph->rooms[1]);
    EXPECT_EQ(hall->mapObjects, std::vector<MeshInstance*>{first});
    EXPECT_EQ(side->mapObjects, std::vector<MeshInstance*>{second});
    // Each light reaches the room it stands in and, through the portal,
    // the other one.
    EXPECT_EQ(hall->lights.size(), 4u);
    // Four is the lamp, the corner light and two glows. The portal lies at x = 10: the fixed
    // lights are 5 units from that plane with a reach of 20, and the glows, at 6.5 and 14.5, are
    // 3.5 and 4.5 from it with a reach of 8.
    EXPECT_EQ(side->lights.size(), 4u);

    ASSERT_TRUE(world.fog);
    EXPECT_FLOAT_EQ(world.fog->nearDistance, 10.0f);
    EXPECT_FLOAT_EQ(world.fog->farDistance, 90.0f);
    EXPECT_EQ(world.fog->green, 30);

    // A mesh from a pack inside the level is registered under its file name with a leading '#'. It
    // stays in the shared table until the fixed scene is reset.
    EXPECT_NE(meshTable().find("#crate.pak"), nullptr);
    // The pointers taken above (first, second, graph, hall, side) refer to what this call drops,
    // so nothing below uses them.
    world.resetFixedScene();
    EXPECT_EQ(world.numMapObjects(), 0);
    EXPECT_EQ(world.getRoomGraph(), nullptr);
    EXPECT_FALSE(world.fog);
    EXPECT_EQ(meshTable().find("#crate.pak"), nullptr) << "the map objects' mesh is unloaded";
}

// A light record placed at (x, 3, z) with that reach, in a stream.
std::unique_ptr<ArrayIO> lightRecordAt(const Light& from, float x, float z, float radius) {
    // Only x and z are replaced. The height is whatever the source light has, which is 3 for the
    // level's lamp. Position and reverse are changed together, because the reverse transform of an
    // unrotated light is its negated position.
    Light light(from);
    light.forward[9] = x, light.forward[11] = z;
    light.reverse[9] = -x, light.reverse[11] = -z;
    light.radius = radius;
    auto stream = std::make_unique<ArrayIO>();
    light.write(*stream);
    // Writing leaves the stream at its end, so it is rewound for whoever reads the record.
    stream->Seek(0, 0);
    return stream;
}

// Compares addresses and does not look into the light, so it can still be asked about a light that
// removeLight has already taken away.
bool lists(const r_Room& room, const Light* light) {
    return std::find(room.lights.begin(), room.lights.end(), light) != room.lights.end();
}

// A level tool lists the fixed lights (not the map objects'), moves one,
// inserts one and removes lights, each edit leaving the light in the rooms
// it reaches.
TEST(World, FixedLightsAreEditedThroughLightRecords) {
    BuiltLevel level(worldlevel::level());
    ASSERT_TRUE(level.ok());
    World world;
    LightEditRecord record;
    EXPECT_EQ(world.nextEditableLight(&record, -1), -1) << "no static scene";
    EXPECT_EQ(world.insertLight(&record), -1);
    EXPECT_FALSE(world.removeLight(0));
    ASSERT_TRUE(world.read(level.archive()));
    auto* hall = static_cast<r_Room*>(world.getRoomGraph()->rooms[0]);
    auto* side = static_cast<r_Room*>(world.getRoomGraph()->rooms[1]);

    ArrayIO written;
    record.stream = &written;
    // The second argument is the index to continue after, -1 to begin, and the result is the next
    // editable index or -1. Here -1 gives 0, 0 gives 1, and 1 gives -1, because entries 2 and 3
    // are the crates' glows. The light's record is written to the stream if there is one.
    ASSERT_EQ(world.nextEditableLight(&record, -1), 0);
    const int32_t lampId = record.id;
    EXPECT_EQ(record.id, world.lightRecord(world.fixedLights[0])->id);
    EXPECT_EQ(written.Size(), Light::kRecordSize);
    record.stream = nullptr;
    EXPECT_EQ(world.nextEditableLight(&record, 0), 1);
    EXPECT_EQ(world.nextEditableLight(&record, 1), -1) << "the crates' lights are the map objects'";
    EXPECT_EQ(world.nextEditableLight(nullptr, -1), -1);

    // The lamp moved into the side room with a short reach.
    Light* lamp = world.fixedLights[0];
    // The lamp must start out in both rooms, or its absence from the hall after the move would
    // prove nothing.
    ASSERT_TRUE(lists(*hall, lamp) && lists(*side, lamp));
    // At x 15 with a reach of 1 the lamp ends 4 units short of the portal at x = 10, so it can
    // light the side room only.
    auto moved = lightRecordAt(*lamp, 15, 5, 1);
    // The record only borrows the stream; moved owns it and has to live until the update is done.
    record = {lampId, 0, 0, moved.get()};
    ASSERT_TRUE(world.updateLight(&record));
    EXPECT_FLOAT_EQ(lamp->position()[0], 15);
    EXPECT_FALSE(lists(*hall, lamp));
    EXPECT_TRUE(lists(*side, lamp));
    record.id = 9999;
    EXPECT_FALSE(world.updateLight(&record)) << "an unknown id";

    // A new light in the hall: a new id, editable, in the hall only.
    auto inserted = lightRecordAt(*lamp, 5, 5, 1);
    // The id given here is not read as the light to change, although ids start at 0: insertLight
    // appends a light and returns an id of its own.
    record = {0, 0, 0, inserted.get()};
    const int32_t newId = world.insertLight(&record);
    EXPECT_GT(newId, world.lightRecord(world.fixedLights[3])->id);
    ASSERT_EQ(world.fixedLights.size(), 5u);
    Light* added = world.fixedLights[4];
    EXPECT_TRUE(lists(*hall, added));
    EXPECT_FALSE(lists(*side, added));
    // The new light went to the end of the list, so the search after index 1 passes over the glows
    // at 2 and 3 and stops at 4.
    EXPECT_EQ(world.nextEditableLight(&record, 1), 4);
    EXPECT_EQ(record.id, newId);

    EXPECT_TRUE(world.removeLight(newId));
    EXPECT_FALSE(world.removeLight(newId)) << "gone";
    EXPECT_FALSE(lists(*hall, added));
    EXPECT_TRUE(world.removeLight(lampId));
    EXPECT_FALSE(lists(*side, lamp));
    EXPECT_EQ(world.fixedLights.size(), 3u);
    // Removing the lamp moved the corner light from index 1 to index 0, but its id is unchanged.
    // Tools should therefore hold on to ids and not to indices.
    EXPECT_EQ(world.nextEditableLight(&record, -1), 0);
    EXPECT_EQ(record.id, lampId + 1) << "the corner light is the first editable one now";
}

TEST(World, FixedLightIdsFollowOneAnotherAndStartAgainWithTheNextLevel) {
    BuiltLevel level(worldlevel::level());
    ASSERT_TRUE(level.ok());
    World world;
    std::vector<int32_t> first;
    // The second round reads the same archive into the same World, so the ids would go on from 4
    // if the reset did not start them again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(world.read(level.archive()));
        std::vector<int32_t> ids;
        for (Light* light : world.fixedLights) {
            ASSERT_NE(light->attachment, nullptr);
            ids.push_back(world.lightRecord(light)->id);
        }
        // The static scene's lights, then the map objects': in id order.
        EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3}));
        EXPECT_EQ(world.lightRecord(world.fixedLights[2])->kind, r_LightData::kMapObject);
        EXPECT_EQ(world.lightRecord(world.fixedLights[0])->kind, r_LightData::kFixed);
        world.resetFixedScene();
    }
}

TEST(World, AnArchiveWithoutSceneEntriesReadsEmpty) {
    BuiltLevel level("light only at 1 1 1\n");
    ASSERT_TRUE(level.ok());
    World world;
    ASSERT_TRUE(world.read(level.archive()));
    EXPECT_EQ(world.numSubMeshes(), 0);
    EXPECT_EQ(world.numMapObjects(), 0);
    EXPECT_EQ(world.numFixedLights(), 1);
    // A level without rooms still gets a graph, an empty one; the pointer is null only when no
    // level is held, as after a reset.
    ASSERT_NE(world.getRoomGraph(), nullptr);
    EXPECT_EQ(world.getRoomGraph()->numRooms(), 0);
    EXPECT_FALSE(world.read("/nonexistent/level.lvl"));
}

TEST(World, MapObjectsInARoomBeyondTheGraphFailTheLevel) {
    // The two rooms of kRooms have the indices 0 and 1, so room 2 is the first one out of range.
    BuiltLevel level(worldlevel::kRooms + worldlevel::crate("Default") + "mapobject crate.pak inlevel\ninstance room 2\n");
    ASSERT_TRUE(level.ok());
    World world;
    LogCapture capture;
    EXPECT_FALSE(world.read(level.archive()));
    EXPECT_NE(logText().find("World: MAPOBJECTS.BIN places an object in room 2 of 2"), std::string::npos)
        << logText();
    // One bad placement undoes the whole read: the graph and the crate's mesh, which the level did
    // hold, are gone as well.
    EXPECT_EQ(world.numMapObjects(), 0);
    EXPECT_EQ(world.getRoomGraph(), nullptr);
    EXPECT_EQ(meshTable().find("#crate.pak"), nullptr);
}

// The bytes of a map-object list from the builder.
std::vector<uint8_t> mapObjectBytes(const std::string& description) {
    BuiltLevel level(description);
    std::vector<uint8_t> out;
    GenericIO* entry = level.archive().openEntry("MAPOBJECTS.BIN");
    EXPECT_NE(entry, nullptr);
    // ASSERT_NE cannot be used in a function that returns a value, so a missing entry is handled
    // by hand and gives an empty list.
    if (!entry) return out;
    readRest(*entry, out);
    level.archive().closeEntry(entry);
    return out;
}

// Writes the lowest byte first: 0x10000000 becomes 00 00 00 10. There is no bounds check, so four
// bytes must exist from the offset on.
void putU32At(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(MapObjects, ListsThatAskForMoreThanTheyHoldAreRefused) {
    const std::vector<uint8_t> good = mapObjectBytes("mapobject box\ninstance at 1 2 3 extra 2\ninstance room 4\n");
    MapObjectPlan plan;
    std::string error;
    ASSERT_TRUE(readMapObjectPlan(good, plan, error)) << error;
    ASSERT_EQ(plan.types.size(), 1u);
    EXPECT_EQ(plan.types[0].meshName, "box");
    ASSERT_EQ(plan.types[0].instances.size(), 2u);
    EXPECT_FLOAT_EQ(plan.types[0].instances[0].forward[11], 3.0f);
    EXPECT_EQ(plan.types[0].instances[1].room, 4);
    // The reader knows no room graph, so room 4 is accepted and only noted as the highest; the
    // World compares it with its rooms when it reads a level.
    EXPECT_EQ(plan.highestRoom, 4);

    // Tries each length short of the full list. The plan is reused and still holds the good list
    // on the first pass, so its being empty shows that a refusal clears old contents too.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const std::vector<uint8_t> prefix(good.begin(), good.begin() + std::ptrdiff_t(cut));
        EXPECT_FALSE(readMapObjectPlan(prefix, plan, error)) << "cut at " << cut;
        EXPECT_TRUE(plan.types.empty());
    }
    // Offsets: type count 0, header 4 (name length at 6), name 76, instance
    // count 79, first record 83 with its extra count at 203.
    struct Case {
        size_t at;
        uint32_t value;
        const char* reason;
    } cases[] = {
        {0, 0x10000000, "types in"},
        {79, 0xFFFFFFFF, "instances in the"},
        {203, 0x40000000, "extra items"},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so the reason found can only belong to that one value.
        std::vector<uint8_t> bad = good;
        putU32At(bad, c.at, c.value);
        EXPECT_FALSE(readMapObjectPlan(bad, plan, error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    std::vector<uint8_t> longName = good;
    // Both bytes of the name length are set, asking for 65535 characters, far more than the list
    // holds.
    longName[6] = longName[7] = 0xFF;
    EXPECT_FALSE(readMapObjectPlan(longName, plan, error));
    EXPECT_NE(error.find("name of type 0"), std::string::npos) << error;
}

TEST(World, PotentiallyVisibleMeansSharingVolumeWithTheRegion) {
    LoadedMesh block(kBlock);  // view bounds 0..2 on every axis
    Instance instance("block");
    ASSERT_NE(instance.mesh, nullptr);
    World world;
    const float at[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_FALSE(world.isPotentiallyVisible(instance.mesh, at)) << "no static scene";
    world.createEmptyScene();
    const float region[6] = {10, 10, 10, 20, 20, 20};
    // The region is set by hand because nothing is drawn here.
    std::memcpy(world.visibleRegion, region, sizeof region);
    struct Case {
        float x;
        bool visible;
    } cases[] = {{9, true}, {8, false}, {20, false}, {19.5f, true}, {30, false}};
    // The block is 2 units wide, so at x 9 it covers 9..11 and overlaps the region 10..20. At 8 it
    // covers 8..10 and at 20 it covers 20..22: these only touch a face, which does not count. On y
    // and z it always covers 12..14, inside the region, so x alone decides.
    for (const Case& c : cases) {
        const float t[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, c.x, 12, 12};
        EXPECT_EQ(world.isPotentiallyVisible(instance.mesh, t), c.visible) << "at x " << c.x;
    }
    EXPECT_FALSE(world.isPotentiallyVisible(nullptr, at));
}

}  // namespace

namespace {

TEST(RenderRooms, RectanglesOfTheRoomsACameraSees) {
    BuiltLevel level(worldlevel::level());
    ASSERT_TRUE(level.ok());
    World world;
    ASSERT_TRUE(world.read(level.archive()));
    // In the hall, looking along +x at the portal (z 4..6, y 0..4) 8 units
    // away; 64 x 64 window units at a view distance of 32.
    const float eye[3] = {2, 2, 5}, ahead[3] = {1, 0, 0};
    SceneCamera cam(eye, ahead);
    // The view is shared by the whole program and keeps this camera afterwards; a test that
    // depends on the view has to set its own.
    renderView.setCamera(cam.camera);
    v_RoomGraph& graph = *world.getRoomGraph();
    // Elements 9 to 11 of the transform hold the position, so this passes the eye point, followed
    // by the first of the view's cull planes.
    graph.visitFromCamera(renderView.cullForward + 9, &renderView.cullPlanes[0][0], nullptr, nullptr);
    ASSERT_EQ(graph.visibleRooms.size(), 2u);
    auto* hall = static_cast<r_Room*>(graph.visibleRooms[0]);
    auto* side = static_cast<r_Room*>(graph.visibleRooms[1]);
    EXPECT_EQ(hall->index, 0);
    EXPECT_EQ(hall->visibleOrder, 0);
    EXPECT_EQ(side->visibleOrder, 1);
    EXPECT_EQ(hall->screenRect, kUnboundedRect) << "the start room";
    // The portal at distance 8 spans z 4..6 (x = ±1 * 32/8 = ±4) and
    // y 0..4 (down from eye height 2: ±8).
    const ScreenRect r = side->screenRect;
    EXPECT_NEAR(r.x0, -4, 1);
    EXPECT_NEAR(r.x1, 4, 1);
    EXPECT_NEAR(r.y0, -8, 1);
    EXPECT_NEAR(r.y1, 8, 1);
    // Clearing takes back the marks of the visit but keeps the rooms, so side can still be read.
    // Its rectangle becomes empty and its order -1, the state of a room not seen.
    graph.clearVisits();
    EXPECT_EQ(side->screenRect, kEmptyRect);
    EXPECT_EQ(side->visibleOrder, -1);
    EXPECT_EQ(side->mark, r_Room::kUnmarked);
}

}  // namespace

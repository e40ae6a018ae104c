/*
 * Builds small levels from a text description, reads their rooms into a room graph and checks what
 * the graph answers. Most tests share one fixture of three connected rooms and a movable lift,
 * whose geometries and trees must be in place before the graph is read. On it they check point
 * lookup, ray casts through portals, the relinking of the lift after a move, and the camera, light
 * and box traversals with the view cones they leave in the rooms. The remaining tests read levels
 * of their own: odd submesh numbers, truncated data, a very dense graph and a file on disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/scene/geometry.h"
#include "engine/scene/oriented_box.h"
#include "engine/scene/room.h"
#include "engine/scene/room_graph.h"
#include "engine/scene/tests/level_fixture.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/geometry.h"

namespace {

// A room tree: six walls around [lo, hi] with solid outside, and `inner`
// below the last wall (node lines numbered from 6; without them hull 0
// fills the room). With `solidInside` the
// walls face out instead and the box itself is one solid hull.
std::string boxTree(int number, const float* lo, const float* hi, const std::string& inner,
                    bool solidInside = false) {
    // Writes two planes per axis, low side first. For the hall, x gives "x - 0" and "-x + 10",
    // both positive inside, so the front side leads inward. With solidInside the signs flip and
    // the back side leads inward. Each node passes its inward side on to the next, so a point
    // reaches the end of the chain only if it is inside all six walls.
    std::string s = "bsp " + std::to_string(number) + "\n";
    const float sign = solidInside ? -1.0f : 1.0f;
    for (int a = 0; a < 3; ++a) {
        float n[3] = {0, 0, 0};
        n[a] = sign;
        s += "plane " + std::to_string(n[0]) + " " + std::to_string(n[1]) + " " + std::to_string(n[2]) + " " +
             std::to_string(-sign * lo[a]) + "\n";
        n[a] = -sign;
        s += "plane " + std::to_string(n[0]) + " " + std::to_string(n[1]) + " " + std::to_string(n[2]) + " " +
             std::to_string(sign * hi[a]) + "\n";
    }
    const char* inward = solidInside ? "back" : "front";
    for (int i = 0; i < 6; ++i) {
        s += "node " + std::to_string(i) + " plane " + std::to_string(i) + " " + inward;
        // The last wall leads to node 6 only if the inner text defines one; planes in that text
        // likewise count on from 6.
        const bool innerNodes = inner.find("node 6") != std::string::npos;
        s += i < 5 ? " node " + std::to_string(i + 1) + "\n" : (innerNodes ? " node 6\n" : " hull 0\n");
    }
    return s + inner + "end\n";
}

// The hall's box, and also the vault's in its own space; the vault's geometry moves it to x = 20
// to 30.
const float kLo[3] = {0, 0, 0}, kHi[3] = {10, 4, 10};
const float kLiftLo[3] = {-1, -1, -1}, kLiftHi[3] = {1, 1, 1};

std::string threeRooms() {
    // Portal corners are wound so that the normal points out of the room that owns the portal: the
    // door at x = 10 faces +x in the hall's list and -x in the corridor's. Keep that order when
    // editing the text.
    const float corridorLo[3] = {10, 0, 0}, corridorHi[3] = {20, 4, 10};
    std::string s = R"(
room hall submesh 0 box 0 0 0 10 4 10
portal 1 : 10 0 4  10 4 4  10 4 6  10 0 6
room corridor submesh 1 box 10 0 0 20 4 10
portal 0 : 10 0 6  10 4 6  10 4 4  10 0 4
portal 2 : 20 0 4  20 4 4  20 4 6  20 0 6
portal 2 : 20 0 6  20 4 6  20 4 8  20 0 8
room vault submesh 2 box 0 0 0 10 4 10
portal 1 : 0 0 6  0 4 6  0 4 4  0 0 4
portal -1 kind 3 : 2 4 9  8 4 9  8 4 4  2 4 4
room lift submesh 3 flags 3 box -1 -1 -1 1 1 1
)";
    // The hall has a slab of blocking class 1 at 2 < x < 3; the corridor
    // two traced halves; the vault is traced throughout.
    s += boxTree(0, kLo, kHi,
                 "plane 1 0 0 -3\nplane -1 0 0 2\nnode 6 plane 6 front hull 0 back node 7\n"
                 "node 7 plane 7 front hull 1 back hull 2\nhull 2 flags 1\n");
    // Splits the corridor at x = 15: hull 1 lies beyond it, hull 0 before it.
    s += boxTree(1, corridorLo, corridorHi,
                 "plane 1 0 0 -15\nnode 6 plane 6 front hull 1 back hull 0\nhull 0 flags 8\nhull 1 flags 8\n");
    s += boxTree(2, kLo, kHi, "", false);
    // rfind must run before the lift's tree is appended, since it finds the last "end" line, which
    // at this point is the vault's.
    s.insert(s.rfind("end\n"), "hull 0 flags 8\n");
    s += boxTree(3, kLiftLo, kLiftHi, "hull 0 flags 4\n", true);
    return s;
}

// The hall and corridor are described in world coordinates, the vault is shifted by 20 and the
// lift starts far from everything.
float kTranslations[4][3] = {{0, 0, 0}, {0, 0, 0}, {20, 0, 0}, {50, 50, 50}};

// The level with its geometries and trees, read into a graph.
class ThreeRooms : public ::testing::Test {
protected:
    // Trees and transforms are set before the read because reading decides from the transform
    // whether a room counts as untransformed. The rooms then refer to these geometries, so the
    // fixture has to keep them alive as long as the graph.
    void SetUp() override {
        level = std::make_unique<BuiltLevel>(threeRooms());
        ASSERT_TRUE(level->ok());
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(level->readTree(i, trees[i]));
            geometries[i].tree = &trees[i];
            place(i, kTranslations[i]);
            handles[i] = geometries[i].handle();
        }
        graph = new_v_RoomGraph();
        ASSERT_TRUE(v_RoomGraph_readRoomGraph_pMultiFile(graph, level->handle(), handles, 4));
        g = v_RoomGraph::fromHandle(graph);
    }
    // Frees through the handle only; g is another view of the same object. This also runs when
    // SetUp stops early, with graph still null, which the delete function accepts.
    void TearDown() override { delete_v_RoomGraph(graph); }

    // Without rotation the reverse transform is the negated translation. This moves the geometry
    // only; the graph's links follow at the next updateDynamicRooms.
    void place(int i, const float* t) {
        const float fwd[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, t[0], t[1], t[2]};
        const float rev[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -t[0], -t[1], -t[2]};
        geometries[i].SetTransform(fwd, rev);
    }

    v_Room* room(int i) { return g->rooms[size_t(i)]; }

    std::unique_ptr<BuiltLevel> level;
    BSP_Tree trees[4];
    Geometry geometries[4];
    GeometryRef* handles[4];
    v_RoomGraphRef* graph = nullptr;
    v_RoomGraph* g = nullptr;
};

TEST_F(ThreeRooms, ReadsRoomsPortalsAndLookups) {
    ASSERT_EQ(v_RoomGraph_numRooms(graph), 4);
    EXPECT_FALSE(v_RoomGraph_empty(graph));
    EXPECT_EQ(room(0)->name, "hall");
    EXPECT_EQ(room(2)->portals.size(), 2u);
    EXPECT_TRUE(room(0)->untransformed);
    EXPECT_TRUE(room(1)->untransformed);
    EXPECT_FALSE(room(2)->untransformed);
    EXPECT_EQ(g->locatableRooms.size(), 3u);
    ASSERT_EQ(g->dynamicRooms.size(), 1u);
    EXPECT_EQ(room(2)->portals.back().target, nullptr) << "the sky opening names no room";
    EXPECT_FLOAT_EQ(room(0)->portals.front().plane[0], 1.0f);
    // The plane comes from the corner order: the edges (0, 4, 0) and (0, 0, 2) give +x, and x - 10
    // = 0 on the door.
    EXPECT_FLOAT_EQ(room(0)->portals.front().plane[3], -10.0f);

    struct Case {
        float p[3];
        int room;
    } cases[] = {
        {{5, 2, 5}, 0}, {{15, 2, 5}, 1}, {{25, 2, 5}, 2}, {{10, 2, 5}, 0},  // on both boxes: the first room
        {{9.5f, 2, 5}, 0}, {{5, -1, 5}, -1}, {{35, 2, 5}, -1}, {{50, 50, 50}, -1},  // the lift is not locatable
    };
    // The lookup uses world positions: x = 25 is 5 in the vault's own space, while x = 35 is 15
    // there and beyond its box.
    for (const Case& c : cases) {
        v_RoomRef* r = v_RoomGraph_getRoom_apoint3(graph, c.p);
        EXPECT_EQ(r, c.room < 0 ? nullptr : room(c.room)->handle()) << c.p[0] << "," << c.p[1];
    }
    EXPECT_EQ(v_RoomGraph_getSubMeshRoom(graph, 2), room(2)->handle());
    // Unknown submesh numbers and, below, an index past the last room give null instead of
    // failing.
    EXPECT_EQ(v_RoomGraph_getSubMeshRoom(graph, 7), nullptr);
    EXPECT_EQ(v_RoomGraph_getRoom(graph, 3), room(3)->handle());
    EXPECT_EQ(v_RoomGraph_getRoom(graph, 4), nullptr);

    v_RoomRef* vault = room(2)->handle();
    EXPECT_EQ(v_Room_submeshIndex(vault), 2);
    EXPECT_EQ(v_Room_getBSP(vault), trees[2].handle());
    EXPECT_EQ(v_Room_GetFwdTransform(vault)[9], 20.0f);
    EXPECT_EQ(v_Room_GetRevTransform(vault)[9], -20.0f);
    const float local[3] = {5, 2, 5}, world[3] = {25, 2, 5};
    EXPECT_TRUE(v_Room_containsLocal(vault, local));
    EXPECT_TRUE(v_Room_containsWorld(vault, world));
    // The local point taken as a world position is x = 5 - 20 = -15 in the vault, so mixing up the
    // two spaces shows here.
    EXPECT_FALSE(v_Room_containsWorld(vault, local));
    float bounds[6];
    v_Room_getBoundsWorld(vault, bounds);
    EXPECT_EQ(bounds[0], 20.0f);
    EXPECT_EQ(bounds[3], 30.0f);
    const float onFace[3] = {10, 4, 10};
    EXPECT_TRUE(v_Room_containsLocal(vault, onFace)) << "a point on the box's face is inside";
}

TEST_F(ThreeRooms, RaysThroughPortalsAndWalls) {
    RayCastHit hit{};
    // Through the door and on: clear, ending at `to`.
    const float a[3] = {5, 2, 5}, b[3] = {15, 2, 5};
    // True means the way is clear. The door covers z from 4 to 6, so the ray at z = 5 passes and
    // the later one at z = 2 meets the wall.
    EXPECT_TRUE(v_RoomGraph_castRay(graph, &hit, a, b, 0));
    EXPECT_EQ(hit.fraction, 1.0f);
    EXPECT_EQ(hit.point[0], 15.0f);

    // Beside the door: blocked by the hall's wall.
    const float c[3] = {5, 2, 2}, d[3] = {15, 2, 2};
    EXPECT_FALSE(v_RoomGraph_castRay(graph, &hit, c, d, 0));
    EXPECT_EQ(hit.room, 0);
    EXPECT_EQ(hit.submesh, 0);
    EXPECT_FLOAT_EQ(hit.point[0], 10.0f);
    EXPECT_FLOAT_EQ(hit.normal[0], -1.0f);

    // Into the transformed vault and against its far wall, in world space.
    const float e[3] = {5, 2, 5}, f[3] = {35, 2, 5};
    EXPECT_FALSE(v_RoomGraph_castRay(graph, &hit, e, f, 0));
    EXPECT_EQ(hit.room, 2);
    EXPECT_EQ(hit.submesh, 2);
    EXPECT_FLOAT_EQ(hit.point[0], 30.0f);
    EXPECT_FLOAT_EQ(hit.normal[0], -1.0f);
    // Normal and d form the plane dot(normal, p) + d = 0: here -1 * 30 + 30 = 0, in world space
    // although the vault's tree was cast in its own.
    EXPECT_FLOAT_EQ(hit.d, 30.0f);
    // The traces of the corridor's halves and the vault, sorted along +x,
    // in world space with their rooms.
    ASSERT_EQ(hit.traceCount, 3);
    EXPECT_EQ(hit.traces[0].room, 1);
    EXPECT_EQ(hit.traces[0].hull, 0);
    // A trace begins 0.1 past the door at x = 10; the vault's begins the same way at 20.1.
    EXPECT_NEAR(hit.traces[0].start[0], 10.1f, 1e-4);
    EXPECT_EQ(hit.traces[1].hull, 1);
    EXPECT_EQ(hit.traces[2].room, 2);
    EXPECT_NEAR(hit.traces[2].start[0], 20.1f, 1e-4);
    EXPECT_NEAR(hit.traces[2].end[0], 30.0f, 1e-4);

    // Back the other way: descending.
    const float g1[3] = {25, 2, 5}, g2[3] = {-5, 2, 5};
    EXPECT_FALSE(v_RoomGraph_castRay(graph, &hit, g1, g2, 0));
    EXPECT_EQ(hit.room, 0);
    EXPECT_FLOAT_EQ(hit.point[0], 0.0f) << "through the slab, whose class is not in the mask";
    EXPECT_FLOAT_EQ(hit.normal[0], 1.0f);
    ASSERT_GE(hit.traceCount, 3);
    for (int i = 1; i < hit.traceCount; ++i) EXPECT_GE(hit.traces[i - 1].start[0], hit.traces[i].start[0]);

    // The slab blocks class 1 only.
    const float h1[3] = {5, 2, 5}, h2[3] = {1, 2, 5};
    EXPECT_FALSE(v_RoomGraph_castRay(graph, &hit, h1, h2, 1));
    EXPECT_EQ(hit.hull, 2);
    EXPECT_EQ(hit.room, 0);
    // The ray runs towards -x, so it meets the slab on its face at x = 3. With mask 2 the same ray
    // passes straight through.
    EXPECT_FLOAT_EQ(hit.point[0], 3.0f);
    EXPECT_TRUE(v_RoomGraph_castRay(graph, &hit, h1, h2, 2));

    // Ending 0.05 beyond a wall counts as clear.
    const float i1[3] = {5, 2, 2}, i2[3] = {10.05f, 2, 2};
    EXPECT_TRUE(v_RoomGraph_castRay(graph, &hit, i1, i2, 0));
    // The reported point is the requested end, not one pulled back to the wall at x = 10.
    EXPECT_EQ(hit.point[0], 10.05f);

    // From outside every room: blocked at the start, pointing back.
    const float j1[3] = {5, -3, 5}, j2[3] = {5, 1, 5};
    EXPECT_FALSE(v_RoomGraph_castRay(graph, &hit, j1, j2, 0));
    EXPECT_EQ(hit.room, -1);
    EXPECT_EQ(hit.normal[1], -1.0f);
    // With no room to supply a wall, the ray's reversed direction serves as the normal, and -1 *
    // -3 - 3 = 0 puts the plane through the start point.
    EXPECT_EQ(hit.d, -3.0f);
    EXPECT_EQ(hit.point[1], -3.0f);

    // A ray of no length inside a room is clear; one inside the slab is not.
    EXPECT_TRUE(v_RoomGraph_castRay(graph, &hit, a, a, 1));
    // With no direction to follow, the answer depends only on the hull that holds the point, here
    // the slab between x = 2 and 3.
    const float slab[3] = {2.5f, 2, 5};
    EXPECT_FALSE(v_RoomGraph_castRay(graph, &hit, slab, slab, 1));
    EXPECT_EQ(hit.hull, 2);
}

TEST_F(ThreeRooms, MovingRoomsLinkAndUnlink) {
    // Counts the portals of one kind: a return portal leads from the lift to a room it touches, an
    // attached one from that room to the lift.
    auto countKind = [](const v_Room* r, uint8_t kind) {
        int n = 0;
        for (const RoomPortal& p : r->portals) n += p.kind == kind;
        return n;
    };
    // The lift reaches 1 unit each way, so it spans x from 8.5 to 10.5 and touches both the hall
    // and the corridor, which meet at x = 10.
    const float atDoor[3] = {9.5f, 2, 5};
    place(3, atDoor);
    v_RoomGraph_updateDynamicRooms(graph);
    EXPECT_EQ(countKind(room(3), RoomPortal::kReturn), 2);
    EXPECT_EQ(countKind(room(0), RoomPortal::kAttached), 1);
    EXPECT_EQ(countKind(room(1), RoomPortal::kAttached), 1);
    EXPECT_EQ(room(0)->portals.front().kind, RoomPortal::kAttached) << "links go to the front";

    // The lift blocks a ray in the hall, and wins over the farther wall.
    RayCastHit hit{};
    const float a[3] = {5, 2, 5}, b[3] = {15, 2, 5};
    EXPECT_FALSE(v_RoomGraph_castRay(graph, &hit, a, b, 0));
    EXPECT_EQ(hit.room, 3);
    EXPECT_EQ(hit.submesh, 3);
    // The lift's near face is at 9.5 - 1 = 8.5, before the door at 10.
    EXPECT_FLOAT_EQ(hit.point[0], 8.5f);

    const float inHall[3] = {5, 2, 5};
    place(3, inHall);
    // The update has to drop the corridor's link as well as keep the hall's: at x = 4 to 6 the
    // lift touches the hall alone.
    v_RoomGraph_updateDynamicRooms(graph);
    EXPECT_EQ(countKind(room(3), RoomPortal::kReturn), 1);
    EXPECT_EQ(countKind(room(1), RoomPortal::kAttached), 0);

    const float away[3] = {50, 50, 50};
    place(3, away);
    v_RoomGraph_updateDynamicRooms(graph);
    EXPECT_EQ(countKind(room(3), RoomPortal::kReturn), 0);
    EXPECT_EQ(countKind(room(0), RoomPortal::kAttached), 0);
    EXPECT_TRUE(v_RoomGraph_castRay(graph, &hit, a, b, 0));
    EXPECT_EQ(room(0)->portals.size(), 1u) << "the file's portals stay";
}

// What a traversal reported: a room name for each entry, repeats included, and each sky polygon. A
// room named by refuse is turned away.
struct Seen {
    std::vector<std::string> rooms;
    std::vector<std::vector<float>> skies;
    const char* refuse = nullptr;
};

// Visitor callback; user must point to a Seen. A null room announces a sky polygon of count
// points, copied as 3 * count floats. Returning false keeps the traversal out of that room.
bool record(void* user, v_Room* room, const float*, int32_t, const float* polygon, int32_t count) {
    Seen& seen = *static_cast<Seen*>(user);
    if (!room) {
        seen.skies.emplace_back(polygon, polygon + 3 * count);
        return true;
    }
    if (seen.refuse && room->name == seen.refuse) return false;
    seen.rooms.push_back(room->name);
    return true;
}

// A 90-degree view along +x from the eye; the near plane gets moved to the
// eye by the traversal.
std::vector<float> frustum(const float* eye) {
    // Positive is outside. The first four planes are moved through the eye by the loop, while the
    // far plane stays at x = 100 in the world. The near value of 123 would put everything with x
    // below 123 outside, so a traversal that used it as given would see nothing.
    const float s = std::sqrt(0.5f);
    std::vector<float> p = {-s, 0, s, 0, -s, 0, -s, 0, -s, s, 0, 0, -s, -s, 0, 0, -1, 0, 0, 123, 1, 0, 0, -100};
    for (int i = 0; i < 4; ++i) p[4 * i + 3] = -(p[4 * i] * eye[0] + p[4 * i + 1] * eye[1] + p[4 * i + 2] * eye[2]);
    return p;
}

std::vector<std::string> names(const std::vector<v_Room*>& rooms) {
    std::vector<std::string> out;
    for (const v_Room* r : rooms) out.push_back(r->name);
    return out;
}

TEST_F(ThreeRooms, CameraTraversal) {
    const float atDoor[3] = {9.5f, 2, 5};
    place(3, atDoor);
    v_RoomGraph_updateDynamicRooms(graph);
    const float eye[3] = {5, 2, 5};
    const std::vector<float> view = frustum(eye);
    Seen seen;
    // visibleRooms lists each room once in the order first reached, while the callback runs for
    // each entry, so seen.rooms also shows how many paths led to a room.
    g->visitFromCamera(eye, view.data(), record, &seen);
    EXPECT_EQ(names(g->visibleRooms), (std::vector<std::string>{"hall", "lift", "corridor", "vault"}));
    EXPECT_EQ(seen.rooms, (std::vector<std::string>{"hall", "lift", "corridor", "lift", "vault", "vault"}))
        << "the lift is seen from both rooms, the vault through both doors";
    EXPECT_EQ(g->currentRoom, room(0));
    EXPECT_EQ(room(0)->depth, 0);
    // Reached from the hall at depth 1 and again through the corridor at depth 2.
    EXPECT_EQ(room(3)->depth, 2) << "the deeper path";
    EXPECT_EQ(room(3)->viewCones.size(), 2u) << "entered from the start frame with the camera's view, then through the door";
    EXPECT_EQ(room(1)->depth, 1);
    EXPECT_EQ(room(2)->depth, 2);
    EXPECT_EQ(room(2)->viewCones.size(), 2u) << "one cone per path";
    ASSERT_EQ(room(1)->viewCones.size(), 1u);
    EXPECT_EQ(room(1)->viewCones[0].size(), 5u * 4) << "four edges of the door and the door's plane";

    // What the corridor's cone lets through.
    const float seenBox[6] = {14, 1, 4.5f, 14.5f, 1.5f, 5.5f};
    // From the eye at x = 5 the door is 5 away and 1 to each side, so at x = 14.5, 9.5 away, the
    // cone spans z from 3.1 to 6.9. This box ends at z = 1.
    const float hiddenBox[6] = {14, 1, 0.5f, 14.5f, 1.5f, 1};
    EXPECT_FALSE(room(1)->isOutsideViewCones(OrientedBox::fromBounds(seenBox)));
    EXPECT_TRUE(room(1)->isOutsideViewCones(OrientedBox::fromBounds(hiddenBox)));

    // The sky over the vault, once per path, relative to the eye.
    ASSERT_EQ(seen.skies.size(), 2u);
    for (const std::vector<float>& sky : seen.skies) {
        ASSERT_GE(sky.size(), 9u);
        for (size_t i = 0; i < sky.size(); i += 3) {
            EXPECT_NEAR(sky[i + 1], 2.0f, 1e-5);
            // The opening covers world x from 22 to 28 at y = 4; less the eye at (5, 2, 5) that is
            // 17 to 23 at height 2. Clipping may shrink the polygon but never move it outside.
            EXPECT_GE(sky[i], 17.0f - 1e-4);
            EXPECT_LE(sky[i], 23.0f + 1e-4);
        }
    }
    for (v_Room* r : g->rooms) {
        // Rooms and portals are marked active only while the walk is inside them; a mark left
        // behind would show here.
        EXPECT_EQ(r->activeCount, 0);
        for (const RoomPortal& p : r->portals) EXPECT_EQ(p.active, 0);
    }

    // Boxes against the rooms reached.
    std::vector<v_Room*> touching;
    const float straddling[6] = {9, 1, 4.5f, 11, 2, 5.5f};
    g->collectRoomsTouchingBox(touching, OrientedBox::fromBounds(straddling));
    EXPECT_EQ(names(touching), (std::vector<std::string>{"hall", "lift", "corridor"}));
    const float inVault[6] = {24, 1, 4, 25, 2, 5};
    // The list is replaced, not extended: the three rooms of the previous call are gone.
    g->collectRoomsTouchingBox(touching, OrientedBox::fromBounds(inVault));
    EXPECT_EQ(names(touching), (std::vector<std::string>{"vault"}));

    // A refused room keeps it and what lies behind it out.
    Seen refusing;
    refusing.refuse = "corridor";
    // The visit starts afresh, so the vault's depth falls back to -1, the value of a room not
    // reached, and the lift is found from the hall alone.
    g->visitFromCamera(eye, view.data(), record, &refusing);
    EXPECT_EQ(names(g->visibleRooms), (std::vector<std::string>{"hall", "lift"}));
    EXPECT_TRUE(refusing.skies.empty());
    EXPECT_EQ(room(2)->depth, -1);

    // An eye outside every room starts where the camera was last.
    const float outside[3] = {5, -10, 5};
    const std::vector<float> outsideView = frustum(outside);
    // The callback and its data may be null; every room is then let in.
    g->visitFromCamera(outside, outsideView.data(), nullptr, nullptr);
    EXPECT_EQ(g->currentRoom, room(0));
}

TEST_F(ThreeRooms, AMovingRoomInTheCameraRoomSeesWhatTheCameraSees) {
    // The lift stands in the hall alone, up and ahead of the eye: its cone is
    // the camera's view in the lift's own space, not empty.
    const float ahead[3] = {6, 2, 7};
    place(3, ahead);
    v_RoomGraph_updateDynamicRooms(graph);
    const float eye[3] = {3, 2, 5};
    const std::vector<float> view = frustum(eye);
    g->visitFromCamera(eye, view.data(), nullptr, nullptr);
    EXPECT_EQ(names(g->visibleRooms), (std::vector<std::string>{"hall", "lift", "corridor", "vault"}));
    ASSERT_EQ(room(3)->viewCones.size(), 1u);
    // The boxes are in the lift's own space, as its cone is. The view reaches as far to each side
    // as it does ahead: this box is 3.5 to 4 ahead of the eye and 1 to 1.5 aside, so inside, while
    // the next is at most 2.2 ahead and at least 2.8 aside.
    const float low[6] = {0.5f, -0.5f, -1, 1, 0.5f, -0.5f};    // world x 6.5..7, z 6..6.5
    const float high[6] = {-1, -0.5f, 0.8f, -0.8f, 0.5f, 1};   // above the view's top
    EXPECT_FALSE(room(3)->isOutsideViewCones(OrientedBox::fromBounds(low)));
    EXPECT_TRUE(room(3)->isOutsideViewCones(OrientedBox::fromBounds(high)));
}

TEST_F(ThreeRooms, FirstCameraFrameOutsideStartsInTheFirstRoom) {
    const float outside[3] = {100, 100, 100};
    const std::vector<float> view = frustum(outside);
    // No earlier frame has set a current room, so the first one in the file stands in.
    g->visitFromCamera(outside, view.data(), nullptr, nullptr);
    EXPECT_EQ(g->currentRoom, room(0));
    ASSERT_FALSE(g->visibleRooms.empty());
    EXPECT_EQ(g->visibleRooms[0], room(0));
}

TEST_F(ThreeRooms, LightAndBoxTraversals) {
    const float atDoor[3] = {9.5f, 2, 5};
    place(3, atDoor);
    v_RoomGraph_updateDynamicRooms(graph);

    // A light volume from inside the lift leaves it through its return
    // portals; entering the lift again from the hall it stays inside.
    g->clearVisits();
    Seen seen;
    // The start room is passed in because looking up the position would give the hall: the lift is
    // not locatable.
    g->visitLightVolume(atDoor, 3.0f, nullptr, 0, record, &seen, room(3));
    EXPECT_EQ(names(g->reachedRooms), (std::vector<std::string>{"lift", "corridor", "hall"}));
    EXPECT_TRUE(g->visibleRooms.empty()) << "light volumes fill the reached list only";
    int liftEntries = 0;
    for (const std::string& n : seen.rooms) liftEntries += n == "lift";
    EXPECT_GE(liftEntries, 2);
    EXPECT_TRUE(seen.skies.empty());

    // A light in the hall whose bounds stop short of the door.
    const float light[3] = {3, 2, 5};
    // Ends at x = 5, well before the door at 10, so the light cannot leave the hall.
    const float cube[6] = {1, 1, 3, 5, 3, 7};
    float bounds[24];
    const float planes[24] = {-1, 0, 0, cube[0], 1, 0, 0, -cube[3], 0, -1, 0, cube[1],
                              0,  1, 0, -cube[4], 0, 0, -1, cube[2], 0, 0, 1, -cube[5]};
    std::copy(planes, planes + 24, bounds);
    g->visitFromLight(light, bounds, nullptr, nullptr);
    EXPECT_EQ(names(g->visibleRooms), (std::vector<std::string>{"hall"}));
    // Queries add to what was reached without clearing it.
    const float far[3] = {15, 2, 5};
    // Six planes around the corridor's box, x from 10 to 20, with y widened to -1 and 5.
    const float wide[24] = {-1, 0, 0, 10, 1, 0, 0, -20, 0, -1, 0, -1, 0, 1, 0, -5, 0, 0, -1, 0, 0, 0, 1, -10};
    g->queryFromLight(far, wide, nullptr, nullptr, nullptr);
    EXPECT_EQ(names(g->reachedRooms), (std::vector<std::string>{"hall", "corridor", "lift"}));
    EXPECT_EQ(names(g->visibleRooms), (std::vector<std::string>{"hall"}));

    // Boxes by start index and by centre.
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    // The box is given in the lift's space and placed by its transforms, so its centre is at x =
    // 9.5. Starting in the corridor, the walk goes on to the lift only. An index past the last
    // room visits nothing and still clears the earlier result.
    const int32_t start = 1, bad = 9;
    g->visitBox(box, geometries[3].forward, geometries[3].reverse, &start, nullptr, nullptr, nullptr);
    EXPECT_EQ(names(g->visibleRooms), (std::vector<std::string>{"corridor", "lift"}))
        << "the hall's door faces away from the box's centre";
    g->visitBox(box, geometries[3].forward, geometries[3].reverse, &bad, nullptr, nullptr, nullptr);
    EXPECT_TRUE(g->visibleRooms.empty());
}

TEST(RoomGraph, SubmeshWrapAndTransformTolerance) {
    BuiltLevel level(R"(
room last submesh -1 box 0 0 0 1 1 1
room first submesh 3 box 0 0 0 1 1 1
room near submesh 1 box 0 0 0 1 1 1
room turned submesh 2 box 0 0 0 1 1 1
room lost submesh 7 box 0 0 0 1 1 1
room abcdefghijklmnopqrstuvwxyz012345 submesh 0 box 0 0 0 1 1 1
room door submesh 1 flags 3 box 0 0 0 1 1 1
)");
    Geometry geo[3];
    // The offset of 0.0005 still counts as no transform, while 0.002 in the next matrix does not.
    const float fwd1[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.0005f, 0, 0};
    const float fwd2[12] = {1, 0.002f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    geo[1].SetTransform(fwd1, fwd1);
    geo[2].SetTransform(fwd2, fwd2);
    Geometry* list[3] = {&geo[0], &geo[1], &geo[2]};
    v_RoomGraph g;
    ASSERT_TRUE(g.readRoomGraph(level.archive(), list, 3));
    // A submesh number outside the list wraps by its length once: -1 + 3 = 2 and 3 - 3 = 0. For
    // room 4, 7 - 3 = 4 is still outside, so it gets no geometry.
    EXPECT_EQ(g.rooms[0]->geometry, &geo[2]);
    EXPECT_EQ(g.rooms[1]->geometry, &geo[0]);
    EXPECT_TRUE(g.rooms[2]->untransformed);
    EXPECT_FALSE(g.rooms[3]->untransformed);
    EXPECT_EQ(g.rooms[4]->geometry, nullptr);
    const float p[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_FALSE(g.rooms[4]->containsWorld(p)) << "a room without geometry holds nothing";
    RayCastHit hit{};
    // False means blocked: a room without geometry lets no ray through.
    EXPECT_FALSE(g.rooms[4]->castRay(hit, p, p, 0));
    EXPECT_EQ(g.rooms[5]->name.size(), 32u) << "a name filling its field is read within it";
    EXPECT_FALSE(g.rooms[6]->untransformed) << "a movable room placed as the first one still moves";
    EXPECT_EQ(g.findSubMeshRoom(3), g.rooms[1]) << "matched as stored";
    // Room 1 uses the same geometry after wrapping but is stored under 3, so only room 5 answers
    // to 0.
    EXPECT_EQ(g.findSubMeshRoom(0), g.rooms[5]);
    // Refusing must also leave the rooms of the first read untouched.
    EXPECT_FALSE(g.readRoomGraph(level.archive(), list, 3)) << "a second read is refused";
    EXPECT_EQ(g.numRooms(), 7);
}

TEST(RoomGraph, EmptyAndDamagedFiles) {
    BuiltLevel empty("bsp 0\nend\n");
    v_RoomGraph none;
    EXPECT_FALSE(none.readRoomGraph(empty.archive(), nullptr, 0)) << "no ROOMS.BIN";

    // A ROOMS.BIN with no rooms: an empty graph that answers everything.
    levelkit::LevelDesc desc;
    desc.hasRooms = true;
    ArrayIO bytes;
    std::string error;
    ASSERT_TRUE(levelkit::writeLevel(desc, bytes, error));
    MultiFile archive;
    ASSERT_TRUE(archive.open(&bytes, 0));
    v_RoomGraphRef* g = new_v_RoomGraph();
    ASSERT_TRUE(v_RoomGraph_readRoomGraph_pMultiFile(g, static_cast<MultiFileRef*>(archive.handle()), nullptr, 0));
    EXPECT_TRUE(v_RoomGraph_empty(g));
    const float p[3] = {0, 0, 0}, q[3] = {0, 0, 4};
    EXPECT_EQ(v_RoomGraph_getRoom_apoint3(g, p), nullptr);
    RayCastHit hit{};
    // With no room at the start the ray is blocked there, and the normal is the reverse of its +z
    // direction.
    EXPECT_FALSE(v_RoomGraph_castRay(g, &hit, p, q, 0));
    EXPECT_EQ(hit.normal[2], -1.0f);
    delete_v_RoomGraph(g);

    // Every cut of a real file is refused and leaves the graph empty.
    BuiltLevel level(threeRooms());
    std::vector<uint8_t> full;
    {
        GenericIO* in = level.archive().openEntry("ROOMS.BIN");
        ASSERT_NE(in, nullptr);
        ArrayIO copy;
        copy.copyFrom(*in);
        level.archive().closeEntry(in);
        full.assign(copy.buffer(), copy.buffer() + copy.Size());
    }
    Geometry geo;
    Geometry* list[1] = {&geo};
    // Tries every length short of the full one, from an empty entry upwards. A read that fails
    // late must also drop the rooms it had already taken in, hence the check for 0 rooms.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        ArrayIO cutBytes;
        MultiFile cutArchive;
        ASSERT_TRUE(cutArchive.open(&cutBytes, 2));
        GenericIO* out = cutArchive.writeEntry("ROOMS.BIN", 0);
        if (cut > 0) out->write(full.data(), int32_t(cut));
        cutArchive.closeEntry(out);
        // The archive is closed before the same bytes are opened again for reading.
        cutArchive.closeArchive();
        MultiFile reread;
        ASSERT_TRUE(reread.open(&cutBytes, 0));
        v_RoomGraph damaged;
        EXPECT_FALSE(damaged.readRoomGraph(reread, list, 1)) << cut;
        EXPECT_EQ(damaged.numRooms(), 0) << cut;
    }
}

}  // namespace

namespace {

// Every room holds attached-room and open portals to every other: without
// the bounds on a cast and a traversal this takes longer than any test may.
TEST(RoomGraph, DenseGraphsStillEnd) {
    // Each room has 23 attached and 23 open portals, 1104 in all, and the rooms share one box and
    // one tree. The number of different paths grows like a factorial, so walking them all would
    // not end in useful time.
    const int kRooms = 24;
    std::string text;
    for (int r = 0; r < kRooms; ++r) {
        text += "room r" + std::to_string(r) + " submesh 0 box 0 0 0 10 4 10\n";
        for (int t = 0; t < kRooms; ++t) {
            if (t == r) continue;
            text += "portal " + std::to_string(t) + " kind 2 :\n";
            text += "portal " + std::to_string(t) + " : 10 0 0  10 4 0  10 4 10  10 0 10\n";
        }
    }
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 4, 10};
    text += boxTree(0, lo, hi, "");
    BuiltLevel level(text);
    ASSERT_TRUE(level.ok());
    BSP_Tree tree;
    ASSERT_TRUE(level.readTree(0, tree));
    Geometry geo;
    geo.tree = &tree;
    Geometry* list[1] = {&geo};
    v_RoomGraph g;
    ASSERT_TRUE(g.readRoomGraph(level.archive(), list, 1));

    RayCastHit hit{};
    const float from[3] = {5, 2, 5}, to[3] = {15, 2, 5};
    // The result is not checked, as it depends on where the bound stops the search; only a real
    // room has to be named.
    g.castRay(hit, from, to, 0);
    EXPECT_GE(hit.room, 0);

    const float eye[3] = {5, 2, 5};
    const std::vector<float> view = frustum(eye);
    g.visitFromCamera(eye, view.data(), nullptr, nullptr);
    // Bounding the walk must not cost any room its visit, nor leave an active mark on one, as the
    // next line checks.
    EXPECT_EQ(int(g.visibleRooms.size()), kRooms);
    for (v_Room* r : g.rooms) EXPECT_EQ(r->activeCount, 0);
}

}  // namespace

namespace {

TEST(RoomGraph, ReadsALevelFileByPath) {
    ScratchFolder scratch("rooms");
    const std::string path = scratch.file("level.bigf");
    std::string error;
    ASSERT_TRUE(levelkit::buildLevelFile("room only submesh 0 box 0 0 0 1 1 1\n", path.c_str(), error)) << error;
    Geometry geo;
    GeometryRef* handles[1] = {geo.handle()};
    v_RoomGraphRef* g = new_v_RoomGraph();
    // A failed open leaves the graph empty and still ready for the read below; only a graph that
    // already holds rooms refuses another.
    EXPECT_FALSE(v_RoomGraph_readRoomGraph_pccahr(g, scratch.file("missing.bigf").c_str(), handles, 1));
    EXPECT_TRUE(v_RoomGraph_empty(g));
    ASSERT_TRUE(v_RoomGraph_readRoomGraph_pccahr(g, path.c_str(), handles, 1));
    EXPECT_EQ(v_RoomGraph_numRooms(g), 1);
    // Compares addresses: the room hands out the geometry's own matrix, so a moved geometry shows
    // at once.
    EXPECT_EQ(v_Room_GetFwdTransform(v_RoomGraph_getRoom(g, 0)), geo.forward);
    delete_v_RoomGraph(g);
    delete_v_RoomGraph(nullptr);
}

}  // namespace
